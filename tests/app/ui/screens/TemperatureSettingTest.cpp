// The automatic-mode settings page as the user sees it: which body and chart it shows, which fields can be
// edited, what an edit shows, and the refusal of "应用".
#include "app/ui/screens/TemperatureSetting.h"

#include "app/protocol/StatusDecoder.h"
#include "app/ui/charts/LineChartBase.h"
#include "app/ui/components/MyTextField.h"
#include "app/ui/components/RadioButton.h"
#include "app/ui/components/Toast.h"
#include "app/ui/screens/WaterFanControl.h"
#include "tests/app/ui/UiTestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QXYSeries>

namespace
{

// Each test drives a real page through its widgets, found by object name, and then checks the
// widgets, the settings in Global and the ordered record in calls. The page is local to a test
// while tables and calls belong to the fixture, so both outlive the page that uses them.
class TemperatureSettingTest : public UiTest
{
protected:
    // Builds hooks that write down what the page asks for instead of doing it. The two fan hooks
    // drop their number, so a test can tell which of them ran but not the value passed.
    // loadUserInfo neither runs its continuation nor leaves an entry, so it cannot disturb a
    // comparison of calls.
    AutoModeSettingsModel::Hooks recording()
    {
        AutoModeSettingsModel::Hooks h;
        h.logPrint = [this](const std::string &line) { calls.push_back("log " + line); };
        h.oldFanSettingFan = [this](double) { calls.push_back("old"); };
        h.newFanAutoSettingFan = [this](double) { calls.push_back("new"); };
        h.saveConfig = [this] { calls.push_back("save"); };
        h.loadUserInfo = [](std::function<void()>) {};
        return h;
    }

    // Global must hold the version and mode under test before this is called, as the page is built
    // and shown here. The window is made active because the tests type into fields and check
    // keyboard focus. The wait uses EXPECT_TRUE since the ASSERT macros only work in functions
    // that return void.
    std::unique_ptr<TemperatureSetting> open()
    {
        auto page = std::make_unique<TemperatureSetting>(recording(), tables);
        page->resize(840, 440);
        page->show();
        QApplication::setActiveWindow(page.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(page.get()));
        return page;
    }

    // Replaces the field's content the way a user would. Selecting everything first makes the keys
    // overwrite the old text instead of adding to it, and the closing Tab moves the focus away,
    // which is when the page judges the value: typing 55 may leave 40 in the field.
    static void type(MyTextField *field, const QString &text)
    {
        field->lineEdit()->setFocus(Qt::OtherFocusReason);
        field->lineEdit()->selectAll();
        QTest::keyClicks(field->lineEdit(), text);
        QTest::keyClick(field->lineEdit(), Qt::Key_Tab);
    }

    Const tables;
    std::vector<std::string> calls;
};

TEST_F(TemperatureSettingTest, BodyChartAndOptionsByVersionAndSelection)
{
    struct Case {
        int version;
        bool advanced;
        int modeIndex;
        bool rangeTable;
        const char *chart; // objectName, or "" for none
        int options;
    };
    // The version decides first: at 0 the range table shows even though mode 1 is selected. From
    // version 1 on the mode picks the chart, and -1, no selection, falls back to the range table
    // while the three options stay. The options also need isAdvanced, as the two rows with version
    // 3 and mode 0 or -1 show: 0 options without it, 3 with it.
    const Case cases[] = {
        {0, true, 1, true, "", 0},
        {1, true, 0, false, "TemperatureDifferenceLineChart", 0},
        {2, true, 1, false, "TemperatureLineChart", 2},
        {3, true, 2, false, "PowerLineChart", 3},
        {3, true, -1, true, "", 3},
        {3, false, 0, false, "TemperatureDifferenceLineChart", 0},
    };
    for (const Case &c : cases) {
        Global::instance().fan.version = c.version;
        Global::instance().config.isAdvanced = c.advanced;
        Global::instance().config.modeIndex = c.modeIndex;
        // A new page for each row, so nothing shown for the previous version or mode can carry
        // over.
        auto page = open();
        const std::string what =
            "version " + std::to_string(c.version) + " mode " + std::to_string(c.modeIndex);
        EXPECT_EQ(page->findChild<QWidget *>("rangeTable")->isVisible(), c.rangeTable) << what;
        EXPECT_EQ(page->findChild<QWidget *>("curveEditor")->isVisible(), !c.rangeTable) << what;
        // chart() is null while the range table shows, so null is mapped to an empty string to
        // match the empty name in the table.
        EXPECT_EQ(page->chart() ? page->chart()->objectName().toStdString() : std::string(), c.chart) << what;
        EXPECT_EQ(page->findChild<RadioButton *>("controlType")->models().size(), std::size_t(c.options))
            << what;
    }
}

TEST_F(TemperatureSettingTest, AUnitReportingWhileOpenShowsTheStoredChoiceWithoutChangingIt)
{
    Global &g = Global::instance();
    g.fan.version = 0;
    g.config.isAdvanced = true;
    g.config.modeIndex = 1;
    auto page = open();
    EXPECT_TRUE(page->findChild<QWidget *>("rangeTable")->isVisible());
    EXPECT_EQ(g.config.modeIndex, 1);

    // The decoder writes to the same Global and event bus that the open page uses. No event loop
    // turn comes between decoding and the checks, so the page must switch from the range table to
    // the curve within the call. The stored mode 1 now picks the temperature chart.
    StatusDecoder decoder(g, eventBus(), UnitLink{});
    decoder.decode(std::vector<int>{0xc0, 0, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(page->findChild<QWidget *>("curveEditor")->isVisible());
    ASSERT_NE(page->chart(), nullptr);
    EXPECT_EQ(page->chart()->objectName(), "TemperatureLineChart");
    EXPECT_EQ(page->findChild<RadioButton *>("controlType")->models().size(), 3u);

    // The unit's state is cleared before the event goes out, so a page that reads it in response
    // already finds version 0. The stored mode must survive this, because it decides what shows
    // when a unit reports again.
    g.fan = Fan();
    eventBus().fire(BleDisConnectedEvent{});
    EXPECT_TRUE(page->findChild<QWidget *>("rangeTable")->isVisible());
    EXPECT_EQ(page->findChild<RadioButton *>("controlType")->models().size(), 0u);
    EXPECT_EQ(g.config.modeIndex, 1);
    // Connecting and disconnecting only changes what is shown: nothing was logged, saved or sent
    // to a fan.
    EXPECT_TRUE(calls.empty());
}

TEST_F(TemperatureSettingTest, CustomFieldsEditTheCurveAndTheChartFollows)
{
    Global::instance().fan.version = 3;
    Global::instance().config.isAdvanced = true;
    Global::instance().config.modeIndex = 0;
    Global::instance().config.schemeIndex = 0;
    auto page = open();
    auto *field = page->findChild<MyTextField *>("value.5");
    EXPECT_FALSE(field->isEnabled()) << "安全方案 cannot be edited";

    // QComboBox emits activated only for a choice by the user, not for setCurrentIndex, so the
    // test emits the signal itself. Scheme 2 is a custom one, which unlocks the fields.
    emit page->findChild<QComboBox *>("scheme")->activated(2);
    ASSERT_TRUE(field->isEnabled());
    type(field, QStringLiteral("55"));
    // The difference mode caps the value: 55 becomes 40 in the field, and the same 40 is stored at
    // step 5 of scheme 2.
    EXPECT_EQ(field->text(), "40");
    EXPECT_EQ((*tables.tempDiffModeTempers[2])[5], 40);
    // The difference chart draws ambient (30 without a unit reading) minus the value.
    EXPECT_EQ(page->chart()->dataSeries()[0]->points()[5], QPointF(60, -10));

    // Button 2 selects the power mode. The field is looked up again afterwards, so the test does
    // not depend on the old widget surviving the switch.
    page->findChild<RadioButton *>("controlType")->button(2)->click();
    field = page->findChild<MyTextField *>("value.5");
    type(field, QStringLiteral("55"));
    EXPECT_EQ(field->text(), "55") << "power is not capped";
    EXPECT_EQ(page->chart()->objectName(), "PowerLineChart");

    // Text that is no number stays as typed and is marked invalid, while the table keeps the last
    // good value, 55.
    type(field, QStringLiteral("5x"));
    EXPECT_EQ(field->text(), "5x");
    EXPECT_TRUE(field->lineEdit()->property("invalid").toBool());
    EXPECT_EQ((*tables.powerModeTempers[2])[5], 55);
}

// A refused "应用" says why under the refused field (no dialog), as a tool tip and to screen readers too,
// keeps the text as typed and moves the focus there; the message goes with the next edit.
TEST_F(TemperatureSettingTest, ApplyRefusesAWrongRangeFieldSayingWhyAtTheField)
{
    Global::instance().fan.version = 0;
    Config &config = Global::instance().config;
    config.docModeDifference = 0; // as after the first load of a stored configuration
    config.entertainmentModeDifference = 3;
    config.expertModeDifference = 7;
    auto page = open();
    // Range fields are named by their index in the model, so the enum value DocStart finds the
    // right one.
    auto *start =
        page->findChild<MyTextField *>(QStringLiteral("range.%1").arg(AutoModeSettingsModel::DocStart));
    type(start, QStringLiteral("abc"));
    page->findChild<QPushButton *>("applyButton")->click();
    EXPECT_TRUE(DialogTestSeam::shown().empty());
    auto *refusal = page->findChild<QLabel *>("rangeTable.refusal");
    ASSERT_NE(refusal, nullptr);
    EXPECT_TRUE(refusal->isVisible());
    EXPECT_EQ(refusal->text(), QStringLiteral("“abc”不是整数，请输入整数"));
    EXPECT_EQ(start->lineEdit()->accessibleDescription(), refusal->text());
    EXPECT_EQ(start->lineEdit()->toolTip(), refusal->text());
    EXPECT_EQ(start->text(), "abc");
    EXPECT_TRUE(start->lineEdit()->hasFocus());
    EXPECT_TRUE(start->lineEdit()->property("invalid").toBool());
    // A refusal stops before the first hook, so not even the log line is written, and no
    // confirmation toast appears.
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(Toast::current(page.get()), nullptr);

    type(start, QStringLiteral("10"));
    EXPECT_FALSE(refusal->isVisible());
    EXPECT_TRUE(start->lineEdit()->accessibleDescription().isEmpty());
    page->findChild<QPushButton *>("applyButton")->click();
    EXPECT_EQ(Global::instance().config.startTemperatureOfDocMode, 10);
    // The order matters: log, then save, then the fan. Version 0 goes through the old fan hook,
    // whereas version 3 in the next test goes through the new one.
    EXPECT_EQ(calls, (std::vector<std::string>{"log Save last mode 3 to disk", "save", "old"}));
}

TEST_F(TemperatureSettingTest, ApplyRefusesACustomValueThatIsNotAnIntegerSayingWhyAtTheField)
{
    Global &g = Global::instance();
    g.fan.version = 3;
    g.fan.cpuTemp = 50.0;
    g.config.isAdvanced = true;
    g.config.modeIndex = 0;
    g.config.schemeIndex = 2;
    auto page = open();
    auto *field = page->findChild<MyTextField *>("value.4");
    // A fraction is refused as it stands, neither rounded nor cut to 4.
    type(field, QStringLiteral("4.5"));
    ASSERT_EQ(field->text(), "4.5");
    auto *refusal = page->findChild<QLabel *>("valueFields.refusal");
    ASSERT_NE(refusal, nullptr);
    // Leaving the field already says why it is red.
    EXPECT_TRUE(refusal->isVisible());
    page->findChild<QPushButton *>("applyButton")->click();
    EXPECT_TRUE(DialogTestSeam::shown().empty());
    EXPECT_EQ(field->text(), "4.5");
    EXPECT_TRUE(refusal->isVisible());
    EXPECT_EQ(refusal->text(), QStringLiteral("“4.5”不是整数，请输入整数"));
    EXPECT_EQ(field->lineEdit()->accessibleDescription(), refusal->text());
    EXPECT_TRUE(field->lineEdit()->property("invalid").toBool());
    EXPECT_TRUE(calls.empty());
    // Both settings are still unset, so the refused apply left no half-stored curve behind.
    EXPECT_FALSE(g.config.diffCtl);
    EXPECT_FALSE(g.config.lastMode);

    type(field, QStringLiteral("12"));
    EXPECT_FALSE(refusal->isVisible());
    page->findChild<QPushButton *>("applyButton")->click();
    ASSERT_TRUE(g.config.diffCtl);
    // Applying fills diffCtl with the selected curve; index 4 is the step edited through
    // "value.4".
    EXPECT_EQ((*g.config.diffCtl)[4], 12);
    EXPECT_EQ(calls, (std::vector<std::string>{"log Save last mode 4 to disk", "save", "new"}));
}

// "应用" that went through confirms it briefly, in the page's language, without a dialog.
TEST_F(TemperatureSettingTest, ApplyConfirmsBriefly)
{
    for (const auto &[lang, text] : {std::pair{"zh", "已应用"}, std::pair{"en", "Applied"}}) {
        // The language is set before the page is opened, so the page and its toast are built in
        // it.
        setLanguage(lang);
        Global::instance().fan.version = 0;
        Global::instance().config.docModeDifference = 0; // as after the first load of a stored configuration
        Global::instance().config.entertainmentModeDifference = 3;
        Global::instance().config.expertModeDifference = 7;
        auto page = open();
        page->findChild<QPushButton *>("applyButton")->click();
        // The toast is read right after the click, with no event loop turn in between, because it
        // is meant to be brief.
        const Toast *toast = Toast::current(page.get());
        ASSERT_NE(toast, nullptr) << lang;
        EXPECT_EQ(toast->text(), QString::fromUtf8(text));
        EXPECT_TRUE(DialogTestSeam::shown().empty());
    }
}

// "切换至高级版" without an account: the notice offers the sign-in panel.
TEST_F(TemperatureSettingTest, SignInNoticeOffersTheSignInPanel)
{
    int opened = 0;
    setSignInOpener([&] { ++opened; });
    Global::instance().blueConnectName = "ZelvoraSim-3";
    Global::instance().fan.version = 3;
    // The answer is queued before the click, so that the notice finds it waiting and the test
    // never blocks on a dialog.
    DialogTestSeam::answerNext(DialogTestSeam::Answer::Ok);
    auto page = open();
    page->findChild<QPushButton *>("versionButton")->click();
    drain();
    ASSERT_EQ(DialogTestSeam::shown().size(), 1u);
    EXPECT_EQ(DialogTestSeam::shown()[0].kind, "alterSignIn");
    EXPECT_EQ(DialogTestSeam::shown()[0].message, QStringLiteral("请先登录！"));
    EXPECT_EQ(opened, 1);
    // The opener holds a reference to the local counter, so it is removed before the counter goes
    // out of scope.
    setSignInOpener({});
}

TEST_F(TemperatureSettingTest, PowerLinkOpensThePumpAndFanPanel)
{
    Global::instance().fan.version = 3;
    Global::instance().config.isAdvanced = true;
    Global::instance().config.modeIndex = 0;
    auto page = open();
    page->findChild<QPushButton *>("powerSettingsLink")->click();
    drain();
    // The search starts at the page's window, and only after drain has let queued work finish.
    auto *panel = page->window()->findChild<WaterFanControl *>();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
}

TEST_F(TemperatureSettingTest, FieldsStandUnderTheStepsAndLabelsShowWholeInBothLanguages)
{
    Global::instance().config.isAdvanced = true;
    for (const char *language : {"zh", "en"}) {
        setLanguage(language);
        for (int type : {0, 1, 2}) {
            Global::instance().fan.version = 3;
            Global::instance().config.modeIndex = type;
            auto page = open();
            drain();
            const std::string what = std::string(language) + " type " + std::to_string(type);
            LineChartBase *chart = page->chart();
            ASSERT_NE(chart, nullptr) << what;
            const std::vector<int> steps = LineChartBase::stepPositions();
            for (int step = 0; step < 10; ++step) {
                auto *field = page->findChild<MyTextField *>(QStringLiteral("value.%1").arg(step));
                // Both centres are mapped to page coordinates, since the field and the chart have
                // different parents' origins. viewX first turns a step position into a pixel
                // within the chart, and the 2 pixel tolerance absorbs rounding.
                const int fieldCentre = field->mapTo(page.get(), field->rect().center()).x();
                const int stepX = chart->mapTo(page.get(), QPoint(chart->viewX(steps[step]), 0)).x();
                EXPECT_NEAR(fieldCentre, stepX, 2) << what << " step " << step;
            }
        }

        // The simple version's table: each field at least as wide as its label.
        Global::instance().fan.version = 0;
        // modeIndex is still 2 from the loop above, which does not matter: version 0 shows the
        // range table whatever the mode.
        auto page = open();
        drain();
        for (int field = 0; field < AutoModeSettingsModel::RangeFieldCount; ++field) {
            auto *edit = page->findChild<MyTextField *>(QStringLiteral("range.%1").arg(field));
            auto *label = edit->findChild<QLabel *>(QStringLiteral("label"));
            // sizeHint is the width the text needs, so a label narrower than that would cut its
            // text in this language.
            EXPECT_LE(label->sizeHint().width(), label->width()) << language << " field " << field;
        }
    }
}

} // namespace
