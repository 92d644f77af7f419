// The automatic-mode settings page without its widgets: selections, edits of the shared tables, the
// version switch and "应用" on both protocol generations, against recording hooks.
#include "app/core/Global.h"
#include "app/protocol/AutoModeController.h"
#include "app/protocol/ModeSwitcher.h"
#include "app/models/AutoModeSettingsModel.h"
#include "tests/fakes/FreshProcess.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace
{

using Model = AutoModeSettingsModel;
using Calls = std::vector<std::string>;

// Runs the model against hooks that append one line per call to a shared list, so a single
// comparison covers which calls were made, with what values and in which order. Settings and fan
// state live in Global, which a test fills before it calls setUp on the model.
class AutoModeSettingsModelTest : public ::testing::Test
{
protected:
    FreshProcess m_process;

    // The lambdas capture this fixture, so a model built with them must not outlive it.
    // Temperatures are cut to whole degrees, so 66.0 is recorded as "old 66".
    Model::Hooks hooks()
    {
        Model::Hooks h;
        h.logPrint = [this](const std::string &line) { calls.push_back("log " + line); };
        h.oldFanSettingFan = [this](double t) { calls.push_back("old " + std::to_string(int(t))); };
        h.newFanAutoSettingFan = [this](double t) { calls.push_back("new " + std::to_string(int(t))); };
        h.oldFanFullCooling = [this] { calls.push_back("old full cooling"); };
        h.newFanFullCooling = [this] { calls.push_back("new full cooling"); };
        // Reads the config at the moment of saving, which proves that the new values were already
        // in place when the hook ran. An unset lastMode is written as null.
        h.saveConfig = [this] {
            const auto &c = Global::instance().config;
            calls.push_back(
                "save lastMode=" + (c.lastMode ? std::to_string(*c.lastMode) : std::string("null")) +
                " modeIndex=" + std::to_string(c.modeIndex));
        };
        // Answers before it returns, and stores the new right before calling done, because the
        // model's decision has to rest on the refreshed value. It dereferences the user, so a test
        // that sets refreshedControl and gets this far needs a signed-in user.
        h.loadUserInfo = [this](std::function<void()> done) {
            calls.push_back("refresh");
            if (refreshedControl) {
                Global::instance().user->control = *refreshedControl;
                done();
            }
        };
        h.alert = [this](const std::string &key) { calls.push_back("alert " + key); };
        h.redraw = [this] { calls.push_back("redraw"); };
        return h;
    }

    Calls calls;
    // The right that a refresh delivers. Without a value the refresh never calls done, which plays
    // the part of a failed one.
    std::optional<int> refreshedControl;
    // Curve edits write into these rows, so the tests compare against this object and not against
    // fixed numbers alone.
    Const tables;
};

// With version 0 the range table is shown although an advanced curve type is stored. Opening the
// page keeps that stored 1, but apply replaces it with the -1 of the page shown.
TEST_F(AutoModeSettingsModelTest, OldProtocolOpensOnRangeTableAndApplyStoresRangesAndRunsOldDecision)
{
    Global &g = Global::instance();
    g.fan.version = 0;
    g.fan.cpuTemp = 66.0;
    g.config.modeIndex = 1;
    g.config.isAdvanced = true;
    Model model(hooks(), tables);
    model.setUp();
    EXPECT_EQ(model.controlTypeIndex(), Model::kNone);
    EXPECT_EQ(g.config.modeIndex, 1) << "opening the page leaves the stored choice alone";
    // Three groups of start, end and difference, for document, entertainment and expert mode. The
    // differences are blank because the config holds none yet.
    EXPECT_EQ(model.rangeTexts(),
              (std::array<std::string, 9>{"0", "60", "", "60", "80", "", "80", "100", ""}));

    model.rangeTexts() = {"5", "55", "1", "55", "70", "4", "70", "100", "9"};
    const Model::ApplyResult result = model.apply();
    ASSERT_TRUE(result.ok);
    const Config &c = g.config;
    EXPECT_EQ(c.startTemperatureOfDocMode, 5);
    EXPECT_EQ(c.endTemperatureOfDocMode, 55);
    EXPECT_EQ(c.docModeDifference, 1);
    EXPECT_EQ(c.startTemperatureOfEntertainmentMode, 55);
    EXPECT_EQ(c.endTemperatureOfEntertainmentMode, 70);
    EXPECT_EQ(c.entertainmentModeDifference, 4);
    EXPECT_EQ(c.startTemperatureOfExpertMode, 70);
    EXPECT_EQ(c.expertModeDifference, 9);
    // Automatic mode is recorded as 3 on the old protocol; the tests with version 1 or 3 expect 4.
    EXPECT_EQ(g.fan.lastMode, 3);
    // The mode is saved before the fan is driven, and the decision gets the CPU temperature of 66
    // set above.
    EXPECT_EQ(calls, (Calls{"log Save last mode 3 to disk", "save lastMode=3 modeIndex=-1", "old 66"}));
}

// Before the unit's first status report (or with no unit) the page shows the range table, but the stored
// control type changes only with "应用" or the version button.
TEST_F(AutoModeSettingsModelTest, TheVersionDecidesWhatIsShownNotWhatIsStored)
{
    struct Step {
        const char *what;
        // A value is written to the fan state first and then announced through versionChanged,
        // which takes no argument.
        std::optional<int> version; // no value: the page is set up
        int shown;
    };
    const Step steps[] = {
        {"opened before the first report", std::nullopt, Model::kNone},
        {"first report: version 3", 3, 2},
        {"disconnected", 0, Model::kNone},
        {"reconnected: version 2", 2, 2},
    };
    Global &g = Global::instance();
    g.fan.version = 0;
    g.config.isAdvanced = true;
    g.config.modeIndex = 2;
    g.config.schemeIndex = 1;
    Model model(hooks(), tables);
    for (const Step &step : steps) {
        if (step.version) {
            g.fan.version = *step.version;
            model.versionChanged();
        } else {
            model.setUp();
        }
        EXPECT_EQ(model.controlTypeIndex(), step.shown) << step.what;
        // Holds after each step: the shown index moves between -1 and 2 while the stored one stays
        // 2, which is how the curve page can return after a reconnect.
        EXPECT_EQ(g.config.modeIndex, 2) << step.what;
    }
    // Type 2 with scheme 1 reads the second power row, so its first field has to show that row's
    // first number.
    EXPECT_EQ(model.curveTexts()[0], std::to_string((*tables.powerModeTempers[1])[0]));
    EXPECT_TRUE(calls.empty()) << "nothing is saved by opening the page";

    // "切换至精简版" is a choice: a later report does not bring the curve editor back.
    model.switchToSimple();
    // Repeats the disconnect and reconnect that brought the curve back above. This time the stored
    // index is kNone, so there is no curve page to return to.
    g.fan.version = 0;
    model.versionChanged();
    g.fan.version = 3;
    model.versionChanged();
    EXPECT_EQ(model.controlTypeIndex(), Model::kNone);
    EXPECT_EQ(g.config.modeIndex, Model::kNone);
}

TEST_F(AutoModeSettingsModelTest, NewProtocolApplyOfCustomStoresOnlyTheSelectedCurveThenRunsTheController)
{
    Global &g = Global::instance();
    g.fan.version = 3;
    g.fan.cpuTemp = 47.0;
    g.config.isAdvanced = true;
    g.config.modeIndex = 1;
    g.config.schemeIndex = 2;
    // The pointer is kept so that the test can tell an untouched list from a replaced one with
    // equal numbers.
    auto savedDiff = std::make_shared<std::vector<int>>(std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    g.config.diffCtl = savedDiff;
    Model model(hooks(), tables);
    model.setUp();
    ASSERT_EQ(model.controlTypeIndex(), 1);
    // The built-in value of step 3 is 26. The edit turns it into 33, and that is the only number
    // in the stored list below that differs from the built-in row.
    EXPECT_EQ(model.curveTexts()[3], "26");
    EXPECT_EQ(model.commitCurveValue(3, "33"), 33);

    const Model::ApplyResult result = model.apply();
    ASSERT_TRUE(result.ok);
    ASSERT_TRUE(g.config.temperCtl);
    EXPECT_EQ(*g.config.temperCtl, (std::vector<int>{30, 30, 27, 33, 25, 24, 23, 22, 21, 20}));
    // Compares pointers, not contents: the config must own a separate list, so that later edits of
    // the table row do not alter the stored curve before the next apply.
    EXPECT_NE(g.config.temperCtl, tables.tempModeTempers[2]) << "stored as a new list";
    // Type 1 is selected, so only the temperature curve may be written. The difference list keeps
    // both its address and its ten ones, and the power list stays unset.
    EXPECT_EQ(g.config.diffCtl, savedDiff);
    EXPECT_EQ(*savedDiff, (std::vector<int>(10, 1)));
    EXPECT_FALSE(g.config.powerCtl);
    EXPECT_EQ(g.config.modeIndex, 1);
    EXPECT_EQ(g.config.schemeIndex, 2);
    EXPECT_EQ(g.fan.lastMode, 4);
    EXPECT_EQ(calls, (Calls{"log Save last mode 4 to disk", "save lastMode=4 modeIndex=1", "new 47"}));

    // The controller reads the edited table at once: 47 °C is the step of 40.
    EXPECT_EQ(AutoModeController::calcCpuRangeValue(47.0, *tables.tempModeTempers[2]), 33);
}

TEST_F(AutoModeSettingsModelTest, ApplyWithoutACpuReadingStartsAtFullCoolingOnEitherProtocol)
{
    const std::string starts =
        "log automatic mode chosen without a CPU temperature: full cooling until one arrives";
    struct Case {
        int version;
        Calls expected;
    };
    // Both versions start from the same stored settings. Version 0 falls back to the range table
    // and saves -1, version 3 stays on the curve page and saves 0. In both the mode is saved
    // first, then the reason is logged, then full cooling starts.
    for (const Case &c :
         {Case{0,
               {"log Save last mode 3 to disk", "save lastMode=3 modeIndex=-1", starts, "old full cooling"}},
          Case{
              3,
              {"log Save last mode 4 to disk", "save lastMode=4 modeIndex=0", starts, "new full cooling"}}}) {
        // The fixture is built once per test, so the loop has to clear the global state and the
        // recorded calls itself, or one case would leak into the next.
        Global::resetForTests();
        calls.clear();
        Global &g = Global::instance();
        g.fan.version = c.version;
        g.fan.cpuTemp.reset();
        // The range table starts with blank differences, and apply refuses blank fields, so
        // version 0 needs these numbers to get through.
        g.config.docModeDifference = 0;
        g.config.entertainmentModeDifference = 3;
        g.config.expertModeDifference = 7;
        g.config.isAdvanced = true;
        g.config.modeIndex = 0;
        Model model(hooks(), tables);
        model.setUp();
        ASSERT_TRUE(model.apply().ok);
        EXPECT_EQ(calls, c.expected) << "version " << c.version;
    }
}

TEST_F(AutoModeSettingsModelTest, ApplyOfACustomCurveWithoutACpuReadingSendsItsHottestStep)
{
    Global &g = Global::instance();
    g.fan.version = 3;
    g.fan.cpuTemp.reset();
    g.config.isAdvanced = true;
    g.config.modeIndex = 0;
    g.config.schemeIndex = 2;
    std::vector<std::string> sent;
    // Collects the hex frames in a list, so the test sees the exact bytes the controller would
    // send.
    UnitLink link{[&sent](const std::string &hex) { sent.push_back(hex); }, {}};
    ModeSwitcher switcher(g, link);
    AutoModeController controller(g, tables, switcher, link);
    Model::Hooks h = hooks();
    // Swaps the recording hook for the real controller, which works on the same tables as the
    // model. That is how the uncommitted-to-disk edit below can reach the frame.
    h.newFanFullCooling = [&controller] { controller.newFanFullCooling(); };
    Model model(h, tables);
    model.setUp();
    ASSERT_EQ(model.commitCurveValue(9, "13"), 13);
    ASSERT_TRUE(model.apply().ok);
    // Difference 13 (0x0d) from the edited last step; pump and fan rows 0 at their hottest step, 42.
    EXPECT_EQ(sent, std::vector<std::string>{"840002010d02002a000002002a000004001e0000"});
    EXPECT_TRUE(g.fan.fullCooling);
}

// Version 1 speaks the new protocol but is used here with the range table, so apply stores ranges
// and still calls the new decision.
TEST_F(AutoModeSettingsModelTest, NewProtocolSimpleVersionStoresTheRangesItRunsOn)
{
    Global &g = Global::instance();
    g.fan.version = 1;
    g.config.modeIndex = -1;
    g.config.schemeIndex = 2;
    Model model(hooks(), tables);
    model.setUp();
    // Only the differences need filling in, since the start and end fields already hold default
    // numbers.
    model.rangeTexts()[Model::DocDifference] = "2";
    model.rangeTexts()[Model::EntertainmentDifference] = "5";
    model.rangeTexts()[Model::ExpertDifference] = "11";
    ASSERT_TRUE(model.apply().ok);
    EXPECT_EQ(g.config.docModeDifference, 2);
    EXPECT_EQ(g.config.entertainmentModeDifference, 5);
    EXPECT_EQ(g.config.expertModeDifference, 11);
    // Scheme 2 is selected, yet no curve page is shown, so no custom list may be stored.
    EXPECT_FALSE(g.config.diffCtl);
    // The CPU temperature is not set in this test. Its starting value counts as a reading of 0,
    // which leads to the normal decision and not to full cooling.
    EXPECT_EQ(calls, (Calls{"log Save last mode 4 to disk", "save lastMode=4 modeIndex=-1", "new 0"}));
}

TEST_F(AutoModeSettingsModelTest, ApplyRefusesTextsThatAreNotIntegersAndStoresNothing)
{
    struct Case {
        int version;
        int modeIndex;
        int field; // range field to spoil, or -1
        int step;  // curve step to spoil, or -1
        std::string text;
    };
    // Each case spoils one field: a letter O in place of a zero, a blank, a fraction, plain
    // letters and a number too large for an int. Versions 0 and 2 with index -1 exercise the range
    // table, version 3 the curves.
    const Case cases[] = {
        {0, -1, Model::DocEnd, -1, "6O"},
        {0, -1, Model::ExpertDifference, -1, ""},
        {0, -1, Model::EntertainmentStart, -1, "12.5"},
        {2, -1, Model::DocStart, -1, "abc"},
        {3, 0, -1, 4, "x"},
        {3, 2, -1, 9, "99999999999"},
    };
    for (const Case &c : cases) {
        Global::resetForTests();
        calls.clear();
        Global &g = Global::instance();
        g.fan.version = c.version;
        g.config.modeIndex = c.modeIndex;
        g.config.schemeIndex = 2;
        g.config.docModeDifference = 0; // as after the first load: every range field holds a number
        g.config.entertainmentModeDifference = 3;
        g.config.expertModeDifference = 7;
        Model model(hooks(), tables);
        model.setUp();
        // Writes straight into the text arrays, as commitCurveValue would put the stored number
        // back and leave apply nothing to refuse.
        if (c.field >= 0)
            model.rangeTexts()[c.field] = c.text;
        else
            model.curveTexts()[c.step] = c.text;
        // The whole config is compared as text, so a partial write of the valid fields would show
        // up as well.
        const std::string before = g.config.toJsonText();
        const Model::ApplyResult result = model.apply();
        EXPECT_FALSE(result.ok) << c.text;
        EXPECT_EQ(result.messageKey, "请输入整数");
        // Names exactly the spoiled field, and the other list has to stay empty.
        EXPECT_EQ(result.invalidRangeFields, c.field >= 0 ? std::vector<int>{c.field} : std::vector<int>{});
        EXPECT_EQ(result.invalidCurveSteps, c.step >= 0 ? std::vector<int>{c.step} : std::vector<int>{});
        EXPECT_EQ(g.config.toJsonText(), before);
        EXPECT_TRUE(calls.empty()) << c.text;
    }
}

TEST_F(AutoModeSettingsModelTest, SelectorOptionsByHardwareVersion)
{
    struct Case {
        bool advanced;
        int version;
        std::vector<std::string> options;
    };
    // The position of an option is its control type: 0 difference, 1 temperature, 2 power. Power
    // needs version 3 or higher, version 1 and the simple version offer nothing.
    const Case cases[] = {
        {true, 1, {}},
        {true, 2, {"温差控制", "温度控制"}},
        {true, 3, {"温差控制", "温度控制", "功率控制"}},
        {true, 7, {"温差控制", "温度控制", "功率控制"}},
        {false, 3, {}},
        {true, 0, {}},
    };
    for (const Case &c : cases) {
        Global::instance().config.isAdvanced = c.advanced;
        Global::instance().fan.version = c.version;
        EXPECT_EQ(Model(hooks(), tables).controlTypeOptions(), c.options) << c.version;
    }
}

TEST_F(AutoModeSettingsModelTest, CustomValueEditsAreCappedExceptPowerAndReachTheTableAtOnce)
{
    struct Case {
        int controlType;
        int scheme;
        std::string text;
        std::optional<int> stored;
    };
    // Types 0 and 1 are capped at 40, so 55 becomes 40, while power keeps 55. There is no lower
    // cap, as -7 stays. A blank counts as 0 here although apply refuses one, and outer spaces are
    // ignored. Letters are refused, as is an edit of schemes 0 and 1; only scheme 2 can be
    // changed.
    const Case cases[] = {
        {0, 2, "55", 40},
        {1, 2, "55", 40},
        {2, 2, "55", 55},
        {0, 2, "", 0},
        {1, 2, "-7", -7},
        {0, 2, " 12 ", 12},
        {2, 2, "abc", std::nullopt},
        {0, 0, "5", std::nullopt},
        {2, 1, "5", std::nullopt},
    };
    for (const Case &c : cases) {
        // Edits change the rows themselves, so each case gets its own tables.
        Const fresh;
        Global::resetForTests();
        Global::instance().fan.version = 3;
        Global::instance().config.modeIndex = c.controlType;
        Global::instance().config.schemeIndex = c.scheme;
        Model model(hooks(), fresh);
        model.setUp();
        const SchemeRow row = model.currentCurve();
        ASSERT_TRUE(row);
        // A copy of the numbers is needed, because row points at the live list that the edit
        // changes.
        const std::vector<int> before = *row;
        EXPECT_EQ(model.commitCurveValue(6, c.text), c.stored) << c.controlType << " '" << c.text << "'";
        std::vector<int> expected = before;
        if (c.stored)
            expected[6] = *c.stored;
        // Comparing the full row also proves that steps other than 6 were left alone.
        EXPECT_EQ(*row, expected);
        EXPECT_EQ(model.curveTexts()[6], std::to_string(expected[6])) << "the field shows what was stored";
    }
}

TEST_F(AutoModeSettingsModelTest, SavedCustomCurvesBecomeTheTableRowsAtSetUp)
{
    Config &c = Global::instance().config;
    Global::instance().fan.version = 3;
    c.modeIndex = 0;
    c.schemeIndex = 2;
    c.diffCtl = std::make_shared<std::vector<int>>(std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    c.temperCtl = std::make_shared<std::vector<int>>(); // empty: the built-in row stays
    const SchemeRow builtInTemper = tables.tempModeTempers[2];
    Model model(hooks(), tables);
    model.setUp();
    // Both sides are pointers, so this demands the same list and not merely equal numbers.
    EXPECT_EQ(tables.tempDiffModeTempers[2], c.diffCtl);
    EXPECT_EQ(tables.tempModeTempers[2], builtInTemper);
    EXPECT_EQ(model.curveTexts()[9], "10");
    model.commitCurveValue(9, "12");
    EXPECT_EQ((*c.diffCtl)[9], 12) << "an edit of the row is an edit of the saved list";
}

TEST_F(AutoModeSettingsModelTest, VersionButtonRefusalsInOrderAndTheSwitches)
{
    struct Case {
        std::string name;
        std::string connected;
        std::optional<int> storedControl;    // none: nobody signed in
        std::optional<int> refreshedControl; // none: the refresh fails
        int version;
        Calls calls;
        bool advanced;
    };
    // The checks run in a fixed order: device, sign-in, refresh, hardware version, right. With
    // neither device nor user only the device is reported, and an old unit is refused only after
    // the refresh. The refreshed right decides: a stored 1 that becomes 0 is refused, a stored 0
    // that becomes 1 is let through.
    const Case cases[] = {
        {"NoDeviceNobody", "", std::nullopt, 1, 3, {"alert 请连接设备后点击高级版！"}, false},
        {"NoDeviceSignedIn", "", 1, 1, 3, {"alert 请连接设备后点击高级版！"}, false},
        {"NobodySignedIn", "Sim", std::nullopt, 1, 3, {"alert 请先登录！"}, false},
        {"OldUnit", "Sim", 1, 1, 0, {"refresh", "alert 当前设备不支持！"}, false},
        {"NoRightAfterRefresh",
         "Sim",
         1,
         0,
         3,
         {"refresh", "alert 当前用户没有高级权限，请联系卖家！"},
         false},
        {"RefreshFails", "Sim", 1, std::nullopt, 3, {"refresh"}, false},
        {"RightGrantedByRefresh",
         "Sim",
         0,
         1,
         3,
         {"refresh", "redraw", "save lastMode=null modeIndex=0"},
         true},
    };
    for (const Case &c : cases) {
        Global::resetForTests();
        calls.clear();
        Global &g = Global::instance();
        g.blueConnectName = c.connected;
        g.fan.version = c.version;
        g.config.modeIndex = -1;
        if (c.storedControl) {
            g.user = User{};
            g.user->token = "t";
            g.user->control = *c.storedControl;
        }
        // Has to be set before switchToAdvanced, because the hook answers within that call.
        refreshedControl = c.refreshedControl;
        Model model(hooks(), tables);
        model.setUp();
        model.switchToAdvanced();
        EXPECT_EQ(calls, c.calls) << c.name;
        EXPECT_EQ(g.config.isAdvanced, c.advanced) << c.name;
        // Success moves both the shown and the stored index from -1 to 0; a refusal leaves both at
        // -1.
        EXPECT_EQ(model.controlTypeIndex(), c.advanced ? 0 : -1) << c.name;
        EXPECT_EQ(g.config.modeIndex, c.advanced ? 0 : -1) << c.name;
    }
}

TEST_F(AutoModeSettingsModelTest, SwitchingBackToSimpleShowsTheRangeTableAndSaves)
{
    Global &g = Global::instance();
    g.fan.version = 3;
    g.config.isAdvanced = true;
    g.config.modeIndex = 2;
    Model model(hooks(), tables);
    model.setUp();
    model.switchToSimple();
    EXPECT_FALSE(g.config.isAdvanced);
    EXPECT_EQ(g.config.modeIndex, -1);
    EXPECT_EQ(model.controlTypeIndex(), -1);
    // There is no curve behind the range table, so callers must test the result before
    // dereferencing it.
    EXPECT_FALSE(model.currentCurve());
    // The redraw comes before the save, as it does when switching to the advanced version.
    // lastMode is still null because nothing was applied.
    EXPECT_EQ(calls, (Calls{"redraw", "save lastMode=null modeIndex=-1"}));
}

TEST_F(AutoModeSettingsModelTest, ALateRefreshAfterThePageIsGoneChangesNothing)
{
    Global &g = Global::instance();
    g.blueConnectName = "Sim";
    g.fan.version = 3;
    g.user = User{};
    g.user->token = "t";
    std::function<void()> pending;
    Model::Hooks h = hooks();
    // Keeps the callback instead of answering, so that the test can run it after the block below
    // has destroyed the model.
    h.loadUserInfo = [&](std::function<void()> done) { pending = std::move(done); };
    {
        Model model(h, tables);
        model.setUp();
        model.switchToAdvanced();
    }
    // Grants the right, so a callback that still acted would switch to the advanced version and be
    // noticed.
    g.user->control = 1;
    ASSERT_TRUE(pending);
    // The callback must be callable without touching the destroyed model, and has to do nothing at
    // all. The replaced hook records no "refresh", so the list stays empty.
    pending();
    EXPECT_FALSE(g.config.isAdvanced);
    EXPECT_TRUE(calls.empty());
}

} // namespace
