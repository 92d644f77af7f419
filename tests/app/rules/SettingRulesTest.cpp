// The value rules of the advanced settings and system information pages.
#include "app/rules/SettingRules.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

using namespace SettingRules;

namespace
{

TEST(SettingRules, MinRssiTakesOnlyDecimalIntegers)
{
    // The whole text must be a number: "-7a" gives nothing instead of -7. A leading zero does not
    // change the base, so "-080" is -80. Values outside the range of int give nothing instead of
    // being clamped.
    const struct {
        const char *text;
        // std::nullopt keeps text that is no number apart from a real zero: "0" gives 0, "" gives
        // nothing.
        std::optional<int> value;
    } cases[] = {
        // Typing -70 one key at a time.
        {"-", std::nullopt},
        {"-7", -7},
        {"-70", -70},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"-7a", std::nullopt},
        {"7-", std::nullopt},
        {"--7", std::nullopt},
        {"+", std::nullopt},
        {"+5", 5},
        {"0", 0},
        {"-080", -80},
        {" -70", std::nullopt},
        {"-70 ", std::nullopt},
        {"0x10", std::nullopt},
        {"-7.5", std::nullopt},
        {"－70", std::nullopt},
        {"٣", std::nullopt},
        {"-2147483648", INT_MIN},
        {"2147483647", INT_MAX},
        {"2147483648", std::nullopt},
        {"-99999999999999999999", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(minRssiFromText(QString::fromUtf8(c.text)), c.value);
    }
}

TEST(SettingRules, ModelNameByHardwareVersion)
{
    // Versions on both sides of 1 to 7 are listed because an unknown version has to give an empty
    // name, not that of its neighbour.
    const struct {
        int version;
        std::string name;
    } cases[] = {
        {-1, ""},       {0, ""},        {1, "Kestra1代"}, {2, "Kestra2代"}, {3, "Morvane"}, {4, "Morvane"},
        {5, "Morvane"}, {6, "Quillon"}, {7, "Quillon"},   {8, ""},          {9, ""},        {255, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(hardwareModelName(c.version), c.name);
    }
}

} // namespace
