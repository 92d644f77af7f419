// The tray's menu model: items, tags and order; the status lines driven by "updateFan" through the real
// status-menu channel; the mode items; the window toggle and what closing the window does.
#include "runner/window/TrayMenu.h"

#include "runner/window/MainWindow.h"
#include "runner/StatusMenuBridge.h"

#include "app/core/Global.h"
#include "app/i18n/MyLocalizations.h"
#include "channel/MessageLink.h"
#include "channel/MethodChannel.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

using channel::Value;
using channel::ValueMap;

namespace
{

// Drives the tray's menu model inside the test process, with no panel involved, and reads the
// outcome back from its QActions, title, tool tip and icon. Status reaches a TrayMenu in two ways:
// directly through showLines(), or as an "updateFan" call that goes from the link's app end to
// StatusMenuBridge, whose callback hands the lines on. Mode clicks travel the other way, from the
// menu through the bridge to the app end. The closing tests join a MainWindow and a menu by
// callbacks. drain() runs between an action and its check so that queued events are handled first;
// it does not wait for time to pass.
void drain()
{
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
    }
}

// A plain copy of one menu row, so a whole menu can be compared with a literal table.
struct Item {
    QString text;
    int tag; // -1: none
    bool separator;
};

// Keeps the menu's own order, so a row's index is its position. An action without data is mapped
// to -1 explicitly, because toInt() on an invalid QVariant gives 0 and would look like a real tag.
std::vector<Item> items(const TrayMenu &tray)
{
    std::vector<Item> out;
    for (QAction *action : tray.menu()->actions()) {
        out.push_back(
            {action->text(), action->data().isValid() ? action->data().toInt() : -1, action->isSeparator()});
    }
    return out;
}

// No actions are passed, so the history item is absent and the menu has 14 rows: six lines, a
// separator, four modes, a separator, the window item and quit.
TEST(TrayMenu, LaunchMenuHasTheLinesModesWindowItemAndQuitInOrder)
{
    // The window item names what a click would do, so it reads the opposite of the window's
    // present state.
    struct Launch {
        bool shown;
        const char *windowItem;
    };
    for (const Launch launch : {Launch{true, "最小化运行"}, Launch{false, "显示主窗口"}}) {
        TrayMenu tray({}, launch.shown);
        const std::vector<Item> expected = {
            {"当前模式 -", 1000, false},
            {"环境温度- 水温", 1001, false},
            {"左冷凝板温度 -", 1002, false},
            {"右冷凝板温度 -", 1003, false},
            {"冷凝板温度 -", 1004, false},
            {"总功耗", 1005, false},
            {"", -1, true},
            {"文档模式", -1, false},
            {"娱乐模式", -1, false},
            {"专家模式", -1, false},
            {"自动模式", -1, false},
            {"", -1, true},
            {launch.windowItem, 200, false},
            {"退出", -1, false},
        };
        const auto actual = items(tray);
        // Must stop the test on a mismatch, since the loop below indexes the actual rows by the
        // expected count.
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(actual[i].text, expected[i].text) << "item " << i;
            EXPECT_EQ(actual[i].tag, expected[i].tag) << "item " << i;
            EXPECT_EQ(actual[i].separator, expected[i].separator) << "item " << i;
        }
        // Until the first status update there is no temperature to show, so the title is empty.
        EXPECT_EQ(tray.title(), QString());
        // A tag that no item carries yields null, so callers that are not sure of the tag must
        // check before using the result.
        EXPECT_EQ(tray.actionByTag(999), nullptr);
    }
}

// One record as the app sends it and what the menu must show for it; lines[i] is the text of the
// item tagged 1000 + i.
struct UpdateCase {
    const char *name;
    ValueMap record;
    QString title;
    std::array<const char *, 6> lines;
};

// The value kinds matter as much as the numbers: cpuTemp is fractional, the others are whole. The
// keys must match what the bridge reads, including the spelling "letftPanelTemp", whose 12 is
// expected in the left panel's line.
ValueMap fullRecord()
{
    return ValueMap{{"cpuTemp", 45.5},      {"envTemp", 30},   {"hotTemp", 28}, {"letftPanelTemp", 12},
                    {"rightPanelTemp", -3}, {"panelTemp", 10}, {"power", 120},  {"modeName", "专家模式"}};
}

// Works on its own copy of the map and replaces the value of a key already there, e.g. envTemp 30
// becomes 30.5 while the other seven entries stay.
ValueMap with(ValueMap m, const std::string &key, Value v)
{
    m.set(key, std::move(v));
    return m;
}

// Gives a record in which the key is absent altogether, which is a different input from a key
// holding a value of the wrong kind.
ValueMap without(ValueMap m, const std::string &key)
{
    m.remove(key);
    return m;
}

class TrayUpdates : public ::testing::TestWithParam<UpdateCase>
{
};

TEST_P(TrayUpdates, UpdateFanRewritesTitleLinesAndToolTip)
{
    const UpdateCase &c = GetParam();
    // Declared first because the bridge and the channel are built on its two ends; locals are
    // destroyed in reverse order, so the link outlives both.
    channel::MessageLink link;
    TrayMenu tray({}, true);
    // The callback holds the tray by reference, so the tray has to be declared before the bridge.
    StatusMenuBridge bridge(link.nativeEnd(), [&tray](const StatusLines &lines, const StatusReading &) {
        tray.showLines(lines);
    });
    channel::MethodChannel app(link.appEnd(), StatusMenuBridge::kChannelName);
    app.invokeMethod("updateFan", c.record);
    drain();
    EXPECT_EQ(tray.title(), c.title);
    // The expected tool tip is a heading and the six lines joined by newlines; for the full record
    // it starts "Zelvora 45.5°", then "当前模式:专家模式".
    QStringList tip{QStringLiteral("Zelvora ") + c.title};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(tray.actionByTag(1000 + i)->text(), QString::fromUtf8(c.lines[static_cast<std::size_t>(i)]))
            << "tag " << 1000 + i;
        tip << QString::fromUtf8(c.lines[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(tray.toolTip(), tip.join(QLatin1Char('\n')));
    EXPECT_EQ(tray.trayIcon()->toolTip(), tray.toolTip());
}

// The cases pin how value kinds are read. A panel or ambient temperature must be a whole number:
// 30.5, the text "28" and a missing key each show 0°. CPU temperature and power take both kinds,
// and a whole one gains a decimal: 45 shows 45.0° and 120 shows 120.0度, while 7.25 stays as it is.
// A missing mode name leaves the text after the colon empty.
INSTANTIATE_TEST_SUITE_P(
    Records, TrayUpdates,
    ::testing::Values(UpdateCase{"Full",
                                 fullRecord(),
                                 "45.5°",
                                 {"当前模式:专家模式", "环境温度30° 水温28°", "左冷凝板温度12°",
                                  "右冷凝板温度-3°", "冷凝板温度10°", "总功耗120.0度"}},
                      UpdateCase{"FractionalAmbientShowsZero",
                                 with(fullRecord(), "envTemp", 30.5),
                                 "45.5°",
                                 {"当前模式:专家模式", "环境温度0° 水温28°", "左冷凝板温度12°",
                                  "右冷凝板温度-3°", "冷凝板温度10°", "总功耗120.0度"}},
                      UpdateCase{"NoModeName",
                                 without(fullRecord(), "modeName"),
                                 "45.5°",
                                 {"当前模式:", "环境温度30° 水温28°", "左冷凝板温度12°", "右冷凝板温度-3°",
                                  "冷凝板温度10°", "总功耗120.0度"}},
                      UpdateCase{"WholeCpuAndWrongKinds",
                                 ValueMap{{"cpuTemp", 45}, {"hotTemp", "28"}, {"power", 7.25}},
                                 "45.0°",
                                 {"当前模式:", "环境温度0° 水温0°", "左冷凝板温度0°", "右冷凝板温度0°",
                                  "冷凝板温度0°", "总功耗7.25度"}}),
    [](const auto &info) { return std::string(info.param.name); });

// With the string tables loaded, every fixed item reads in the session's language and follows a change of it
// at the next status update; the Chinese texts are the ones the menu has always had.
struct MenuLanguage {
    // Also serves as the test's name suffix, so it must be unique among the cases and made of
    // characters gtest accepts in a name.
    const char *langCode;
    // Compared by position, so the order has to be that of the menu.
    std::vector<const char *> shown; // modes, window item, history, quit while the window is shown
    const char *hiddenWindowItem;    // the window item while it is hidden
};

class TrayMenuLanguage : public ::testing::TestWithParam<MenuLanguage>
{
protected:
    // A failed load is fatal here, and gtest then skips the test body instead of reporting wrong
    // texts.
    void SetUp() override { ASSERT_TRUE(MyLocalizations::instance().init()); }
    // The string tables and the configuration are shared by the whole process, so both are reset
    // after each case; other tests here build their menus without loading the tables.
    void TearDown() override
    {
        MyLocalizations::resetForTests();
        Global::resetForTests();
    }
};

TEST_P(TrayMenuLanguage, FixedItemsReadInTheSessionsLanguage)
{
    const MenuLanguage &language = GetParam();
    // The other language at start.
    Global::instance().config.langCode = language.langCode == std::string("en") ? "zh" : "en";
    // Only the history action is given, because without it the menu would lack the seventh fixed
    // item the table expects.
    TrayMenu tray({{}, {}, {}, [] {}}, true);
    Global::instance().config.langCode = language.langCode;
    // The launch lines carry nothing new; the call is made because a status update is the moment
    // the fixed items take up the changed language.
    tray.showLines(StatusLines::atLaunch());

    std::vector<QString> fixed;
    for (QAction *action : tray.menu()->actions()) {
        const int tag = action->data().isValid() ? action->data().toInt() : -1;
        // Leaves out separators and the six status lines. Items without a tag count as -1, below
        // the first status tag, so the modes and quit are kept.
        if (!action->isSeparator() && (tag < StatusLines::kFirstTag || tag >= StatusLines::kFirstTag + 6)) {
            fixed.push_back(action->text());
        }
    }
    std::vector<QString> expected;
    for (const char *text : language.shown) {
        expected.push_back(QString::fromUtf8(text));
    }
    EXPECT_EQ(fixed, expected);
    tray.setWindowShown(false);
    // The window item changes at once with setWindowShown(), with no status update in between, and
    // in the current language.
    EXPECT_EQ(tray.actionByTag(TrayMenu::kWindowTag)->text(), QString::fromUtf8(language.hiddenWindowItem));
}

INSTANTIATE_TEST_SUITE_P(Languages, TrayMenuLanguage,
                         ::testing::Values(MenuLanguage{"zh",
                                                        {"文档模式", "娱乐模式", "专家模式", "自动模式",
                                                         "最小化运行", "历史曲线", "退出"},
                                                        "显示主窗口"},
                                           MenuLanguage{"en",
                                                        {"Document mode", "Entertainment mode", "Expert mode",
                                                         "Automatic mode", "Run minimised", "History",
                                                         "Quit"},
                                                        "Show main window"}),
                         [](const auto &info) { return std::string(info.param.langCode); });

// Two near misses: a method name one letter too long with a good record, and the right name with a
// string in place of a map. Both must leave the launch texts standing.
TEST(TrayMenu, OtherMethodsAndNonMapsLeaveTheLinesAlone)
{
    channel::MessageLink link;
    TrayMenu tray({}, true);
    StatusMenuBridge bridge(link.nativeEnd(), [&tray](const StatusLines &lines, const StatusReading &) {
        tray.showLines(lines);
    });
    channel::MethodChannel app(link.appEnd(), StatusMenuBridge::kChannelName);
    app.invokeMethod("updateFans", fullRecord());
    app.invokeMethod("updateFan", Value(std::string("45")));
    // Without this the checks could pass merely because the calls had not been delivered yet.
    drain();
    EXPECT_EQ(tray.actionByTag(1000)->text(), QStringLiteral("当前模式 -"));
    EXPECT_EQ(tray.title(), QString());
}

TEST(TrayMenu, ModeItemsSendTheirNumbersAndStatusLinesDoNothing)
{
    channel::MessageLink link;
    std::vector<int> sent;
    StatusMenuBridge bridge(link.nativeEnd(), {});
    channel::MethodChannel app(link.appEnd(), StatusMenuBridge::kChannelName);
    std::vector<Value> received;
    // Keeps the whole argument, so the test can check its shape as well as the number, and ignores
    // any other method.
    app.setMethodCallHandler([&received](const channel::MethodCall &call, channel::MethodResult) {
        if (call.method == "modeChange") {
            received.push_back(call.argument);
        }
    });
    int toggles = 0;
    int quits = 0;
    TrayMenu tray({[&bridge](int mode) { bridge.sendModeChange(mode); }, [&toggles] { ++toggles; },
                   [&quits] { ++quits; }},
                  true);
    for (QAction *action : tray.menu()->actions()) {
        // Picks the four modes by text and the status lines by tag from 1000 up. The window item
        // (200) and quit (no tag) are left for separate clicks below.
        if (action->text() == QStringLiteral("专家模式") || action->text() == QStringLiteral("文档模式") ||
            action->text() == QStringLiteral("自动模式") || action->text() == QStringLiteral("娱乐模式") ||
            (action->data().isValid() && action->data().toInt() >= 1000)) {
            action->trigger();
        }
    }
    drain();
    ASSERT_EQ(received.size(), 4u) << "one per mode item, none for the status lines";
    const int expected[4] = {0, 1, 2, 3}; // menu order: document, entertainment, expert, automatic
    for (std::size_t i = 0; i < 4; ++i) {
        // The mode travels as a map with the single key "mode", not as a bare number.
        EXPECT_EQ(received[i], Value(ValueMap{{"mode", expected[i]}}));
    }
    EXPECT_EQ(toggles, 0);
    tray.actionByTag(200)->trigger();
    EXPECT_EQ(toggles, 1);
    // Quit has no tag to look it up by, so it is found as the last item.
    tray.menu()->actions().back()->trigger();
    EXPECT_EQ(quits, 1);
}

TEST(TrayMenu, IconIsRedrawnOnlyWhenTheTitleChangesWhileLinesFollowEveryUpdate)
{
    TrayMenu tray({}, true);
    StatusLines lines = StatusLines::atLaunch();
    lines.title = "45.5°";
    tray.showLines(lines);
    // QIcon's cacheKey() stays the same only while the icon has the same contents, so an equal key
    // later shows that no new icon was set.
    const qint64 first = tray.trayIcon()->icon().cacheKey();

    lines.lines[1] = "环境温度31° 水温28°";
    tray.showLines(lines);
    EXPECT_EQ(tray.trayIcon()->icon().cacheKey(), first) << "same title: the tray keeps its icon";
    EXPECT_EQ(tray.actionByTag(1001)->text(), QStringLiteral("环境温度31° 水温28°"));
    EXPECT_TRUE(tray.trayIcon()->toolTip().contains(QStringLiteral("环境温度31°")));

    lines.title = "46.0°";
    tray.showLines(lines);
    EXPECT_NE(tray.trayIcon()->icon().cacheKey(), first);
    EXPECT_EQ(tray.title(), QStringLiteral("46.0°"));
}

TEST(TrayMenu, TitleIsDrawnIntoTheIconAtTrayBarSizes)
{
    // An empty title gives the icon without a number, the baseline for the pixel comparison.
    const QIcon plain = TrayMenu::iconWithTitle(QString());
    const QIcon hot = TrayMenu::iconWithTitle(QStringLiteral("45.5°"));
    for (int size : {16, 22, 24}) {
        const QImage a = plain.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage b = hot.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        // A QIcon may return a pixmap smaller than asked for, and the loops below read pixels up
        // to the full size.
        ASSERT_EQ(a.size(), QSize(size, size));
        int differing = 0;
        int dark = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                differing += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
                // The alpha test comes first because a fully transparent pixel can also have a
                // grey value of 0 and would be counted as outline.
                dark += qAlpha(b.pixel(x, y)) > 128 && qGray(b.pixel(x, y)) < 60 ? 1 : 0;
            }
        }
        // At 16 px the limit is 256 / 10 = 25, so at least 26 pixels must differ; at 24 px it is
        // 57.
        EXPECT_GT(differing, size * size / 10)
            << "the number covers a good part of the " << size << " px icon";
        EXPECT_GT(dark, 0) << "outlined, so it reads on light panels too";
    }
}

// What must hold after close(), with and without a tray to hide in.
struct CloseCase {
    const char *name;
    bool trayAvailable;
    bool expectVisible;
    bool expectMinimized;
    const char *expectItem;
};

class WindowClose : public ::testing::TestWithParam<CloseCase>
{
};

// Closing must never leave the user without a way back: with a tray the window hides and the menu
// offers to show it, without one it is minimised. Qt counts a minimised window as visible, so that
// case expects both flags to be true and the item's text unchanged.
TEST_P(WindowClose, ClosingHidesToTheTrayOrMinimisesWithoutOne)
{
    const CloseCase &c = GetParam();
    MainWindow window;
    TrayMenu tray({{}, [&window] { window.toggle(); }, {}}, true);
    // The item's text follows what the window reports, not the click, so it is also right when the
    // window is closed by other means.
    window.onShownChanged = [&tray](bool shown) { tray.setWindowShown(shown); };
    window.setTrayAvailable(c.trayAvailable);
    auto *content = new QWidget;
    window.setContent(content);
    window.bringToFront();
    drain();
    ASSERT_EQ(tray.actionByTag(200)->text(), QStringLiteral("最小化运行"));
    EXPECT_EQ(window.size(), QSize(840, 720));
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "no resizing";

    window.close();
    drain();
    EXPECT_EQ(window.isVisible(), c.expectVisible);
    EXPECT_EQ(window.isMinimized(), c.expectMinimized);
    EXPECT_EQ(tray.actionByTag(200)->text(), QString::fromUtf8(c.expectItem));

    if (c.trayAvailable) {
        // The window item brings back the same window with its content.
        tray.actionByTag(200)->trigger();
        drain();
        EXPECT_TRUE(window.isVisible());
        // The same pointer shows that closing only hid the window and did not rebuild its content.
        EXPECT_EQ(window.content(), content);
        EXPECT_EQ(tray.actionByTag(200)->text(), QStringLiteral("最小化运行"));
        tray.actionByTag(200)->trigger();
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(tray.actionByTag(200)->text(), QStringLiteral("显示主窗口"));
    }
    // Quitting lets the close through.
    window.setQuitting(true);
    // close() returns false when the window refuses the close event, so true means the
    // hide-or-minimise handling no longer steps in.
    EXPECT_TRUE(window.close());
}

INSTANTIATE_TEST_SUITE_P(Window, WindowClose,
                         ::testing::Values(CloseCase{"WithTray", true, false, false, "显示主窗口"},
                                           CloseCase{"WithoutTray", false, true, true, "最小化运行"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace
{

TEST(TrayMenuHistory, HistoryItemSitsBeforeQuitOnlyWhenItHasAnActionAndRunsIt)
{
    int shown = 0;
    TrayMenu::Actions actions;
    actions.showHistory = [&shown] { ++shown; };
    TrayMenu tray(std::move(actions), true);
    const QList<QAction *> all = tray.menu()->actions();
    ASSERT_GE(all.size(), 3);
    // Counted from the end: window item, history, quit. The size check above keeps these indexes
    // in range.
    EXPECT_EQ(all[all.size() - 3]->data().toInt(), TrayMenu::kWindowTag);
    QAction *history = tray.actionByTag(TrayMenu::kHistoryTag);
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(all[all.size() - 2], history);
    EXPECT_EQ(history->text(), QStringLiteral("历史曲线"));
    EXPECT_EQ(all.back()->text(), QStringLiteral("退出"));
    history->trigger();
    EXPECT_EQ(shown, 1);

    TrayMenu plain({}, true);
    // Without an action the item is not created at all, rather than shown disabled.
    EXPECT_EQ(plain.actionByTag(TrayMenu::kHistoryTag), nullptr);
}

// The warning takes effect at once, without a status update. An empty string removes it together
// with its newline, so the earlier text must come back exactly.
TEST(TrayMenuHistory, WarningIsTheToolTipsLastLineWhileItLasts)
{
    TrayMenu tray({}, true);
    const QString before = tray.toolTip();
    tray.setWarning(QStringLiteral("凝露风险 露点 21.4℃"));
    EXPECT_EQ(tray.toolTip(), before + QStringLiteral("\n凝露风险 露点 21.4℃"));
    EXPECT_EQ(tray.trayIcon()->toolTip(), tray.toolTip());
    tray.setWarning(QString());
    EXPECT_EQ(tray.toolTip(), before);
    EXPECT_EQ(tray.trayIcon()->toolTip(), before);
}

TEST(TrayMenuMarks, TheCurrentModeIsCheckedAndTheStatusLinesAreInformationOnly)
{
    TrayMenu tray({}, true);
    // Matches the entire text, so the status line "当前模式:专家模式" is not mistaken for the item "专家模式".
    const auto modeItem = [&tray](const char *title) -> QAction * {
        for (QAction *action : tray.menu()->actions()) {
            if (action->text() == QString::fromUtf8(title))
                return action;
        }
        return nullptr;
    };
    for (int i = 0; i < 6; ++i) {
        QAction *line = tray.actionByTag(StatusLines::kFirstTag + i);
        ASSERT_NE(line, nullptr);
        EXPECT_FALSE(line->isEnabled()) << "line " << i << " informs, it is no item to choose";
    }
    StatusLines lines = StatusLines::atLaunch();
    // The mark follows modeName alone; the texts of the lines are left as at launch.
    lines.modeName = "自动模式";
    tray.showLines(lines);
    for (const char *title : TrayMenu::kModeTitles) {
        QAction *item = modeItem(title);
        ASSERT_NE(item, nullptr) << title;
        EXPECT_TRUE(item->isCheckable());
        EXPECT_EQ(item->isChecked(), std::string(title) == "自动模式") << title;
    }
    // A click asks for the mode; the mark waits for the unit to report it.
    modeItem("专家模式")->trigger();
    // Qt flips a checkable action as soon as it is triggered, so the tray has to restore the marks
    // itself for these two checks to hold.
    EXPECT_FALSE(modeItem("专家模式")->isChecked());
    EXPECT_TRUE(modeItem("自动模式")->isChecked());
    // A name that equals none of the mode titles clears every mark.
    lines.modeName = "设备未连接";
    tray.showLines(lines);
    for (const char *title : TrayMenu::kModeTitles)
        EXPECT_FALSE(modeItem(title)->isChecked()) << "no unit, no mode: " << title;
}

TEST(WindowCloseLateTray, ATrayThatAppearsAfterStartUpIsUsedFromThenOn)
{
    MainWindow window;
    bool tray = false;
    // The probe reads the local flag by reference, so changing the flag changes the answer at the
    // next close. This shows the window asks again rather than keeping the answer from start-up.
    window.setTrayProbe([&tray] { return tray; });
    window.setContent(new QWidget);
    window.bringToFront();
    drain();
    window.close();
    drain();
    EXPECT_TRUE(window.isMinimized()) << "no tray yet: minimised, so it stays reachable";
    // Restores the window first, so the second close starts from a shown window and not from the
    // minimised state.
    window.bringToFront();
    drain();
    tray = true; // the panel's tray has started
    window.close();
    drain();
    EXPECT_FALSE(window.isVisible()) << "hidden in the tray now";
    window.setQuitting(true);
}

} // namespace
