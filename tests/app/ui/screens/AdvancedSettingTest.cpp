// The advanced settings page on real widgets: every change lands in Global's configuration and in the
// stored text at once.
#include "app/ui/screens/AdvancedSetting.h"

#include "app/core/AlertPreferences.h"
#include "app/core/Autostart.h"
#include "app/core/EventBus.h"
#include "app/core/Global.h"
#include "app/core/SleepSettings.h"
#include "app/protocol/StatusDecoder.h"
#include "app/ui/components/BundledFonts.h"
#include "app/ui/components/SettingTile.h"
#include "app/ui/components/ToggleSwitch.h"
#include "tests/app/ui/screens/ScreenDialogs.h"
#include "tests/app/ui/screens/ScreenTestEnvironment.h"

#include <QAccessible>
#include <QDir>
#include <QKeyEvent>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

namespace
{

// Drives a real AdvancedSetting page with simulated clicks and key presses, then compares what the
// widget shows with Global's state and with the stored configuration text. A test that needs a
// certain starting state puts it into Global before build(), because the page is checked against
// those values as soon as it is up. Widgets are then fetched by object name through find(), and
// stored() parses the saved text anew. A listener on the shared event bus counts language and font
// changes. Alert and sleep preferences are read through their own classes, since they must not
// turn up in the configuration text.
class AdvancedSettingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_env.open();
        // The handler writes to this fixture's counters, so the subscription is held in m_events
        // and cancelled in TearDown, before the fixture is gone. Events of other types pass
        // through uncounted.
        m_events = eventBus().listen([this](const Event &event) {
            if (std::holds_alternative<LangChangeEvent>(event))
                ++m_langChanges;
            if (std::holds_alternative<FontChangeEvent>(event))
                ++m_fontChanges;
        });
    }
    void TearDown() override
    {
        // The page was constructed on the environment's window, so it is released while the
        // environment is still open; m_env.close() comes last.
        m_page.reset();
        m_events.cancel();
        m_env.close();
    }

    AdvancedSetting &build()
    {
        // The new page is constructed before the assignment destroys the previous one, so for a
        // moment both exist when a test builds repeatedly. Lookups go through m_page and so reach
        // the new page alone. Pointers taken from the previous page are dangling afterwards.
        m_page = std::make_unique<AdvancedSetting>(&m_env.window());
        m_page->resize(840, 500);
        // QWidget::isVisible() is true only when the ancestors are shown as well, so the
        // visibility checks need the window shown and not just the page.
        m_env.window().show();
        m_page->show();
        return *m_page;
    }

    template <class T> T *find(const char *name)
    {
        // Searches the whole tree below the page, and a widget of another type under the same name
        // counts as missing. A miss is recorded as a failure but the test runs on with null, so a
        // caller that must stop there has to ASSERT on the result.
        T *widget = m_page->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // One key typed into a number field, the text it leaves and the value the setting has then.
    struct Keystroke {
        Qt::Key key;
        const char *text;
        // Lags behind the text while the input is not acceptable: with "350" in the alert
        // threshold field this is still 35.
        int value;
    };
    // Types each key into the field and checks its text, then hands the step's value to check.
    template <std::size_t N, class Check>
    static void typeEach(QLineEdit *field, const Keystroke (&steps)[N], Check check)
    {
        // The steps build on each other: the field is not cleared in between, so each text is the
        // outcome of all keys so far. N is deduced from the array, so a step can be added without
        // adjusting a count.
        for (const Keystroke &step : steps) {
            SCOPED_TRACE(step.text);
            QTest::keyClick(field, step.key);
            EXPECT_EQ(field->text(), QString::fromLatin1(step.text));
            check(step.value);
        }
    }

    // A click on a choice's mark.
    static void pick(QRadioButton *choice)
    {
        // A QRadioButton reacts only over its mark and label, so the default click in the middle
        // of a wide one could miss. Eight pixels from the left edge, at half height, lands on the
        // mark.
        QTest::mouseClick(choice, Qt::LeftButton, {}, QPoint(8, choice->height() / 2));
    }

    // Parsed again on each call, so it reflects the text saved at that moment. Invalid JSON
    // throws, as does at() on an absent key, and googletest reports either as a failure.
    static nlohmann::json stored() { return nlohmann::json::parse(ScreenTestEnvironment::storedConfig()); }

    // Declared before m_page and therefore destroyed after it, the same order that TearDown
    // follows.
    ScreenTestEnvironment m_env;
    std::unique_ptr<AdvancedSetting> m_page;
    Subscription m_events;
    int m_langChanges = 0;
    int m_fontChanges = 0;
};

TEST_F(AdvancedSettingTest, MinimumSignalIsTakenWhenEditingEndsAndOnlyFromMinus100To0)
{
    // A reference, not a copy: the checks below have to see what the page writes into Global.
    Config &config = Global::instance().config;
    // A start value that differs from the -7 and the -70 typed below, so a value taken too early
    // would show.
    config.minRssi = -100;
    build();
    QLineEdit *field = find<QLineEdit>("minRssi.field");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), QStringLiteral("-100"));
    field->setFocus();
    // With the whole text selected, the first Backspace empties the field instead of removing just
    // the last 0 of -100.
    field->selectAll();

    // On the way to -70 the field reads -7: nothing is taken (or saved) while typing.
    const Keystroke steps[] = {{Qt::Key_Backspace, "", -100}, {Qt::Key_Minus, "-", -100},
                               {Qt::Key_7, "-7", -100},       {Qt::Key_0, "-70", -100}};
    typeEach(field, steps, [](int value) {
        EXPECT_EQ(Global::instance().config.minRssi, value);
        // The comma ends the number in the pattern: a stored -70 reads "minRssi":-70, and does not
        // match, while a prematurely saved -7 would.
        EXPECT_EQ(ScreenTestEnvironment::storedConfig().find("\"minRssi\":-7,"), std::string::npos);
    });
    // The last step left the setting at -100 with -70 already in the field, so the change can only
    // come from Return ending the edit.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(config.minRssi, -70);
    EXPECT_EQ(stored().at("minRssi"), -70);

    // Finished values outside -100 to 0, or no integer at all: refused with a message, the value in force
    // stays and the field shows it again.
    const std::pair<const char *, const char *> refused[] = {
        {"-150", "蓝牙信号最小强度超出范围（-100～0）"},
        {"5", "蓝牙信号最小强度超出范围（-100～0）"},
        {"-", "请输入整数"},
        {"", "请输入整数"},
        {"-6x", "请输入整数"},
    };
    // Each round starts from -70 in force. -150 and 5 fall on either side of the range and get the
    // range message; the other three are not integers. "-6x" shows that trailing characters lead
    // to a refusal rather than to -6.
    for (const auto &[text, message] : refused) {
        SCOPED_TRACE(text);
        field->setFocus();
        field->setText(QString::fromLatin1(text));
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(openDialogMessage(), QString::fromUtf8(message));
        // Closed in each round, so that the message read in the next one cannot be left over from
        // this one.
        pressDialogButton(QStringLiteral("确定"));
        EXPECT_EQ(config.minRssi, -70);
        EXPECT_EQ(stored().at("minRssi"), -70);
        EXPECT_EQ(field->text(), QStringLiteral("-70"));
    }

    // The focus leaving ends the editing as well; both ends of the range are taken.
    for (const char *text : {"-100", "0"}) {
        SCOPED_TRACE(text);
        field->setFocus();
        // The field still shows the previous value; the selection makes the typed text replace it
        // rather than join it.
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(text));
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        // Delivered straight to the field, so no other widget has to take the focus. sendEvent()
        // returns once the field has handled the event, which lets the checks follow directly.
        QApplication::sendEvent(field, &out);
        EXPECT_TRUE(openDialogMessage().isEmpty());
        EXPECT_EQ(config.minRssi, QString::fromLatin1(text).toInt());
        EXPECT_EQ(stored().at("minRssi"), QString::fromLatin1(text).toInt());
    }
}

TEST_F(AdvancedSettingTest, SwitchesStoreAndSaveAtOnce)
{
    Global::instance().config.blueAutoConnect = true;
    Global::instance().config.blueAutoConnectName = "ZelvoraSim-3";
    // One switch starts on and the other off, so the clicks below cover both directions.
    Global::instance().config.autoModeRestart = false;
    build();
    auto *autoConnect = find<ToggleSwitch>("blueAutoConnect.switch");
    auto *autoMode = find<ToggleSwitch>("autoModeRestart.switch");
    ASSERT_TRUE(autoConnect && autoMode);
    // The entry names the remembered unit from blueAutoConnectName in its subtitle.
    EXPECT_EQ(find<SettingTile>("blueAutoConnect")->subtitleLabel()->text(), QStringLiteral("ZelvoraSim-3"));
    EXPECT_TRUE(autoConnect->isChecked());
    EXPECT_FALSE(autoMode->isChecked());

    QTest::mouseClick(autoConnect, Qt::LeftButton);
    EXPECT_EQ(Global::instance().config.blueAutoConnect, false);
    // The saved text is checked apart from Global: a switch that changed memory without saving
    // would pass the line above and fail here.
    EXPECT_EQ(stored().at("blueAutoConnect"), false);
    EXPECT_FALSE(autoConnect->isChecked());

    QTest::mouseClick(autoMode, Qt::LeftButton);
    EXPECT_TRUE(Global::instance().config.autoModeRestart);
    EXPECT_EQ(stored().at("autoModeRestart"), true);
    EXPECT_TRUE(autoMode->isChecked());

    // The keyboard works the same way.
    autoConnect->setFocus();
    // The click further up left this switch off, so Space has to bring the stored value from false
    // back to true.
    QTest::keyClick(autoConnect, Qt::Key_Space);
    EXPECT_EQ(stored().at("blueAutoConnect"), true);
}

TEST_F(AdvancedSettingTest, LanguageEntryNamesTheLanguageInUseAndPickingPostsTheEvent)
{
    // Starting in English makes picking Chinese a real change, with an event and new texts to
    // observe.
    Global::instance().config.langCode = "en";
    build();
    QLabel *value = find<QLabel>("language.value");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->text(), QStringLiteral("English"));
    EXPECT_EQ(find<SettingTile>("language")->titleLabel()->text(), QStringLiteral("Language"));
    auto *chinese = find<QRadioButton>("language.choice0");
    auto *english = find<QRadioButton>("language.choice1");
    ASSERT_TRUE(chinese && english);
    EXPECT_FALSE(chinese->isChecked());
    EXPECT_TRUE(english->isChecked());
    EXPECT_EQ(english->text(), QStringLiteral("english"));

    // Choices show only once the entry is expanded.
    EXPECT_FALSE(chinese->isVisible());
    // The choices are hidden until this press, and pick() needs a choice that is laid out and
    // visible.
    QTest::mouseClick(find<SettingTile>("language"), Qt::LeftButton);
    EXPECT_TRUE(chinese->isVisible());

    pick(chinese);
    EXPECT_EQ(Global::instance().config.langCode, "zh");
    EXPECT_EQ(stored().at("langCode"), "zh");
    // Picking one choice also unchecks the other. Exactly one event shows that the unchecking does
    // not post a second one.
    EXPECT_EQ(m_langChanges, 1);
    EXPECT_TRUE(chinese->isChecked());
    EXPECT_FALSE(english->isChecked());
    EXPECT_EQ(value->text(), QStringLiteral("中文"));
    // The page is not built again: the same tile gets its new title while the language change is
    // handled.
    EXPECT_EQ(find<SettingTile>("language")->titleLabel()->text(), QStringLiteral("多语言"));
}

TEST_F(AdvancedSettingTest, PickingTheKuaileFontSavesItAndAsksForARestart)
{
    // Has to come before build(). Without the bundled font registered, QFontInfo would report
    // whatever family Qt substitutes, and the family check would fail.
    ASSERT_TRUE(BundledFonts::load());
    build();
    auto *kuaile = find<QRadioButton>("font.choice1");
    ASSERT_TRUE(kuaile);
    // QFontInfo gives the family really used for drawing, whereas QFont would only repeat the one
    // asked for. The other choice is checked as the contrast: it must not be drawn in this font.
    EXPECT_EQ(QFontInfo(kuaile->font()).family(), QStringLiteral("ZCOOL KuaiLe"));
    EXPECT_NE(QFontInfo(find<QRadioButton>("font.choice0")->font()).family(), QStringLiteral("ZCOOL KuaiLe"));
    EXPECT_TRUE(find<QRadioButton>("font.choice0")->isChecked());
    EXPECT_EQ(find<QLabel>("font.value")->text(), QStringLiteral("默认"));

    QTest::mouseClick(find<SettingTile>("font"), Qt::LeftButton);
    pick(kuaile);
    EXPECT_EQ(Global::instance().config.fontCode, "kuaile");
    EXPECT_EQ(stored().at("fontCode"), "kuaile");
    // Counts the event itself, separately from the saved code and the restart message.
    EXPECT_EQ(m_fontChanges, 1);
    EXPECT_TRUE(kuaile->isChecked());
    EXPECT_EQ(openDialogMessage(), QStringLiteral("重启软件生效"));
    pressDialogButton(QStringLiteral("确定"));
    EXPECT_TRUE(openDialogMessage().isEmpty());
}

TEST_F(AdvancedSettingTest, FactoryResetOnlyForAUnitWithAHardwareVersion)
{
    const struct {
        int version;
        bool present;
    } cases[] = {{0, false}, {1, true}, {7, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        Global::instance().fan.version = c.version;
        // A fresh page for each version, so the entry's presence here follows from the value found
        // at construction: hidden for 0, shown for 1 and for 7. Changes on a page already shown
        // are tested further down.
        build();
        EXPECT_EQ(find<SettingTile>("factoryReset")->isVisible(), c.present);
    }

    // A unit that reports its version while the page is shown brings the entry; its disconnection (the
    // record goes back to a default one) takes it away.
    Global::instance().fan.version = 0;
    build();
    // Works on the same Global and event bus as the page, so a decoded message reaches the page
    // the way it does in the running program.
    StatusDecoder decoder(Global::instance(), eventBus(), UnitLink{});
    // The version was set to 0 just before the page was built, so the entry can appear only
    // because decoding this message changed the record and the page followed without being built
    // again.
    decoder.decode(std::vector<int>{0xc0, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(find<SettingTile>("factoryReset")->isVisible());
    // The record is replaced before the event is fired, so a page that looks at it while handling
    // the disconnection finds the default version.
    Global::instance().fan = Fan();
    eventBus().fire(BleDisConnectedEvent{});
    EXPECT_FALSE(find<SettingTile>("factoryReset")->isVisible());
}

TEST_F(AdvancedSettingTest, FactoryResetSendsOnlyAfterConfirmation)
{
    // Without a version the entry is hidden and there would be nothing to click.
    Global::instance().fan.version = 1;
    build();
    auto *entry = find<SettingTile>("factoryReset");

    QTest::mouseClick(entry, Qt::LeftButton);
    EXPECT_EQ(openDialogMessage(), QStringLiteral("你确认恢复出厂设置?"));
    pressDialogButton(QStringLiteral("取消"));
    EXPECT_TRUE(openDialogMessage().isEmpty());
    // Checked before the second round, so a command sent despite the cancel is not confused with
    // the confirmed one.
    EXPECT_TRUE(m_env.commands().empty());

    QTest::mouseClick(entry, Qt::LeftButton);
    pressDialogButton(QStringLiteral("确定"));
    EXPECT_TRUE(openDialogMessage().isEmpty());
    // Comparing the whole list demands exactly one command over both rounds, not merely that this
    // one is among them.
    EXPECT_EQ(m_env.commands(), std::vector<std::string>{"a20001"});
}

TEST_F(AdvancedSettingTest, ReturnOnTheFactoryResetEntryAndAgainInTheConfirmationSendsNothing)
{
    Global::instance().fan.version = 1;
    build();
    auto *entry = find<SettingTile>("factoryReset");
    // A Return held down on the list repeats: the repeats alone press nothing.
    QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    // The last constructor argument marks the event as an auto-repeat. QTest::keyClick() sends an
    // ordinary press instead, which is why this one is built by hand.
    QCoreApplication::sendEvent(entry, &repeated);
    EXPECT_TRUE(openDialogMessage().isEmpty());
    QTest::keyClick(entry, Qt::Key_Return);
    // The dialog itself is needed here, not just its text, to find out which of its widgets holds
    // the focus.
    QDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(openDialogMessage(), QStringLiteral("你确认恢复出厂设置?"));
    // The second Return, as a held key repeats it, goes where the dialog put the focus.
    QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Return, {}, -1);
    // A dialog closed with deleteLater() lives on until its deferred deletion is processed. Doing
    // that now keeps the lookup below from finding one that is already closed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(openDialogMessage().isEmpty());
    // Together with the closed dialog this shows that Return landed on a choice that declines: had
    // the focus been on the confirming button, a command would be listed.
    EXPECT_TRUE(m_env.commands().empty());
}

// Assistive technology (a screen reader, desktop automation over AT-SPI) presses the arrow entries through
// their accessible press action, as a click would.
TEST_F(AdvancedSettingTest, ArrowEntriesAreButtonsWithAPressAction)
{
    Global::instance().fan.version = 1;
    build();
    const struct {
        const char *entry;
        const char *opens; // object name of the panel it opens; null: the confirmation dialog
    } cases[] = {{"syncConfig", "syncConfigPage"}, {"systemInfo", "systemInfoPage"}, {"factoryReset", nullptr}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entry);
        auto *tile = find<SettingTile>(c.entry);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(tile);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::Button);
        // The name read out is the visible title, so the two cannot drift apart unnoticed.
        EXPECT_EQ(accessible->text(QAccessible::Name), tile->titleLabel()->text());
        EXPECT_TRUE(accessible->state().focusable);
        QAccessibleActionInterface *actions = accessible->actionInterface();
        ASSERT_NE(actions, nullptr);
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        actions->doAction(QAccessibleActionInterface::pressAction());
        // Lets work that the press left in the event queue run before its result is looked up.
        QCoreApplication::processEvents();
        if (c.opens) {
            // Searched from the window, because find() sees only what lies below the page.
            auto *panel = m_env.window().findChild<QWidget *>(QString::fromLatin1(c.opens));
            ASSERT_NE(panel, nullptr);
            EXPECT_TRUE(panel->isVisible());
        } else {
            EXPECT_EQ(openDialogMessage(), QStringLiteral("你确认恢复出厂设置?"));
            // Cancelled, so that the check for no commands after the loop holds.
            pressDialogButton(QStringLiteral("取消"));
        }
    }
    EXPECT_TRUE(m_env.commands().empty());

    // An entry that does nothing when pressed offers no press.
    QAccessibleInterface *version = QAccessible::queryAccessibleInterface(find<SettingTile>("softVersion"));
    EXPECT_NE(version->role(), QAccessible::Button);
    // Either form passes: no action interface at all, or one that does not list the press action.
    // The && keeps a null interface from being dereferenced.
    EXPECT_FALSE(version->actionInterface() &&
                 version->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
}

TEST_F(AdvancedSettingTest, VersionEntryShowsBuildAndSelectableVersion)
{
    Global::instance().softVersion = "1.4.2";
    // The two strings go to different places: the build number into the subtitle behind "build:",
    // the version into a label of its own.
    Global::instance().softBuildVersion = "2110121025";
    build();
    auto *tile = find<SettingTile>("softVersion");
    EXPECT_EQ(tile->subtitleLabel()->text(), QStringLiteral("build:2110121025"));
    QLabel *version = find<QLabel>("softVersion.value");
    EXPECT_EQ(version->text(), QStringLiteral("1.4.2"));
    EXPECT_TRUE(version->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    // Pressing the entry opens nothing.
    QTest::mouseClick(tile, Qt::LeftButton);
    EXPECT_TRUE(openDialogMessage().isEmpty());
}

// The entry goes into the test's own XDG configuration folder, never the user's.
class AutostartSwitchTest : public AdvancedSettingTest
{
protected:
    void SetUp() override
    {
        AdvancedSettingTest::SetUp();
        ASSERT_TRUE(m_config.isValid());
        // Read before the line below overwrites it, since TearDown needs the earlier value.
        m_previous = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    }
    void TearDown() override
    {
        // The variable belongs to the whole process. Left as it is, it would point the tests that
        // run later at a folder that m_config has deleted.
        qputenv("XDG_CONFIG_HOME", m_previous);
        AdvancedSettingTest::TearDown();
    }

    // Spelled out here instead of asking Autostart, so the test has an independent path to compare
    // with.
    QString entryPath() const { return m_config.filePath(QStringLiteral("autostart/zelvora.desktop")); }

    QTemporaryDir m_config;
    QByteArray m_previous;
};

TEST_F(AutostartSwitchTest, StartAtLoginWritesAndRemovesTheAutostartEntry)
{
    // Compared before any click: if Autostart looked elsewhere, the switch would write outside the
    // temporary folder and the file checks below would look in the wrong place.
    EXPECT_EQ(Autostart::entryPath(), entryPath());
    build();
    auto *sw = find<ToggleSwitch>("autostart.switch");
    ASSERT_TRUE(sw);
    EXPECT_EQ(find<SettingTile>("autostart")->titleLabel()->text(), QStringLiteral("开机自动启动"));
    EXPECT_FALSE(sw->isChecked());

    // The temporary folder starts out empty, so the autostart folder has to be created along with
    // the entry.
    QTest::mouseClick(sw, Qt::LeftButton);
    QFile entry(entryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly)) << "the entry was written";
    const QByteArray text = entry.readAll();
    entry.close();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    // The line breaks on both sides make this a match of the complete line. In the same way the
    // Exec check fails if an argument is added after --minimized.
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    EXPECT_TRUE(text.contains("\nExec=zelvora --minimized\n"));
    EXPECT_TRUE(sw->isChecked());

    // A page built later reads the setting from the entry itself.
    m_page.reset();
    // The old page is destroyed first, so no widget state can carry over, and the checked switch
    // has to come from the file.
    build();
    // Looked up again because the earlier pointer belonged to the page just destroyed.
    sw = find<ToggleSwitch>("autostart.switch");
    EXPECT_TRUE(sw->isChecked());

    QTest::mouseClick(sw, Qt::LeftButton);
    // Turning the switch off deletes the file; an entry merely marked as disabled would fail here.
    EXPECT_FALSE(QFile::exists(entryPath()));
    EXPECT_FALSE(sw->isChecked());
    EXPECT_TRUE(openDialogMessage().isEmpty());
}

TEST_F(AutostartSwitchTest, AnEntryThatCannotBeWrittenIsReportedAndTheSwitchStaysOff)
{
    // A file where the autostart folder belongs.
    QFile blocker(m_config.filePath(QStringLiteral("autostart")));
    // No folder can be created where a plain file of that name exists, whatever rights the test
    // runs with. Taking away write permission would not stop a privileged user.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    build();
    auto *sw = find<ToggleSwitch>("autostart.switch");
    QTest::mouseClick(sw, Qt::LeftButton);
    // The click alone would have turned the switch on. It has to show the real state, in which
    // there is no entry.
    EXPECT_FALSE(sw->isChecked());
    EXPECT_FALSE(openDialogMessage().isEmpty());
    pressDialogButton(QStringLiteral("确定"));
}

TEST_F(AdvancedSettingTest, StandbyOnSleepIsOffUntilChosenAndStoredAtOnce)
{
    build();
    auto *sw = find<ToggleSwitch>("standbyOnSleep.switch");
    ASSERT_TRUE(sw);
    EXPECT_FALSE(sw->isChecked());
    // Asked separately from the switch, which could show off while the setting says otherwise.
    EXPECT_FALSE(SleepSettings::standbyOnSleep());
    QTest::mouseClick(sw, Qt::LeftButton);
    EXPECT_TRUE(SleepSettings::standbyOnSleep());
    EXPECT_TRUE(sw->isChecked());
    // Not part of the configuration record (that one is uploaded and downloaded).
    EXPECT_EQ(ScreenTestEnvironment::storedConfig().find("standbyOnSleep"), std::string::npos);
    // The way back is tested too: turning it off must be stored just as promptly as turning it on.
    QTest::mouseClick(sw, Qt::LeftButton);
    EXPECT_FALSE(SleepSettings::standbyOnSleep());
}

// The alerts' entries, right after the condensation entries: one switch per alert, all on until turned off,
// and the water alert's threshold under its switch, taken on every keystroke when it is a whole number from
// 20 to 60. They belong to this computer: stored at once, never in the configuration.
std::string alertTile(Alert alert)
{
    // The page's object names are built from the alert's own name: water-hot gives
    // alert.water-hot, and its switch is found by adding ".switch".
    return std::string("alert.") + alertName(alert);
}

TEST_F(AdvancedSettingTest, AlertEntriesFollowTheCondensationEntriesAllOnWithFortyDegrees)
{
    build();
    auto *guard = find<SettingTile>("condensationGuard");
    ASSERT_TRUE(guard);
    // The entries share one layout, so an index in it is an entry's place on the page.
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
        {"alert.write-errors", "写入失败提醒", "连续三次连接都因写入失败而断开时通知"},
    };
    // Starts at the guard's row and is raised before each comparison. With the guard at index 12,
    // the seven entries must fill 13 to 19 without a gap, and standbyOnSleep follows at 20.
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
        auto *toggle = find<ToggleSwitch>((alertTile(alert) + ".switch").c_str());
        ASSERT_TRUE(toggle);
        EXPECT_TRUE(toggle->isChecked()) << alertName(alert);
        // A switch carries no text of its own, so its accessible name has to repeat the title of
        // its entry.
        EXPECT_EQ(toggle->accessibleName(),
                  find<SettingTile>(alertTile(alert).c_str())->titleLabel()->text());
    }
    auto *field = find<QLineEdit>("alertWaterThreshold.field");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), QStringLiteral("40"));
    EXPECT_EQ(field->accessibleName(), QStringLiteral("水温提醒阈值 (°C)"));

    // In English at once.
    Global::instance().config.langCode = "en";
    // The language code is set first, as the event carries no language. The field pointer stays in
    // use afterwards, which shows that the existing widgets are renamed in place.
    eventBus().fire(LangChangeEvent{});
    EXPECT_EQ(find<SettingTile>("alert.water-hot")->titleLabel()->text(),
              QStringLiteral("Water temperature alert"));
    EXPECT_EQ(field->accessibleName(), QStringLiteral("Water alert threshold (°C)"));
}

// Every entry in its place on the page, and every switch named by its entry's title in either language.
TEST_F(AdvancedSettingTest, EntriesKeepTheirPlacesAndEverySwitchIsNamedByItsTitle)
{
    build();
    const char *order[] = {"blueAutoConnect", "autoModeRestart", "minRssi", "language", "language.choices",
                           "font", "font.choices", "syncConfig", "factoryReset", "systemInfo", "softVersion",
                           "indoorHumidity", "condensationGuard", "alert.unit-lost", "alert.no-cpu-reading",
                           "alert.condensation", "alert.water-hot", "alertWaterThreshold", "alert.unit-silent",
                           "alert.write-errors", "standbyOnSleep", "autostart"};
    // Places are counted in the layout, which keeps hidden widgets as well. The collapsed choice
    // lists therefore have rows of their own, and an entry that is not shown does not shift those
    // after it.
    QLayout *rows = find<SettingTile>("blueAutoConnect")->parentWidget()->layout();
    for (int i = 0; i < int(std::size(order)); ++i) {
        SCOPED_TRACE(order[i]);
        // A layout item may be a spacer or a nested layout, for which widget() is null.
        ASSERT_NE(rows->itemAt(i)->widget(), nullptr);
        EXPECT_EQ(rows->itemAt(i)->widget()->objectName(), QString::fromLatin1(order[i]));
    }
    const struct {
        const char *name;
        const char *zh;
        // Null where the exact English wording is not pinned down; the title must then merely
        // differ from the Chinese one.
        const char *en;
    } switches[] = {
        {"blueAutoConnect", "蓝牙自动连接", "Connect automatically"},
        {"autoModeRestart", "自动加载自动模式", nullptr},
        {"condensationGuard", "防凝露保护", nullptr},
        {"alert.unit-lost", "断线提醒", nullptr},
        {"alert.write-errors", "写入失败提醒", nullptr},
        {"standbyOnSleep", "休眠前让设备待机", nullptr},
        {"autostart", "开机自动启动", nullptr},
    };
    // Run once per language on the same page. The accessible name is compared with the title each
    // time, so a switch that kept its old name after the change would be caught.
    const auto check = [this, &switches](bool english) {
        for (const auto &entry : switches) {
            SCOPED_TRACE(entry.name);
            auto *tile = find<SettingTile>(entry.name);
            auto *toggle = find<ToggleSwitch>((std::string(entry.name) + ".switch").c_str());
            ASSERT_TRUE(tile && toggle);
            EXPECT_EQ(toggle->accessibleName(), tile->titleLabel()->text());
            if (!english)
                EXPECT_EQ(tile->titleLabel()->text(), QString::fromUtf8(entry.zh));
            else if (entry.en)
                EXPECT_EQ(tile->titleLabel()->text(), QString::fromUtf8(entry.en));
            else
                EXPECT_NE(tile->titleLabel()->text(), QString::fromUtf8(entry.zh)) << "translated";
        }
    };
    check(false);
    Global::instance().config.langCode = "en";
    eventBus().fire(LangChangeEvent{});
    check(true);
}

TEST_F(AdvancedSettingTest, AlertSwitchesAreEachStoredAtOnceOutsideTheConfiguration)
{
    build();
    for (const Alert alert : kAlerts) {
        SCOPED_TRACE(alertName(alert));
        auto *toggle = find<ToggleSwitch>((alertTile(alert) + ".switch").c_str());
        ASSERT_TRUE(toggle);
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_FALSE(toggle->isChecked());
        EXPECT_FALSE(AlertPreferences::enabled(alert));
        // Each round ends by turning its alert on again, so at this point all the others must be
        // on. One shared stored key, or two mixed up, would show here.
        for (const Alert other : kAlerts) {
            EXPECT_EQ(AlertPreferences::enabled(other), other != alert)
                << "only its own: " << alertName(other);
        }
        EXPECT_FALSE(AlertPreferences::switches().on(alert));
        // Looks for the bare word, so an alert setting saved under whatever key containing it
        // would be noticed.
        EXPECT_EQ(ScreenTestEnvironment::storedConfig().find("alert"), std::string::npos);
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_TRUE(toggle->isChecked());
        EXPECT_TRUE(AlertPreferences::enabled(alert));
    }
}

TEST_F(AdvancedSettingTest, AlertWaterThresholdIsTakenWhenItIsTwentyToSixtyOnEveryKeystroke)
{
    build();
    QLineEdit *field = find<QLineEdit>("alertWaterThreshold.field");
    ASSERT_TRUE(field);
    field->setFocus();
    field->selectAll();
    // Covers both edges of acceptance: "3" is too small and 35 is taken, "350" and "61" are too
    // large and leave 35 in force, 60 is taken as the upper end. Home then moves the cursor to the
    // front, Delete removes the 6 and leaves "0", and typing 2 before it gives "20", the lower
    // end.
    const Keystroke steps[] = {
        {Qt::Key_Backspace, "", 40},  {Qt::Key_3, "3", 40},          {Qt::Key_5, "35", 35},
        {Qt::Key_0, "350", 35},       {Qt::Key_Backspace, "35", 35}, {Qt::Key_Backspace, "3", 35},
        {Qt::Key_Backspace, "", 35},  {Qt::Key_6, "6", 35},          {Qt::Key_1, "61", 35},
        {Qt::Key_Backspace, "6", 35}, {Qt::Key_0, "60", 60},         {Qt::Key_Home, "60", 60},
        {Qt::Key_Delete, "0", 60},    {Qt::Key_2, "20", 20},
    };
    typeEach(field, steps, [](int value) {
        EXPECT_EQ(AlertPreferences::waterThreshold(), value);
        // The single getter and the combined record have to agree after each key, so neither may
        // hold on to an older threshold.
        EXPECT_EQ(AlertPreferences::switches().waterThreshold, value);
    });
    EXPECT_EQ(ScreenTestEnvironment::storedConfig().find("alert"), std::string::npos);
}

} // namespace
