/*
 * Gives the protocol tests a clean shared state and lets them see what the code under test does.
 * The constructor resets the global singleton, routes console lines into a vector and subscribes
 * to the bus; the link stores commands and log lines both separately and in one joint trace. Tests
 * set up the global state, run the code with this link and bus, then inspect the vectors.
 */
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "app/core/EventBus.h"
#include "app/core/Global.h"
#include "app/core/LogUtil.h"
#include "app/protocol/UnitLink.h"

// "42 00 10" -> "420010": expected commands are written spaced, byte by byte, as the unit sees them.
inline std::string hex(const std::string &spaced)
{
    std::string text;
    for (char c : spaced) {
        // The cast is needed because isspace is undefined for a negative char.
        if (!std::isspace(static_cast<unsigned char>(c))) {
            text.push_back(c);
        }
    }
    return text;
}

// A fresh Global and event bus, and a link that records every command and plug-in log line in the order
// they were produced ("cmd ..." / "log ...").
class ProtocolFixture : public testing::Test
{
protected:
    ProtocolFixture()
    {
        Global::resetForTests();
        LogUtil::setSink([this](const std::string &line) { consoleLines.push_back(line); });
        subscription = bus.listen([this](const Event &event) { events.push_back(event.index()); });
    }

    ~ProtocolFixture() override
    {
        // The sink captures this fixture, so it must be replaced before the object goes away.
        LogUtil::setSink({});
        Global::resetForTests();
    }

    Global &global() { return Global::instance(); }

    // Both callbacks capture this, so a link must not be used after its fixture is destroyed.
    UnitLink link()
    {
        return UnitLink{[this](const std::string &text) {
                            commands.push_back(text);
                            trace.push_back("cmd " + text);
                        },
                        [this](const std::string &line) {
                            logs.push_back(line);
                            trace.push_back("log " + line);
                        }};
    }

    void setDifferences(std::optional<int> doc, std::optional<int> entertainment, std::optional<int> expert)
    {
        global().config.docModeDifference = doc;
        global().config.entertainmentModeDifference = entertainment;
        global().config.expertModeDifference = expert;
    }

    template <typename E> int eventCount() const
    {
        // Only the variant index of an event is kept, so events can be counted by type but their
        // contents cannot be checked.
        const auto wanted = Event(E{}).index();
        int count = 0;
        for (auto index : events) {
            count += index == wanted ? 1 : 0;
        }
        return count;
    }

    EventBus bus;
    // Declared after the bus and therefore destroyed before it.
    Subscription subscription;
    std::vector<std::string> commands;
    std::vector<std::string> logs;
    std::vector<std::string> trace;
    std::vector<std::string> consoleLines;
    std::vector<std::size_t> events;
};
