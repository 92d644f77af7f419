// The device list against a scripted plug-in on the other end of a real message link; the page's 3 s and
// scan waits run on a manual clock.
#include "app/ui/screens/BluetoothList2.h"
#include "app/ui/widgets/SignalBars.h"

#include "app/channels/NativeMethod.h"
#include "app/core/EventBus.h"
#include "app/ui/components/LoadingButton.h"
#include "channel/MessageLink.h"
#include "channel/MethodChannel.h"
#include "tests/app/ui/UiTestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <functional>

using channel::Value;

namespace
{

using Entry = std::map<std::string, std::string>;

// What one row shows: name, strength text, "weak"/"strong", and its button: "连接", "busy" or "断开".
struct RowView {
    std::string name;
    // Taken straight from the label, so a unit at -55 reads "-55 dBm" and one whose strength is an
    // empty string reads "—".
    std::string rssi;
    // Comes from the label's "signal" property, not from its colour; the colour has a test of its
    // own at the end.
    std::string signal;
    // Stays empty when neither button is visible, so such a row fails against an expected row that
    // names a button.
    std::string button;
    // Lets EXPECT_EQ compare whole vectors of rows, order included.
    bool operator==(const RowView &) const = default;
};

// gtest finds this by argument-dependent lookup and uses it to print a failed comparison as
// readable rows, so it has to stay in the namespace of RowView.
std::ostream &operator<<(std::ostream &out, const RowView &r)
{
    return out << '{' << r.name << ' ' << r.rssi << ' ' << r.signal << ' ' << r.button << '}';
}

// Declared early because the two types need each other: a case's act takes the fixture, and the
// fixture takes ListCase as its parameter type.
class ListFixture;

// One scripted run of the page. The cases use designated initializers, so a field left out keeps
// the default given here, and the fields a case does name must follow the order of declaration.
struct ListCase {
    // Becomes the last part of the gtest name, so it must be unique among the cases and hold
    // letters, digits or underscores.
    std::string name;
    std::vector<Entry> list;
    std::string pluginName; // the plug-in's answer to "getConnectedBleName"
    // Low enough that the ordinary strengths in the cases count as strong, such as -55 or -80; a
    // case about the limit sets its own.
    int minRssi = -100;
    bool autoConnect = true;
    // Runs once the page is open and before the checks; left empty, the page is checked as it
    // opened.
    std::function<void(ListFixture &)> act;
    std::vector<RowView> rows;
    std::vector<std::string> calls; // plug-in calls after start, "connect:<name>" for connections
    // The test puts 3 into the global before opening the page, so this default means the mode was
    // left alone.
    int lastMode = 3;
    bool emptyLineShown = false;
};

// Serves both TEST_P and TEST_F. A TEST_F body has no parameter, so it must not call GetParam();
// it sets the globals it needs and then calls open() itself.
class ListFixture : public UiTest, public testing::WithParamInterface<ListCase>
{
public:
    using UiTest::drain;
    void SetUp() override
    {
        UiTest::SetUp();
        NativeMethod::resetForTests();
        // The app's side of the link goes to the singleton and the native side to `plugin`, so a
        // call by the page travels through the real channel code to the handler below.
        NativeMethod::instance().attach(link.appEnd());
        NativeMethod::instance().setConsoleSink([](const std::string &) {});
        // The scripted plug-in. It answers the question about the connected name and notes the
        // other calls except logging; for those it does nothing with `result`, so a test brings
        // about the outcome itself by firing an event or moving the clock.
        plugin.setMethodCallHandler([this](const channel::MethodCall &call, channel::MethodResult result) {
            // Returns before the call is noted, so the question asked at start does not appear in
            // the expected calls.
            if (call.method == "getConnectedBleName") {
                result.success(Value(pluginName));
                return;
            }
            // Log lines are dropped, or every change in logging would break the expected calls.
            if (call.method == "logPrint") {
                return;
            }
            std::string entry = call.method;
            // A call with a text "name" is noted as "connect:ZelvoraSim-3"; one without it stays
            // bare, as "scan" or "disconnect" do.
            if (const Value *name = call.argument.find("name")) {
                if (const std::string *text = name->ifString()) {
                    entry += ":" + *text;
                }
            }
            calls.push_back(entry);
        });
    }

    void TearDown() override
    {
        // The page goes first, while the message channel and the base fixture it runs on are still
        // set up.
        page.reset();
        NativeMethod::resetForTests();
        UiTest::TearDown();
    }

    void open()
    {
        // The page is handed this function in place of a real timer: it files the action under the
        // time it falls due, and nothing runs until advance() reaches that time.
        page = std::make_unique<BluetoothList2>(nullptr, [this](int ms, std::function<void()> action) {
            waits.push_back({now + ms, std::move(action)});
        });
        page->resize(840, 500);
        page->show();
        drain();
    }

    // Moves the clock and runs what has fallen due, in the order it was queued and not by due
    // time. The limit is inclusive: a wait of 3000 queued at 0 is left alone at 2999 and runs at
    // 3000.
    void advance(int ms)
    {
        now += ms;
        // An action may queue another wait, which can move the vector's storage; an index and a
        // size read afresh on every turn stay valid where iterators would not.
        for (std::size_t i = 0; i < waits.size(); ++i) {
            if (waits[i].first <= now && waits[i].second) {
                // Moved out before the call, since a wait queued by the action could reallocate
                // the vector and destroy the function while it runs.
                auto action = std::move(waits[i].second);
                // Marks the wait as done. A moved-from std::function has an unspecified state, so
                // the null is set explicitly.
                waits[i].second = nullptr;
                action();
            }
        }
        drain();
    }

    // Finds the row by its object name, "device." plus the unit's name, and gives null if there is
    // none.
    QWidget *row(const std::string &device) const
    {
        return page->findChild<QWidget *>(QStringLiteral("device.") + QString::fromStdString(device));
    }

    // `button` is an object name, "connect" or "disconnect", not the label. A failed ASSERT leaves
    // just this helper; the calling test goes on.
    void press(const std::string &device, const char *button)
    {
        QWidget *r = row(device);
        ASSERT_NE(r, nullptr) << device;
        auto *b = r->findChild<QAbstractButton *>(QString::fromLatin1(button));
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
        drain();
    }

    void pressRefresh()
    {
        QTest::mouseClick(page->findChild<QAbstractButton *>(QStringLiteral("refreshButton")),
                          Qt::LeftButton);
        drain();
    }

    // Reads the page back as a user sees it. Sorting looks each row up again by name, so the units
    // on the page need distinct names: with duplicates, findChild would give the same widget for
    // both.
    std::vector<RowView> shownRows() const
    {
        std::vector<RowView> rows;
        for (QWidget *r : page->findChildren<QWidget *>()) {
            // The prefix keeps the rows and passes over their inner widgets, which findChildren
            // also returns because it searches the whole tree.
            if (!r->objectName().startsWith(QStringLiteral("device.")) || !r->isVisible()) {
                continue;
            }
            RowView view;
            view.name = r->findChild<QLabel *>(QStringLiteral("name"))->text().toStdString();
            auto *rssi = r->findChild<QLabel *>(QStringLiteral("rssi"));
            view.rssi = rssi->text().toStdString();
            view.signal = rssi->property("signal").toString().toStdString();
            auto *connect = r->findChild<LoadingButton *>(QStringLiteral("connect"));
            auto *disconnect = r->findChild<QPushButton *>(QStringLiteral("disconnect"));
            if (disconnect->isVisible()) {
                view.button = disconnect->text().toStdString();
            } else if (connect->isVisible()) {
                view.button = connect->isLoading() ? "busy" : connect->label().toStdString();
            }
            rows.push_back(view);
        }
        // Rows in the order they stand on the page.
        std::sort(rows.begin(), rows.end(),
                  [this](const RowView &a, const RowView &b) { return row(a.name)->y() < row(b.name)->y(); });
        return rows;
    }

    // Must be declared before `plugin`, which is built on its native end; members are destroyed in
    // reverse, so the link also outlives the channel and the page.
    channel::MessageLink link;
    channel::MethodChannel plugin{link.nativeEnd(), "local"};
    // Read when the page asks, so it has to be set before open().
    std::string pluginName;
    std::vector<std::string> calls;
    // Due time and action; the action is null once it has run, and the entry stays in place.
    std::vector<std::pair<int, std::function<void()>>> waits;
    int now = 0;
    std::unique_ptr<BluetoothList2> page;
};

TEST_P(ListFixture, showsTheSharedListAndSendsWhatThePressesAsk)
{
    const ListCase &c = GetParam();
    Global &g = Global::instance();
    // The globals are filled before open(), so the page finds the case's list, limit and mode from
    // its first moment.
    g.scanResultList = c.list;
    g.config.minRssi = c.minRssi;
    g.config.blueAutoConnect = c.autoConnect;
    g.fan.lastMode = 3;
    pluginName = c.pluginName;
    open();
    EXPECT_EQ(g.blueConnectName, c.pluginName) << "the page stores the plug-in's connected name";
    if (c.act) {
        c.act(*this);
    }
    EXPECT_EQ(shownRows(), c.rows);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(g.fan.lastMode, c.lastMode);
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("noDevices"))->isVisible(), c.emptyLineShown);
}

// Both are above the default minimum of -100, so they show as strong.
const std::vector<Entry> kTwoUnits = {{{"name", "ZelvoraSim-0"}, {"rssi", "-55"}},
                                      {{"name", "ZelvoraSim-3"}, {"rssi", "-40"}}};

INSTANTIATE_TEST_SUITE_P(
    DeviceList, ListFixture,
    testing::Values(
        ListCase{.name = "emptyListSaysHowToScan", .emptyLineShown = true},
        ListCase{.name = "emptyNameLeftOutOneCharacterNameShown",
                 .list = {{{"name", ""}, {"rssi", "-30"}}, {{"name", "Z"}, {"rssi", "-30"}}},
                 .rows = {{"Z", "-30 dBm", "strong", "连接"}}},
        ListCase{
            .name = "connectedUnitWithoutStrength",
            .list = {{{"name", "ZelvoraSim-3"}, {"rssi", ""}}, {{"name", "ZelvoraSim-0"}, {"rssi", "-55"}}},
            .pluginName = "ZelvoraSim-3",
            .rows = {{"ZelvoraSim-3", "—", "weak", "断开"}, {"ZelvoraSim-0", "-55 dBm", "strong", "连接"}}},
        ListCase{.name = "strengthEqualToMinimumIsGreenBelowIsRed",
                 .list = {{{"name", "a"}, {"rssi", "-70"}}, {{"name", "b"}, {"rssi", "-71"}}},
                 .minRssi = -70,
                 .rows = {{"a", "-70 dBm", "strong", "连接"}, {"b", "-71 dBm", "weak", "连接"}}},
        ListCase{
            .name = "doublePressWithinThreeSecondsSendsOneRequest",
            .list = kTwoUnits,
            .act =
                [](ListFixture &f) {
                    f.press("ZelvoraSim-3", "connect");
                    // One millisecond short of the wait: the button is still busy, so the second
                    // press must send nothing.
                    f.advance(2999);
                    f.press("ZelvoraSim-3", "connect");
                },
            .rows = {{"ZelvoraSim-0", "-55 dBm", "strong", "连接"}, {"ZelvoraSim-3", "-40 dBm", "strong", "busy"}},
            .calls = {"connect:ZelvoraSim-3"}},
        ListCase{
            .name = "afterThreeSecondsTheButtonConnectsAgain",
            .list = kTwoUnits,
            .act =
                [](ListFixture &f) {
                    f.press("ZelvoraSim-3", "connect");
                    // Reaches the wait exactly and frees the button. The second press is made at
                    // 3000 and falls due at 6000, which the last advance reaches, so the row ends
                    // with "连接" and not busy.
                    f.advance(3000);
                    f.press("ZelvoraSim-3", "connect");
                    f.advance(3000);
                },
            .rows = {{"ZelvoraSim-0", "-55 dBm", "strong", "连接"}, {"ZelvoraSim-3", "-40 dBm", "strong", "连接"}},
            .calls = {"connect:ZelvoraSim-3", "connect:ZelvoraSim-3"}},
        ListCase{
            .name = "connectionEventEndsTheWaitAndOffersDisconnect",
            .list = kTwoUnits,
            .act =
                [](ListFixture &f) {
                    f.press("ZelvoraSim-3", "connect");
                    // Set before the event, so the global already holds the name when the page
                    // handles it. The clock is not moved here: the event alone has to end the busy
                    // state.
                    Global::instance().blueConnectName = "ZelvoraSim-3";
                    eventBus().fire(BleConnectedEvent{"ZelvoraSim-3"});
                    f.drain();
                },
            .rows = {{"ZelvoraSim-0", "-55 dBm", "strong", "连接"}, {"ZelvoraSim-3", "-40 dBm", "strong", "断开"}},
            .calls = {"connect:ZelvoraSim-3"}},
        ListCase{
            .name = "disconnectWithAutomaticConnectionOffResetsTheMode",
            .list = kTwoUnits,
            .pluginName = "ZelvoraSim-3",
            .autoConnect = false,
            .act = [](ListFixture &f) { f.press("ZelvoraSim-3", "disconnect"); },
            .rows = {{"ZelvoraSim-0", "-55 dBm", "strong", "连接"}, {"ZelvoraSim-3", "-40 dBm", "strong", "断开"}},
            .calls = {"disconnect"},
            .lastMode = 0},
        ListCase{
            .name = "disconnectWithAutomaticConnectionOnKeepsTheMode",
            .list = kTwoUnits,
            .pluginName = "ZelvoraSim-3",
            .act =
                [](ListFixture &f) {
                    f.press("ZelvoraSim-3", "disconnect");
                    // The case above fires no such event and its row still offers "断开"; here the
                    // event follows the press and the row goes back to "连接".
                    eventBus().fire(BleDisConnectedEvent{});
                    f.drain();
                },
            .rows = {{"ZelvoraSim-0", "-55 dBm", "strong", "连接"}, {"ZelvoraSim-3", "-40 dBm", "strong", "连接"}},
            .calls = {"disconnect"}},
        ListCase{.name = "newScanResultsRedrawTheList",
                 .list = kTwoUnits,
                 .act =
                     [](ListFixture &f) {
                         // Replaces the list outright, so the two earlier rows must disappear as
                         // well as the new one appear.
                         Global::instance().scanResultList = {{{"name", "Other"}, {"rssi", "-80"}}};
                         eventBus().fire(BleScanResultEvent{});
                         f.drain();
                     },
                 .rows = {{"Other", "-80 dBm", "strong", "连接"}}}),
    [](const testing::TestParamInfo<ListCase> &info) { return info.param.name; });

TEST_F(ListFixture, theFirstScanIsAwaitedAndAConnectionInProgressIsSaid)
{
    // Opened on an empty list: the scan the radio runs has not answered yet, so nothing says "none found".
    open();
    auto *empty = page->findChild<QLabel *>(QStringLiteral("noDevices"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), QStringLiteral("正在扫描…"));
    // The list is still empty; the event alone tells a finished scan from one still running.
    eventBus().fire(BleScanResultEvent{});
    drain();
    EXPECT_EQ(empty->text(), QStringLiteral("未找到设备，点击右下角的按钮重新扫描")) << "the scan found nothing";

    // A unit being connected says so beside its strength, with bars for the strength.
    Global::instance().scanResultList = {{{"name", "ZelvoraSim-0"}, {"rssi", "-75"}},
                                         {{"name", "ZelvoraSim-3"}, {"rssi", "-40"}}};
    eventBus().fire(BleScanResultEvent{});
    drain();
    press("ZelvoraSim-3", "connect");
    // The same label is read again after the wait, so the page has to update this row in place and
    // not replace it.
    auto *state = row("ZelvoraSim-3")->findChild<QLabel *>(QStringLiteral("state"));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->text(), QStringLiteral("连接中…"));
    EXPECT_EQ(row("ZelvoraSim-3")->findChild<SignalBars *>(QStringLiteral("bars"))->filled(), 4); // -40 dBm
    EXPECT_EQ(row("ZelvoraSim-0")->findChild<SignalBars *>(QStringLiteral("bars"))->filled(), 2); // -75 dBm
    EXPECT_TRUE(row("ZelvoraSim-0")->findChild<QLabel *>(QStringLiteral("state"))->text().isEmpty());
    advance(BluetoothList2::kConnectingMs);
    EXPECT_TRUE(state->text().isEmpty()) << "the attempt is over";

    // Nothing heard within the scan's time: then it says none was found.
    Global::instance().scanResultList.clear();
    // The page goes before its waits are cleared, and both before the next open(): actions left in
    // the queue belong to the old page and must not run after it. The clock is not set back, as
    // new waits count from `now`.
    page.reset();
    waits.clear();
    open();
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("noDevices"))->text(), QStringLiteral("正在扫描…"));
    advance(BluetoothList2::kScanBusyMs);
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("noDevices"))->text(),
              QStringLiteral("未找到设备，点击右下角的按钮重新扫描"));
}

// The supervisor puts the connected unit first in the scan list; on the page no row moves under the pointer
// when a connection comes (its Disconnect is no taller than Connect, and the rows keep their places). A page
// opened afterwards shows the list's order.
TEST_F(ListFixture, theRowUnderThePointerStaysWhereItIsOnConnect)
{
    Global::instance().scanResultList = {{{"name", "ZelvoraSim-0"}, {"rssi", "-75"}},
                                         {{"name", "ZelvoraSim-3"}, {"rssi", "-40"}},
                                         {{"name", "ZelvoraSim-5"}, {"rssi", "-60"}}};
    open();
    // Geometry by unit name, so a swap of two rows shows as a difference even though the set of
    // rectangles stays the same.
    const auto places = [this] {
        std::vector<QRect> out;
        for (const char *name : {"ZelvoraSim-0", "ZelvoraSim-3", "ZelvoraSim-5"})
            out.push_back(row(name)->geometry());
        return out;
    };
    const std::vector<QRect> before = places();
    QWidget *pressed = row("ZelvoraSim-5");
    // Taken before the press, in the page's coordinates, so the later childAt() tests the very
    // spot that was clicked.
    const QPoint pointer = pressed->mapTo(page.get(), pressed->rect().center());
    press("ZelvoraSim-5", "connect");

    Global::instance().blueConnectName = "ZelvoraSim-5";
    eventBus().fire(BleConnectedEvent{"ZelvoraSim-5"});
    drain();
    // The same three units with the connected one moved from last to first, the change that would
    // shift the rows if the page followed the list.
    Global::instance().scanResultList = {{{"name", "ZelvoraSim-5"}, {"rssi", "-60"}},
                                         {{"name", "ZelvoraSim-0"}, {"rssi", "-75"}},
                                         {{"name", "ZelvoraSim-3"}, {"rssi", "-40"}}};
    eventBus().fire(BleScanResultEvent{});
    drain();
    EXPECT_EQ(places(), before);
    EXPECT_EQ(shownRows().back(), (RowView{"ZelvoraSim-5", "-60 dBm", "strong", "断开"}));
    QWidget *under = page->childAt(pointer);
    ASSERT_NE(under, nullptr);
    // childAt() gives the innermost widget at the point, which may be a label or button inside the
    // row, so both the row and its descendants count.
    EXPECT_TRUE(under == row("ZelvoraSim-5") || row("ZelvoraSim-5")->isAncestorOf(under));

    // A unit that comes into range meanwhile is added below the others.
    Global::instance().scanResultList.insert(Global::instance().scanResultList.begin() + 1,
                                             Entry{{"name", "ZelvoraSim-1"}, {"rssi", "-50"}});
    eventBus().fire(BleScanResultEvent{});
    drain();
    EXPECT_EQ(places(), before);
    EXPECT_EQ(shownRows().back().name, "ZelvoraSim-1");

    page.reset();
    open();
    EXPECT_EQ(shownRows().front().name, "ZelvoraSim-5");
}

TEST(SignalBarsTest, BarsFollowTheStrength)
{
    // The pairs sit on the edges, which belong to the higher step: -60 still gives 4 bars and -61
    // gives 3, -90 gives 1 and -91 none. The first element is spelled std::pair so that the type
    // of the list can be deduced.
    for (const auto &[rssi, bars] : {std::pair{-40, 4}, {-60, 4}, {-61, 3}, {-70, 3}, {-80, 2}, {-90, 1},
                                     {-91, 0}, {-999, 0}}) {
        EXPECT_EQ(SignalBars::barsFor(rssi), bars) << rssi;
    }
}

TEST_F(ListFixture, refreshScansAndStaysBusyUntilResultsOrTheWaitEnds)
{
    setLanguage("en");
    open();
    auto *refresh = page->findChild<LoadingButton *>(QStringLiteral("refreshButton"));
    ASSERT_NE(refresh, nullptr);
    EXPECT_FALSE(refresh->accessibleName().isEmpty());
    pressRefresh();
    // Pressed while the first scan is pending; the single "scan" below shows that a busy button
    // sends nothing.
    pressRefresh();
    EXPECT_EQ(calls, std::vector<std::string>{"scan"});
    EXPECT_TRUE(refresh->isLoading());
    Global::instance().scanResultList = kTwoUnits;
    eventBus().fire(BleScanResultEvent{});
    drain();
    EXPECT_FALSE(refresh->isLoading()) << "results free the button";
    EXPECT_EQ(shownRows().size(), 2u);

    pressRefresh();
    // Stops one millisecond before the wait ends, so the two checks pin the exact moment. The
    // clock has stood still since open(), so the wait counts from 0.
    advance(BluetoothList2::kScanBusyMs - 1);
    EXPECT_TRUE(refresh->isLoading());
    advance(1);
    EXPECT_FALSE(refresh->isLoading()) << "a scan that reports nothing frees the button in the end";
    EXPECT_EQ(calls, (std::vector<std::string>{"scan", "scan"}));
}

} // namespace

TEST_F(ListFixture, signalColourFollowsTheStrengthAsScanResultsChangeIt)
{
    Global &g = Global::instance();
    g.config.minRssi = -70;
    g.scanResultList = {{{"name", "ZelvoraSim-3"}, {"rssi", "-90"}}};
    open();
    // Looks the row up afresh on every call, so it holds whether the page updates the row or
    // rebuilds it. WindowText is the palette role a QLabel draws its text in.
    const auto colour = [this] {
        return row("ZelvoraSim-3")
            ->findChild<QLabel *>(QStringLiteral("rssi"))
            ->palette()
            .color(QPalette::WindowText);
    };
    EXPECT_EQ(colour(), QColor(0xd3, 0x2f, 0x2f)) << "weak: red";

    // The first pass goes from weak to strong, the second from strong to strong, where the colour
    // must stay although the number changes. With the minimum at -70, both values are above it.
    for (const char *rssi : {"-40", "-45"}) {
        g.scanResultList = {{{"name", "ZelvoraSim-3"}, {"rssi", rssi}}};
        eventBus().fire(BleScanResultEvent{});
        drain();
        EXPECT_EQ(colour(), QColor(0x38, 0x8e, 0x3c)) << "strong at " << rssi << ": green";
    }

    g.scanResultList = {{{"name", "ZelvoraSim-3"}, {"rssi", "-95"}}};
    eventBus().fire(BleScanResultEvent{});
    drain();
    EXPECT_EQ(colour(), QColor(0xd3, 0x2f, 0x2f)) << "weak again: red";
}
