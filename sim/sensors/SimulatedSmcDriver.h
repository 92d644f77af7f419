#pragma once

#include "plugin/sensors/DataType.h"
#include "plugin/sensors/SmcDriver.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// An SMC behind the driver interface: a table of keys with their types and bytes, answering reads, writes,
// key information and key-at-index requests. It can be told to answer a result byte for one key, an IOKit
// code for every call, or to fail opening, and it records every request it is sent.
class SimulatedSmcDriver : public SmcDriver
{
public:
    static constexpr std::uint32_t kConnection = 0x5A3C;

    struct Key {
        std::uint32_t code = 0;
        DataType info;
        std::array<std::uint8_t, 32> bytes{};
        std::uint8_t attributes = 0;
        std::optional<std::uint8_t> result; // answered instead of the value when set
    };

    struct Request {
        std::uint32_t connection = 0;
        std::uint32_t selector = 0;
        SMCParamStruct input;
    };

    // Adds or replaces a key; bytes beyond those given are zero.
    void setKey(std::string_view name, DataType info, std::vector<std::uint8_t> bytes,
                std::uint8_t attributes = 0);
    void removeKey(std::string_view name);
    // Every request about this key is answered with this result byte (IOKit success).
    void setKeyResult(std::string_view name, std::uint8_t result);
    // Every call answers this IOKit code (kIOReturnSuccess restores normal answers).
    void setCallReturn(IOReturn code) { m_callReturn = code; }
    void setOpenOutcome(OpenOutcome outcome) { m_openOutcome = outcome; }

    const Key *key(std::string_view name) const;
    const std::vector<Request> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    bool isOpen() const { return m_open; }

    OpenOutcome openService() override;
    IOReturn closeService(std::uint32_t connection) override;
    IOReturn callStructMethod(std::uint32_t connection, std::uint32_t selector, const SMCParamStruct &input,
                              SMCParamStruct &output) override;

private:
    Key *find(std::uint32_t code);
    // "#KEY" answers the table's size unless the table holds its own "#KEY".
    std::optional<Key> lookup(std::uint32_t code);

    std::vector<Key> m_keys;
    IOReturn m_callReturn = kIOReturnSuccess;
    OpenOutcome m_openOutcome{OpenOutcome::Step::Opened, kIOReturnSuccess, kConnection};
    bool m_open = false;
    std::vector<Request> m_requests;
};
