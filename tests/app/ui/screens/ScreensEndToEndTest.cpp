// The device list and the manual control page over the whole system: the runner's assembly of plug-in,
// simulated radio with the emulated units and application, every clock injected. The user scans, connects
// from the list, reads the expert set the unit stores, edits it and sends it.
#include "app/ui/screens/BluetoothList2.h"
#include "app/ui/screens/ManualControl.h"

#include "app/core/LogUtil.h"
#include "app/core/StorageManager.h"
#include "app/supervisor/ConnectionSupervisor.h"
#include "app/ui/components/LoadingButton.h"
#include "app/ui/components/MyTextField.h"
#include "runner/HeadlessRun.h"
#include "sim/CoolingUnit.h"
#include "tests/fakes/FreshProcess.h"
#include "tests/fakes/ManualSimClock.h"
#include "sim/SimulatedWorld.h"
#include "tests/app/ui/UiTestSupport.h"
#include "tests/fakes/ManualRunLoop.h"
#include "tests/fakes/ManualTickTimer.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace
{

// One manual clock feeds the simulated radio, the supervisor and the page's waits, so simulated
// time moves only through runFor() and runUntil(). start() assembles the run; each test then
// creates and destroys the pages itself, as the user would by switching tabs.
class ScreensEndToEnd : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_TRUE(m_process.isValid());
        StorageManager::resetForTests();
        // Keeps what follows the marker in each command log line: a line ending in "  info  cmd
        // 830000" adds "830000". Lines without the marker are dropped.
        LogUtil::setSink([this](const std::string &line) {
            const std::string marker = "  info  cmd ";
            if (auto at = line.find(marker); at != std::string::npos) {
                commands.push_back(line.substr(at + marker.size()));
            }
        });
    }

    void TearDown() override
    {
        // The pages go before the run they work with. The log sink captures this and is replaced
        // only after the run is gone, so commands logged during its destruction still find the
        // fixture alive.
        list.reset();
        manual.reset();
        run.reset();
        LogUtil::setSink({});
        StorageManager::resetForTests();
        UiTest::TearDown();
    }

    // Call once per test before using the loop or the run. It returns on success, failure or
    // exhaustion alike, so the caller has to check startupFailed and timer afterwards.
    void start()
    {
        RunOptions options;
        options.headless = true;
        options.simulate = true;
        RunEnvironment env;
        env.simClock = &clock;
        // Wall time is the fixed epoch plus simulated time: at 1500 ms the application sees
        // 1'800'000'001'500.
        env.clock = [this] { return kEpoch + clock.nowMs(); };
        env.makeTimer = [this] {
            auto t = std::make_unique<ManualTickTimer>();
            // The run owns the timer; the fixture keeps a plain pointer to tick it, which is valid
            // only while the run lives. A non-null pointer also tells the loop below that start-up
            // got this far.
            timer = t.get();
            return t;
        };
        // The same instant in seconds with a fraction: at 1500 ms this gives 1'800'000'001.5.
        env.bleClock = [this] { return static_cast<double>(kEpoch + clock.nowMs()) / 1000.0; };
        run = std::make_unique<HeadlessRun>(
            options, [](const std::string &) {}, env);
        run->start([this] { startupFailed = true; });
        // Start-up continues through queued events, so the queue is turned until the timer is made
        // or failure is reported. The bound of 1000 passes keeps a stuck start-up from hanging the
        // test.
        for (int i = 0; i < 1000 && !timer && !startupFailed; ++i) {
            QCoreApplication::processEvents();
        }
    }

    // Runs the world in 100 ms steps, ticking the supervisor every 1.5 s and the page's waits on time.
    void runFor(std::int64_t ms) { loop.runFor(ms); }
    // The limit is in simulated milliseconds, not real time. The result says whether the condition
    // was met, so callers assert on it.
    template <class Pred> bool runUntil(Pred pred, std::int64_t limitMs)
    {
        return loop.runUntil(pred, limitMs);
    }

    // The page's waits that are due, each once.
    void runDueWaits()
    {
        // A due action is moved out and its slot emptied before the call, so it cannot run a
        // second time. Finished entries stay in the vector as empty functions and are skipped. A
        // wait due at 3000 runs on the first call where the clock reads 3000 or more.
        for (auto &[due, action] : waits) {
            if (action && due <= clock.nowMs()) {
                auto a = std::move(action);
                action = nullptr;
                a();
            }
        }
    }

    void click(QWidget *page, const QString &name)
    {
        // Searching for the abstract base lets one helper press every kind of button. A failed
        // assertion here leaves only this helper; the test itself goes on.
        auto *button = page->findChild<QAbstractButton *>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        drain();
    }

    // Null until the list has built a row for the device, which is why tests can use the result
    // directly as a condition to wait for.
    QWidget *row(const std::string &device) const
    {
        return list->findChild<QWidget *>(QStringLiteral("device.") + QString::fromStdString(device));
    }

    void typeInto(const QString &name, const QString &text)
    {
        // Sends real key events instead of setting the text, so the field reacts as it does to a
        // user. The old content is deleted first: typing 55 over 70 leaves 55.
        auto *field = manual->findChild<MyTextField *>(name);
        ASSERT_NE(field, nullptr) << name.toStdString();
        field->lineEdit()->setFocus();
        field->lineEdit()->selectAll();
        QTest::keyClick(field->lineEdit(), Qt::Key_Delete);
        QTest::keyClicks(field->lineEdit(), text);
        drain();
    }

    // The page must exist and the name must match a field, as the lookup result is used unchecked.
    QString fieldText(const QString &name) const { return manual->findChild<MyTextField *>(name)->text(); }

    // Gives the unit a stored expert set of its own, as another client would, and puts it back in document
    // mode, so only the page's read can bring this set into the application.
    static void storeExpertSet(CoolingUnit &unit, const UnitParameters &p)
    {
        // The message is three fixed bytes followed by the set's own block, handed straight to the
        // unit without passing through the application. That keeps it out of the recorded
        // commands.
        std::vector<std::uint8_t> write{0x83, 0x00, 0x03};
        const auto block = p.toBlock();
        write.insert(write.end(), block.begin(), block.end());
        ASSERT_TRUE(unit.receive(write).accepted);
        const std::vector<std::uint8_t> document{0x81, 0x00, 0x02, 0x01, 0x00, 0x02, 0x00, 0x2a, 0x00,
                                                 0x00, 0x02, 0x64, 0x00, 0x00, 0x04, 0x00, 0x30};
        ASSERT_TRUE(unit.receive(document).accepted);
        ASSERT_EQ(unit.mode(), CoolingUnit::Mode::Document);
    }

    // Base of all wall times in the run, in milliseconds; added to the manual clock, which counts
    // from the start of the simulation.
    static constexpr std::int64_t kEpoch = 1'800'000'000'000;

    FreshProcess m_process;
    ManualSimClock clock;
    ManualTickTimer *timer = nullptr;
    std::unique_ptr<HeadlessRun> run;
    std::vector<std::string> commands;
    std::vector<std::pair<std::int64_t, std::function<void()>>> waits;
    // Declared after the clock, run, timer and waits it refers to. The run is still null at this
    // point; the lambda fetches the world on each call, so the loop may be used only after
    // start().
    ManualRunLoop loop{clock, [this] { return run->world(); }, timer, [this] { runDueWaits(); },
                       &UiTest::drain};
    bool startupFailed = false;
    std::unique_ptr<BluetoothList2> list;
    std::unique_ptr<ManualControl> manual;
};

// Follows the expert set in both directions: stored in the unit behind the application's back,
// read into the page, changed in three fields and sent back. Each stage is checked at the page, in
// the shared state or in the unit.
TEST_F(ScreensEndToEnd, ScanConnectReadEditAndSwitchTheExpertSet)
{
    start();
    ASSERT_FALSE(startupFailed);
    ASSERT_NE(timer, nullptr);
    Global &g = Global::instance();
    g.config.manualControlIsAdvanced = true;

    // Tab 0: scan from the list and connect the new-protocol unit.
    list = std::make_unique<BluetoothList2>(nullptr, [this](int ms, std::function<void()> action) {
        // Turns the list's delay into a due time on the manual clock: a wait of 3000 ms asked for
        // at 2000 is due at 5000.
        waits.push_back({clock.nowMs() + ms, std::move(action)});
    });
    list->resize(840, 500);
    list->show();
    drain();
    click(list.get(), QStringLiteral("refreshButton"));
    ASSERT_TRUE(runUntil([&] { return row("ZelvoraSim-3") && row("ZelvoraSim-0"); }, 10000))
        << "both emulated units are listed";
    EXPECT_FALSE(list->isScanning());
    // Scanning only lists units; the connected name has to stay empty until the user presses
    // connect.
    EXPECT_TRUE(g.blueConnectName.empty());

    click(row("ZelvoraSim-3"), QStringLiteral("connect"));
    // Checked before simulated time moves on, so the row must enter the connecting state through
    // the click itself.
    EXPECT_TRUE(list->isConnecting("ZelvoraSim-3"));
    ASSERT_TRUE(runUntil([&] { return g.blueConnectName == "ZelvoraSim-3"; }, 3000))
        << "connected within the button's wait";
    EXPECT_FALSE(list->isConnecting("ZelvoraSim-3"));
    EXPECT_TRUE(row("ZelvoraSim-3")->findChild<QPushButton *>(QStringLiteral("disconnect"))->isVisible());
    EXPECT_FALSE(row("ZelvoraSim-0")->findChild<QPushButton *>(QStringLiteral("disconnect"))->isVisible());

    // The supervisor's own reads on the first notification.
    ASSERT_TRUE(runUntil([&] { return g.fan.version == 3; }, 5000));
    // Gives the supervisor's remaining start-up traffic time to pass, so that it does not mix with
    // the page's commands counted below.
    runFor(1000);

    CoolingUnit *unit = run->world()->unit(CoolingUnit::newProtocolName);
    ASSERT_NE(unit, nullptr);
    // All eight values differ, so a page field tied to the wrong parameter would show a wrong
    // number.
    UnitParameters stored;
    stored.controlType = 3;
    stored.coolingValue = 70;
    stored.waterKind = 1;
    stored.waterMax = 90;
    stored.waterMin = 20;
    stored.waterValue = 1200;
    stored.fanKind = 4;
    stored.fanValue = 300;
    storeExpertSet(*unit, stored);

    // Tab 1: the page is built when selected; "读取" brings the unit's stored set.
    list.reset();
    manual = std::make_unique<ManualControl>();
    manual->resize(840, 520);
    manual->show();
    drain();
    // Proves the page does not already hold the stored value; the 70 seen later must come from the
    // read.
    EXPECT_NE(fieldText(QStringLiteral("expertRow.coolingValue")), QStringLiteral("70"));
    const std::size_t before = commands.size();
    click(manual.get(), QStringLiteral("expertRow.read"));
    ASSERT_TRUE(runUntil([&] { return g.expertAlgorithm.coolingValue == 70; }, 3000));
    // Only commands logged after the mark are compared: pressing read has to send exactly this one
    // command.
    EXPECT_EQ(
        std::vector<std::string>(commands.begin() + static_cast<std::ptrdiff_t>(before), commands.end()),
        std::vector<std::string>{"830000"});
    // Compares the data attached to the selected entry, not its position or its translated label.
    EXPECT_EQ(manual->findChild<QComboBox *>(QStringLiteral("expertRow.controlType"))->currentData().toInt(),
              3);
    EXPECT_EQ(fieldText(QStringLiteral("expertRow.coolingValue")), QStringLiteral("70"));
    EXPECT_EQ(manual->findChild<QComboBox *>(QStringLiteral("expertRow.waterKind"))->currentData().toInt(),
              1);
    EXPECT_EQ(fieldText(QStringLiteral("expertRow.pump.max")), QStringLiteral("90"));
    EXPECT_EQ(fieldText(QStringLiteral("expertRow.pump.linearValue")), QStringLiteral("1200"));
    EXPECT_EQ(fieldText(QStringLiteral("expertRow.pump.min")), QStringLiteral("20"));
    EXPECT_EQ(manual->findChild<QComboBox *>(QStringLiteral("expertRow.fanKind"))->currentData().toInt(), 4);
    EXPECT_EQ(fieldText(QStringLiteral("expertRow.fan.value")), QStringLiteral("300"));

    // Edit and switch: the unit takes the set and reports the expert mode.
    typeInto(QStringLiteral("expertRow.coolingValue"), QStringLiteral("55"));
    typeInto(QStringLiteral("expertRow.pump.min"), QStringLiteral("25"));
    typeInto(QStringLiteral("expertRow.fan.value"), QStringLiteral("450"));
    click(manual.get(), QStringLiteral("expertRow.switch"));
    // The click leaves 2 here before the unit has answered; the report awaited below changes it to
    // 3.
    EXPECT_EQ(g.fan.lastMode, 2);
    // Starts from the stored set, so the comparison also demands that the five values not edited
    // come back to the unit unchanged.
    UnitParameters expected = stored;
    expected.coolingValue = 55;
    expected.waterMin = 25;
    expected.fanValue = 450;
    ASSERT_TRUE(runUntil([&] { return unit->mode() == CoolingUnit::Mode::Expert; }, 3000));
    EXPECT_EQ(unit->parameters(2), expected);
    ASSERT_TRUE(runUntil([&] { return g.fan.mode == 3; }, 3000)) << "the unit's report names the expert mode";
    EXPECT_EQ(g.fan.lastMode, 3) << "the report set the current mode again";
}

} // namespace

namespace
{

// Drops the link twice. The first time, the report clears the connected name, a newly opened list
// must not bring it back, and the unit reconnects. The second time, the name is put back by hand
// so that the supervisor's silence check has to end the false connection.
TEST_F(ScreensEndToEnd, ALostLinkIsNoConnectedGhostForTheDeviceListOrTheWatchdog)
{
    start();
    ASSERT_FALSE(startupFailed);
    ASSERT_NE(timer, nullptr);
    Global &g = Global::instance();
    const auto later = [this](int ms, std::function<void()> action) {
        waits.push_back({clock.nowMs() + ms, std::move(action)});
    };
    list = std::make_unique<BluetoothList2>(nullptr, later);
    list->show();
    drain();
    click(list.get(), QStringLiteral("refreshButton"));
    ASSERT_TRUE(runUntil([&] { return row("ZelvoraSim-3") != nullptr; }, 10000));
    click(row("ZelvoraSim-3"), QStringLiteral("connect"));
    ASSERT_TRUE(runUntil([&] { return g.blueConnectName == "ZelvoraSim-3"; }, 3000));
    ASSERT_TRUE(runUntil([&] { return g.fan.version == 3; }, 5000));
    list.reset();

    // The link goes down; the device list is opened right after and asks the plug-in what is connected.
    const std::string unit = run->world()->peripheral("ZelvoraSim-3");
    run->world()->simulatedRadio().dropLink(unit);
    ASSERT_TRUE(runUntil([&] { return g.blueConnectName.empty(); }, 2000)) << "the lost link is reported";
    list = std::make_unique<BluetoothList2>(nullptr, later);
    list->show();
    drain();
    EXPECT_TRUE(g.blueConnectName.empty()) << "the plug-in names no unit whose link is down";
    ASSERT_TRUE(runUntil([&] { return g.blueConnectName == "ZelvoraSim-3"; }, 20000))
        << "the unit is taken up again";
    list.reset();

    // Whatever still believes a lost unit connected, the watchdog's drop ends it with a report.
    ASSERT_TRUE(runUntil([&] { return g.fan.version == 3; }, 5000));
    run->world()->simulatedRadio().dropLink(unit);
    ASSERT_TRUE(runUntil([&] { return g.blueConnectName.empty(); }, 2000));
    // Recreates a stale state: the link is down, yet the application believes the unit is
    // connected.
    g.blueConnectName = "ZelvoraSim-3";
    // The count is taken first and only an increase is accepted, so drops from earlier in the run
    // cannot satisfy the wait.
    const int drops = run->supervisor()->state().silenceDrops;
    ASSERT_TRUE(runUntil([&] { return run->supervisor()->state().silenceDrops > drops; }, 15000));
    ASSERT_TRUE(runUntil([&] { return g.blueConnectName.empty(); }, 2000)) << "the drop was reported";
    // Both conditions must hold at the same moment: the name shows the connection, the version
    // shows that the unit's status has been read.
    EXPECT_TRUE(runUntil([&] { return g.blueConnectName == "ZelvoraSim-3" && g.fan.version == 3; }, 20000))
        << "and the unit connected again";
}

} // namespace
