// The BlueZ radio end to end: Qt Bluetooth's real D-Bus backend against zelvora-fake-bluez, through the radio
// interface and through BleHelper as the plug-in drives it.
#include "app/core/EventBus.h"
#include "app/core/Global.h"
#include "app/protocol/StatusDecoder.h"
#include "plugin/ble/BleHelper.h"
#include "plugin/radio/RadioDelegate.h"
#include "plugin/bluez/BluezRadio.h"
#include "plugin/bluez/BluezRadioFactory.h"
#include "plugin/host/SystemLog.h"
#include "sim/CoolingUnit.h"
#include "tests/plugin/bluez/FakeBluezProcess.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <numeric>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

namespace
{

// Registered while globals are initialised, hence before the tests run. GoogleTest takes ownership
// of the environment and deletes it, so nothing here does.
const auto *const kBus = ::testing::AddGlobalTestEnvironment(new PrivateSystemBus);

// The digit in these names follows the units' names, ZelvoraSim-3 and ZelvoraSim-0, and not the
// address, which ends in 01 and 02.
const QString kUnit3 = QStringLiteral("C0:FF:EE:00:00:01");
const QString kUnit0 = QStringLiteral("C0:FF:EE:00:00:02");
// The object path is the address of the first unit with its colons turned into underscores, below
// the adapter hci0.
const QString kDevice3 = QStringLiteral("/org/bluez/hci0/dev_C0_FF_EE_00_00_01");

// Records what the radio reports, one line per event.
class Recorder : public RadioDelegate
{
public:
    // Keeps the whole history in order, while the two maps keep only the latest name and strength
    // of a peripheral. The size of a map thus counts distinct peripherals, however often each was
    // discovered.
    std::vector<std::string> events;
    std::map<std::string, std::optional<std::string>> names;
    std::map<std::string, int> rssi;

    // Matches a whole line and looks at everything recorded so far. To wait for a repeat, a test
    // has to clear the events or use a value that has not occurred before.
    bool seen(const std::string &line) const
    {
        return std::find(events.begin(), events.end(), line) != events.end();
    }
    // Gives the earliest match. End the prefix with a space where one identifier could be the
    // beginning of another.
    std::optional<std::string> startingWith(const std::string &prefix) const
    {
        for (const std::string &e : events) {
            // Searching backwards from position 0 can only match at the start, which makes this a
            // plain starts-with test.
            if (e.rfind(prefix, 0) == 0)
                return e;
        }
        return std::nullopt;
    }

    void radioStateChanged(RadioState state) override
    {
        events.push_back(state == RadioState::PoweredOn ? "state on" : "state " + std::to_string(int(state)));
    }
    void peripheralDiscovered(const std::string &p, const std::optional<std::string> &name,
                              int value) override
    {
        names[p] = name;
        rssi[p] = value;
        events.push_back("discovered " + p + " " + std::to_string(value));
    }
    void peripheralConnected(const std::string &p) override { events.push_back("connected " + p); }
    void peripheralConnectFailed(const std::string &p, const RadioError &e) override
    {
        // A dash stands for no error, so "disconnected X -" is an ending without error and any
        // other tail is the error's text.
        events.push_back("connectFailed " + p + " " + e.value_or("-"));
    }
    void peripheralDisconnected(const std::string &p, const RadioError &e) override
    {
        events.push_back("disconnected " + p + " " + e.value_or("-"));
    }
    void servicesDiscovered(const std::string &p, const RadioError &e) override
    {
        events.push_back("services " + p + " " + e.value_or("-"));
    }
    void characteristicsDiscovered(const std::string &p, const std::string &s, const RadioError &e) override
    {
        events.push_back("characteristics " + p + " " + s + " " + e.value_or("-"));
    }
    void valueUpdated(const std::string &p, const std::string &s, const std::string &c,
                      const std::optional<RadioBytes> &value, const RadioError &e) override
    {
        // Records the length and not the bytes. A missing value reads "none", which keeps it apart
        // from an empty one, which reads 0.
        events.push_back("value " + p + " " + s + " " + c + " " +
                         (value ? std::to_string(value->size()) : "none") + " " + e.value_or("-"));
    }
    void valueWritten(const std::string &p, const std::string &s, const std::string &c,
                      const RadioError &e) override
    {
        events.push_back("written " + p + " " + s + " " + c + " " + e.value_or("-"));
    }
    void rssiRead(const std::string &p, int value, const RadioError &e) override
    {
        events.push_back("rssi " + p + " " + std::to_string(value) + " " + e.value_or("-"));
    }
};

// Drives the real radio against a fake bluetoothd on a private bus. A test starts the fake, makes
// the radio, then attaches either the helper or the recorder as its delegate. What the helper
// reports is collected in the members below, and waitUntil lets a test wait for it.
class BluezRadioTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SystemLog::setSink([this](const std::string &line) {
            m_log.push_back(line);
            // The helper logs a failed or lost link just before it scans again.
            if (line.rfind("centralManager(_:didFailToConnect", 0) == 0 ||
                line.rfind("centralManager(_:didDisconnectPeripheral", 0) == 0)
                m_reportsBeforeRescan = m_reports.size();
        });
    }

    void TearDown() override
    {
        // The log is printed only for a failed test, and before the teardown steps add lines of
        // their own.
        if (HasFailure()) {
            for (const std::string &line : m_log)
                std::cerr << "log: " << line << '\n';
        }
        // The helper holds a plain pointer to the radio, so it goes first. The fake is stopped
        // last, because the radio's closing calls still need something on the bus to answer them.
        m_helper.reset();
        m_radio.reset();
        waitUntil([] { return false; }, 50); // lets the last Disconnect calls leave
        m_fake.stop();
        SystemLog::setSink({});
    }

    // Short periods keep every test well inside its time.
    void startFake(QStringList arguments = {})
    {
        // Appended to the caller's arguments, so every fake started here sends notifications and
        // signal strengths every 100 ms.
        arguments << QStringLiteral("--notify-interval-ms=100") << QStringLiteral("--rssi-interval-ms=100");
        ASSERT_TRUE(m_fake.start(arguments)) << m_fake.error().toStdString();
    }

    // Generous for a loaded machine running sanitized builds in parallel; an attempt that works takes ~0.1 s.
    void makeRadio(int connectTimeoutMs = 5000) { makeRadio(radioOptions(connectTimeoutMs)); }
    void makeRadio(BluezRadio::Options options)
    {
        m_radio = std::make_unique<BluezRadio>(std::move(options));
    }
    // The radio's clock is the test's: m_nowMs moves only when a test moves it.
    BluezRadio::Options radioOptions(int connectTimeoutMs = 5000)
    {
        BluezRadio::Options options;
        options.connectTimeoutMs = connectTimeoutMs;
        // Reads the fixture's member at each call, so a test can move the radio's time at any
        // moment, but the radio must not outlive the fixture.
        options.clock = [this] { return m_nowMs; };
        return options;
    }

    // BleHelper over the radio, as the plug-in registers it; its clock moves 3 s per reading so that every
    // incoming value asks for a fresh signal strength.
    void makeHelper()
    {
        // The readings run 1003, 1006, 1009 and so on. A step of 3 s stays above the helper's
        // two-second limit between strength requests.
        m_helper = std::make_unique<BleHelper>(m_radio.get(), [this] { return m_seconds += 3; });
        m_helper->backPeripheralsBlock = [this](const std::vector<std::string> &list,
                                                const std::map<std::string, int> &rssi) {
            // The latest list is replaced with each report, while m_reports keeps them all so that
            // a test can look back at the reports after a given moment.
            m_reported = list;
            m_reportedRssi = rssi;
            m_reports.push_back(list);
        };
        m_helper->backConnectedBlock = [this](const std::string &p, const BleHelper::Characteristic &ch) {
            m_connected.push_back(p + " " + ch.characteristic.uuid);
        };
        m_helper->backDisConectedBlock = [this](const std::string &name) { m_disconnected.push_back(name); };
        m_helper->backDataBlock = [this](const RadioBytes &data) { m_frames.push_back(data); };
    }

    bool listed(const std::string &id) const
    {
        return std::find(m_reported.begin(), m_reported.end(), id) != m_reported.end();
    }

    // Scan, connect the unit as the channel handler does, and wait for its first frames.
    void connectThroughHelper(const std::string &id)
    {
        // No scan is requested here: the helper starts one itself once the radio reports its power
        // on.
        ASSERT_TRUE(waitUntil([&] { return listed(id); })) << "unit never listed";
        m_radio->connect(id);
        // Two frames show that notifications keep coming. Both containers only grow, so a test
        // connecting a second time must clear them first or this is true at once.
        ASSERT_TRUE(waitUntil([&] { return !m_connected.empty() && m_frames.size() >= 2; }))
            << "no connection or no notifications";
    }

    // Whether the scan that followed the last failed or lost link listed the peripheral.
    bool listedByRescan(const std::string &id) const
    {
        // Without a failed or lost link so far there is no rescan to speak of, so the answer is
        // no, even if the peripheral has been listed.
        if (!m_reportsBeforeRescan)
            return false;
        // If four reports had arrived when the link ended, the search starts at index 4, the fifth
        // report. Looking at every report and not only the latest keeps the answer true once it
        // has become true.
        return std::any_of(
            m_reports.begin() + static_cast<long>(*m_reportsBeforeRescan), m_reports.end(),
            [&](const auto &list) { return std::find(list.begin(), list.end(), id) != list.end(); });
    }

    // Compares only the beginning of a line, so a test can leave out a tail that it does not want
    // to fix, such as an error text.
    bool logged(const std::string &prefix) const
    {
        return std::any_of(m_log.begin(), m_log.end(),
                           [&](const std::string &l) { return l.rfind(prefix, 0) == 0; });
    }
    long loggedCount(const std::string &prefix) const
    {
        return std::count_if(m_log.begin(), m_log.end(),
                             [&](const std::string &l) { return l.rfind(prefix, 0) == 0; });
    }

    // Asks the fake what the unit received, one array per write, so the check does not depend on
    // what the radio believes it sent.
    QList<QByteArray> writes(const QString &address)
    {
        const QDBusMessage reply = m_fake.control(QStringLiteral("Writes"), {address});
        return qdbus_cast<QList<QByteArray>>(reply.arguments().value(0));
    }

    bool deviceConnected(const QString &path)
    {
        // Read from the fake and not from the radio, which shows whether the link is closed in
        // BlueZ itself. A reply without the value counts as not connected.
        const QDBusMessage reply =
            m_fake.getProperty(path, QStringLiteral("org.bluez.Device1"), QStringLiteral("Connected"));
        return qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant().toBool();
    }

    std::optional<int> deviceRssi(const QString &path)
    {
        const QDBusMessage reply =
            m_fake.getProperty(path, QStringLiteral("org.bluez.Device1"), QStringLiteral("RSSI"));
        // The property is absent while BlueZ has no strength for the device. That error reply
        // becomes an empty result, so it cannot be mistaken for a strength of 0.
        if (reply.type() != QDBusMessage::ReplyMessage)
            return std::nullopt;
        return qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant().toInt();
    }

    bool adapterDiscovering()
    {
        // Tells whether discovery runs in the adapter, for whatever reason. This can differ from
        // isScanning, as the radio also keeps a discovery open for a connected unit.
        const QDBusMessage reply =
            m_fake.getProperty(QStringLiteral("/org/bluez/hci0"), QStringLiteral("org.bluez.Adapter1"),
                               QStringLiteral("Discovering"));
        return qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant().toBool();
    }

    // Declared before the radio and the helper, so it would also be destroyed after them. TearDown
    // still empties both explicitly, because their callbacks write into members declared further
    // down.
    FakeBluezProcess m_fake;
    std::unique_ptr<BluezRadio> m_radio;
    std::unique_ptr<BleHelper> m_helper;
    Recorder m_recorder;
    std::vector<std::string> m_log;
    double m_seconds = 1000;
    // Milliseconds for the radio's clock, while m_seconds above is in seconds for the helper's.
    // The two move independently of each other.
    qint64 m_nowMs = 1000;
    std::vector<std::string> m_reported;
    std::vector<std::vector<std::string>> m_reports;
    // Empty until a first link fails or is lost, and moved forward by each later one.
    std::optional<std::size_t> m_reportsBeforeRescan;
    std::map<std::string, int> m_reportedRssi;
    std::vector<std::string> m_connected;
    std::vector<std::string> m_disconnected;
    std::vector<RadioBytes> m_frames;

    const std::string m_id3 = BluezRadio::peripheralId(kUnit3);
    const std::string m_id0 = BluezRadio::peripheralId(kUnit0);
};

TEST(BluezRadioIdentifier, IsAUuidTextMadeFromTheAddressAndBack)
{
    // Lower-case input comes out in upper case both ways. The text is 24 characters of zeros and
    // dashes followed by the 12 address digits, 36 in all.
    const std::string id = BluezRadio::peripheralId(QStringLiteral("c0:ff:ee:0a:00:01"));
    EXPECT_EQ(id, "00000000-0000-0000-0000-C0FFEE0A0001");
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(BluezRadio::addressOf(id), QStringLiteral("C0:FF:EE:0A:00:01"));
    // In turn: nothing, a bare address, two digits too few, a prefix that is not all zeros, and
    // digits that are not hexadecimal. Each must give no address rather than a wrong one.
    for (const std::string bad :
         {"", "C0FFEE0A0001", "00000000-0000-0000-0000-C0FFEE0A00", "11111111-0000-0000-0000-C0FFEE0A0001",
          "00000000-0000-0000-0000-C0FFEE0A00ZZ"})
        EXPECT_EQ(BluezRadio::addressOf(bad), std::nullopt) << bad;
}

TEST_F(BluezRadioTest, ScanListsTheUnitsWithTheirSignalStrength)
{
    // The fake numbers its addresses in the order of these arguments, so the unit with the empty
    // name gets the one ending in 03.
    startFake({QStringLiteral("--unit=ZelvoraSim-3"), QStringLiteral("--unit=ZelvoraSim-0"),
               QStringLiteral("--unit=")});
    makeRadio();
    ASSERT_TRUE(bluezAdapterPresent());
    m_radio->setDelegate(&m_recorder);
    ASSERT_TRUE(waitUntil([&] { return m_recorder.seen("state on"); }));

    // The devices appear while the scan runs, as BlueZ hears them.
    m_radio->startScan();
    const std::string nameless = BluezRadio::peripheralId(QStringLiteral("C0:FF:EE:00:00:03"));
    // Counts distinct peripherals, so repeated reports of one unit cannot stand in for a missing
    // one.
    ASSERT_TRUE(waitUntil([&] { return m_recorder.names.size() == 3; })) << "not every device was reported";
    EXPECT_TRUE(m_radio->isScanning());
    EXPECT_EQ(m_recorder.names[m_id3], "ZelvoraSim-3");
    EXPECT_EQ(m_recorder.names[m_id0], "ZelvoraSim-0");
    EXPECT_EQ(m_recorder.names[nameless], std::nullopt) << "BlueZ's address alias is no name";
    EXPECT_EQ(m_radio->peripheralName(m_id3), "ZelvoraSim-3");
    for (const auto &[id, value] : m_recorder.rssi)
        EXPECT_TRUE(value <= -35 && value >= -80) << id << " " << value;

    // A fresh advertisement strength comes as another discovery of the same peripheral.
    ASSERT_EQ(m_fake.control(QStringLiteral("SetRssi"), {kUnit0, QVariant::fromValue<qint16>(-81)}).type(),
              QDBusMessage::ReplyMessage);
    // -81 lies just outside the range checked above, so this line cannot have come from an earlier
    // report.
    EXPECT_TRUE(waitUntil([&] { return m_recorder.seen("discovered " + m_id0 + " -81"); }));

    m_radio->stopScan();
    // The radio's own answer changes at once, while the adapter follows only after a round trip
    // over the bus; hence a direct check here and a wait below.
    EXPECT_FALSE(m_radio->isScanning());
    EXPECT_TRUE(waitUntil([&] { return !adapterDiscovering(); }));

    // BlueZ still lists the devices, without a signal strength; they count again once heard again.
    m_recorder.rssi.clear();
    m_recorder.events.clear();
    m_radio->startScan();
    // Both records were cleared, so three entries mean that every device was reported anew in this
    // second scan.
    ASSERT_TRUE(waitUntil([&] { return m_recorder.rssi.size() == 3; }));
    // The last two characters are " 0" only for a strength of exactly 0; -50 ends in "50" and
    // passes. A device still listed without a strength must not be reported as 0.
    for (const std::string &event : m_recorder.events)
        EXPECT_NE(event.substr(event.size() - 2), " 0") << event;
}

TEST_F(BluezRadioTest, HelperConnectsSubscribesAndWritesInTwentyBytePieces)
{
    startFake();
    makeRadio();
    makeHelper();
    // A fatal check inside a helper function only leaves that function. This wrapper makes the
    // test stop as well when the connection was not made.
    ASSERT_NO_FATAL_FAILURE(connectThroughHelper(m_id3));

    // The identifier arrives in upper case, as the radio spells it, and exactly one connection is
    // reported.
    EXPECT_EQ(m_connected, std::vector<std::string>{m_id3 + " AE10"});
    EXPECT_EQ(m_helper->pe, m_id3);
    EXPECT_FALSE(m_radio->isScanning()) << "the scan stops once connected";
    EXPECT_EQ(m_radio->peripheralState(m_id3), RadioPeripheralState::Connected);
    // The unit opens its session with the device information report; every frame arrives whole.
    EXPECT_EQ(m_frames.front().at(0), 0xc2);
    // The first byte tells a frame's kind, and the simulated unit knows the length for each kind,
    // so a cut or merged notification would show here.
    for (const RadioBytes &frame : m_frames)
        EXPECT_EQ(frame.size(), CoolingUnit::frameLength(frame.at(0))) << int(frame.at(0));
    // The application's decoder reads them as the unit's firmware and hardware versions.
    Global::resetForTests();
    // The decoder writes into a process-wide object, which was reset first so that values left by
    // another test cannot satisfy the checks.
    EventBus bus;
    StatusDecoder decoder(Global::instance(), bus, UnitLink{});
    for (const RadioBytes &frame : m_frames)
        decoder.decode(std::vector<int>(frame.begin(), frame.end()));
    EXPECT_EQ(decoder.shortFrameCount(), 0u);
    EXPECT_EQ(Global::instance().fan.firmwareVersion1, 7.5);
    EXPECT_EQ(Global::instance().fan.version, 3);

    // 24 bytes is the smallest convenient case of one full piece and a remainder, 20 + 4. The
    // bytes rise from 0x84 to 0x9b without a repeat, so joining the pieces below also proves their
    // order.
    RadioBytes command(24);
    std::iota(command.begin(), command.end(), std::uint8_t{0x84});
    m_helper->sendPacket(command);
    ASSERT_TRUE(waitUntil([&] { return writes(kUnit3).size() == 2; }));
    const QList<QByteArray> received = writes(kUnit3);
    EXPECT_EQ(received.at(0).size(), 20);
    EXPECT_EQ(received.at(1).size(), 4);
    EXPECT_EQ(received.at(0) + received.at(1),
              QByteArray(reinterpret_cast<const char *>(command.data()), qsizetype(command.size())));
}

TEST_F(BluezRadioTest, SignalStrengthChangesReachTheHelperWhileConnected)
{
    startFake({QStringLiteral("--advertise-while-connected")});
    makeRadio();
    makeHelper();
    ASSERT_NO_FATAL_FAILURE(connectThroughHelper(m_id3));
    // BlueZ refreshes RSSI only while some discovery runs; ours stays open for the connected unit.
    EXPECT_TRUE(adapterDiscovering());

    // Two different values in a row show that the strength keeps following, and that the first
    // match was not a leftover from the scan.
    for (const int value : {-77, -63}) {
        ASSERT_EQ(
            m_fake.control(QStringLiteral("SetRssi"), {kUnit3, QVariant::fromValue<qint16>(value)}).type(),
            QDBusMessage::ReplyMessage);
        // Each notification makes the helper ask for a reading, so the new value arrives without
        // the test requesting it.
        EXPECT_TRUE(waitUntil([&] { return m_reportedRssi[m_id3] == value; })) << value;
    }
}

TEST_F(BluezRadioTest, LostLinkIsReportedAndScanningStartsAgain)
{
    startFake();
    makeRadio();
    makeHelper();
    ASSERT_NO_FATAL_FAILURE(connectThroughHelper(m_id3));

    ASSERT_EQ(m_fake.control(QStringLiteral("DropLink"), {kUnit3}).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(waitUntil([&] { return !m_disconnected.empty(); }));
    // The helper reports a loss by the unit's name, unlike the connection, which it reports by
    // identifier.
    EXPECT_EQ(m_disconnected, std::vector<std::string>{"ZelvoraSim-3"});
    EXPECT_TRUE(logged("centralManager(_:didDisconnectPeripheral:error:)连接丢失 外设：ZelvoraSim-3 错误："));
    EXPECT_TRUE(logged("BlueZ: link to " + m_id3 + " lost"));
    EXPECT_EQ(m_radio->peripheralState(m_id3), RadioPeripheralState::Disconnected);
    // Checked without waiting: the helper asks for the new scan while it handles the loss, so the
    // request is already in place.
    EXPECT_TRUE(m_radio->isScanning());
    // The current list could still be the one from before the loss. Looking only at reports made
    // after it proves that the new scan found both units.
    EXPECT_TRUE(waitUntil([&] { return listedByRescan(m_id3) && listedByRescan(m_id0); }))
        << "the new scan finds the units again";

    // And the unit can be used again.
    m_connected.clear();
    // With the earlier connection and its frames cleared, the wait below can only be met by the
    // new link.
    m_frames.clear();
    m_radio->connect(m_id3);
    EXPECT_TRUE(waitUntil([&] { return !m_connected.empty() && !m_frames.empty(); }));
}

// One way a connection attempt can fail: the fault given to the fake, the time the radio may take,
// and how the reported error begins.
struct ConnectFailure {
    const char *name;
    const char *fault;
    int connectTimeoutMs;
    const char *error; // the start of the reported error
};

// GoogleTest finds this by argument type and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const ConnectFailure &failure, std::ostream *os)
{
    *os << failure.name;
}

class BluezConnectFailureTest : public BluezRadioTest, public ::testing::WithParamInterface<ConnectFailure>
{
};

TEST_P(BluezConnectFailureTest, IsReportedAsAFailedConnectionAndScanningGoesOn)
{
    // Only the first unit gets the fault. The second stays well, so the scan after the failure has
    // something to list.
    startFake({QStringLiteral("--unit=ZelvoraSim-3:") + QLatin1String(GetParam().fault),
               QStringLiteral("--unit=ZelvoraSim-0")});
    makeRadio(GetParam().connectTimeoutMs);
    makeHelper();
    // The faulty unit still advertises normally; its fault shows only once a connection is
    // attempted.
    ASSERT_TRUE(waitUntil([&] { return listed(m_id3); }));

    m_radio->connect(m_id3);
    const std::string expected =
        std::string("centralManager(_:didFailToConnect:error:)连接外设失败 ZelvoraSim-3连接失败：") +
        GetParam().error;
    ASSERT_TRUE(waitUntil([&] { return logged(expected); })) << "failure not reported";
    EXPECT_TRUE(m_connected.empty());
    EXPECT_TRUE(m_disconnected.empty()) << "a failed attempt is not a lost link";
    EXPECT_EQ(m_radio->peripheralState(m_id3), RadioPeripheralState::Disconnected);
    EXPECT_TRUE(m_radio->isScanning());
    // Giving up must also end the attempt in BlueZ, and that takes a moment on the bus, hence the
    // wait.
    EXPECT_TRUE(waitUntil([&] { return !deviceConnected(kDevice3); })) << "the attempt is left open in BlueZ";
    EXPECT_TRUE(waitUntil([&] { return listedByRescan(m_id0); })) << "the new scan reports again";
}

// The unit that never resolves uses up its whole timeout before it fails, so it gets 800 ms. The
// other error comes from BlueZ itself and keeps the usual 5000.
INSTANTIATE_TEST_SUITE_P(
    Faults, BluezConnectFailureTest,
    ::testing::Values(ConnectFailure{"ConnectError", "connect-error", 5000, "UnknownError"},
                      ConnectFailure{"NeverResolves", "never-resolve", 800, "connection timed out"}),
    [](const ::testing::TestParamInfo<ConnectFailure> &info) { return info.param.name; });

TEST_F(BluezRadioTest, FailedWriteEndsTheLink)
{
    startFake({QStringLiteral("--unit=ZelvoraSim-3:write-error")});
    makeRadio();
    makeHelper();
    ASSERT_NO_FATAL_FAILURE(connectThroughHelper(m_id3));

    // The write is refused by the fake, and the helper answers a failed write by cancelling. That
    // is why the test waits for a disconnection and not for a write result.
    m_helper->sendPacket({0x81, 0x00, 0x00});
    ASSERT_TRUE(waitUntil([&] { return !m_disconnected.empty(); }));
    // Both layers log the failure: the radio names the characteristic and the peripheral, then the
    // helper logs the error text passed on to it.
    EXPECT_TRUE(logged("BlueZ: write to AE10 of " + m_id3 +
                       " failed: org.bluez.Error.Failed: Operation failed with ATT error: 0x0e"));
    EXPECT_TRUE(logged("peripheral(_:didWriteValueFor:error:) 发送数据失败！错误信息：write failed: "
                       "org.bluez.Error.Failed: Operation failed with ATT error: 0x0e"));
    EXPECT_TRUE(waitUntil([&] { return !deviceConnected(kDevice3); }));
}

TEST_F(BluezRadioTest, AdapterPowerFollowsBlueZ)
{
    startFake();
    makeRadio();
    makeHelper();
    ASSERT_NO_FATAL_FAILURE(connectThroughHelper(m_id3));

    ASSERT_EQ(m_fake.control(QStringLiteral("SetPowered"), {false}).type(), QDBusMessage::ReplyMessage);
    // The order in which power loss and link loss arrive is left open; the test needs both before
    // it goes on.
    ASSERT_TRUE(waitUntil([&] { return !m_helper->powerOn && !m_disconnected.empty(); }));
    EXPECT_EQ(m_radio->state(), RadioState::PoweredOff);
    EXPECT_TRUE(logged("BLE powered off"));
    EXPECT_FALSE(m_radio->isScanning());

    // Emptied so that the unit must be listed by a scan after the power is back, which nobody here
    // asks for.
    m_reported.clear();
    ASSERT_EQ(m_fake.control(QStringLiteral("SetPowered"), {true}).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(waitUntil([&] { return m_helper->powerOn && listed(m_id3); })) << "scanning starts by itself";
}

TEST_F(BluezRadioTest, BluetoothDaemonGoingAwayEndsTheLinkAndComingBackStartsAScan)
{
    startFake();
    makeRadio();
    makeHelper();
    ASSERT_NO_FATAL_FAILURE(connectThroughHelper(m_id3));

    // Takes the whole service off the bus, unlike the power test, where the adapter stays and only
    // changes a property.
    m_fake.stop();
    ASSERT_TRUE(waitUntil([&] { return !m_helper->powerOn && !m_disconnected.empty(); }));
    EXPECT_TRUE(logged("BlueZ: link to " + m_id3 + " lost: bluetoothd stopped"));
    // The radio notices the missing service once and must not repeat the line while it stays away.
    EXPECT_EQ(loggedCount("BlueZ: no Bluetooth adapter: BlueZ does not answer on the system bus"), 1);

    startFake();
    // A fresh fake knows nothing of the old link, so the unit must have been found by the scan
    // that followed the loss.
    EXPECT_TRUE(waitUntil([&] { return m_helper->powerOn && listedByRescan(m_id3); }));
}

TEST_F(BluezRadioTest, CancelledConnectionGoesDownWithoutErrorAndEndsOurDiscovery)
{
    startFake({QStringLiteral("--advertise-while-connected")});
    makeRadio();
    // The recorder takes the helper's place, so nothing starts a scan or asks for a reading except
    // the test itself. That is what makes the discovery checks below conclusive.
    m_radio->setDelegate(&m_recorder);
    ASSERT_TRUE(waitUntil([&] { return m_recorder.seen("state on"); }));
    m_radio->startScan();
    ASSERT_TRUE(waitUntil([&] { return m_recorder.names.count(m_id3) == 1; }));
    // The test's scan ends before the connection, so a discovery seen afterwards can only be the
    // one kept for the link.
    m_radio->stopScan();

    m_radio->connect(m_id3);
    ASSERT_TRUE(waitUntil([&] { return m_recorder.seen("connected " + m_id3); }));
    EXPECT_TRUE(adapterDiscovering()) << "our own discovery keeps RSSI fresh";
    // The read gives what BlueZ shows for the device.
    ASSERT_EQ(m_fake.control(QStringLiteral("SetRssi"), {kUnit3, QVariant::fromValue<qint16>(-71)}).type(),
              QDBusMessage::ReplyMessage);
    // Waits until the fake shows the new value, so that the single reading below cannot catch the
    // old one.
    ASSERT_TRUE(waitUntil([&] { return deviceRssi(kDevice3) == -71; }));
    m_radio->readRssi(m_id3);
    EXPECT_TRUE(waitUntil([&] { return m_recorder.seen("rssi " + m_id3 + " -71 -"); }));

    m_radio->cancelConnection(m_id3);
    // The state changes as soon as the call returns; the report of the ending comes later.
    EXPECT_EQ(m_radio->peripheralState(m_id3), RadioPeripheralState::Disconnecting);
    ASSERT_TRUE(waitUntil([&] { return m_recorder.seen("disconnected " + m_id3 + " -"); }));
    // No wait is needed, because the ending is reported only once BlueZ shows the link as closed.
    EXPECT_FALSE(deviceConnected(kDevice3));
    EXPECT_TRUE(waitUntil([&] { return !adapterDiscovering(); }));

    // With nobody listening BlueZ forgets the strength; the read says so rather than inventing a value.
    ASSERT_TRUE(waitUntil([&] { return !deviceRssi(kDevice3).has_value(); }));
    m_radio->readRssi(m_id3);
    // The value is 0 only because the recorder always prints one; the error text after it is what
    // marks the reading as failed.
    EXPECT_TRUE(waitUntil([&] {
        return m_recorder.seen("rssi " + m_id3 +
                               " 0 org.freedesktop.DBus.Error.InvalidArgs: No such property 'RSSI'");
    }));
    EXPECT_TRUE(logged("BlueZ: signal strength of " + m_id3 + " not read: "));
}

TEST_F(BluezRadioTest, ServicesAndCharacteristicsAreReportedAsBlueZShowsThem)
{
    startFake();
    makeRadio();
    m_radio->setDelegate(&m_recorder);
    ASSERT_TRUE(waitUntil([&] { return m_recorder.seen("state on"); }));
    // The connection needs a device that BlueZ already lists, so the test scans until the unit has
    // been reported.
    m_radio->startScan(); // BlueZ knows only devices it has seen
    ASSERT_TRUE(waitUntil([&] { return m_recorder.names.count(m_id3) == 1; }));
    m_radio->connect(m_id3);
    ASSERT_TRUE(waitUntil([&] { return m_recorder.seen("connected " + m_id3); }));

    m_radio->discoverServices(m_id3);
    ASSERT_TRUE(waitUntil([&] { return m_recorder.seen("services " + m_id3 + " -"); }));
    // BlueZ shows the peripheral's Generic Attribute service too; applications are not shown it.
    const QDBusMessage gatt =
        m_fake.getProperty(kDevice3 + QStringLiteral("/service0001"),
                           QStringLiteral("org.bluez.GattService1"), QStringLiteral("UUID"));
    // First proves that the fake really exports the extra service. Otherwise a count of one below
    // would say nothing about filtering.
    ASSERT_EQ(qvariant_cast<QDBusVariant>(gatt.arguments().value(0)).variant().toString(),
              QStringLiteral("00001801-0000-1000-8000-00805f9b34fb"));
    ASSERT_EQ(m_radio->services(m_id3).size(), 1u);
    EXPECT_EQ(m_radio->services(m_id3).at(0).uuid, "AE00");
    // A service is known without its characteristics at first; they are filled in only by the
    // separate request below.
    EXPECT_TRUE(m_radio->services(m_id3).at(0).characteristics.empty());

    m_radio->discoverCharacteristics(m_id3, "ae00");
    ASSERT_TRUE(waitUntil([&] { return m_recorder.seen("characteristics " + m_id3 + " ae00 -"); }));
    const std::vector<RadioCharacteristic> chars = m_radio->services(m_id3).at(0).characteristics;
    // The write characteristic comes first in this order, so the helper reports a connection
    // before it asks for notifications. The failed-subscription test builds on that.
    ASSERT_EQ(chars.size(), 2u);
    EXPECT_EQ(chars.at(0).uuid, "AE10");
    EXPECT_EQ(chars.at(0).properties, RadioProperty::Write);
    EXPECT_EQ(chars.at(1).uuid, "AE02");
    EXPECT_EQ(chars.at(1).properties, RadioProperty::Notify);

    // A characteristic without a client configuration descriptor cannot notify: that is an error, not
    // silence.
    m_radio->setNotify(m_id3, "ae00", "ae10", true);
    // Nothing else reports the outcome of a subscription, so the error travels as a value event
    // with no value. It repeats the identifier as the test wrote it, in lower case.
    EXPECT_TRUE(waitUntil([&] {
        return m_recorder.seen("value " + m_id3 +
                               " ae00 ae10 none notifications not changed: no client "
                               "characteristic configuration descriptor");
    }));
    m_radio->setNotify(m_id3, "ae00", "ae02", true);
    // The service is repeated as it was requested, in lower case, while the characteristic appears
    // in the radio's upper-case spelling. The length is left open.
    EXPECT_TRUE(
        waitUntil([&] { return m_recorder.startingWith("value " + m_id3 + " ae00 AE02 ").has_value(); }));
    m_radio->writeWithResponse(m_id3, "ae00", "ae10", {0x81, 0x00, 0x00});
    EXPECT_TRUE(waitUntil([&] { return m_recorder.seen("written " + m_id3 + " ae00 AE10 -"); }));
}

struct Absence {
    const char *name;
    bool fakeRuns;
};

void PrintTo(const Absence &absence, std::ostream *os)
{
    *os << absence.name;
}

class BluezAbsenceTest : public BluezRadioTest, public ::testing::WithParamInterface<Absence>
{
};

TEST_P(BluezAbsenceTest, WithoutAnAdapterTheRadioIsOffAndSaysWhyOnce)
{
    // Without the fake, nobody owns the BlueZ name on the bus; with it, the service answers but
    // has no adapter. Both must look the same from above.
    if (GetParam().fakeRuns)
        startFake({QStringLiteral("--no-adapter")});
    EXPECT_FALSE(bluezAdapterPresent());
    makeRadio();
    makeHelper();
    ASSERT_TRUE(waitUntil([&] { return logged("BLE powered off"); }));
    EXPECT_EQ(m_radio->state(), RadioState::PoweredOff);
    // The same beginning covers both causes, whatever explanation follows it, and it may be logged
    // only once.
    EXPECT_EQ(loggedCount("BlueZ: no Bluetooth adapter"), 1);

    // The helper turns this down by itself, because it knows the power is off, so the radio never
    // starts scanning.
    m_helper->startScan();
    EXPECT_TRUE(logged("ble power not on."));
    EXPECT_FALSE(m_radio->isScanning());
    // Goes straight to the radio with a peripheral it has never seen. The attempt must still end
    // in a reported failure, or a caller would wait for ever.
    m_radio->connect(m_id3);
    EXPECT_TRUE(waitUntil([&] { return logged("centralManager(_:didFailToConnect:error:)连接外设失败 "); }));
}

INSTANTIATE_TEST_SUITE_P(Cases, BluezAbsenceTest,
                         ::testing::Values(Absence{"NoBluetoothDaemon", false}, Absence{"NoAdapter", true}),
                         [](const ::testing::TestParamInfo<Absence> &info) { return info.param.name; });

// ---- what bluetoothd and real units do that an idealised fake does not ----------------------------------

struct UnitBehaviour {
    // Names the case; the arguments next to it are handed to the fake unchanged.
    const char *name;
    QStringList fakeArguments;
    bool strengthFollowsTheUnit; // the connected unit still advertises
};

void PrintTo(const UnitBehaviour &behaviour, std::ostream *os)
{
    *os << behaviour.name;
}

class BluezUnitBehaviourTest : public BluezRadioTest, public ::testing::WithParamInterface<UnitBehaviour>
{
};

// BlueZ exports the peripheral's Generic Attribute service beside the unit's; a service without the write
// characteristic ends the connection, so the radio must not show it. And a connected unit mostly stops
// advertising: its strength then stays the last one heard instead of dropping out.
TEST_P(BluezUnitBehaviourTest, TheUnitStaysConnectedAndKeepsASignalStrength)
{
    startFake(GetParam().fakeArguments);
    const int heard = -60;
    // Set before the radio exists, so -60 is the first strength it can hear from this unit.
    ASSERT_EQ(m_fake.control(QStringLiteral("SetRssi"), {kUnit3, QVariant::fromValue<qint16>(heard)}).type(),
              QDBusMessage::ReplyMessage);
    makeRadio();
    makeHelper();
    ASSERT_NO_FATAL_FAILURE(connectThroughHelper(m_id3));
    ASSERT_TRUE(waitUntil([&] { return m_reportedRssi.at(m_id3) == heard; }));

    // The strength now changes behind the link. Only a unit that still advertises passes it on,
    // which is how the two kinds of case are told apart.
    ASSERT_EQ(m_fake.control(QStringLiteral("SetRssi"), {kUnit3, QVariant::fromValue<qint16>(-77)}).type(),
              QDBusMessage::ReplyMessage);
    const std::size_t frames = m_frames.size();
    // Five more frames mean at least five more requests for a reading, enough time for a wrong
    // cancellation or a wrong value to show.
    ASSERT_TRUE(waitUntil([&] { return m_frames.size() >= frames + 5; })) << "notifications stopped";
    EXPECT_TRUE(m_disconnected.empty()) << "the link was cancelled";
    EXPECT_EQ(m_radio->peripheralState(m_id3), RadioPeripheralState::Connected);
    // Holds with and without the extra service in the fake, since the radio leaves that one out.
    EXPECT_EQ(m_radio->services(m_id3).size(), 1u);
    if (GetParam().strengthFollowsTheUnit)
        EXPECT_TRUE(waitUntil([&] { return m_reportedRssi.at(m_id3) == -77; }));
    else
        EXPECT_EQ(m_reportedRssi.at(m_id3), heard) << "the last strength heard stands";
    EXPECT_FALSE(logged("BlueZ: signal strength of " + m_id3 + " not read"));

    // Much later, still the same value, and the log says once how old it is.
    m_nowMs += 60000;
    // The radio's clock has just jumped by a minute, while the helper's runs on its own. The next
    // frames bring the readings at which the radio can notice the age.
    const std::size_t more = m_frames.size();
    ASSERT_TRUE(waitUntil([&] { return m_frames.size() >= more + 3; }));
    if (!GetParam().strengthFollowsTheUnit) {
        EXPECT_EQ(m_reportedRssi.at(m_id3), heard);
        // At least three frames have asked for a reading since the jump, yet the age is logged
        // only for the first.
        EXPECT_EQ(loggedCount("BlueZ: signal strength of " + m_id3 + " has not changed for "), 1);
    }
}

// Quiet or advertising decides whether the strength may change; the last case shows that the radio
// does not depend on the extra service being there.
INSTANTIATE_TEST_SUITE_P(
    Units, BluezUnitBehaviourTest,
    ::testing::Values(UnitBehaviour{"QuietWhenConnected", {}, false},
                      UnitBehaviour{
                          "AdvertisesWhenConnected", {QStringLiteral("--advertise-while-connected")}, true},
                      UnitBehaviour{"WithoutGattService", {QStringLiteral("--no-gatt-service")}, false}),
    [](const ::testing::TestParamInfo<UnitBehaviour> &info) { return info.param.name; });

TEST_F(BluezRadioTest, WithoutAnyStrengthFromBlueZTheLastOneHeardIsReportedAndLoggedOnce)
{
    startFake();
    const int heard = -60;
    ASSERT_EQ(m_fake.control(QStringLiteral("SetRssi"), {kUnit3, QVariant::fromValue<qint16>(heard)}).type(),
              QDBusMessage::ReplyMessage);
    makeRadio();
    makeHelper();
    ASSERT_TRUE(waitUntil([&] { return listed(m_id3); }));
    // No discovery session can start now: once the helper's scan ends, BlueZ drops every strength.
    ASSERT_EQ(
        m_fake.control(QStringLiteral("SetBehaviour"), {QStringLiteral("discovery-fails"), true}).type(),
        QDBusMessage::ReplyMessage);
    // Once connected, the helper ends its scan. The radio then fails to open a discovery of its
    // own, so nothing keeps the strength alive in BlueZ.
    m_radio->connect(m_id3);
    ASSERT_TRUE(waitUntil([&] { return !m_connected.empty() && m_frames.size() >= 2; }));
    // From here each reading finds no strength in BlueZ, so whatever the helper gets next must be
    // the value the radio remembered.
    ASSERT_TRUE(waitUntil([&] { return !deviceRssi(kDevice3).has_value(); }));
    const std::size_t frames = m_frames.size();
    // Five further frames give five further chances to repeat the log line that is counted below.
    ASSERT_TRUE(waitUntil([&] { return m_frames.size() >= frames + 5; }));

    EXPECT_TRUE(m_disconnected.empty());
    EXPECT_EQ(m_reportedRssi.at(m_id3), heard);
    EXPECT_EQ(loggedCount("BlueZ: no fresh signal strength of " + m_id3 + " while connected"), 1)
        << "one line per link, not one per notification";
}

TEST_F(BluezRadioTest, AFailedSubscriptionEndsTheLink)
{
    startFake({QStringLiteral("--unit=ZelvoraSim-3:notify-error")});
    makeRadio();
    makeHelper();
    // The usual connecting helper cannot be used here: it waits for frames, and without a
    // subscription none arrive.
    ASSERT_TRUE(waitUntil([&] { return listed(m_id3); }));
    m_radio->connect(m_id3);
    ASSERT_TRUE(waitUntil([&] { return !m_disconnected.empty(); }));
    // The link is therefore reported as connected first and as lost afterwards, and a caller has
    // to cope with both.
    EXPECT_EQ(m_connected, std::vector<std::string>{m_id3 + " AE10"})
        << "the write characteristic came first";
    EXPECT_TRUE(logged("BlueZ: notifications of AE02 of " + m_id3 + " not changed: DescriptorWriteError"));
    EXPECT_TRUE(waitUntil([&] { return !deviceConnected(kDevice3); }));
}

TEST_F(BluezRadioTest, WritesWhileTheLinkIsRemadeAreDroppedWithOneLine)
{
    startFake();
    makeRadio();
    makeHelper();
    ASSERT_NO_FATAL_FAILURE(connectThroughHelper(m_id3));
    ASSERT_TRUE(m_helper->writeCh);
    // A copy, because the helper drops its characteristic together with the lost link, and the
    // test needs the identifiers after that.
    const BleHelper::Characteristic writeCh = *m_helper->writeCh;
    ASSERT_EQ(m_fake.control(QStringLiteral("DropLink"), {kUnit3}).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(waitUntil([&] { return !m_disconnected.empty(); }));
    EXPECT_FALSE(m_helper->pe) << "a lost link lets the helper's unit go";

    // Writes reach the radio while the unit is connected again (the helper no longer sends them, a caller of
    // the radio still may).
    m_connected.clear();
    m_frames.clear();
    m_radio->connect(m_id3);
    ASSERT_EQ(m_radio->peripheralState(m_id3), RadioPeripheralState::Connecting);
    // The condition does work as well as testing: every poll before the connection is ready sends
    // one more write, so several land in the gap.
    ASSERT_TRUE(waitUntil([&] {
        if (m_connected.empty()) {
            m_radio->writeWithResponse(m_id3, writeCh.service, writeCh.characteristic.uuid, {0x81, 0x00, 0x00});
            return false;
        }
        return m_frames.size() >= 2;
    })) << "the new link did not come up";
    // The one entry is from the dropped link above. A second would mean that a refused write was
    // taken for a failed one and ended the new link.
    EXPECT_EQ(m_disconnected.size(), 1u) << "a dropped write cancelled the new link";
    EXPECT_EQ(loggedCount("BlueZ: writes to AE10 of " + m_id3 + " dropped until the link is ready again"), 1);

    // Once ready, writes go through again.
    const auto before = writes(kUnit3).size();
    // The count taken just before makes this independent of earlier writes, and exactly one more
    // must arrive: the dropped ones are not sent late.
    m_helper->sendPacket({0x81, 0x00, 0x00});
    EXPECT_TRUE(waitUntil([&] { return writes(kUnit3).size() == before + 1; }));
}

TEST_F(BluezRadioTest, AScanRequestWhileScanningReportsWhatIsHeardAgain)
{
    startFake();
    // Strengths that never change: BlueZ has nothing new to say about the units.
    for (const QString &unit : {kUnit3, kUnit0})
        ASSERT_EQ(m_fake.control(QStringLiteral("SetRssi"), {unit, QVariant::fromValue<qint16>(-50)}).type(),
                  QDBusMessage::ReplyMessage);
    makeRadio();
    makeHelper();
    // Both units have been reported and their strengths stay at -50, so nothing in BlueZ changes
    // that could cause another report.
    ASSERT_TRUE(waitUntil([&] { return listed(m_id3) && listed(m_id0); }));
    // The first reports went to nobody; the application's own scan request comes later.
    m_reported.clear();
    // The list was emptied first. If the radio merely went on scanning, it would stay empty, since
    // nothing about the units is new.
    m_helper->startScan();
    EXPECT_TRUE(logged("Blehelper already is scanning."));
    EXPECT_TRUE(waitUntil([&] { return listed(m_id3) && listed(m_id0); }));
    EXPECT_EQ(m_reportedRssi.at(m_id3), -50);
}

TEST_F(BluezRadioTest, AFailedDiscoveryIsRetriedWithGrowingPauses)
{
    startFake({QStringLiteral("--discovery-fails")});
    BluezRadio::Options options = radioOptions();
    // Far shorter than a user would need, so that the pauses reach their limit within the test.
    options.scanRetryFirstMs = 50;
    options.scanRetryMaxMs = 200;
    makeRadio(options);
    makeHelper();
    // Counts the failed scans that announced exactly this pause. The words before the number are
    // part of the search, so a longer number ending in the same digits does not match.
    auto retries = [&](const std::string &pause) {
        return std::count_if(m_log.begin(), m_log.end(), [&](const std::string &l) {
            return l.rfind("BlueZ: scan failed: ", 0) == 0 &&
                   l.find("; trying again in " + pause) != std::string::npos;
        });
    };
    // 50, 100, 200, then 200 again: the pause doubles up to its limit.
    ASSERT_TRUE(waitUntil([&] { return retries("200 ms") >= 2; }));
    // Two pauses of 200 ms have been seen, so the shorter ones must be complete by now, each used
    // once.
    EXPECT_EQ(retries("50 ms"), 1);
    EXPECT_EQ(retries("100 ms"), 1);
    // 400 would be the next doubling; it must not occur, because the limit is 200.
    EXPECT_EQ(retries("400 ms"), 0);
    EXPECT_TRUE(m_radio->isScanning()) << "the scan is still wanted";

    ASSERT_EQ(
        m_fake.control(QStringLiteral("SetBehaviour"), {QStringLiteral("discovery-fails"), false}).type(),
        QDBusMessage::ReplyMessage);
    // The test does not ask for a scan again; one of the radio's own retries has to succeed.
    EXPECT_TRUE(waitUntil([&] { return listed(m_id3); })) << "a unit switched on later is found";
}

TEST_F(BluezRadioTest, TheStateIsReportedOnce)
{
    startFake();
    makeRadio();
    m_radio->setDelegate(&m_recorder);
    ASSERT_TRUE(waitUntil([&] { return m_recorder.seen("state on"); }));
    // A quiet period in which a second report, or any other event without a scan, would have time
    // to arrive.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(std::count(m_recorder.events.begin(), m_recorder.events.end(), "state on"), 1);
    EXPECT_EQ(m_recorder.events.size(), 1u) << m_recorder.events.front();
}

TEST_F(BluezRadioTest, TheDeviceCacheIsBoundedAndForgetsDevicesNotHeard)
{
    startFake({QStringLiteral("--unit=ZelvoraSim-3"), QStringLiteral("--unit=ZelvoraSim-0"),
               QStringLiteral("--unit=ZelvoraSim-5")});
    BluezRadio::Options options = radioOptions();
    // One fewer than the units present, so the third device forces the radio to drop one from its
    // cache.
    options.deviceLimit = 2;
    options.forgetAfterMs = 60000;
    makeRadio(options);
    m_radio->setDelegate(&m_recorder);
    ASSERT_TRUE(waitUntil([&] { return m_recorder.seen("state on"); }));
    m_radio->startScan();
    ASSERT_TRUE(waitUntil([&] { return m_recorder.names.size() == 3; })) << "every device is still reported";
    // The limit concerns what the radio remembers and not what it reports, which is why all three
    // were seen above.
    EXPECT_LE(m_radio->knownDevices(), 2u);

    // Connect one; then only it is heard for a long time.
    m_radio->stopScan();
    m_radio->connect(m_id3);
    ASSERT_TRUE(waitUntil([&] { return m_recorder.seen("connected " + m_id3); }));
    // Twice the time after which a device is forgotten, so both unconnected units are now out of
    // date, while the connected one is kept for its link.
    m_nowMs += 120000;
    m_radio->startScan();
    const std::string third = BluezRadio::peripheralId(QStringLiteral("C0:FF:EE:00:00:03"));
    ASSERT_EQ(m_fake
                  .control(QStringLiteral("SetRssi"),
                           {QStringLiteral("C0:FF:EE:00:00:03"), QVariant::fromValue<qint16>(-90)})
                  .type(),
              QDBusMessage::ReplyMessage);
    // A new strength is what counts as being heard. The value -90 has not been reported before, so
    // the match has to be this event.
    ASSERT_TRUE(waitUntil([&] { return m_recorder.seen("discovered " + third + " -90"); }));
    // The limit would allow these two anyway; the exact count also shows that the one unit not
    // heard since is gone.
    EXPECT_EQ(m_radio->knownDevices(), 2u) << "the linked unit and the one just heard";
    EXPECT_EQ(m_radio->peripheralName(m_id3), "ZelvoraSim-3") << "a linked device is never forgotten";
}

TEST_F(BluezRadioTest, QuittingClosesTheLinkBeforeTheRadioIsGone)
{
    startFake();
    makeRadio();
    makeHelper();
    ASSERT_NO_FATAL_FAILURE(connectThroughHelper(m_id3));
    // In the same order as TearDown, which later finds both already empty. The radio's destructor
    // has to do the closing.
    m_helper.reset();
    m_radio.reset();
    // No waiting here: destruction itself waited for BlueZ to close the link.
    EXPECT_FALSE(deviceConnected(kDevice3));
}

TEST_F(BluezRadioTest, ALinkLeftByAKilledClientIsRecoveredByTheNextRun)
{
    startFake();
    // A separate process has its own connection to the bus, so killing it leaves the link as a
    // crash would, with no destructor run.
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(QStringLiteral(ZELVORA_BLUEZ_CLIENT), {QStringLiteral("ZelvoraSim-3")});
    ASSERT_TRUE(client.waitForStarted(5000));
    // Each poll waits at most 10 ms for output and reads one line when a whole one is there, so
    // the outer time limit stays in force.
    ASSERT_TRUE(waitUntil([&] {
        client.waitForReadyRead(10);
        return client.canReadLine() && client.readLine().trimmed() == "connected";
    })) << "the first client never connected";
    client.kill(); // as kill -9: nothing is closed
    ASSERT_TRUE(client.waitForFinished(5000));
    // Gives the fake time to see the client leave the bus, so that the link found afterwards has
    // really outlived it.
    waitUntil([] { return false; }, 200);
    ASSERT_TRUE(deviceConnected(kDevice3)) << "BlueZ keeps the link of a client that is gone";

    makeRadio();
    makeHelper();
    // The radio must find the leftover link by itself at start-up; nothing in the test points it
    // out.
    EXPECT_TRUE(waitUntil([&] {
        return logged("BlueZ: " + m_id3 + " is still connected, left by an earlier run; disconnecting it");
    }));
    // Also needs the unit to be listed first, so it shows that the unit can be found again after
    // the old link is closed.
    ASSERT_NO_FATAL_FAILURE(connectThroughHelper(m_id3));
    EXPECT_EQ(m_connected, std::vector<std::string>{m_id3 + " AE10"});
}

TEST_F(BluezRadioTest, AHangingBluetoothdHoldsNothingUp)
{
    startFake();
    // The process keeps its name on the bus but answers nothing, so calls stay open instead of
    // failing at once as they do when the service is gone.
    m_fake.freeze();
    EXPECT_FALSE(bluezAdapterPresent()) << "the one bounded query gives up";
    makeRadio();
    makeHelper();
    // Construction asked and did not wait for the answer.
    EXPECT_EQ(m_radio->state(), RadioState::Unknown);
    // Lets the event loop run without an answer, after which the power must still not count as on.
    waitUntil([] { return false; }, 300);
    EXPECT_FALSE(m_helper->powerOn);

    m_fake.thaw();
    ASSERT_TRUE(waitUntil([&] { return m_helper->powerOn && listed(m_id3); }));
    ASSERT_NO_FATAL_FAILURE(connectThroughHelper(m_id3));

    // Hanging while connected: requests return, and their answers come once it answers again.
    m_fake.freeze();
    // Both calls must return while nobody answers; a blocking one would hold the test here, since
    // the thaw comes later in the same thread.
    m_helper->sendPacket({0x81, 0x00, 0x00});
    m_radio->readRssi(m_id3);
    // Silence is not a lost link: the state is still the one last reported by BlueZ.
    EXPECT_EQ(m_radio->peripheralState(m_id3), RadioPeripheralState::Connected);
    m_fake.thaw();
    // Exactly one write must arrive after the pause, so the request was neither lost nor sent
    // twice.
    EXPECT_TRUE(waitUntil([&] { return writes(kUnit3).size() == 1; }));
}

} // namespace
