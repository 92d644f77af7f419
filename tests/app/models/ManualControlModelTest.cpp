/*
 * Exercises manual control without a page: the parsing of typed numbers, the choices a list offers
 * and the command a row sends. Typed text goes through enter() into an Algorithm, which keeps the
 * numbers together with marks for entries that gave none. writeCommand() then turns the set into
 * hex text or nothing, and refusal() names the value that stands in the way. Which fields count,
 * and how wide they are, depends on the stored pump and fan kinds.
 */
#include "app/models/ManualControlModel.h"

#include "app/rules/DecimalText.h"

#include <gtest/gtest.h>

#include <functional>

using namespace manualcontrol;

namespace
{

TEST(DecimalText, readsOnlyWhatTheNumericKeyboardMakesAnInteger)
{
    // A sign and leading zeros are accepted and the text is read as decimal, so 007 is 7 and 0x10
    // is refused. The limits are those of a 32-bit int: 2147483647 passes, 2147483648 gives
    // nothing instead of wrapping.
    const std::vector<std::pair<std::string, std::optional<int>>> cases = {
        {"0", 0},
        {"42", 42},
        {"-7", -7},
        {"+7", 7},
        {"007", 7},
        {"-0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483648},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"1.5", std::nullopt},
        {"1.", std::nullopt},
        {".", std::nullopt},
        {"--1", std::nullopt},
        {"1-", std::nullopt},
        {" 1", std::nullopt},
        {"0x10", std::nullopt},
        {"2147483648", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const auto &[text, expected] : cases) {
        // The quotes make an empty text or a leading blank visible in the failure message.
        EXPECT_EQ(readDecimalInteger(text), expected) << '"' << text << '"';
    }
}

TEST(KindMap, simpleOffersPowerAloneAdvancedAllFourInCodeOrder)
{
    const Choices simple = kindMap(false);
    // Stops here on a wrong size, since simple[0] below would read past the end of an empty list.
    ASSERT_EQ(simple.size(), 1u);
    EXPECT_EQ(simple[0], (std::pair<int, std::string_view>{2, "功率控制"}));
    const Choices advanced = kindMap(true);
    const Choices expected{{1, "线性控制"}, {2, "功率控制"}, {3, "拟和制冷"}, {4, "拟和温差"}};
    EXPECT_EQ(advanced, expected);
}

TEST(KindMap, shownChoiceSubstitutesTheFirstItemForAKindNotOffered)
{
    struct Case {
        bool advanced;
        int stored;
        int shown;
    };
    // The fallback is the first item on offer, not a fixed code: a stored 4 shows as 2 in the
    // simple list, which starts at 2, while the unknown 9 shows as 1 in the advanced one.
    for (const Case &c : std::vector<Case>{{false, 1, 2},
                                           {false, 2, 2},
                                           {false, 4, 2},
                                           {false, 0, 2},
                                           {true, 1, 1},
                                           {true, 4, 4},
                                           {true, 9, 1}}) {
        EXPECT_EQ(shownChoice(kindMap(c.advanced), c.stored), c.shown)
            << "advanced " << c.advanced << " stored " << c.stored;
    }
    EXPECT_EQ(shownChoice(controlTypes(), 3), 3);
    EXPECT_EQ(shownChoice(controlTypes(), 7), 1);
}

// A row's commands for an edited set, as the page's buttons send them.
struct SendCase {
    std::string name;
    // Index into kModeRows; the row decides the first command byte.
    std::size_t row;
    // Applied to a default Algorithm, so a case states just what differs from the defaults.
    std::function<void(Algorithm &)> edit;
    std::optional<std::string> write; // spaced bytes; nothing: "切换" sends nothing
};

class RowCommands : public testing::TestWithParam<SendCase>
{
};

TEST_P(RowCommands, buildTheExactBytesOrNothing)
{
    const SendCase &c = GetParam();
    Algorithm set;
    c.edit(set);
    // The parameter is const, so the blanks are taken out of a copy; writeCommand() returns hex
    // text without them.
    std::optional<std::string> expected = c.write;
    if (expected) {
        std::erase(*expected, ' ');
    }
    EXPECT_EQ(writeCommand(kModeRows[c.row], set), expected);
}

void none(Algorithm &) {}

// The twenty bytes are three leading bytes, the first chosen by the row (81, 82 or 83), then the
// control type, the cooling value, five bytes for the pump, five for the fan and five zeros. In
// expertLinearPump the pump part is 01 50 1e 01 2c: kind 1, maximum 80, minimum 30 and value 300,
// which is 0x012c.
INSTANTIATE_TEST_SUITE_P(
    ManualControl, RowCommands,
    testing::Values(
        SendCase{"documentDefaults", 0, none, "81 00 03 01 00 02 00 00 00 00 02 00 00 00 00 00 00 00 00 00"},
        SendCase{"entertainmentDefaults", 1, none,
                 "82 00 03 01 00 02 00 00 00 00 02 00 00 00 00 00 00 00 00 00"},
        SendCase{"expertLinearPump", 2,
                 [](Algorithm &a) {
                     // The kind is assigned directly, while the numbers go in as typed text. The
                     // fan keeps the default kind 2, which puts its 60 into a single byte: 02 00
                     // 3c 00 00.
                     a.waterKind = 1;
                     enter(a, Field::WaterMax, "80");
                     enter(a, Field::WaterMin, "30");
                     enter(a, Field::WaterValue, "300");
                     enter(a, Field::FanValue, "60");
                     enter(a, Field::CoolingValue, "5");
                 },
                 "83 00 03 01 05 01 50 1e 01 2c 02 00 3c 00 00 00 00 00 00 00"},
        SendCase{"fittedKindsCarrySixteenBits", 2,
                 [](Algorithm &a) {
                     // Kinds 3 and 4 place a two-byte value right after the kind, high byte first:
                     // 65535 becomes ff ff and 256 becomes 01 00.
                     a.controlType = 3;
                     a.waterKind = 3;
                     a.fanKind = 4;
                     enter(a, Field::WaterValue, "65535");
                     enter(a, Field::FanValue, "+256");
                 },
                 "83 00 03 03 00 03 ff ff 00 00 04 01 00 00 00 00 00 00 00 00"},
        SendCase{"unsetCoolingValueSendsNothing", 2,
                 [](Algorithm &a) { enter(a, Field::CoolingValue, "1.5"); }, std::nullopt},
        SendCase{"reenteredIntegerClearsTheUnsetMark", 2,
                 [](Algorithm &a) {
                     // The first entry marks the field as unset; the second must both store 9 and
                     // lift the mark, or the row would stay blocked.
                     enter(a, Field::CoolingValue, "-");
                     enter(a, Field::CoolingValue, "9");
                 },
                 "83 00 03 01 09 02 00 00 00 00 02 00 00 00 00 00 00 00 00 00"},
        SendCase{"negativeByteSendsNothing", 0,
                 [](Algorithm &a) { enter(a, Field::CoolingValue, "-5"); }, std::nullopt},
        SendCase{"powerKindValueAbove255SendsNothing", 0,
                 [](Algorithm &a) { enter(a, Field::FanValue, "256"); }, std::nullopt},
        SendCase{"linearMaximumAbove255SendsNothing", 0,
                 [](Algorithm &a) {
                     // Kind 1 gives the maximum one byte, so 300 is too large here, although the
                     // value field of the same kind would hold it in its two bytes.
                     a.fanKind = 1;
                     enter(a, Field::FanMax, "300");
                 },
                 std::nullopt},
        SendCase{"linearValueAbove65535SendsNothing", 0,
                 [](Algorithm &a) {
                     a.waterKind = 1;
                     enter(a, Field::WaterValue, "65536");
                 },
                 std::nullopt},
        // The maximum is not part of a power-kind encoding: a bad leftover there does not block the row.
        SendCase{"valueTheKindDoesNotEncodeDoesNotBlock", 1,
                 [](Algorithm &a) {
                     enter(a, Field::WaterMax, "abc");
                     enter(a, Field::FanMin, "999");
                     enter(a, Field::WaterValue, "40");
                 },
                 "82 00 03 01 00 02 00 28 00 00 02 00 00 00 00 00 00 00 00 00"},
        // A kind 1 read from the unit and shown as "功率控制" in the simple version still goes out as kind 1.
        SendCase{"storedKindOneGoesOutAsKindOne", 1,
                 [](Algorithm &a) {
                     a.waterKind = 1;
                     a.waterMax = 90;
                     a.waterMin = 10;
                     a.waterValue = 50;
                 },
                 "82 00 03 01 00 01 5a 0a 00 32 02 00 00 00 00 00 00 00 00 00"}),
    [](const testing::TestParamInfo<SendCase> &info) { return info.param.name; });

TEST(RowCommands, readCommandsAndModeIndicesPerRow)
{
    EXPECT_EQ(readCommand(kModeRows[0]), "810000");
    EXPECT_EQ(readCommand(kModeRows[1]), "820000");
    EXPECT_EQ(readCommand(kModeRows[2]), "830000");
    EXPECT_EQ(kModeRows[0].lastMode, 0);
    EXPECT_EQ(kModeRows[1].lastMode, 1);
    EXPECT_EQ(kModeRows[2].lastMode, 2);
    // The pointers below are compared with members of the singleton, which is reset before and
    // after so that the test neither inherits state nor leaves any.
    Global::resetForTests();
    Global &g = Global::instance();
    // set is a pointer to member; .* binds more loosely than the dot and the brackets, so the
    // row's pointer is read first and then applied to g. Comparing addresses proves that it is the
    // very member and not an equal copy.
    EXPECT_EQ(&(g.*kModeRows[0].set), &g.docAlgorithm);
    EXPECT_EQ(&(g.*kModeRows[1].set), &g.entertainmentAlgorithm);
    EXPECT_EQ(&(g.*kModeRows[2].set), &g.expertAlgorithm);
    Global::resetForTests();
}

TEST(SetEntry, invalidMarksFollowTheStoredKindAndLiveInTheSet)
{
    Algorithm set;
    enter(set, Field::WaterValue, "300"); // kind 2: one byte
    // The number is stored even though it does not fit. Validity is worked out when asked, so
    // changing the kind below makes the same 300 valid without a new entry.
    EXPECT_EQ(set.waterValue, 300);
    EXPECT_TRUE(isInvalid(set, Field::WaterValue));
    set.waterKind = 1; // linear: two bytes
    EXPECT_FALSE(isInvalid(set, Field::WaterValue));
    // Kind 1 encodes the minimum, which is why an unset minimum makes the set invalid at this
    // point.
    enter(set, Field::WaterMin, "x");
    EXPECT_EQ(set.waterMin, 0) << "an unset entry leaves the bound value alone";
    EXPECT_TRUE(isInvalid(set, Field::WaterMin));
    // The mark travels with the set (a page built later sees it) until a new entry or a new set.
    const Algorithm later = set;
    EXPECT_TRUE(isUnset(later, Field::WaterMin));
    EXPECT_FALSE(isUnset(later, Field::WaterMax));
    set = Algorithm{};
    EXPECT_FALSE(isInvalid(set, Field::WaterMin));
}

// Why "切换" refuses: the first value the encoding needs that is unset or does not fit, with its range.
TEST(SetEntry, refusalNamesTheFieldAndTheRangeItsBytesCarry)
{
    struct Case {
        const char *name;
        std::function<void(Algorithm &)> edit;
        std::optional<Field> field;
        // Tells the two refusals apart: true when the entry gave no integer, false when the number
        // lies outside the range.
        bool unset;
        std::pair<int, int> range;
    };
    const Case cases[] = {
        {"fits", [](Algorithm &) {}, std::nullopt, false, {}},
        {"negativeCooling", [](Algorithm &a) { enter(a, Field::CoolingValue, "-1"); }, Field::CoolingValue,
         false, {0, 255}},
        {"power256", [](Algorithm &a) { enter(a, Field::FanValue, "256"); }, Field::FanValue, false, {0, 255}},
        {"linearMax300",
         [](Algorithm &a) {
             // The case needs kind 1: under the default kind 2 the maximum is not encoded, so 300
             // would not be refused.
             a.waterKind = 1;
             enter(a, Field::WaterMax, "300");
         },
         Field::WaterMax, false, {0, 255}},
        {"erasedPump", [](Algorithm &a) { enter(a, Field::WaterValue, ""); }, Field::WaterValue, true, {0, 255}},
    };
    for (const Case &c : cases) {
        Algorithm set;
        c.edit(set);
        const auto why = refusal(set);
        // Ends the test on a mismatch, because the lines below dereference both optionals.
        ASSERT_EQ(why.has_value(), c.field.has_value()) << c.name;
        if (!why) {
            continue;
        }
        EXPECT_EQ(why->field, *c.field) << c.name;
        EXPECT_EQ(why->unset, c.unset) << c.name;
        // The range explains a number that does not fit; for an unset entry the missing number is
        // the reason, so the range is not compared.
        if (!c.unset) {
            EXPECT_EQ(why->range, c.range) << c.name;
        }
    }
    EXPECT_EQ(fieldLabel(Field::WaterMax), "水泵最大值");
}

} // namespace
