/*
 * Checks SMCKit against a simulated driver, from the bytes of one request up to whole key
 * listings. The first tests fix the building blocks: four-character codes, the 80-byte parameter
 * struct, and the SP78 and FPE2 number formats. The rest send requests through the kit, inspect
 * what the driver recorded, and provoke failures to see which SMCError comes out. Most tests share
 * a fixture that stores one temperature key and opens the connection; those about the connection
 * itself build their own driver and kit.
 */
#include "plugin/sensors/SMCKit.h"
#include "sim/sensors/SimulatedSmcDriver.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

std::uint32_t code(const char *text)
{
    return FourCharCode::fromStaticString(text);
}

class SMCKitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        smc.setKey("TC0F", DataTypes::SP78, {0x3A, 0x80});
        // Opening leaves nothing in the recorded requests, so tests may count from zero without
        // clearing first.
        kit.open();
    }

    SimulatedSmcDriver smc;
    // Built from smc, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    SMCKit kit{smc};
};

TEST(FourCharCodeTest, PacksFirstCharacterHighestAndBack)
{
    struct Case {
        const char *text;
        std::uint32_t code;
    };
    // The first character lands in the highest byte: 'T' is 0x54, so "TC0F" begins 0x54. The blank
    // in "ui8 " belongs to the code and packs as 0x20. Upper and lower case give different codes.
    for (const Case &c : {Case{"TC0F", 0x54433046}, Case{"#KEY", 0x234B4559}, Case{"ui8 ", 0x75693820},
                          Case{"{fds", 0x7B666473}, Case{"Th0H", 0x54683048}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FourCharCode::fromString(c.text), c.code);
        EXPECT_EQ(FourCharCode::fromStaticString(c.text), c.code);
        EXPECT_EQ(FourCharCode::toString(c.code), c.text);
    }
    // Bytes above 127 are characters of that code point, not raw bytes.
    EXPECT_EQ(FourCharCode::toString(0x41E90042), std::string("A\xC3\xA9") + '\0' + "B");
}

// The driver reads this struct as raw memory, so a field that moved would still compile but send
// wrong data. Each field gets distinct bytes, which makes a shift or a swap visible.
TEST(SMCParamStructTest, FieldsSitAtTheDriversOffsets)
{
    // The braces zero what is not assigned below; the rows that expect zeros at offsets 10, 37 and
    // 43 rely on it.
    SMCParamStruct p{};
    p.key = 0x11223344;
    p.vers = {0x55, 0x66, 0x77, 0x88, 0x99AA};
    p.pLimitData = {0x0102, 0x0304, 0x05060708, 0x090A0B0C, 0x0D0E0F10};
    p.keyInfo.dataSize = 0x21222324;
    p.keyInfo.dataType = 0x31323334;
    p.keyInfo.dataAttributes = 0x41;
    p.result = 0x51;
    p.status = 0x52;
    p.data8 = 0x53;
    p.data32 = 0x61626364;
    for (std::size_t i = 0; i < p.bytes.size(); ++i)
        p.bytes[i] = static_cast<std::uint8_t>(0xC0 + i);

    std::uint8_t raw[80];
    // Copying the bytes out is the permitted way to look at an object's memory, and it covers the
    // full 80 bytes.
    std::memcpy(raw, &p, sizeof raw);
    struct Field {
        std::size_t offset;
        std::vector<std::uint8_t> bytes; // little-endian host order for integers
    };
    // Integers appear lowest byte first, so 0x99AA shows up as AA 99. The last row pins the end of
    // the data: bytes[30] is 0xC0 + 30 = 0xDE at offset 48 + 30 = 78.
    const Field fields[] = {
        {0, {0x44, 0x33, 0x22, 0x11}},
        {4, {0x55, 0x66, 0x77, 0x88, 0xAA, 0x99}},
        {10, {0, 0}},
        {12, {0x02, 0x01, 0x04, 0x03, 0x08, 0x07, 0x06, 0x05}},
        {20, {0x0C, 0x0B, 0x0A, 0x09, 0x10, 0x0F, 0x0E, 0x0D}},
        {28, {0x24, 0x23, 0x22, 0x21, 0x34, 0x33, 0x32, 0x31, 0x41}},
        {37, {0, 0, 0}},
        {40, {0x51, 0x52, 0x53, 0}},
        {44, {0x64, 0x63, 0x62, 0x61}},
        {48, {0xC0, 0xC1}},
        {78, {0xDE, 0xDF}},
    };
    for (const Field &field : fields) {
        SCOPED_TRACE(field.offset);
        EXPECT_EQ(std::vector<std::uint8_t>(raw + field.offset, raw + field.offset + field.bytes.size()),
                  field.bytes);
    }
}

TEST_F(SMCKitTest, RequestsCarryTheirKindSizeAndArguments)
{
    smc.setKey("F0Mn", DataTypes::FPE2, {0x17, 0x70});
    kit.readData({code("TC0F"), DataTypes::SP78});
    SMCBytes data{};
    // 0x0FA0 is 4000, and FPE2 counts quarters, so these two bytes mean 1000.
    data[0] = 0x0F;
    data[1] = 0xA0;
    kit.writeData({code("F0Mn"), DataTypes::FPE2}, data);
    kit.keyInformation(code("TC0F"));
    kit.keyInformationAtIndex(1);

    const auto &requests = smc.requests();
    // Stops the test on a different count, because the loop below uses the position of each
    // request as an index into expected.
    ASSERT_EQ(requests.size(), 4u);
    struct Expected {
        std::uint8_t data8;
        std::uint32_t key;
        std::uint32_t dataSize;
        std::uint32_t data32;
    };
    // In order: read, write, key information, key by index. Reads and writes send the size taken
    // from the data type, the information request sends 0, and the index travels in data32 while
    // the key stays 0.
    const Expected expected[] = {
        {5, code("TC0F"), 2, 0}, {6, code("F0Mn"), 2, 0}, {9, code("TC0F"), 0, 0}, {8, 0, 0, 1}};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        // The kind of request is told by data8; the selector is the same for all four.
        EXPECT_EQ(requests[i].selector, 2u);
        EXPECT_EQ(requests[i].connection, SimulatedSmcDriver::kConnection);
        EXPECT_EQ(requests[i].input.data8, expected[i].data8);
        EXPECT_EQ(requests[i].input.key, expected[i].key);
        EXPECT_EQ(requests[i].input.keyInfo.dataSize, expected[i].dataSize);
        EXPECT_EQ(requests[i].input.data32, expected[i].data32);
    }
    EXPECT_EQ(requests[1].input.bytes, data);
    EXPECT_EQ(smc.key("F0Mn")->bytes[0], 0x0F);
    EXPECT_EQ(smc.key("F0Mn")->bytes[1], 0xA0);
    // These calls send further requests and so lengthen the list behind the reference, which is
    // why they follow the checks on it.
    EXPECT_EQ(kit.keyInformation(code("F0Mn")), DataTypes::FPE2);
    EXPECT_EQ(kit.keyInformationAtIndex(1), code("F0Mn"));
}

struct Sp78Case {
    const char *name;
    std::uint8_t b0, b1;
    TemperatureUnit unit;
    double expected;
};

class Sp78Test : public SMCKitTest, public ::testing::WithParamInterface<Sp78Case>
{
};

// Replaces the fixture's TC0F with the bytes of the case before reading.
TEST_P(Sp78Test, UsesTheIntegerByteWithItsSignBit)
{
    smc.setKey("TC0F", DataTypes::SP78, {GetParam().b0, GetParam().b1});
    EXPECT_DOUBLE_EQ(kit.temperature(code("TC0F"), GetParam().unit), GetParam().expected);
    // One request: the size comes from the type table, not from asking the SMC.
    EXPECT_EQ(smc.requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, Sp78Test,
    ::testing::Values(Sp78Case{"fractionIgnored", 0x3A, 0x80, TemperatureUnit::celsius, 58.0},
                      Sp78Case{"negative", 0xB2, 0x00, TemperatureUnit::celsius, -50.0},
                      Sp78Case{"fahrenheit", 0x3A, 0x80, TemperatureUnit::fahrenheit, 136.4},
                      Sp78Case{"kelvin", 0x3A, 0x80, TemperatureUnit::kelvin, 331.15},
                      Sp78Case{"fractionOnly", 0x00, 0xFF, TemperatureUnit::celsius, 0.0},
                      Sp78Case{"mostNegative", 0xFF, 0xFF, TemperatureUnit::celsius, -127.0}),
    [](const auto &info) { return std::string(info.param.name); });

// FPE2 keeps two fraction bits, so the 16-bit number is the value times four: 1500 becomes 6000,
// which is 0x1770. The largest value is 16383, since 16383 * 4 = 65532 = 0xFFFC.
TEST(Fpe2Test, ConvertsBothWaysDroppingTheFraction)
{
    struct Case {
        int value;
        std::uint8_t b0, b1;
    };
    for (const Case &c : {Case{1000, 0x0F, 0xA0}, Case{0, 0, 0}, Case{16383, 0xFF, 0xFC},
                          Case{1500, 0x17, 0x70}, Case{63, 0x00, 0xFC}, Case{64, 0x01, 0x00}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(toFPE2(c.value), (std::array<std::uint8_t, 2>{c.b0, c.b1}));
        EXPECT_EQ(fromFPE2(c.b0, c.b1), c.value);
    }
    // 0x1773 is 6003, or 1500.75, and the quarters are cut off instead of rounded.
    EXPECT_EQ(fromFPE2(0x17, 0x73), 1500);
}

// The arrangement is applied after the fixture has stored TC0F and opened the connection, so each
// case differs from a working read in one respect.
struct FailureCase {
    const char *name;
    void (*arrange)(SimulatedSmcDriver &);
    SMCError::Kind kind;
    std::string description;
};

class DriverFailureTest : public SMCKitTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(DriverFailureTest, ThrowsTheMatchingError)
{
    GetParam().arrange(smc);
    try {
        kit.readData({code("TC0F"), DataTypes::SP78});
        // Reached when the read succeeds; without it, a missing exception would let the test pass
        // unnoticed.
        FAIL() << "no error thrown";
    } catch (const SMCError &error) {
        EXPECT_EQ(error.kind(), GetParam().kind);
        EXPECT_EQ(error.description(), GetParam().description);
    }
}

// Failures come from two layers: the return code of the driver call and the result byte inside the
// answer. A missing key and a lack of privilege have kinds of their own, and the remaining cases
// become unknown with both numbers attached. The numbers are printed in decimal, so result 0x85
// reads 133, and the return code is signed.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, DriverFailureTest,
    ::testing::Values(FailureCase{"keyMissing", [](SimulatedSmcDriver &s) { s.removeKey("TC0F"); },
                                  SMCError::Kind::keyNotFound, "keyNotFound(code: \"TC0F\")"},
                      FailureCase{"result1", [](SimulatedSmcDriver &s) { s.setKeyResult("TC0F", 1); },
                                  SMCError::Kind::unknown, "unknown(kIOReturn: 0, SMCResult: 1)"},
                      FailureCase{"otherResult", [](SimulatedSmcDriver &s) { s.setKeyResult("TC0F", 0x85); },
                                  SMCError::Kind::unknown, "unknown(kIOReturn: 0, SMCResult: 133)"},
                      FailureCase{"notPrivileged",
                                  [](SimulatedSmcDriver &s) { s.setCallReturn(kIOReturnNotPrivileged); },
                                  SMCError::Kind::notPrivileged, "notPrivileged"},
                      FailureCase{"ioFailure", [](SimulatedSmcDriver &s) { s.setCallReturn(kIOReturnError); },
                                  SMCError::Kind::unknown, "unknown(kIOReturn: -536870212, SMCResult: 0)"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SMCKitConnectionTest, RequestsBeforeOpenFailAtTheDriverCall)
{
    SimulatedSmcDriver smc;
    // The key exists, so the error can only come from the connection that was not opened.
    smc.setKey("TC0F", DataTypes::SP78, {0x3A, 0x80});
    SMCKit kit(smc);
    EXPECT_EQ(kit.connection(), 0u);
    try {
        kit.temperature(code("TC0F"));
        FAIL() << "no error thrown";
    } catch (const SMCError &error) {
        EXPECT_EQ(error.kind(), SMCError::Kind::unknown);
        // The request goes out with handle 0 and the driver refuses it, which is why the error
        // carries the driver's own return code.
        EXPECT_EQ(error.kIOReturn(), kIOReturnNotOpen);
    }
}

TEST(SMCKitConnectionTest, OpenMapsEachDriverOutcome)
{
    using Step = SmcDriver::OpenOutcome::Step;
    struct Case {
        Step step;
        std::optional<SMCError::Kind> error;
    };
    for (const Case &c :
         {Case{Step::Opened, std::nullopt}, Case{Step::NoService, SMCError::Kind::driverNotFound},
          Case{Step::MatchingFailed, SMCError::Kind::driverNotFound},
          Case{Step::OpenFailed, SMCError::Kind::failedToOpen}}) {
        SCOPED_TRACE(static_cast<int>(c.step));
        SimulatedSmcDriver smc;
        // Each failing step carries a lack-of-privilege code, yet the expected kinds differ from
        // notPrivileged. The step alone picks the error when opening.
        smc.setOpenOutcome({c.step, c.step == Step::Opened ? kIOReturnSuccess : kIOReturnNotPrivileged,
                            c.step == Step::Opened ? 77u : 0u});
        SMCKit kit(smc);
        std::optional<SMCError::Kind> thrown;
        try {
            kit.open();
        } catch (const SMCError &error) {
            thrown = error.kind();
        }
        EXPECT_EQ(thrown, c.error);
        // A failed open must leave the handle at 0.
        EXPECT_EQ(kit.connection(), c.error ? 0u : 77u);
    }
}

TEST_F(SMCKitTest, CloseReportsTheDriversAnswerAndKeepsTheHandle)
{
    EXPECT_TRUE(kit.close());
    // The handle survives the close, so a nonzero connection() does not prove that the connection
    // is still open.
    EXPECT_EQ(kit.connection(), SimulatedSmcDriver::kConnection);
    // The second close is refused by the driver, and the kit passes that answer on instead of
    // throwing.
    EXPECT_FALSE(kit.close());
}

TEST_F(SMCKitTest, IsKeyFoundTurnsOnlyKeyNotFoundIntoFalse)
{
    EXPECT_TRUE(kit.isKeyFound(code("TC0F")));
    // No test key has this code, so the driver answers that it is missing, and that one error
    // becomes false.
    EXPECT_FALSE(kit.isKeyFound(code("TZZZ")));
    smc.setKeyResult("TC0F", 1);
    EXPECT_THROW(kit.isKeyFound(code("TC0F")), SMCError);
    // From here the call itself fails, so even the missing key throws: nothing was learned about
    // whether it exists.
    smc.setCallReturn(kIOReturnNotPrivileged);
    EXPECT_THROW(kit.isKeyFound(code("TZZZ")), SMCError);
}

TEST_F(SMCKitTest, AllKeysListsEveryKeyWithItsTypeInIndexOrder)
{
    smc.setKey("FNum", DataTypes::UInt8, {2});
    smc.setKey("F0ID", DataTypes::FDS, {});
    // TC0F comes first because SetUp stored it before the other two. An empty F0ID is listed as
    // well, as the listing needs its type and not its content.
    EXPECT_EQ(kit.allKeys(), (std::vector<SMCKey>{{code("TC0F"), DataTypes::SP78},
                                                  {code("FNum"), DataTypes::UInt8},
                                                  {code("F0ID"), DataTypes::FDS}}));
}

TEST_F(SMCKitTest, AllKeysOnAnEmptySmcSendsOnlyTheCountRequest)
{
    // Storing this key sets the count that the kit reads, although other keys exist, so the
    // listing ends before asking for index 0.
    smc.setKey("#KEY", DataTypes::UInt32, {0, 0, 0, 0});
    smc.clearRequests();
    EXPECT_TRUE(kit.allKeys().empty());
    EXPECT_EQ(smc.requests().size(), 1u);
}

TEST_F(SMCKitTest, AllKeysAbortsOnTheFirstError)
{
    smc.setKey("FNum", DataTypes::UInt8, {2});
    // TC0F at index 0 still succeeds, and the error at the next key discards it: the listing is
    // complete or it throws.
    smc.setKeyResult("FNum", 1);
    EXPECT_THROW(kit.allKeys(), SMCError);
}

TEST_F(SMCKitTest, KeyCountReadsFourBigEndianBytes)
{
    // Highest byte first: 0x04D2 is 4 * 256 + 210 = 1234.
    smc.setKey("#KEY", DataTypes::UInt32, {0x00, 0x00, 0x04, 0xD2});
    EXPECT_EQ(kit.keyCount(), 1234u);
}

TEST(HexStringToAsciiTest, JoinsEveryHexPair)
{
    struct Case {
        const char *text;
        std::string expected;
    };
    // Two neighbouring hex digits make one character, and whatever stands between pairs is
    // skipped. A digit left without a partner is dropped, so "0x414" gives just "A". The value is
    // a code point and not a raw byte, so "e9" comes out as two bytes of UTF-8.
    for (const Case &c :
         {Case{"0x41 42-43", "ABC"}, Case{"", ""}, Case{"0X4a4B", "JK"}, Case{"4", ""}, Case{"0x414", "A"},
          Case{"zz 0x5A!", "Z"}, Case{"0x0x41", "A"}, Case{"e9", "\xC3\xA9"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SMCKit::hexStringToAscii(c.text), c.expected);
    }
}

} // namespace
