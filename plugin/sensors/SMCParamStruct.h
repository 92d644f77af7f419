#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// The 80-byte record exchanged with the SMC user client on every request. Integers are in host byte order,
// the data bytes as the SMC stores them (numbers big-endian). Every gap is zero. The
// layout below is the driver's; the asserts hold it there.
struct SMCParamStruct {
    enum Selector : std::uint8_t {
        kSMCHandleYPCEvent = 2,
        kSMCReadKey = 5,
        kSMCWriteKey = 6,
        kSMCGetKeyFromIndex = 8,
        kSMCGetKeyInfo = 9,
    };

    enum Result : std::uint8_t {
        kSMCSuccess = 0,
        kSMCError = 1,
        kSMCKeyNotFound = 132,
    };

    struct SMCVersion {
        std::uint8_t major = 0;
        std::uint8_t minor = 0;
        std::uint8_t build = 0;
        std::uint8_t reserved = 0;
        std::uint16_t release = 0;
    };

    struct SMCPLimitData {
        std::uint16_t version = 0;
        std::uint16_t length = 0;
        std::uint32_t cpuPLimit = 0;
        std::uint32_t gpuPLimit = 0;
        std::uint32_t memPLimit = 0;
    };

    // Ten bytes, so that the record's own padding field follows at offset 38 as the driver expects.
    struct SMCKeyInfoData {
        std::uint32_t dataSize = 0;
        std::uint32_t dataType = 0;
        std::uint8_t dataAttributes = 0;
        std::uint8_t gap = 0;
    } __attribute__((packed, aligned(2)));

    std::uint32_t key = 0;
    SMCVersion vers;
    std::uint16_t gap1 = 0;
    SMCPLimitData pLimitData;
    SMCKeyInfoData keyInfo;
    std::uint16_t padding = 0;
    std::uint8_t result = 0;
    std::uint8_t status = 0;
    std::uint8_t data8 = 0;
    std::uint8_t gap2 = 0;
    std::uint32_t data32 = 0;
    std::array<std::uint8_t, 32> bytes{};
};

static_assert(sizeof(SMCParamStruct) == 80);
static_assert(std::is_trivially_copyable_v<SMCParamStruct> && std::is_standard_layout_v<SMCParamStruct>);
static_assert(offsetof(SMCParamStruct, key) == 0);
static_assert(offsetof(SMCParamStruct, vers) == 4);
static_assert(offsetof(SMCParamStruct::SMCVersion, release) == 4);
static_assert(offsetof(SMCParamStruct, pLimitData) == 12);
static_assert(offsetof(SMCParamStruct::SMCPLimitData, cpuPLimit) == 4);
static_assert(offsetof(SMCParamStruct::SMCPLimitData, memPLimit) == 12);
static_assert(offsetof(SMCParamStruct, keyInfo) == 28);
static_assert(offsetof(SMCParamStruct::SMCKeyInfoData, dataType) == 4);
static_assert(offsetof(SMCParamStruct::SMCKeyInfoData, dataAttributes) == 8);
static_assert(offsetof(SMCParamStruct, padding) == 38);
static_assert(offsetof(SMCParamStruct, result) == 40);
static_assert(offsetof(SMCParamStruct, status) == 41);
static_assert(offsetof(SMCParamStruct, data8) == 42);
static_assert(offsetof(SMCParamStruct, data32) == 44);
static_assert(offsetof(SMCParamStruct, bytes) == 48);
