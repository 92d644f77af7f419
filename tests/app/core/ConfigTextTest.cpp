// The stored configuration text of unit names as the radio reports them: any bytes, UTF-8 or not. A save
// must never throw, and what it writes must read back.
#include "app/core/Config.h"

#include <gtest/gtest.h>

namespace
{

struct NameCase {
    const char *label;
    std::string name;
    std::string readBack; // the name after a save and a load
};

class ConfigTextTest : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(ConfigTextTest, AnyUnitNameSavesAndReadsBack)
{
    Config config;
    config.blueAutoConnectName = GetParam().name;
    std::string text;
    ASSERT_NO_THROW(text = config.toJsonText());
    std::string error;
    const auto loaded = Config::fromJsonText(text, &error);
    ASSERT_TRUE(loaded.has_value()) << error;
    EXPECT_EQ(loaded->blueAutoConnectName, GetParam().readBack);
}

const std::string kReplacement = "\xef\xbf\xbd";

INSTANTIATE_TEST_SUITE_P(Names, ConfigTextTest,
                         ::testing::Values(NameCase{"Ascii", "ZelvoraSim-3", "ZelvoraSim-3"},
                                           NameCase{"Chinese", "\xe5\x88\xb6\xe5\x86\xb7\xe5\x99\xa8",
                                                    "\xe5\x88\xb6\xe5\x86\xb7\xe5\x99\xa8"},
                                           NameCase{"LoneContinuationByte",
                                                    "Unit\x85"
                                                    "A",
                                                    "Unit" + kReplacement + "A"},
                                           NameCase{"TruncatedSequence", "Unit\xe4\xb8",
                                                    "Unit" + kReplacement},
                                           NameCase{"OverlongSlash", "\xc0\xaf", kReplacement + kReplacement},
                                           NameCase{"QuoteAndControl", "a\"b\x01", "a\"b\x01"}),
                         [](const auto &info) { return std::string(info.param.label); });

} // namespace
