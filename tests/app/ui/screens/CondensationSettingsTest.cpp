// The two condensation entries at the end of the advanced settings: the room's humidity, taken on every
// keystroke when it is a whole number from 1 to 100, and the guard's switch; both saved at once.
#include "app/ui/screens/AdvancedSetting.h"

#include "app/core/Global.h"
#include "app/ui/components/SettingTile.h"
#include "app/ui/components/ToggleSwitch.h"
#include "tests/app/ui/screens/ScreenTestEnvironment.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace
{

class CondensationSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override { m_env.open(); }
    void TearDown() override
    {
        // The page is a child of the window and is also owned by m_page. It must go first: a
        // window destroyed before it would delete the page, and m_page would then delete it a
        // second time.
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

    // Records a failure and still returns null when the widget is missing, so a test should assert
    // on the result before using it.
    template <class T> T *find(const char *name)
    {
        T *widget = m_page->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Parses the saved configuration anew on every call, so a check sees what was stored by then
    // and not just the value in memory.
    static nlohmann::json stored() { return nlohmann::json::parse(ScreenTestEnvironment::storedConfig()); }

    // Declared before m_page so that it is also destroyed after it.
    ScreenTestEnvironment m_env;
    std::unique_ptr<AdvancedSetting> m_page;
};

TEST_F(CondensationSettingsTest, EntriesFollowTheVersionEntryWithTheirDefaults)
{
    build();
    auto *version = find<SettingTile>("softVersion");
    auto *humidity = find<SettingTile>("indoorHumidity");
    auto *guard = find<SettingTile>("condensationGuard");
    ASSERT_TRUE(version && humidity && guard);
    // The three tiles share one layout, so their order on the page can be checked by index.
    QLayout *rows = version->parentWidget()->layout();
    EXPECT_EQ(rows->indexOf(humidity), rows->indexOf(version) + 1);
    EXPECT_EQ(rows->indexOf(guard), rows->indexOf(version) + 2);
    EXPECT_EQ(humidity->titleLabel()->text(), QStringLiteral("室内相对湿度"));
    EXPECT_EQ(guard->titleLabel()->text(), QStringLiteral("防凝露保护"));
    EXPECT_EQ(find<QLineEdit>("indoorHumidity.field")->text(), QStringLiteral("60"));
    EXPECT_FALSE(find<ToggleSwitch>("condensationGuard.switch")->isChecked());
    EXPECT_EQ(find<ToggleSwitch>("condensationGuard.switch")->accessibleName(), QStringLiteral("防凝露保护"));
}

TEST_F(CondensationSettingsTest, HumidityIsTakenWhenItIsAPercentAndSavedOnEveryKeystroke)
{
    build();
    QLineEdit *field = find<QLineEdit>("indoorHumidity.field");
    ASSERT_TRUE(field);
    field->setFocus();
    // With the whole "60" selected, the first Backspace empties the field in one stroke.
    field->selectAll();
    // Each step gives the key, the text it leaves and the value then in force. Text that is no
    // valid percentage stays in the field while the last good value holds: "750" and "-75" keep
    // 75, and the empty field and "0" keep 5. Home puts the cursor in front, so the minus is typed
    // before the 7 and Delete then removes the 7.
    const struct {
        Qt::Key key;
        const char *text;
        int value;
    } steps[] = {
        {Qt::Key_Backspace, "", 60}, {Qt::Key_7, "7", 7},           {Qt::Key_5, "75", 75},
        {Qt::Key_0, "750", 75},      {Qt::Key_Backspace, "75", 75}, {Qt::Key_Home, "75", 75},
        {Qt::Key_Minus, "-75", 75},  {Qt::Key_Backspace, "75", 75}, {Qt::Key_Delete, "5", 5},
        {Qt::Key_Delete, "", 5},     {Qt::Key_0, "0", 5},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.text);
        QTest::keyClick(field, step.key);
        EXPECT_EQ(field->text(), QString::fromLatin1(step.text));
        EXPECT_EQ(Global::instance().config.indoorHumidity, step.value);
        // 60 is the default, and a default is left out of the saved file; the other values must be
        // there after the very same keystroke.
        if (step.value == 60) {
            EXPECT_FALSE(stored().contains("indoorHumidity"));
        } else {
            EXPECT_EQ(stored().at("indoorHumidity"), step.value);
        }
    }
}

TEST_F(CondensationSettingsTest, GuardSwitchStoresAndSavesAtOnce)
{
    build();
    auto *guard = find<ToggleSwitch>("condensationGuard.switch");
    ASSERT_TRUE(guard);
    QTest::mouseClick(guard, Qt::LeftButton);
    EXPECT_TRUE(Global::instance().config.condensationGuard);
    EXPECT_EQ(stored().at("condensationGuard"), true);
    EXPECT_TRUE(guard->isChecked());
    QTest::mouseClick(guard, Qt::LeftButton);
    EXPECT_FALSE(Global::instance().config.condensationGuard);
    // Off is the default, so switching back removes the key instead of saving false.
    EXPECT_FALSE(stored().contains("condensationGuard"));
}

} // namespace
