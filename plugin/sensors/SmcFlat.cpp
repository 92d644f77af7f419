/*
 * Talks to the SMC through plain functions that return codes and pass a small connection value
 * around. SMCOpen fills that value from a driver, the calls in between take a copy of it, and
 * SMCClose hands the handle back to the driver. Reading a key packs its four characters into a
 * code, gets size and type through the key information cache, then issues the read itself. The
 * cache is the state shared between threads and is guarded by a spin lock.
 */
#include "SmcFlat.h"

#include <cstdio>
#include <cstring>

// Holds the spin lock for the length of a scope, so every return path releases it. It is not
// recursive: a second Guard on the same flag in the same thread would spin forever, so nothing
// called under the lock may come back to the same cache.
class SmcKeyInfoCache::Guard
{
public:
    explicit Guard(std::atomic_flag &flag) : m_flag(flag)
    {
        // test_and_set returns the previous state, so the loop ends when this thread is the one
        // that changed the flag from clear to set. Acquire here pairs with release in the
        // destructor, which makes the previous holder's entries visible.
        while (m_flag.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~Guard() { m_flag.clear(std::memory_order_release); }
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;

private:
    std::atomic_flag &m_flag;
};

SmcKeyInfoCache &SmcKeyInfoCache::process()
{
    // Built on first use, which the language makes thread-safe. Entries are found by key code
    // alone, so what one connection learned also answers for every other connection using this
    // cache.
    static SmcKeyInfoCache cache;
    return cache;
}

int SmcKeyInfoCache::count() const
{
    Guard guard(m_spinLock);
    return m_count;
}

IOReturn SmcKeyInfoCache::getKeyInfo(std::uint32_t key, SMCParamStruct::SMCKeyInfoData &out,
                                     SmcConnection conn)
{
    Guard guard(m_spinLock);
    for (int i = 0; i < m_count; ++i) {
        if (m_entries[i].key == key) {
            out = m_entries[i].keyInfo;
            return kIOReturnSuccess;
        }
    }

    SMCParamStruct input{};
    SMCParamStruct output{};
    input.key = key;
    input.data8 = SMCParamStruct::kSMCGetKeyInfo;
    const IOReturn result = SMCCall2(SMCParamStruct::kSMCHandleYPCEvent, &input, &output, conn);
    // A failed call leaves out untouched and stores nothing, so the next request asks the driver
    // again. Once 100 entries are held, further keys are still answered but cost a driver call
    // each time.
    if (result == kIOReturnSuccess) {
        out = output.keyInfo;
        if (m_count < kCapacity)
            m_entries[m_count++] = {key, output.keyInfo};
    }
    return result;
}

IOReturn SMCOpen(SmcDriver &driver, SmcConnection *conn)
{
    const SmcDriver::OpenOutcome outcome = driver.openService();
    switch (outcome.step) {
    case SmcDriver::OpenOutcome::Step::MatchingFailed:
        std::printf("Error: IOServiceGetMatchingServices() = %08x\n", static_cast<unsigned>(outcome.code));
        return 1;
    case SmcDriver::OpenOutcome::Step::NoService:
        std::printf("Error: no SMC found\n");
        return 1;
    case SmcDriver::OpenOutcome::Step::OpenFailed:
        std::printf("Error: IOServiceOpen() = %08x\n", static_cast<unsigned>(outcome.code));
        return 1;
    case SmcDriver::OpenOutcome::Step::Opened:
        break;
    }
    // Reached only after a successful open, so on failure the caller's connection keeps its old
    // contents. The driver is stored as a bare pointer and must outlive the connection.
    conn->driver = &driver;
    conn->handle = outcome.connection;
    return kIOReturnSuccess;
}

IOReturn SMCClose(SmcConnection conn)
{
    // The connection arrives by value, so the caller's copy still holds the old handle afterwards
    // and must not be used again.
    return conn.driver ? conn.driver->closeService(conn.handle) : kIOReturnNotOpen;
}

IOReturn SMCCall2(std::uint32_t index, const SMCParamStruct *input, SMCParamStruct *output,
                  SmcConnection conn)
{
    if (!conn.driver)
        return kIOReturnNotOpen;
    return conn.driver->callStructMethod(conn.handle, index, *input, *output);
}

IOReturn SMCGetKeyInfo(std::uint32_t key, SMCParamStruct::SMCKeyInfoData *out, SmcConnection conn,
                       SmcKeyInfoCache &cache)
{
    return cache.getKeyInfo(key, *out, conn);
}

IOReturn SMCReadKey2(const char *keyText, SMCValue *value, SmcConnection conn, SmcKeyInfoCache &cache)
{
    *value = SMCValue{};
    // A shorter text is padded with zeros rather than read past its end.
    std::strncpy(value->key, keyText, 4);
    value->key[4] = '\0';
    // Base 16 does not parse hex digits here; it selects signed characters. "TC0P" becomes
    // 0x54433050.
    const std::uint32_t code = _strtoul(value->key, 4, 16);

    SMCParamStruct::SMCKeyInfoData info;
    IOReturn result = SMCGetKeyInfo(code, &info, conn, cache);
    if (result != kIOReturnSuccess)
        return result;
    // Size and type are stored before the read, so they remain available to the caller when the
    // read fails.
    value->dataSize = info.dataSize;
    _ultostr(value->dataType, info.dataType);

    SMCParamStruct input{};
    SMCParamStruct output{};
    input.key = code;
    input.keyInfo.dataSize = info.dataSize;
    input.data8 = SMCParamStruct::kSMCReadKey;
    result = SMCCall2(SMCParamStruct::kSMCHandleYPCEvent, &input, &output, conn);
    if (result != kIOReturnSuccess)
        return result;
    std::memcpy(value->bytes, output.bytes.data(), sizeof value->bytes);
    return kIOReturnSuccess;
}

// Size may be at most 4, as a fifth byte would need a shift by 32. Signedness matters from 0x80
// up: the bytes 01 80 give 0x180 with base 10, but 0x80 with base 16, because the negative low
// byte takes one from the byte above.
std::uint32_t _strtoul(const char *text, int size, int base)
{
    std::uint32_t total = 0;
    for (int i = 0; i < size; ++i) {
        const std::uint32_t byte = base == 16 ? static_cast<std::uint32_t>(static_cast<signed char>(text[i]))
                                              : static_cast<unsigned char>(text[i]);
        total += byte << (8 * (size - 1 - i));
    }
    return total;
}

// The buffer needs five bytes. Code 0x73703738 becomes "sp78".
void _ultostr(char *buf, std::uint32_t code)
{
    for (int i = 0; i < 4; ++i)
        buf[i] = static_cast<char>((code >> (8 * (3 - i))) & 0xFF);
    buf[4] = '\0';
}

float _strtof(const std::uint8_t *bytes, int size, int e)
{
    float total = 0;
    for (int i = 0; i < size; ++i) {
        if (i == size - 1)
            total += (bytes[i] >> e) + (bytes[i] & 3) * 0.25f;
        else
            total += static_cast<float>(std::uint32_t{bytes[i]} << ((size - 1 - i) * (8 - e)));
    }
    return total;
}
