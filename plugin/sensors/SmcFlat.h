#pragma once

#include "plugin/sensors/IOReturn.h"
#include "plugin/sensors/SMCParamStruct.h"
#include "plugin/sensors/SmcDriver.h"

#include <array>
#include <atomic>
#include <cstdint>

// The exported C-style SMC functions: the same request record as SMCKit, with return codes instead of
// errors, a connection the caller keeps, and a process-wide cache of key information.

// A connection as the caller keeps it: the driver it was opened on and the driver's handle.
struct SmcConnection {
    SmcDriver *driver = nullptr;
    std::uint32_t handle = 0;
};

// A key's value as read, with its type; texts are four characters and a terminating zero.
struct SMCValue {
    char key[5] = {};
    std::uint32_t dataSize = 0;
    char dataType[5] = {};
    std::uint8_t bytes[32] = {};
};

// Key information by key code. Fills up to its capacity and never forgets: a key's size and type do not
// change while the machine runs. Safe from any thread; the lock is held across the driver call of a miss
// so two threads never ask for the same key at once.
class SmcKeyInfoCache
{
public:
    static constexpr int kCapacity = 100;

    struct Entry {
        std::uint32_t key = 0;
        SMCParamStruct::SMCKeyInfoData keyInfo;
    };

    // The cache the flat functions use unless handed another one.
    static SmcKeyInfoCache &process();

    int count() const;

    // Looks the key up; on a miss asks the driver and keeps the answer while there is room.
    IOReturn getKeyInfo(std::uint32_t key, SMCParamStruct::SMCKeyInfoData &out, SmcConnection conn);

private:
    class Guard;

    std::array<Entry, kCapacity> m_entries{};
    int m_count = 0;
    mutable std::atomic_flag m_spinLock = ATOMIC_FLAG_INIT;
};

// 0 on success, 1 on failure (with one "Error: ..." line on standard output).
IOReturn SMCOpen(SmcDriver &driver, SmcConnection *conn);
IOReturn SMCClose(SmcConnection conn);
IOReturn SMCCall2(std::uint32_t index, const SMCParamStruct *input, SMCParamStruct *output,
                  SmcConnection conn);
IOReturn SMCGetKeyInfo(std::uint32_t key, SMCParamStruct::SMCKeyInfoData *out, SmcConnection conn,
                       SmcKeyInfoCache &cache = SmcKeyInfoCache::process());
// keyText: the key's four characters.
IOReturn SMCReadKey2(const char *keyText, SMCValue *value, SmcConnection conn,
                     SmcKeyInfoCache &cache = SmcKeyInfoCache::process());

// Sum of the bytes, the first one highest; with base 16 the bytes count as signed characters.
std::uint32_t _strtoul(const char *text, int size, int base);
// The four bytes of code, highest first, and a terminating zero.
void _ultostr(char *buf, std::uint32_t code);
// A big-endian fixed-point value with e fraction bits.
float _strtof(const std::uint8_t *bytes, int size, int e);
