// The alerts' entries in the advanced settings, right after the condensation entries: one switch per alert,
// all on until turned off, and the water alert's threshold under its switch, taken on every keystroke when it
// is a whole number from 20 to 60. They belong to this computer: stored at once, never in the configuration.
#include "app/ui/screens/AdvancedSetting.h"

#include "app/core/AlertPreferences.h"
#include "app/core/EventBus.h"
#include "app/core/Global.h"
#include "app/ui/components/SettingTile.h"
#include "app/ui/components/ToggleSwitch.h"
#include "tests/app/ui/screens/ScreenTestEnvironment.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace
{

// Checks the alert entries of a real AdvancedSetting page: their order and texts, the switches and
// the water threshold field. Tests build the page in the environment's window, fetch widgets by
// object name and operate them with simulated input. The result is read back through
// AlertPreferences, while the stored configuration text is searched to make sure that nothing
// about alerts got into it.
class AlertSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override { m_env.open(); }
    void TearDown() override
    {
        // The page sits on the environment's window, so it is released before the environment
        // closes.
        m_page.reset();
        m_env.close();
    }

    AdvancedSetting &build()
    {
        m_page = std::make_unique<AdvancedSetting>(&m_env.window());
        m_page->resize(840, 900);
        m_env.window().show();
        m_page->show();
        return *m_page;
    }

    // Takes a std::string so that names put together with tileName() can be passed directly. A
    // miss is recorded as a failure and null is returned, so callers ASSERT before going on with
    // the widget.
    template <class T> T *find(const std::string &name)
    {
        T *widget = m_page->findChild<T *>(QString::fromStdString(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // An alert named water-hot is found as alert.water-hot, its switch as alert.water-hot.switch.
    static std::string tileName(Alert alert) { return std::string("alert.") + alertName(alert); }

    ScreenTestEnvironment m_env;
    std::unique_ptr<AdvancedSetting> m_page;
};

TEST_F(AlertSettingsTest, EntriesFollowTheCondensationEntriesAllOnWithFortyDegrees)
{
    build();
    auto *guard = find<SettingTile>("condensationGuard");
    ASSERT_TRUE(guard);
    QLayout *rows = guard->parentWidget()->layout();
    const struct {
        const char *name;
        const char *title;
        const char *subtitle;
    } expected[] = {
        {"alert.unit-lost", "断线提醒", "记住的设备断开30秒未恢复时通知"},
        {"alert.no-cpu-reading", "无CPU温度提醒", "没有CPU温度读数、全力制冷时通知"},
        {"alert.condensation", "凝露提醒", "冷凝板温度在露点1°C以内时通知"},
        {"alert.water-hot", "水温提醒", "水温高于提醒阈值时通知"},
        {"alertWaterThreshold", "水温提醒阈值 (°C)", "低于阈值2°C后解除"},
        {"alert.unit-silent", "无响应提醒", "设备10分钟内两次无响应被断开时通知"},
    };
    // Starts on the guard's own row and is raised before each comparison, so the first entry must
    // lie directly below the guard and no other row may come between.
    int row = rows->indexOf(guard);
    for (const auto &entry : expected) {
        SCOPED_TRACE(entry.name);
        auto *tile = find<SettingTile>(entry.name);
        ASSERT_TRUE(tile);
        EXPECT_EQ(rows->indexOf(tile), ++row);
        EXPECT_EQ(tile->titleLabel()->text(), QString::fromUtf8(entry.title));
        EXPECT_EQ(tile->subtitleLabel()->text(), QString::fromUtf8(entry.subtitle));
    }
    EXPECT_EQ(rows->indexOf(find<SettingTile>("standbyOnSleep")), row + 1);
    for (const Alert alert : kAlerts) {
        auto *toggle = find<ToggleSwitch>(tileName(alert) + ".switch");
        ASSERT_TRUE(toggle);
        EXPECT_TRUE(toggle->isChecked()) << alertName(alert);
        EXPECT_EQ(toggle->accessibleName(), find<SettingTile>(tileName(alert))->titleLabel()->text());
    }
    auto *field = find<QLineEdit>("alertWaterThreshold.field");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), QStringLiteral("40"));
    EXPECT_EQ(field->accessibleName(), QStringLiteral("水温提醒阈值 (°C)"));

    // In English at once.
    Global::instance().config.langCode = "en";
    // The event carries no language, so the code is set in Global beforehand. The page is not
    // built again: the same field must get its English name.
    eventBus().fire(LangChangeEvent{});
    EXPECT_EQ(find<SettingTile>("alert.water-hot")->titleLabel()->text(), QStringLiteral("Water temperature alert"));
    EXPECT_EQ(field->accessibleName(), QStringLiteral("Water alert threshold (°C)"));
}

TEST_F(AlertSettingsTest, EachSwitchIsStoredAtOnceOutsideTheConfiguration)
{
    build();
    for (const Alert alert : kAlerts) {
        SCOPED_TRACE(alertName(alert));
        auto *toggle = find<ToggleSwitch>(tileName(alert) + ".switch");
        ASSERT_TRUE(toggle);
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_FALSE(toggle->isChecked());
        EXPECT_FALSE(AlertPreferences::enabled(alert));
        // The alert of this round is off and the earlier ones were turned on again, so exactly one
        // may read as off.
        for (const Alert other : kAlerts) {
            EXPECT_EQ(AlertPreferences::enabled(other), other != alert) << "only its own: " << alertName(other);
        }
        EXPECT_FALSE(AlertPreferences::switches().on(alert));
        EXPECT_EQ(ScreenTestEnvironment::storedConfig().find("alert"), std::string::npos);
        // Restores the alert for the next round, whose inner loop expects all the others to be on.
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_TRUE(toggle->isChecked());
        EXPECT_TRUE(AlertPreferences::enabled(alert));
    }
}

TEST_F(AlertSettingsTest, WaterThresholdIsTakenWhenItIsTwentyToSixtyOnEveryKeystroke)
{
    build();
    QLineEdit *field = find<QLineEdit>("alertWaterThreshold.field");
    ASSERT_TRUE(field);
    field->setFocus();
    field->selectAll();
    const struct {
        Qt::Key key;
        const char *text;
        int value;
    } steps[] = {
        {Qt::Key_Backspace, "", 40}, {Qt::Key_3, "3", 40},         {Qt::Key_5, "35", 35},
        {Qt::Key_0, "350", 35},      {Qt::Key_Backspace, "35", 35}, {Qt::Key_Backspace, "3", 35},
        {Qt::Key_Backspace, "", 35}, {Qt::Key_6, "6", 35},         {Qt::Key_1, "61", 35},
        {Qt::Key_Backspace, "6", 35}, {Qt::Key_0, "60", 60},       {Qt::Key_Home, "60", 60},
        {Qt::Key_Delete, "0", 60},   {Qt::Key_2, "20", 20},
    };
    // Nothing is reset between steps, so each text results from all keys so far. An unacceptable
    // text leaves the last accepted value: "350" and "61" both keep 35. After Home, Delete turns
    // "60" into "0" and the 2 typed in front makes "20".
    for (const auto &step : steps) {
        SCOPED_TRACE(step.text);
        QTest::keyClick(field, step.key);
        EXPECT_EQ(field->text(), QString::fromLatin1(step.text));
        EXPECT_EQ(AlertPreferences::waterThreshold(), step.value);
        // The combined record must follow each key just as the single getter does.
        EXPECT_EQ(AlertPreferences::switches().waterThreshold, step.value);
    }
    // Searched after several thresholds have been accepted, so one that leaked into the
    // configuration would have been saved by now.
    EXPECT_EQ(ScreenTestEnvironment::storedConfig().find("alert"), std::string::npos);
}

} // namespace
