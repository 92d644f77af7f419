/*
 * Exercises the simulated radio through its request methods and a delegate that records every
 * callback as an Event. Requests only queue their outcomes; settle() lets the event loop deliver
 * them, while run() also moves the manual clock, which connecting, advertising and status rounds
 * need. Tests take the recorded events before the step of interest, then check the kind, order and
 * contents of what came after. Faults such as link loss, write errors and a pinned signal are
 * switched on in the radio or unit and must show only in these outcomes.
 */
#include "sim/SimulatedRadio.h"

#include "plugin/radio/RadioDelegate.h"
#include "tests/fakes/ManualSimClock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
// A single record serves every callback, so some fields are shared: rssi holds the numeric
// RadioState for a "state" event, and name holds the service or characteristic UUID for the events
// that concern one. Fields without a meaning for the kind keep their defaults.
struct Event {
    std::string kind;
    std::string peripheral;
    std::optional<std::string> name;
    int rssi = 0;
    RadioError error;
    RadioBytes value;
};

class RecordingDelegate : public RadioDelegate
{
public:
    std::vector<Event> events;

    // Swapping leaves the recorder empty, so the next call returns only what arrived in between.
    std::vector<Event> take()
    {
        std::vector<Event> out;
        out.swap(events);
        return out;
    }

    void radioStateChanged(RadioState state) override
    {
        events.push_back({"state", {}, {}, static_cast<int>(state), {}, {}});
    }
    void peripheralDiscovered(const std::string &p, const std::optional<std::string> &name, int rssi) override
    {
        events.push_back({"discovered", p, name, rssi, {}, {}});
    }
    void peripheralConnected(const std::string &p) override { events.push_back({"connected", p}); }
    void peripheralConnectFailed(const std::string &p, const RadioError &error) override
    {
        events.push_back({"connectFailed", p, {}, 0, error, {}});
    }
    void peripheralDisconnected(const std::string &p, const RadioError &error) override
    {
        events.push_back({"disconnected", p, {}, 0, error, {}});
    }
    void servicesDiscovered(const std::string &p, const RadioError &error) override
    {
        events.push_back({"services", p, {}, 0, error, {}});
    }
    void characteristicsDiscovered(const std::string &p, const std::string &service,
                                   const RadioError &error) override
    {
        events.push_back({"characteristics", p, service, 0, error, {}});
    }
    void valueUpdated(const std::string &p, const std::string &, const std::string &characteristic,
                      const std::optional<RadioBytes> &value, const RadioError &error) override
    {
        // A missing value is stored as empty bytes; the two cannot be told apart in the record.
        events.push_back({"value", p, characteristic, 0, error, value.value_or(RadioBytes{})});
    }
    void valueWritten(const std::string &p, const std::string &, const std::string &characteristic,
                      const RadioError &error) override
    {
        events.push_back({"written", p, characteristic, 0, error, {}});
    }
    void rssiRead(const std::string &p, int rssi, const RadioError &error) override
    {
        events.push_back({"rssi", p, {}, rssi, error, {}});
    }
};

// Keeps the order of arrival, so the first match is also the earliest.
std::vector<Event> ofKind(const std::vector<Event> &events, const std::string &kind)
{
    std::vector<Event> out;
    std::copy_if(events.begin(), events.end(), std::back_inserter(out),
                 [&](const Event &e) { return e.kind == kind; });
    return out;
}

// Three peripherals are offered: a new-protocol unit at -50, an old-protocol unit at -65, and one
// without a name at -80 that has only the service 180f. The state event from attaching the
// delegate is consumed in the constructor, so tests begin with an empty record.
class SimulatedRadioTest : public testing::Test
{
protected:
    SimulatedRadioTest() : radio(clock, options())
    {
        unit3 = radio.addUnit(std::make_unique<CoolingUnit>(CoolingUnit::standardNewProtocol()), -50);
        unit0 = radio.addUnit(std::make_unique<CoolingUnit>(CoolingUnit::standardOldProtocol()), -65);
        unnamed =
            radio.addPeripheral(std::nullopt, -80, {RadioService{"180f", {{"2a19", RadioProperty::Read}}}});
        radio.setDelegate(&delegate);
        settle();
        delegate.take();
    }

    // Static because it is called while the radio member is still being built. The fixed seed
    // makes the signal drift repeat from run to run.
    static SimulatedRadio::Options options()
    {
        SimulatedRadio::Options o;
        o.tickIntervalMs = 0;
        o.seed = 5;
        return o;
    }

    // Lets queued outcomes run, without moving time.
    void settle()
    {
        // Several passes are made because delivering one outcome can queue another.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // The clock moves first, then process() acts on the new time, then the outcomes are delivered.
    // Steps are 100 ms, so other durations are rounded up to the next step.
    void run(std::int64_t ms)
    {
        for (std::int64_t done = 0; done < ms; done += 100) {
            clock.advance(100);
            radio.process();
            settle();
        }
    }

    // The steps build on each other: the link must be up before services can be discovered, and
    // the characteristics must be known before one is subscribed to. The 200 ms cover the connect
    // delay. All events stay in the delegate, so callers usually take them afterwards.
    void connectAndSubscribe(const std::string &id)
    {
        radio.connect(id);
        run(200);
        radio.discoverServices(id);
        settle();
        radio.discoverCharacteristics(id, SimulatedRadio::unitService);
        settle();
        radio.setNotify(id, SimulatedRadio::unitService, SimulatedRadio::notifyCharacteristic, true);
        settle();
    }

    // The clock does not move, so what follows in the record is the write's outcome and the unit's
    // direct answer, with no status round between.
    void write(const std::string &id, RadioBytes bytes)
    {
        radio.writeWithResponse(id, SimulatedRadio::unitService, SimulatedRadio::writeCharacteristic, bytes);
        settle();
    }

    ManualSimClock clock;
    SimulatedRadio radio;
    RecordingDelegate delegate;
    std::string unit3;
    std::string unit0;
    std::string unnamed;
};
} // namespace

TEST_F(SimulatedRadioTest, OutcomesArriveFromTheEventLoopNeverInsideTheRequest)
{
    // Attaching the delegate again queues a fresh state event, which is why a "state" comes first
    // below.
    radio.setDelegate(&delegate);
    radio.startScan();
    radio.connect(unit3);
    radio.readRssi(unit0);
    // Four requests have been made and none may have called back yet; a callback inside a request
    // would catch the caller half-way through its own work.
    EXPECT_TRUE(delegate.events.empty());
    EXPECT_EQ(radio.peripheralState(unit3), RadioPeripheralState::Connecting);

    settle();
    const auto events = delegate.take();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].kind, "state");
    EXPECT_EQ(events[0].rssi, static_cast<int>(RadioState::PoweredOn));
    // The unit is known but not connected, so the read must still yield an outcome, one that
    // carries an error. Using at(0) turns a missing event into a test failure instead of undefined
    // behaviour.
    EXPECT_EQ(ofKind(events, "rssi").at(0).error,
              RadioError(std::string("The specified device is not connected.")));
    EXPECT_TRUE(ofKind(events, "connected").empty()) << "connecting takes time";
    run(200);
    EXPECT_EQ(ofKind(delegate.take(), "connected").size(), 1u);
    EXPECT_EQ(radio.peripheralState(unit3), RadioPeripheralState::Connected);
}

TEST_F(SimulatedRadioTest, AdvertisesNamedAndUnnamedPeripheralsWithDriftingSignal)
{
    radio.startScan();
    run(60'000);
    std::map<std::string, std::vector<Event>> seen;
    for (const auto &e : ofKind(delegate.take(), "discovered"))
        seen[e.peripheral].push_back(e);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[unit3].front().name, std::optional<std::string>("ZelvoraSim-3"));
    EXPECT_EQ(seen[unit0].front().name, std::optional<std::string>("ZelvoraSim-0"));
    EXPECT_EQ(seen[unnamed].front().name, std::nullopt);
    EXPECT_EQ(radio.peripheralName(unnamed), std::nullopt);
    for (const auto &[id, events] : seen) {
        // At about one sighting a second, 60 seconds give each peripheral 60; one may be missing.
        EXPECT_GE(events.size(), 59u);
        // The strength each peripheral was added with; the drift may move at most 6 to either side
        // of it, for example -56 to -44 for unit3.
        const int base = id == unit3 ? -50 : id == unit0 ? -65 : -80;
        std::set<int> strengths;
        for (const auto &e : events) {
            EXPECT_GE(e.rssi, base - 6);
            EXPECT_LE(e.rssi, base + 6);
            strengths.insert(e.rssi);
        }
        EXPECT_GE(strengths.size(), 3u) << "the signal drifts";
    }

    radio.stopScan();
    run(3000);
    EXPECT_TRUE(ofKind(delegate.take(), "discovered").empty());

    // A filtered scan only finds peripherals offering the service.
    radio.startScan({"AE00"});
    run(3000);
    for (const auto &e : ofKind(delegate.take(), "discovered"))
        EXPECT_NE(e.peripheral, unnamed);
}

TEST_F(SimulatedRadioTest, GattSessionCarriesCommandsAndNotifications)
{
    radio.connect(unit3);
    run(200);
    radio.discoverServices(unit3);
    settle();
    auto services = radio.services(unit3);
    ASSERT_EQ(services.size(), 1u);
    // Discovering services reveals only the service itself; its characteristics stay hidden until
    // they are asked for separately.
    EXPECT_TRUE(services[0].characteristics.empty());
    radio.discoverCharacteristics(unit3, services[0].uuid);
    settle();
    services = radio.services(unit3);
    ASSERT_EQ(services[0].characteristics.size(), 2u);
    EXPECT_EQ(services[0].characteristics[0].uuid, "ae10");
    EXPECT_TRUE(services[0].characteristics[0].properties & RadioProperty::Write);
    EXPECT_EQ(services[0].characteristics[1].uuid, "ae02");
    EXPECT_TRUE(services[0].characteristics[1].properties & RadioProperty::Notify);
    auto events = delegate.take();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, "connected");
    EXPECT_EQ(events[1].kind, "services");
    EXPECT_EQ(events[2].kind, "characteristics");

    // Written partly in capitals on purpose of comparison: the radio lists "ae02", and the request
    // must find it whatever the case.
    radio.setNotify(unit3, "ae00", "AE02", true);
    settle();
    events = ofKind(delegate.take(), "value");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].value.at(0), 0xc2) << "device information first";
    EXPECT_EQ(events[1].value.at(0), 0xc0);
    EXPECT_EQ(events[2].value.at(0), 0x49);

    write(unit3, {0x83, 0x00, 0x00});
    events = delegate.take();
    // The write is confirmed first and the unit's answer follows, both without time passing.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, "written");
    EXPECT_EQ(events[0].error, std::nullopt);
    EXPECT_EQ(events[1].kind, "value");
    EXPECT_EQ(events[1].value.at(0), 0x83);
    EXPECT_EQ(events[1].value.size(), 20u);

    write(unit3, {0x82, 0x00, 0x02, 0x01, 0x04, 0x02, 0x00, 0x2a, 0x00, 0x00, 0x02, 0x64, 0x00, 0x00, 0x04,
                  0x00, 0x30});
    delegate.take();
    run(1000);
    events = ofKind(delegate.take(), "value");
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].value.at(0), 0xc0);
    EXPECT_EQ(events[0].value.at(3), 2) << "the mode switch shows in the next status report";

    radio.readRssi(unit3);
    settle();
    events = ofKind(delegate.take(), "rssi");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].error, std::nullopt);
    EXPECT_NEAR(events[0].rssi, -50, 6);

    // A connected unit no longer advertises, but a new scan lists it once with the strength of its link, as
    // BlueZ lists the devices it holds: the refreshed device list keeps its strength.
    radio.startScan();
    run(3000);
    const auto discovered = ofKind(delegate.take(), "discovered");
    // Exactly one sighting in three seconds, where an advertising peripheral would be seen about
    // three times.
    const auto linked = std::count_if(discovered.begin(), discovered.end(),
                                      [&](const Event &e) { return e.peripheral == unit3; });
    EXPECT_EQ(linked, 1);
    for (const auto &e : discovered) {
        if (e.peripheral == unit3) {
            EXPECT_NEAR(e.rssi, -50, 6);
        }
    }
}

TEST_F(SimulatedRadioTest, NotifiesAtLeastOnceASecondWhileConnected)
{
    connectAndSubscribe(unit0);
    delegate.take();
    run(10'000);
    const auto values = ofKind(delegate.take(), "value");
    // An old-protocol unit sends one 0x49 frame a round, so ten seconds give exactly ten values.
    EXPECT_EQ(values.size(), 10u);
    for (const auto &v : values) {
        EXPECT_EQ(v.value.at(0), 0x49);
        EXPECT_EQ(v.value.at(2), 0x11);
    }
}

// The own timer sleeps until the next thing is due instead of waking on every model step: an idle radio and
// a connected unit's notification rounds wake it at most once a second; a pending outcome, a link loss or
// a running scan bring the wake forward.
TEST_F(SimulatedRadioTest, WakesOnlyWhenSomethingIsDue)
{
    // The argument is the longest wait the caller accepts, and it comes back unchanged when
    // nothing is due earlier.
    EXPECT_EQ(radio.msUntilDue(1000), 1000) << "nothing connected, nothing scanning";

    connectAndSubscribe(unit3);
    delegate.take();
    // An optional, since a unit may have no round ahead; it is checked before it is read.
    const auto toRound = radio.unit(unit3)->msToNextRound();
    ASSERT_TRUE(toRound.has_value());
    EXPECT_EQ(radio.msUntilDue(1000), *toRound);
    run(300);
    EXPECT_EQ(radio.msUntilDue(1000), *radio.unit(unit3)->msToNextRound());
    EXPECT_LE(radio.msUntilDue(1000), 1000);

    // The link is taken down first so that the loss time set next applies to a whole new
    // connection.
    radio.cancelConnection(unit3);
    radio.setLinkLossAfter(unit3, 5000);
    connectAndSubscribe(unit3);
    // The link has been up for at least these 4700 ms of its 5000, so no more than 300 can remain.
    run(4700);
    ASSERT_EQ(radio.peripheralState(unit3), RadioPeripheralState::Connected);
    EXPECT_LE(radio.msUntilDue(1000), 300) << "the link loss is due within 300 ms";

    radio.connect(unit0);
    EXPECT_LE(radio.msUntilDue(1000), 150) << "the connection's outcome comes after the connect delay";

    radio.startScan();
    // The earliest deadline wins: the new scan outranks the pending connection and the pending
    // link loss.
    EXPECT_EQ(radio.msUntilDue(1000), 0) << "a new scan hears every peripheral at once";
}

TEST_F(SimulatedRadioTest, LinkLossEndsTheSessionAndIsReported)
{
    connectAndSubscribe(unit3);
    delegate.take();
    radio.dropLink(unit3);
    // The state changes within the call, although the delegate hears of it only from the event
    // loop.
    EXPECT_EQ(radio.peripheralState(unit3), RadioPeripheralState::Disconnected);
    run(3000);
    auto events = delegate.take();
    ASSERT_EQ(events.size(), 1u) << "no notification after the link is down";
    EXPECT_EQ(events[0].kind, "disconnected");
    EXPECT_TRUE(events[0].error.has_value());
    EXPECT_FALSE(radio.unit(unit3)->inSession());

    // A write after the link is down is dropped without an outcome, as the system's framework does: a
    // failure would make the caller cancel the next link.
    write(unit3, {0x81, 0x00, 0x00});
    EXPECT_TRUE(delegate.take().empty());
    EXPECT_FALSE(radio.unit(unit3)->inSession());

    // A link that is set to fail drops a while after every connection.
    radio.setLinkLossAfter(unit3, 5000);
    // Two rounds show that the loss time is set afresh by every connection and not used up by the
    // first. Each link is still up after 4800 ms and gone by 5200 ms.
    for (int round = 0; round < 2; ++round) {
        connectAndSubscribe(unit3);
        delegate.take();
        run(4800);
        EXPECT_TRUE(ofKind(delegate.take(), "disconnected").empty());
        run(400);
        EXPECT_EQ(ofKind(delegate.take(), "disconnected").size(), 1u);
    }

    // Cancelling is reported without an error.
    radio.setLinkLossAfter(unit3, std::nullopt);
    connectAndSubscribe(unit3);
    delegate.take();
    radio.cancelConnection(unit3);
    settle();
    events = ofKind(delegate.take(), "disconnected");
    ASSERT_EQ(events.size(), 1u);
    // The missing error is how a delegate tells a cancelled link from a lost one, which carries an
    // error as above.
    EXPECT_EQ(events[0].error, std::nullopt);
}

TEST_F(SimulatedRadioTest, PowerOffDropsLinksAndScanning)
{
    connectAndSubscribe(unit3);
    radio.startScan();
    delegate.take();
    radio.setPowered(false);
    settle();
    auto events = delegate.take();
    // The state change is reported before the disconnection, so the delegate already knows the
    // radio is off when it learns of the lost link.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, "state");
    EXPECT_EQ(events[0].rssi, static_cast<int>(RadioState::PoweredOff));
    EXPECT_EQ(events[1].kind, "disconnected");
    EXPECT_FALSE(radio.isScanning());

    radio.startScan();
    radio.connect(unit0);
    run(2000);
    events = delegate.take();
    // With the radio off, a scan request is dropped without an event while a connection request
    // fails with one, so a single event remains.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, "connectFailed");
    EXPECT_FALSE(radio.isScanning());

    radio.setPowered(true);
    radio.startScan();
    run(1000);
    events = delegate.take();
    EXPECT_EQ(events.at(0).kind, "state");
    // One sighting each within the second, unit3 included: its link ended with the power, so it is
    // advertising again.
    EXPECT_EQ(ofKind(events, "discovered").size(), 3u);
}

TEST_F(SimulatedRadioTest, WriteErrorsFailWritesAndKeepCommandsFromTheUnit)
{
    connectAndSubscribe(unit3);
    radio.setWriteErrors(unit3, true);
    delegate.take();
    // The same bytes are sent twice. With the fault on they must leave the unit in document mode;
    // with it off they must bring standby, which proves that the command itself was valid.
    write(unit3, {0x60, 0x00, 0x01, 0x88});
    const auto events = delegate.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, "written");
    EXPECT_TRUE(events[0].error.has_value());
    EXPECT_EQ(radio.unit(unit3)->mode(), CoolingUnit::Mode::Document);

    radio.setWriteErrors(unit3, false);
    write(unit3, {0x60, 0x00, 0x01, 0x88});
    EXPECT_EQ(radio.unit(unit3)->mode(), CoolingUnit::Mode::Standby);
}

TEST_F(SimulatedRadioTest, WeakSignalPinsTheStrengthBelowTheThreshold)
{
    radio.setSignalOverride(unit3, -100);
    // The pinned strength must appear in both places a signal is reported, the scan and the read
    // over a link, without any drift.
    radio.startScan();
    run(3000);
    for (const auto &e : ofKind(delegate.take(), "discovered")) {
        if (e.peripheral == unit3) {
            EXPECT_EQ(e.rssi, -100);
        }
    }
    connectAndSubscribe(unit3);
    delegate.take();
    radio.readRssi(unit3);
    settle();
    EXPECT_EQ(ofKind(delegate.take(), "rssi").at(0).rssi, -100);

    // Removing the override brings back the drifting strength around -50.
    radio.setSignalOverride(unit3, std::nullopt);
    radio.readRssi(unit3);
    settle();
    EXPECT_NEAR(ofKind(delegate.take(), "rssi").at(0).rssi, -50, 6);
}

TEST_F(SimulatedRadioTest, SilentUnitKeepsTheLinkButSendsNothing)
{
    connectAndSubscribe(unit3);
    radio.unit(unit3)->setFaults(UnitFaults{true, false, false});
    delegate.take();
    write(unit3, {0x4e, 0x00, 0x01, 0x01});
    // Fifteen rounds fall due in this time, and the power read before it would normally be
    // answered too, so an empty record shows that both are held back while the link stays up.
    run(15'000);
    const auto events = delegate.take();
    EXPECT_TRUE(ofKind(events, "value").empty());
    EXPECT_TRUE(ofKind(events, "disconnected").empty());
    EXPECT_EQ(radio.peripheralState(unit3), RadioPeripheralState::Connected);
}

TEST_F(SimulatedRadioTest, RequestsAgainstTheWrongTargetReportErrors)
{
    // A well-formed identifier that belongs to none of the three peripherals; it must fail as an
    // event and not throw.
    radio.connect("00000000-0000-4000-8000-000000000000");
    settle();
    EXPECT_EQ(ofKind(delegate.take(), "connectFailed").size(), 1u);

    radio.discoverServices(unit0);
    settle();
    EXPECT_TRUE(ofKind(delegate.take(), "services").at(0).error.has_value());

    connectAndSubscribe(unit0);
    delegate.take();
    // Two different mistakes on a working link: a service the unit does not have, and a write to
    // the characteristic that only notifies. No time passes, so the only events are these two
    // failures.
    radio.discoverCharacteristics(unit0, "180a");
    radio.writeWithResponse(unit0, SimulatedRadio::unitService, SimulatedRadio::notifyCharacteristic, {0x81});
    settle();
    const auto events = delegate.take();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].error.has_value());
    EXPECT_TRUE(events[1].error.has_value());
}
