/*
 * Checks the text StatusLines builds, both the placeholders shown at launch and the lines made
 * from a record of readings. Each result is joined with " | " and compared as one string, so
 * wording, order, units and number format are all pinned together. The record cases start from one
 * full record and change a key or two, or replace it outright. They expect Chinese text without
 * loading string tables here, while the language cases load the tables and set the language in the
 * global configuration.
 */
#include "runner/StatusLines.h"

#include "app/core/Global.h"
#include "app/i18n/MyLocalizations.h"

#include <gtest/gtest.h>

using channel::Value;
using channel::ValueMap;

namespace
{

// The key letftPanelTemp must keep this spelling: an absent reading shows as 0°, so under another
// key the left plate would lose its 12°.
ValueMap fullRecord()
{
    return ValueMap{{"cpuTemp", 45.5},      {"envTemp", 30},   {"hotTemp", 28}, {"letftPanelTemp", 12},
                    {"rightPanelTemp", -3}, {"panelTemp", 10}, {"power", 120},  {"modeName", "自动模式"}};
}

// The name becomes part of the test's name, so it must be unique and use only letters, digits and
// underscores.
struct LinesCase {
    std::string name;
    ValueMap record;
    std::string expected;
};

// Works on its own copy, so calls can be nested to change several keys. It also adds keys the full
// record lacks, such as cpuNote.
ValueMap with(ValueMap m, const std::string &key, Value v)
{
    m.set(key, std::move(v));
    return m;
}

ValueMap without(ValueMap m, const std::string &key)
{
    m.remove(key);
    return m;
}

class StatusLinesTable : public ::testing::TestWithParam<LinesCase>
{
};

TEST_P(StatusLinesTable, BuildsTitleAndSixLines)
{
    EXPECT_EQ(StatusLines::fromRecord(GetParam().record).joined(), GetParam().expected);
}

// Plate, ambient and water temperatures print as integers: 28.0 gives 28°, but 30.5 gives 0°
// rather than a rounded value. The title temperature and the power keep at least one decimal and
// never an exponent: 45 gives 45.0, 99.865 stays whole. Text is not parsed as a number, so "10"
// shows 0°. A note takes the title's place when there is no reading; an empty one does not.
INSTANTIATE_TEST_SUITE_P(
    Records, StatusLinesTable,
    ::testing::Values(
        LinesCase{"full", fullRecord(),
                  "45.5° | 当前模式:自动模式 | 环境温度30° 水温28° | 左冷凝板温度12° | 右冷凝板温度-3° | "
                  "冷凝板温度10° | 总功耗120.0度"},
        LinesCase{"fractional_ambient_shows_zero", with(fullRecord(), "envTemp", 30.5),
                  "45.5° | 当前模式:自动模式 | 环境温度0° 水温28° | 左冷凝板温度12° | 右冷凝板温度-3° | "
                  "冷凝板温度10° | 总功耗120.0度"},
        LinesCase{"whole_double_is_an_integer", with(fullRecord(), "hotTemp", 28.0),
                  "45.5° | 当前模式:自动模式 | 环境温度30° 水温28° | 左冷凝板温度12° | 右冷凝板温度-3° | "
                  "冷凝板温度10° | 总功耗120.0度"},
        LinesCase{"no_mode_name", without(fullRecord(), "modeName"),
                  "45.5° | 当前模式: | 环境温度30° 水温28° | 左冷凝板温度12° | 右冷凝板温度-3° | "
                  "冷凝板温度10° | 总功耗120.0度"},
        LinesCase{"whole_cpu_keeps_one_decimal", with(fullRecord(), "cpuTemp", 45),
                  "45.0° | 当前模式:自动模式 | 环境温度30° 水温28° | 左冷凝板温度12° | 右冷凝板温度-3° | "
                  "冷凝板温度10° | 总功耗120.0度"},
        LinesCase{"wrong_kinds_show_zero",
                  ValueMap{{"cpuTemp", Value()}, {"power", "lots"}, {"panelTemp", "10"}, {"modeName", 3}},
                  "0.0° | 当前模式: | 环境温度0° 水温0° | 左冷凝板温度0° | 右冷凝板温度0° | 冷凝板温度0° | "
                  "总功耗0.0度"},
        LinesCase{"power_keeps_its_digits", with(fullRecord(), "power", 99.865),
                  "45.5° | 当前模式:自动模式 | 环境温度30° 水温28° | 左冷凝板温度12° | 右冷凝板温度-3° | "
                  "冷凝板温度10° | 总功耗99.865度"},
        LinesCase{"large_and_small_doubles_without_exponent",
                  with(with(fullRecord(), "power", 123456.5), "cpuTemp", 0.0001),
                  "0.0001° | 当前模式:自动模式 | 环境温度30° 水温28° | 左冷凝板温度12° | 右冷凝板温度-3° | "
                  "冷凝板温度10° | 总功耗123456.5度"},
        LinesCase{"power_of_ten_thousands", with(fullRecord(), "power", 100000),
                  "45.5° | 当前模式:自动模式 | 环境温度30° 水温28° | 左冷凝板温度12° | 右冷凝板温度-3° | "
                  "冷凝板温度10° | 总功耗100000.0度"},
        LinesCase{
            "no_cpu_reading_shows_the_note",
            with(with(fullRecord(), "cpuTemp", Value()), "cpuNote", "No CPU temperature, full cooling"),
            "No CPU temperature, full cooling | 当前模式:自动模式 | 环境温度30° 水温28° | 左冷凝板温度12° | "
            "右冷凝板温度-3° | 冷凝板温度10° | 总功耗120.0度"},
        LinesCase{"empty_note_shows_the_temperature", with(fullRecord(), "cpuNote", ""),
                  "45.5° | 当前模式:自动模式 | 环境温度30° 水温28° | 左冷凝板温度12° | 右冷凝板温度-3° | "
                  "冷凝板温度10° | 总功耗120.0度"}),
    [](const auto &info) { return info.param.name; });

// The title is empty at launch, so the joined text begins with the separator.
TEST(StatusLines, LaunchTexts)
{
    EXPECT_EQ(StatusLines::atLaunch().joined(),
              " | 当前模式 - | 环境温度- 水温 | 左冷凝板温度 - | 右冷凝板温度 - | 冷凝板温度 - | 总功耗");
}

// With the string tables loaded: English lines in an English session, the Chinese lines byte for byte as they
// were in a Chinese one.
struct LanguageCase {
    const char *langCode;
    const char *atLaunch;
    const char *fromRecord;
};

class StatusLinesLanguage : public ::testing::TestWithParam<LanguageCase>
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes the framework skip the test body, so no text is compared
        // without the tables.
        ASSERT_TRUE(MyLocalizations::instance().init());
        Global::instance().config.langCode = GetParam().langCode;
    }
    void TearDown() override
    {
        // Tables and configuration are shared by the whole process; left in place, they would
        // carry this language into later tests.
        MyLocalizations::resetForTests();
        Global::resetForTests();
    }
};

TEST_P(StatusLinesLanguage, EveryLineReadsInTheChosenLanguage)
{
    EXPECT_EQ(StatusLines::atLaunch().joined(), GetParam().atLaunch);
    ValueMap record = fullRecord();
    // The mode name arrives as finished text in the record, so the test supplies it in the
    // session's language. Comparing through std::string compares characters, not pointers.
    record.set("modeName", GetParam().langCode == std::string("en") ? "Automatic mode" : "自动模式");
    EXPECT_EQ(StatusLines::fromRecord(record).joined(), GetParam().fromRecord);
}

// The Chinese texts equal those expected above without tables. English differs in more than words:
// the water placeholder gains a dash and the power unit becomes kWh.
INSTANTIATE_TEST_SUITE_P(
    Languages, StatusLinesLanguage,
    ::testing::Values(
        LanguageCase{"zh", " | 当前模式 - | 环境温度- 水温 | 左冷凝板温度 - | 右冷凝板温度 - | 冷凝板温度 - | 总功耗",
                     "45.5° | 当前模式:自动模式 | 环境温度30° 水温28° | 左冷凝板温度12° | 右冷凝板温度-3° | "
                     "冷凝板温度10° | 总功耗120.0度"},
        LanguageCase{"en", " | Mode - | Ambient - Water - | Left plate - | Right plate - | Plates - | Total power",
                     "45.5° | Mode: Automatic mode | Ambient 30° Water 28° | Left plate 12° | Right plate -3° | "
                     "Plates 10° | Total power 120.0 kWh"}),
    [](const auto &info) { return std::string(info.param.langCode); });

} // namespace
