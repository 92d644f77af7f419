/*
 * Checks the flat SMC functions from two sides: the text printed for a record, and the way keys
 * are read through a connection and a key information cache. The printing tests build a record by
 * hand, let the function write into a memory stream and compare the whole text. The reading tests
 * open a connection on an in-memory driver, read keys through it and count the requests that
 * arrived there, which is how a cache hit is told from a miss. A connection has to be opened
 * before the first read, and the fixture clears the request log afterwards so that counts start at
 * zero.
 */
#include "plugin/sensors/SmcFlat.h"
#include "plugin/sensors/SmcPrint.h"
#include "sim/sensors/SimulatedSmcDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <cstring>
#include <mutex>
#include <thread>

namespace
{

// key and type must each offer four readable bytes, since exactly four are copied whatever they
// contain. The size is stored apart from the bytes, so a case can declare a length its data does
// not have; nothing checks that the bytes fit into the record.
SMCValue value(const char *key, const char *type, std::uint32_t size, std::vector<std::uint8_t> bytes)
{
    SMCValue v;
    std::memcpy(v.key, key, 4);
    // A string copy would stop at a zero byte; the typeNeedsItsBlank row needs the zero in "ui8\0"
    // to take the place of the blank.
    std::memcpy(v.dataType, type, 4);
    v.dataSize = size;
    std::copy(bytes.begin(), bytes.end(), v.bytes);
    return v;
}

// What a printing function writes to its stream.
std::string written(const std::function<void(std::FILE *)> &print)
{
    char *buffer = nullptr;
    std::size_t size = 0;
    std::FILE *out = open_memstream(&buffer, &size);
    print(out);
    // Closing flushes the stream, and only then are buffer and size final. The text is built with
    // its explicit length, so a zero byte in the output would not shorten it. The buffer is malloc
    // memory and ours to free.
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// One row: a record and the complete line expected for it. name becomes part of the test's name,
// so it must be unique and use only letters, digits and underscores.
struct PrintCase {
    const char *name;
    const char *type;
    std::uint32_t size;
    std::vector<std::uint8_t> bytes;
    std::string expected;
};

// The value is left out where type and size do not fit: sp78 with three bytes, or "ui8" without
// its trailing blank, prints the bytes alone. ui32 is less strict and reads three bytes as a
// number. A size of 0 prints "no data" even when bytes are set.
class PrintValTest : public ::testing::TestWithParam<PrintCase>
{
};

TEST_P(PrintValTest, PrintsHeaderValueAndBytes)
{
    const PrintCase &c = GetParam();
    const SMCValue v = value("TEST", c.type, c.size, c.bytes);
    EXPECT_EQ(written([&](std::FILE *out) { printVal(v, out); }), c.expected);
}

// The bytes of 50.0f in the host's own order: 0x42480000 becomes 00 00 48 42 on a little endian
// machine, which is what the flt row expects.
const std::vector<std::uint8_t> kFifty = [] {
    const float f = 50.0f;
    std::vector<std::uint8_t> bytes(4);
    std::memcpy(bytes.data(), &f, 4);
    return bytes;
}();

// In the fp and sp rows the last hex digit of the type is the number of fraction bits, and the two
// bytes are one big endian number. fp88 with 1f 40 is 8000 / 256 = 31.25, and fpe2 with 17 71 is
// 6001 / 4 = 1500.25. The sp types are signed: sp78 with b2 00 is (45568 - 65536) / 256 = -78.
// si16 is printed unsigned, so ff 38 gives 65336, and {pwm is a share of 65536, so 80 00 gives
// 50.0%.
INSTANTIATE_TEST_SUITE_P(
    Rows, PrintValTest,
    ::testing::Values(
        PrintCase{"ui8", "ui8 ", 1, {0x2A}, "  TEST  [ui8 ]  42 (bytes 2a)\n"},
        PrintCase{"ui16", "ui16", 2, {0x02, 0x10}, "  TEST  [ui16]  528 (bytes 02 10)\n"},
        PrintCase{"ui32", "ui32", 4, {0x00, 0x01, 0x51, 0x80}, "  TEST  [ui32]  86400 (bytes 00 01 51 80)\n"},
        PrintCase{
            "ui32ThreeBytes", "ui32", 3, {0x01, 0x02, 0x03}, "  TEST  [ui32]  66051 (bytes 01 02 03)\n"},
        PrintCase{"flt", "flt ", 4, kFifty, "  TEST  [flt ]  50 (bytes 00 00 48 42)\n"},
        PrintCase{"fp1f", "fp1f", 2, {0x40, 0x00}, "  TEST  [fp1f]  0.50000 (bytes 40 00)\n"},
        PrintCase{"fp4c", "fp4c", 2, {0x30, 0x00}, "  TEST  [fp4c]  3.00000 (bytes 30 00)\n"},
        PrintCase{"fp5b", "fp5b", 2, {0x10, 0x00}, "  TEST  [fp5b]  2.00000 (bytes 10 00)\n"},
        PrintCase{"fp6a", "fp6a", 2, {0x0C, 0x00}, "  TEST  [fp6a]  3.0000 (bytes 0c 00)\n"},
        PrintCase{"fp79", "fp79", 2, {0x05, 0x00}, "  TEST  [fp79]  2.5000 (bytes 05 00)\n"},
        PrintCase{"fp88", "fp88", 2, {0x1F, 0x40}, "  TEST  [fp88]  31.250 (bytes 1f 40)\n"},
        PrintCase{"fpa6", "fpa6", 2, {0x01, 0x20}, "  TEST  [fpa6]  4.50 (bytes 01 20)\n"},
        PrintCase{"fpc4", "fpc4", 2, {0x00, 0x28}, "  TEST  [fpc4]  2.50 (bytes 00 28)\n"},
        PrintCase{"fpe2", "fpe2", 2, {0x17, 0x71}, "  TEST  [fpe2]  1500.25 (bytes 17 71)\n"},
        PrintCase{"sp1e", "sp1e", 2, {0xC0, 0x00}, "  TEST  [sp1e]  -1.00000 (bytes c0 00)\n"},
        PrintCase{"sp3c", "sp3c", 2, {0x18, 0x00}, "  TEST  [sp3c]  1.50000 (bytes 18 00)\n"},
        PrintCase{"sp4b", "sp4b", 2, {0xFC, 0x00}, "  TEST  [sp4b]  -0.5000 (bytes fc 00)\n"},
        PrintCase{"sp5a", "sp5a", 2, {0x0A, 0x00}, "  TEST  [sp5a]  2.5000 (bytes 0a 00)\n"},
        PrintCase{"sp69", "sp69", 2, {0xFF, 0x00}, "  TEST  [sp69]  -0.500 (bytes ff 00)\n"},
        PrintCase{"sp78", "sp78", 2, {0x3A, 0x80}, "  TEST  [sp78]  58.500 (bytes 3a 80)\n"},
        PrintCase{"sp78Negative", "sp78", 2, {0xB2, 0x00}, "  TEST  [sp78]  -78.000 (bytes b2 00)\n"},
        PrintCase{"sp87", "sp87", 2, {0x01, 0x40}, "  TEST  [sp87]  2.500 (bytes 01 40)\n"},
        PrintCase{"sp96", "sp96", 2, {0x02, 0x40}, "  TEST  [sp96]  9.00 (bytes 02 40)\n"},
        PrintCase{"spb4", "spb4", 2, {0xFF, 0xF8}, "  TEST  [spb4]  -0.50 (bytes ff f8)\n"},
        PrintCase{"spf0", "spf0", 2, {0x01, 0x2C}, "  TEST  [spf0]  300 (bytes 01 2c)\n"},
        PrintCase{"si8", "si8 ", 1, {0xF6}, "  TEST  [si8 ]  -10 (bytes f6)\n"},
        PrintCase{"si16PrintedUnsigned", "si16", 2, {0xFF, 0x38}, "  TEST  [si16]  65336 (bytes ff 38)\n"},
        PrintCase{"pwm", "{pwm", 2, {0x80, 0x00}, "  TEST  [{pwm]  50.0% (bytes 80 00)\n"},
        PrintCase{"noRow", "ch8*", 4, {0x6A, 0x33, 0x31, 0x34}, "  TEST  [ch8*]  (bytes 6a 33 31 34)\n"},
        PrintCase{"sizeMismatch", "sp78", 3, {0x3A, 0x80, 0x01}, "  TEST  [sp78]  (bytes 3a 80 01)\n"},
        PrintCase{"typeNeedsItsBlank", "ui8\0", 1, {0x2A}, "  TEST  [ui8 ]  (bytes 2a)\n"},
        PrintCase{"noData", "sp78", 0, {0x3A, 0x80}, "  TEST  [sp78]  no data\n"},
        PrintCase{"sizeBeyondRecord", "ch8*", 40, std::vector<std::uint8_t>(32, 0x11),
                  "  TEST  [ch8*]  (bytes" +
                      [] {
                          std::string s;
                          // The record declares 40 bytes but the output stops after 32: the
                          // declared size must not carry the printing past the stored bytes.
                          for (int i = 0; i < 32; ++i)
                              s += " 11";
                          return s;
                      }() +
                      ")\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PrintValTest, WorkedExampleOfACpuProximityKey)
{
    const SMCValue v = value("TC0P", "sp78", 2, {0x3A, 0x80});
    EXPECT_EQ(written([&](std::FILE *out) { printVal(v, out); }), "  TC0P  [sp78]  58.500 (bytes 3a 80)\n");
    // formatVal has to return the very text that printVal writes, so both are held to the same
    // literal.
    EXPECT_EQ(formatVal(v), "  TC0P  [sp78]  58.500 (bytes 3a 80)\n");
}

TEST(PrintSingleTypeTest, PrintsItsRowWithoutCheckingTypeOrSize)
{
    // Tagged ui8 yet three bytes long, so the record suits none of the value functions below; each
    // one reads it as its own type. 3a 80 is 14976: / 256 gives 58.500, / 4 gives 3744.00, and
    // 14976 * 100 / 65536 = 22.85 is rounded to 22.9%. printUInt takes all three bytes as
    // 0x3A8001, printSI8 just the first.
    const SMCValue v = value("ABCD", "ui8 ", 3, {0x3A, 0x80, 0x01});
    struct Case {
        void (*print)(const SMCValue &, std::FILE *);
        const char *expected;
    };
    // The value functions end with a blank and no newline, because printBytesHex continues the
    // same line and ends it.
    for (const Case &c : {Case{printSP78, "58.500 "}, Case{printFPE2, "3744.00 "},
                          Case{printUInt, "3833857 "}, Case{printPWM, "22.9% "}, Case{printSI8, "58 "},
                          Case{printSPF0, "14976 "}, Case{printBytesHex, "(bytes 3a 80 01)\n"}}) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(written([&](std::FILE *out) { c.print(v, out); }), c.expected);
    }
}

TEST(SmcCodeHelpersTest, StrtoulUltostrAndStrtof)
{
    // The first character lands in the highest byte: T is 54, C is 43, 0 is 30 and F is 46.
    EXPECT_EQ(_strtoul("TC0F", 4, 16), 0x54433046u);
    EXPECT_EQ(_strtoul("\0\0\0\xFF", 4, 10), 0xFFu);
    // Base 16 takes the bytes as signed characters.
    EXPECT_EQ(_strtoul("\0\0\0\xFF", 4, 16), 0xFFFFFFFFu);

    // Filled with x so that a missing terminator would show: _ultostr must write the fifth byte as
    // well.
    char text[5] = {'x', 'x', 'x', 'x', 'x'};
    _ultostr(text, 0x54433046);
    EXPECT_STREQ(text, "TC0F");

    // With 2 as the last argument the two lowest bits are quarters: 0x1773 is 6003 / 4 = 1500.75,
    // and 0x0FA0 is 4000 / 4 = 1000.
    const std::uint8_t speed[] = {0x17, 0x73};
    EXPECT_FLOAT_EQ(_strtof(speed, 2, 2), 1500.75f);
    const std::uint8_t whole[] = {0x0F, 0xA0};
    EXPECT_FLOAT_EQ(_strtof(whole, 2, 2), 1000.0f);
}

class SmcFlatTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        smc.setKey("TC0P", DataTypes::SP78, {0x3A, 0x80});
        ASSERT_EQ(SMCOpen(smc, &conn), kIOReturnSuccess);
        smc.clearRequests();
    }

    // Reads are given only the connection and reach the driver through it, so smc is declared
    // first and destroyed last.
    SimulatedSmcDriver smc;
    SmcConnection conn;
    SmcKeyInfoCache cache;
};

TEST_F(SmcFlatTest, ReadKeyAsksForKeyInformationOnlyOnce)
{
    SMCValue v;
    ASSERT_EQ(SMCReadKey2("TC0P", &v, conn, cache), kIOReturnSuccess);
    // One request for the key information and one for the bytes.
    EXPECT_EQ(smc.requests().size(), 2u);
    EXPECT_STREQ(v.key, "TC0P");
    EXPECT_STREQ(v.dataType, "sp78");
    EXPECT_EQ(v.dataSize, 2u);
    EXPECT_EQ(v.bytes[0], 0x3A);
    EXPECT_EQ(v.bytes[1], 0x80);

    // Changing the value shows that the cache holds size and type only: the second read must fetch
    // the new bytes with its single request.
    smc.setKey("TC0P", DataTypes::SP78, {0x40, 0x00});
    ASSERT_EQ(SMCReadKey2("TC0P", &v, conn, cache), kIOReturnSuccess);
    EXPECT_EQ(smc.requests().size(), 3u);
    EXPECT_EQ(smc.requests().back().input.data8, SMCParamStruct::kSMCReadKey);
    // No key information was requested this time, so the size in the read request can only come
    // from the cache.
    EXPECT_EQ(smc.requests().back().input.keyInfo.dataSize, 2u);
    EXPECT_EQ(v.bytes[0], 0x40);
    EXPECT_EQ(cache.count(), 1);
}

TEST_F(SmcFlatTest, ShortKeyTextIsPaddedNotOverread)
{
    // The array ends right after its terminator, so copying four bytes would read past it. The
    // missing characters count as zero, which makes the key 54 43 00 00.
    const char shortKey[] = {'T', 'C', '\0'};
    SMCValue v;
    // The result is ignored because this key is not set up; only the key that was sent matters.
    SMCReadKey2(shortKey, &v, conn, cache);
    EXPECT_STREQ(v.key, "TC");
    ASSERT_FALSE(smc.requests().empty());
    EXPECT_EQ(smc.requests().front().input.key, 0x54430000u);
}

TEST_F(SmcFlatTest, DriverFailuresAreReturnedAndNotCached)
{
    // Set after the connection is open, so the failure meets the read and not SMCOpen.
    smc.setCallReturn(kIOReturnNotPrivileged);
    SMCValue v;
    EXPECT_EQ(SMCReadKey2("TC0P", &v, conn, cache), kIOReturnNotPrivileged);
    // An entry stored for a failed request would give later reads a size and type that the driver
    // never reported.
    EXPECT_EQ(cache.count(), 0);
    EXPECT_EQ(v.dataSize, 0u);
    EXPECT_STREQ(v.key, "TC0P");
}

TEST_F(SmcFlatTest, CacheKeepsTheFirstHundredKeysAndStillReadsTheRest)
{
    const auto name = [](int i) {
        char text[5];
        std::snprintf(text, sizeof text, "K%03d", i);
        return std::string(text);
    };
    for (int i = 0; i < 105; ++i)
        smc.setKey(name(i), DataTypes::UInt8, {static_cast<std::uint8_t>(i)});
    // Reading in order fills the cache with K000 to K099. The last five keys find it full, yet
    // must still deliver their value and type.
    for (int i = 0; i < 105; ++i) {
        SMCValue v;
        ASSERT_EQ(SMCReadKey2(name(i).c_str(), &v, conn, cache), kIOReturnSuccess);
        EXPECT_EQ(v.bytes[0], i);
        EXPECT_STREQ(v.dataType, "ui8 ");
    }
    EXPECT_EQ(cache.count(), 100);

    struct Case {
        int key;
        std::size_t requests;
    };
    // Both sides of the limit: keys 0 and 99 are cached and cost one request, while 100 and 104
    // need their key information again and cost two.
    for (const Case &c : {Case{0, 1}, Case{99, 1}, Case{100, 2}, Case{104, 2}}) {
        SCOPED_TRACE(c.key);
        smc.clearRequests();
        SMCValue v;
        ASSERT_EQ(SMCReadKey2(name(c.key).c_str(), &v, conn, cache), kIOReturnSuccess);
        EXPECT_EQ(v.bytes[0], c.key);
        EXPECT_EQ(smc.requests().size(), c.requests);
    }
    // Reading uncached keys again neither adds an entry nor pushes one out.
    EXPECT_EQ(cache.count(), 100);
}

// Answers key information for any key, counting the requests; safe to call from several threads.
class CountingSmcDriver : public SmcDriver
{
public:
    OpenOutcome openService() override { return {OpenOutcome::Step::Opened, kIOReturnSuccess, 1}; }
    IOReturn closeService(std::uint32_t) override { return kIOReturnSuccess; }
    IOReturn callStructMethod(std::uint32_t, std::uint32_t, const SMCParamStruct &input,
                              SMCParamStruct &output) override
    {
        std::lock_guard lock(m_mutex);
        ++m_keyInfoRequests[input.key];
        output = SMCParamStruct{};
        output.keyInfo.dataSize = 2;
        // Deriving the type from the key lets the caller recompute it, so an answer handed out for
        // the wrong key is noticed.
        output.keyInfo.dataType = input.key ^ 0x01010101u;
        // Widen the window in which an unguarded cache would let another thread in.
        std::this_thread::yield();
        return kIOReturnSuccess;
    }

    std::map<std::uint32_t, int> keyInfoRequests()
    {
        std::lock_guard lock(m_mutex);
        return m_keyInfoRequests;
    }

private:
    std::mutex m_mutex;
    std::map<std::uint32_t, int> m_keyInfoRequests;
};

// Six threads ask three times for the same 60 keys, 1080 lookups in all, and 60 of them may reach
// the driver. 60 keys stay below the cache's limit of 100, so each one can be kept.
TEST(SmcKeyInfoCacheTest, ThreadsAskingForTheSameKeysReachTheDriverOncePerKey)
{
    CountingSmcDriver driver;
    SmcConnection conn;
    ASSERT_EQ(SMCOpen(driver, &conn), kIOReturnSuccess);
    SmcKeyInfoCache cache;
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                for (std::uint32_t key = 0; key < 60; ++key) {
                    // 7 and 60 share no factor, so the 60 steps visit each code once per round,
                    // and t shifts the start: thread 0 asks for offsets 0, 7, 14 and thread 1 for
                    // 1, 8, 15. The threads thus meet on the same keys while the cache is still
                    // filling.
                    const std::uint32_t code = 0x4B000000u + ((key * 7 + static_cast<std::uint32_t>(t)) % 60);
                    SMCParamStruct::SMCKeyInfoData info;
                    if (SMCGetKeyInfo(code, &info, conn, cache) != kIOReturnSuccess ||
                        info.dataType != (code ^ 0x01010101u))
                        ++wrong;
                }
            }
        });
    }
    // The counts below are final only after all threads have ended, and the threads use driver,
    // conn and cache by reference.
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(cache.count(), 60);
    const auto requests = driver.keyInfoRequests();
    EXPECT_EQ(requests.size(), 60u);
    for (const auto &[key, count] : requests)
        EXPECT_EQ(count, 1) << std::hex << key;
}

TEST(SmcOpenTest, ReportsEachFailureOnStandardOutput)
{
    using Step = SmcDriver::OpenOutcome::Step;
    struct Case {
        SmcDriver::OpenOutcome outcome;
        IOReturn result;
        std::string printed;
    };
    // The step decides, not the code beside it: NoService fails although its code is success. A
    // failed open returns 1, and the driver's own code appears only in the printed line.
    for (const Case &c :
         {Case{{Step::MatchingFailed, kIOReturnBadArgument, 0},
               1,
               "Error: IOServiceGetMatchingServices() = e00002c2\n"},
          Case{{Step::NoService, kIOReturnSuccess, 0}, 1, "Error: no SMC found\n"},
          Case{{Step::OpenFailed, kIOReturnNotPrivileged, 0}, 1, "Error: IOServiceOpen() = e00002c1\n"},
          Case{{Step::Opened, kIOReturnSuccess, 42}, kIOReturnSuccess, ""}}) {
        SCOPED_TRACE(c.printed);
        SimulatedSmcDriver smc;
        smc.setOpenOutcome(c.outcome);
        SmcConnection conn;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(SMCOpen(smc, &conn), c.result);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
        // A failed open leaves the handle at 0, and closing such a connection reports that it is
        // not open.
        EXPECT_EQ(conn.handle, c.result == kIOReturnSuccess ? 42u : 0u);
        EXPECT_EQ(SMCClose(conn), c.result == kIOReturnSuccess ? kIOReturnSuccess : kIOReturnNotOpen);
    }
}

} // namespace
