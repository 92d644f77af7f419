/*
 * Runs hexadecimal() over a table of texts and compares the bytes, then checks one whole 20-byte
 * command by its size and both ends.
 */
#include "plugin/host/Hexadecimal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace
{

struct HexCase {
    const char *name;
    std::string text;
    // nullopt is the expected result for a text without a hex digit; it does not compare equal to
    // an empty vector.
    std::optional<std::vector<std::uint8_t>> bytes;
};

class Hexadecimal : public ::testing::TestWithParam<HexCase>
{
};

TEST_P(Hexadecimal, Converts)
{
    EXPECT_EQ(hexadecimal(GetParam().text), GetParam().bytes);
}

// Digits pair up from the left within a run: "abcde" gives AB, CD and a lone E as 0x0E. A
// separator ends the run early, so "a-b" is two bytes, not 0xAB.
const HexCase kCases[] = {
    {"Pairs", "a0b1", {{0xA0, 0xB1}}},
    {"UpperCaseWithSpace", "A0 B1", {{0xA0, 0xB1}}},
    {"OddRunEndsInSingleDigit", "abc", {{0xAB, 0x0C}}},
    {"DashEndsAPair", "a-b", {{0x0A, 0x0B}}},
    {"LeadingZeroOfPrefixIsAByte", "0x1f", {{0x00, 0x1F}}},
    {"FiveDigits", "abcde", {{0xAB, 0xCD, 0x0E}}},
    {"SpaceSeparatedMixedCase", "a0 01 FF", {{0xA0, 0x01, 0xFF}}},
    {"ColonsAndNonAscii",
     "de:AD:\xe4\xb8\xad"
     "be:ef",
     {{0xDE, 0xAD, 0xBE, 0xEF}}},
    {"Empty", "", std::nullopt},
    {"NoDigit", "xyz", std::nullopt},
    {"OnlySeparators", " -:\t", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Table, Hexadecimal, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HexCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(HexadecimalCommand, TwentyByteCommandRoundTrips)
{
    // Forty digits without separators make 20 pairs.
    const std::string text = "a501020304050607080910111213141516171819";
    const auto bytes = hexadecimal(text);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), 20u);
    EXPECT_EQ(bytes->front(), 0xA5);
    EXPECT_EQ(bytes->back(), 0x19);
}

} // namespace
