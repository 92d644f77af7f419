/*
 * Tests a temperature source and a simulated world of cooling units on a clock that moves only
 * when a test advances it, so delays of seconds cost no real time. The fixture turns command-line
 * strings into world options; other tests use default options or set a field directly. A world
 * built from them hands out its units and peripherals by name, and effects are read from unit
 * state, from the radio, or through a radio delegate. Moving the clock is one step and letting the
 * world act on it another: the tests call poll() or process() after each advance before they look.
 */
#include "sim/SimulatedWorld.h"

#include "tests/fakes/ManualSimClock.h"
#include "sim/SimulatedCpuTemperature.h"
#include "plugin/radio/RadioDelegate.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <set>

TEST(SimulatedCpuTemperatureTest, ProfileSweepsEveryBandRepeatably)
{
    ManualSimClock clock;
    clock.advance(12'345); // the profile starts when the source is made, not at the clock's origin
    SimulatedCpuTemperature source(clock, 9);
    // Same clock and seed as the source, but read once per step where the source is read twice.
    // Their equality therefore also shows that an extra read does not shift later values.
    SimulatedCpuTemperature twin(clock, 9);
    SimulatedCpuTemperature other(clock, 10);

    std::set<int> bands;
    double low = 1000;
    double high = -1000;
    int hotSeconds = 0;
    int idleSeconds = 0;
    bool differs = false;
    for (int s = 0; s < SimulatedCpuTemperature::cycleMs / 1000; ++s) {
        const double t = source.readCelsius();
        EXPECT_EQ(t, source.readCelsius()) << "reading again at the same moment";
        EXPECT_EQ(t, twin.readCelsius());
        // The short circuit stops reading the third source once one difference is found; a single
        // differing second is enough.
        differs = differs || t != other.readCelsius();
        low = std::min(low, t);
        high = std::max(high, t);
        // The cast truncates before the division, so 47.8 becomes 47 and then band 4. The set is
        // compared for exact equality below, so a reading under 30 would add band 2 and fail there
        // even where the bound on low accepts it.
        bands.insert(static_cast<int>(t) / 10);
        // Each step is one second, so the counters are seconds. They are totals over the cycle and
        // do not show that the seconds were consecutive.
        hotSeconds += t >= 85 ? 1 : 0;
        idleSeconds += t < 40 ? 1 : 0;
        clock.advance(1000);
    }
    EXPECT_TRUE(differs) << "the seed changes the jitter";
    EXPECT_GE(low, 29.0);
    EXPECT_LE(low, 32.0);
    EXPECT_GE(high, 94.0);
    EXPECT_LE(high, 96.0);
    EXPECT_EQ(bands, (std::set<int>{3, 4, 5, 6, 7, 8, 9}));
    EXPECT_GE(hotSeconds, 60) << "a sustained load, not only a spike";
    EXPECT_GE(idleSeconds, 40);
    // The next cycle repeats the first.
    EXPECT_EQ(source.celsiusAt(5'000), source.celsiusAt(5'000 + SimulatedCpuTemperature::cycleMs));
}

class SimulatedWorldTest : public testing::Test
{
protected:
    // Empty when Qt rejects the arguments themselves, in which case error is left untouched, or
    // when fromParser refuses a value. A test that expects a message therefore also proves that
    // the refusal came from fromParser.
    std::optional<SimulatedWorldOptions> parse(const QStringList &arguments, QString *error = nullptr)
    {
        QCommandLineParser parser;
        SimulatedWorld::addOptions(parser);
        // Qt takes the first entry as the program name and skips it; without this entry the first
        // real option would be lost.
        if (!parser.parse(QStringList{"zelvora"} + arguments))
            return std::nullopt;
        return SimulatedWorld::fromParser(parser, error);
    }
};

TEST_F(SimulatedWorldTest, StandardWorldHasTheTwoUnitsAndAnUnnamedPeripheral)
{
    ManualSimClock clock;
    SimulatedWorld world({}, &clock);
    auto *unit3 = world.unit("ZelvoraSim-3");
    auto *unit0 = world.unit("ZelvoraSim-0");
    ASSERT_NE(unit3, nullptr);
    ASSERT_NE(unit0, nullptr);
    EXPECT_EQ(unit3->settings().hardwareVersion, 3);
    // These two entries carry the firmware's major and minor numbers: 7 and 5 here, and 7 and 4 in
    // the test that passes --sim-firmware=7.4.
    EXPECT_EQ(unit3->deviceInfoReport()[7], 7);
    EXPECT_EQ(unit3->deviceInfoReport()[8], 5);
    EXPECT_EQ(unit0->settings().hardwareVersion, 0);
    EXPECT_FALSE(unit0->isNewProtocol());

    const auto ids = world.simulatedRadio().peripherals();
    ASSERT_EQ(ids.size(), 3u);
    int unnamed = 0;
    // A missing name is an empty optional, so only peripherals without one are counted.
    for (const auto &id : ids)
        unnamed += world.radio().peripheralName(id) ? 0 : 1;
    EXPECT_EQ(unnamed, 1);
    EXPECT_EQ(world.radio().state(), RadioState::PoweredOn);
    for (const auto &id : ids) {
        // The ids have the length of a UUID in text form, 32 hex digits and 4 hyphens, and must be
        // in upper case.
        EXPECT_EQ(id.size(), 36u);
        EXPECT_EQ(id, QString::fromStdString(id).toUpper().toStdString());
    }
}

TEST_F(SimulatedWorldTest, OptionsSwitchFaultsOnAfterTheirDelay)
{
    QString error;
    // The fault option is given twice, once with a comma-separated pair, and the values add up:
    // two plus one gives the three faults checked below.
    const auto options = parse({"--sim-seed=4", "--sim-fault=silent,weak-signal", "--sim-fault=write-errors",
                                "--sim-fault-unit=ZelvoraSim-0", "--sim-fault-after=20",
                                "--sim-weak-rssi=-97", "--sim-radio-off", "--sim-firmware=7.4"},
                               &error);
    ASSERT_TRUE(options) << error.toStdString();
    EXPECT_EQ(options->seed, 4u);
    EXPECT_TRUE(options->radioOff);
    EXPECT_EQ(options->faults.size(), 3u);

    ManualSimClock clock;
    SimulatedWorld world(*options, &clock);
    EXPECT_EQ(world.radio().state(), RadioState::PoweredOff);
    EXPECT_EQ(world.unit("ZelvoraSim-3")->deviceInfoReport()[7], 7);
    EXPECT_EQ(world.unit("ZelvoraSim-3")->deviceInfoReport()[8], 4);
    auto &radio = world.simulatedRadio();
    const auto old = world.peripheral("ZelvoraSim-0");
    const auto fresh = world.peripheral("ZelvoraSim-3");

    // 19,900 ms is just short of the 20 s delay, and the next 100 ms lands exactly on 20,000, so
    // the faults must be on at the boundary itself and not only after it.
    clock.advance(19'900);
    world.poll();
    EXPECT_FALSE(world.faultsApplied());
    EXPECT_FALSE(world.unit("ZelvoraSim-0")->faults().silent);

    clock.advance(100);
    world.poll();
    EXPECT_TRUE(world.faultsApplied());
    EXPECT_TRUE(world.unit("ZelvoraSim-0")->faults().silent);
    EXPECT_EQ(radio.rssi(old), -97);
    EXPECT_FALSE(world.unit("ZelvoraSim-3")->faults().silent) << "only the named unit";
    EXPECT_NE(radio.rssi(fresh), -97);
}

TEST_F(SimulatedWorldTest, EachFaultSwitchReachesItsTarget)
{
    ManualSimClock clock;
    SimulatedWorldOptions options;
    // Must be longer than the 800 ms of set-up and writing below, or the link would drop before
    // the failed write is seen.
    options.linkLossAfterSeconds = 7;
    SimulatedWorld world(options, &clock);
    auto &radio = world.simulatedRadio();
    const auto id = world.peripheral("ZelvoraSim-3");
    auto *unit = world.unit("ZelvoraSim-3");

    for (auto fault : {SimFault::Silent, SimFault::Garbled, SimFault::Short, SimFault::WeakSignal,
                       SimFault::WriteErrors, SimFault::LinkLost})
        world.setFault(fault, true);
    EXPECT_TRUE(unit->faults().silent);
    EXPECT_TRUE(unit->faults().garbledFrames);
    EXPECT_TRUE(unit->faults().shortFrames);
    EXPECT_EQ(radio.rssi(id), options.weakRssi);
    EXPECT_TRUE(world.unit("ZelvoraSim-0")->faults().silent) << "no unit named: every unit";

    // Write errors and link loss act on the link; watch them through the radio.
    struct Watch : RadioDelegate {
        int failedWrites = 0;
        int disconnects = 0;
        void radioStateChanged(RadioState) override {}
        void peripheralDiscovered(const std::string &, const std::optional<std::string> &, int) override {}
        void peripheralConnected(const std::string &) override {}
        void peripheralConnectFailed(const std::string &, const RadioError &) override {}
        void peripheralDisconnected(const std::string &, const RadioError &) override { ++disconnects; }
        void servicesDiscovered(const std::string &, const RadioError &) override {}
        void characteristicsDiscovered(const std::string &, const std::string &, const RadioError &) override
        {
        }
        void valueUpdated(const std::string &, const std::string &, const std::string &,
                          const std::optional<RadioBytes> &, const RadioError &) override
        {
        }
        void valueWritten(const std::string &, const std::string &, const std::string &,
                          const RadioError &error) override
        {
            failedWrites += error ? 1 : 0;
        }
        void rssiRead(const std::string &, int, const RadioError &) override {}
    } watch;
    radio.setDelegate(&watch);
    radio.connect(id);
    // Moves time in 100 ms steps and lets the radio and the Qt event loop run after each one, so a
    // callback can arrive before the next request depends on it.
    auto run = [&](int ms) {
        for (int done = 0; done < ms; done += 100) {
            clock.advance(100);
            radio.process();
            QCoreApplication::processEvents();
        }
    };
    // Connection, services and characteristics are separate asynchronous stages, each given time
    // to finish before the next is requested, because the write needs a discovered characteristic.
    run(500);
    radio.discoverServices(id);
    run(100);
    radio.discoverCharacteristics(id, "ae00");
    run(100);
    radio.writeWithResponse(id, "ae00", "ae10", {0xa2, 0x00, 0x01});
    run(100);
    EXPECT_EQ(watch.failedWrites, 1);
    EXPECT_EQ(watch.disconnects, 0);
    // 800 ms have passed since connect was called, so this reaches 7,800 ms. Even if connecting
    // used up the first 500 ms, the 7 s link life ends by 7,500 ms.
    run(7000);
    EXPECT_EQ(watch.disconnects, 1);

    for (auto fault : {SimFault::Silent, SimFault::Garbled, SimFault::Short, SimFault::WeakSignal,
                       SimFault::WriteErrors, SimFault::LinkLost})
        world.setFault(fault, false);
    EXPECT_EQ(unit->faults().silent || unit->faults().garbledFrames || unit->faults().shortFrames, false);
    EXPECT_NE(radio.rssi(id), options.weakRssi);
    // The delegate is a local declared after the world and so is destroyed first; detaching it
    // keeps the radio from holding a dangling pointer.
    radio.setDelegate(nullptr);
}

TEST_F(SimulatedWorldTest, RejectsOptionValuesItCannotUse)
{
    // Each entry is parsed alone so that one refusal cannot hide another. The first shows that one
    // unknown name spoils a list that also has a valid one; 7.45 has a two-digit minor number, and
    // 300 is more than a byte can hold.
    const std::vector<QStringList> bad = {
        {"--sim-fault=silent,melting"}, {"--sim-fault-unit=ZelvoraSim-9"}, {"--sim-seed=-1"},
        {"--sim-weak-rssi=loud"},       {"--sim-link-loss-after=0"},       {"--sim-firmware=7.45"},
        {"--sim-firmware=300.1"}};
    for (const auto &arguments : bad) {
        QString error;
        EXPECT_FALSE(parse(arguments, &error)) << arguments.join(' ').toStdString();
        EXPECT_FALSE(error.isEmpty()) << arguments.join(' ').toStdString();
    }
    const auto defaults = parse({});
    ASSERT_TRUE(defaults);
    EXPECT_TRUE(defaults->faults.empty());
    EXPECT_EQ(defaults->seed, 1u);
}
