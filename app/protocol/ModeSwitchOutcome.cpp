/*
 * Translates outcome kinds to fixed names and back, and mode numbers to the words used in
 * messages. Both directions search one table, so a listed kind's name reads back as that same
 * kind.
 */
#include "app/protocol/ModeSwitchOutcome.h"

#include "app/unit/Modes.h"

#include <array>
#include <utility>

namespace
{

// A new kind needs a row here and a larger array size; without a row, kindName returns the name of
// UnknownMode and the kind is lost on the way back.
constexpr std::array<std::pair<ModeSwitchOutcome::Kind, const char *>, 8> kNames{{
    {ModeSwitchOutcome::Kind::Sent, "sent"},
    {ModeSwitchOutcome::Kind::Recorded, "recorded"},
    {ModeSwitchOutcome::Kind::Queued, "queued"},
    {ModeSwitchOutcome::Kind::AlreadyRunning, "already-running"},
    {ModeSwitchOutcome::Kind::NotConnected, "not-connected"},
    {ModeSwitchOutcome::Kind::NoDifference, "no-difference"},
    {ModeSwitchOutcome::Kind::UnknownMode, "unknown-mode"},
    {ModeSwitchOutcome::Kind::TooFast, "too-fast"},
}};

} // namespace

const char *ModeSwitchOutcome::kindName(Kind kind)
{
    for (const auto &[k, name] : kNames) {
        if (k == kind) {
            return name;
        }
    }
    return "unknown-mode";
}

std::optional<ModeSwitchOutcome::Kind> ModeSwitchOutcome::kindFromName(const std::string &name)
{
    for (const auto &[k, text] : kNames) {
        if (name == text) {
            return k;
        }
    }
    return std::nullopt;
}

std::string ModeSwitchOutcome::modeName(int mode)
{
    const auto menu = unit::menuMode(mode);
    if (!menu) {
        // A number that menuMode rejects still shows in the message, in the form "mode 7".
        return "mode " + std::to_string(mode);
    }
    switch (*menu) {
    case unit::MenuMode::Doc:
        return "document";
    case unit::MenuMode::Entertainment:
        return "entertainment";
    case unit::MenuMode::Expert:
        return "expert";
    case unit::MenuMode::Automatic:
        break;
    }
    return "automatic";
}
