/*
 * Emulates an SMC with a vector of keys that is searched by code and also addressed by position.
 * Setup calls fill the table and choose the failures; the driver calls then open the service,
 * answer requests and close it. A request passes the IOKit-level checks first, then the key
 * lookup, then any result byte forced for that key, and only then reaches the command itself.
 * Failures therefore come back either as the return code or as the result byte of a successful
 * call.
 */
#include "SimulatedSmcDriver.h"

#include <algorithm>

namespace
{

std::uint32_t codeOf(std::string_view name)
{
    return FourCharCode::fromStaticString(name);
}

} // namespace

void SimulatedSmcDriver::setKey(std::string_view name, DataType info, std::vector<std::uint8_t> bytes,
                                std::uint8_t attributes)
{
    Key key;
    key.code = codeOf(name);
    key.info = info;
    // Bytes beyond the key's 32-byte buffer are dropped.
    std::copy_n(bytes.begin(), std::min(bytes.size(), key.bytes.size()), key.bytes.begin());
    key.attributes = attributes;
    // Replacing in place keeps the key's index. The new entry has no result byte, so one forced
    // earlier by setKeyResult is cleared.
    if (Key *existing = find(key.code))
        *existing = key;
    else
        m_keys.push_back(key);
}

void SimulatedSmcDriver::removeKey(std::string_view name)
{
    const std::uint32_t code = codeOf(name);
    // Later keys move down one index.
    std::erase_if(m_keys, [code](const Key &key) { return key.code == code; });
}

void SimulatedSmcDriver::setKeyResult(std::string_view name, std::uint8_t result)
{
    if (Key *existing = find(codeOf(name))) {
        existing->result = result;
        return;
    }
    // An unknown name gets an entry of its own, so it also counts in "#KEY" and can be reached by
    // index.
    Key key;
    key.code = codeOf(name);
    key.result = result;
    m_keys.push_back(key);
}

// The pointer refers into the vector, so adding or removing keys can invalidate it.
const SimulatedSmcDriver::Key *SimulatedSmcDriver::key(std::string_view name) const
{
    const std::uint32_t code = codeOf(name);
    const auto it =
        std::find_if(m_keys.begin(), m_keys.end(), [code](const Key &k) { return k.code == code; });
    return it == m_keys.end() ? nullptr : &*it;
}

SimulatedSmcDriver::Key *SimulatedSmcDriver::find(std::uint32_t code)
{
    const auto it =
        std::find_if(m_keys.begin(), m_keys.end(), [code](const Key &k) { return k.code == code; });
    return it == m_keys.end() ? nullptr : &*it;
}

std::optional<SimulatedSmcDriver::Key> SimulatedSmcDriver::lookup(std::uint32_t code)
{
    // Returned as a copy because the count below has no stored entry to point to; changes have to
    // go through find().
    if (Key *key = find(code))
        return *key;
    if (code == codeOf("#KEY")) {
        Key count;
        count.code = code;
        count.info = DataTypes::UInt32;
        const auto n = static_cast<std::uint32_t>(m_keys.size());
        // High byte first: 300 keys give 0, 0, 1, 44. The remaining bytes become zero.
        count.bytes = {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                       static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
        return count;
    }
    return std::nullopt;
}

SmcDriver::OpenOutcome SimulatedSmcDriver::openService()
{
    m_open = m_openOutcome.step == OpenOutcome::Step::Opened;
    return m_openOutcome;
}

IOReturn SimulatedSmcDriver::closeService(std::uint32_t connection)
{
    // The handle is compared with the configured outcome, so changing that outcome while open can
    // make the old handle invalid.
    if (!m_open || connection != m_openOutcome.connection)
        return kIOReturnNotOpen;
    m_open = false;
    return kIOReturnSuccess;
}

IOReturn SimulatedSmcDriver::callStructMethod(std::uint32_t connection, std::uint32_t selector,
                                              const SMCParamStruct &input, SMCParamStruct &output)
{
    // Recorded before any check, so refused calls appear in requests() too.
    m_requests.push_back({connection, selector, input});
    // The forced code wins over the connection and selector checks and leaves the output
    // untouched.
    if (m_callReturn != kIOReturnSuccess)
        return m_callReturn;
    if (!m_open || connection != m_openOutcome.connection)
        return kIOReturnNotOpen;
    if (selector != SMCParamStruct::kSMCHandleYPCEvent)
        return kIOReturnBadArgument;

    output = SMCParamStruct{};
    // Handled before the lookup because this request carries an index in data32 instead of a key.
    // A forced result byte does not affect it.
    if (input.data8 == SMCParamStruct::kSMCGetKeyFromIndex) {
        if (input.data32 >= m_keys.size()) {
            // An index past the end is an SMC error, not an IOKit one: the call itself still
            // succeeds.
            output.result = SMCParamStruct::kSMCError;
            return kIOReturnSuccess;
        }
        output.key = m_keys[input.data32].code;
        return kIOReturnSuccess;
    }

    std::optional<Key> key = lookup(input.key);
    output.key = input.key;
    if (!key) {
        output.result = SMCParamStruct::kSMCKeyNotFound;
        return kIOReturnSuccess;
    }
    if (key->result) {
        output.result = *key->result;
        return kIOReturnSuccess;
    }

    switch (input.data8) {
    case SMCParamStruct::kSMCGetKeyInfo:
        output.keyInfo.dataSize = key->info.size;
        output.keyInfo.dataType = key->info.type;
        output.keyInfo.dataAttributes = key->attributes;
        break;
    case SMCParamStruct::kSMCReadKey:
        output.bytes = key->bytes;
        break;
    case SMCParamStruct::kSMCWriteKey:
        // lookup() returned a copy, so the write needs the stored entry. A "#KEY" that was only
        // computed has none, and nothing is stored.
        if (Key *stored = find(input.key)) {
            // Only the announced bytes change: a dataSize of 2 replaces the first two and keeps
            // the rest.
            const std::size_t size = std::min<std::size_t>(input.keyInfo.dataSize, stored->bytes.size());
            std::copy_n(input.bytes.begin(), size, stored->bytes.begin());
        }
        break;
    default:
        output.result = SMCParamStruct::kSMCError;
        break;
    }
    return kIOReturnSuccess;
}
