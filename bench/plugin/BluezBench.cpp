// The BlueZ radio against zelvora-fake-bluez on a private system bus of this process:
// - BM_ConnectToFirstNotification: connect, discover, subscribe, until the unit's first frame arrives
//   (wall time; 20 repetitions, the median is the figure to quote). The fake answers Connect and resolves
//   services after 30 ms each, as a nearby unit roughly does.
// - BM_TickCpu/<radio>: one 1.5 s supervisor tick with a connected unit (one 20-byte command out, the unit's
//   notifications and signal-strength reads in), with the process's CPU time per tick; the real backend
//   against the simulated radio. The fake's own CPU is not counted: it stands in for bluetoothd.
#include "plugin/ble/BleHelper.h"
#include "plugin/radio/RadioDelegate.h"
#include "plugin/bluez/BluezRadio.h"
#include "plugin/host/SystemLog.h"
#include "sim/CoolingUnit.h"
#include "sim/SimulatedRadio.h"
#include "sim/SystemSimClock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>

#include <sys/prctl.h>

namespace
{

// Sleeps in the event loop (no spinning: the CPU figures below must be the radio's) until the condition
// holds or the time is up; a short timer wakes it to look again.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    wake.start(5);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool startProcess(QProcess &process, const QString &program, const QStringList &arguments,
                  QByteArray *firstLine)
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Children die with the benchmark, however it ends.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return false;
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(5000))
            return false;
    }
    *firstLine = process.readLine().trimmed();
    return true;
}

// Drives the radio through the GATT sequence the helper uses, straight on the radio interface.
class Sequence : public RadioDelegate
{
public:
    explicit Sequence(Radio &radio) : m_radio(radio) {}
    std::string id;
    bool on = false;
    bool seen = false;
    bool notified = false;
    bool down = false;

    void radioStateChanged(RadioState state) override { on = state == RadioState::PoweredOn; }
    void peripheralDiscovered(const std::string &p, const std::optional<std::string> &, int) override
    {
        seen = seen || p == id;
    }
    void peripheralConnected(const std::string &p) override { m_radio.discoverServices(p); }
    void peripheralConnectFailed(const std::string &, const RadioError &) override { down = true; }
    void peripheralDisconnected(const std::string &, const RadioError &) override { down = true; }
    void servicesDiscovered(const std::string &p, const RadioError &) override
    {
        m_radio.discoverCharacteristics(p, SimulatedRadio::unitService);
    }
    void characteristicsDiscovered(const std::string &p, const std::string &s, const RadioError &) override
    {
        m_radio.setNotify(p, s, SimulatedRadio::notifyCharacteristic, true);
    }
    void valueUpdated(const std::string &, const std::string &, const std::string &,
                      const std::optional<RadioBytes> &value, const RadioError &) override
    {
        notified = notified || value.has_value();
    }
    void valueWritten(const std::string &, const std::string &, const std::string &,
                      const RadioError &) override
    {
    }
    void rssiRead(const std::string &, int, const RadioError &) override {}

private:
    Radio &m_radio;
};

void BM_ConnectToFirstNotification(benchmark::State &state)
{
    BluezRadio radio;
    Sequence sequence(radio);
    sequence.id = BluezRadio::peripheralId(QStringLiteral("C0:FF:EE:00:00:01"));
    radio.setDelegate(&sequence);
    if (!waitUntil([&] { return sequence.on; }, 3000)) {
        state.SkipWithError("the fake adapter is not powered on");
        return;
    }
    radio.startScan();
    waitUntil([&] { return sequence.seen; }, 3000);
    radio.stopScan();
    for (auto _ : state) {
        sequence.notified = false;
        sequence.down = false;
        QElapsedTimer timer;
        timer.start();
        radio.connect(sequence.id);
        if (!waitUntil([&] { return sequence.notified || sequence.down; }, 5000) || !sequence.notified) {
            state.SkipWithError("no notification");
            return;
        }
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        radio.cancelConnection(sequence.id);
        waitUntil([&] { return sequence.down; }, 3000);
    }
}
BENCHMARK(BM_ConnectToFirstNotification)
    ->Iterations(1)
    ->Repetitions(20)
    ->UseManualTime()
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void tick(benchmark::State &state, Radio &radio, const std::string &unit)
{
    BleHelper helper(&radio);
    int frames = 0;
    helper.backDataBlock = [&](const RadioBytes &) { ++frames; };
    if (!waitUntil([&] { return helper.powerOn && !helper.aPeArray.empty(); }, 5000)) {
        state.SkipWithError("no unit found");
        return;
    }
    radio.connect(unit);
    if (!waitUntil([&] { return helper.writeCh.has_value() && frames > 0; }, 5000)) {
        state.SkipWithError("no connection");
        return;
    }
    const RadioBytes command(20, 0x84);
    for (auto _ : state) {
        helper.sendPacket(command);
        runFor(1500);
    }
    state.counters["frames"] = frames;
}

void BM_TickCpu_Bluez(benchmark::State &state)
{
    BluezRadio radio;
    tick(state, radio, BluezRadio::peripheralId(QStringLiteral("C0:FF:EE:00:00:01")));
}

void BM_TickCpu_Simulated(benchmark::State &state)
{
    SystemSimClock clock;
    SimulatedRadio radio(clock);
    const std::string unit =
        radio.addUnit(std::make_unique<CoolingUnit>(CoolingUnit::standardNewProtocol()), -50);
    tick(state, radio, unit);
}

// Process CPU time per tick is the CPU column; the wall time is the tick itself.
BENCHMARK(BM_TickCpu_Bluez)
    ->Iterations(10)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickCpu_Simulated)
    ->Iterations(10)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SystemLog::setSink([](const std::string &) {});

    // Never the machine's real bluetoothd: a bus of our own, with the fake on it.
    QProcess bus;
    QByteArray address;
    if (!startProcess(bus, QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=" ZELVORA_FAKE_BLUEZ_BUS_CONF),
                       QStringLiteral("--nofork"), QStringLiteral("--print-address")},
                      &address)) {
        std::fprintf(stderr, "cannot start a private system bus\n");
        return 1;
    }
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
    QProcess fake;
    QByteArray ready;
    if (!startProcess(fake, QStringLiteral(ZELVORA_FAKE_BLUEZ), {}, &ready) || ready != "ready") {
        std::fprintf(stderr, "cannot start zelvora-fake-bluez\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    fake.terminate();
    fake.waitForFinished(3000);
    bus.terminate();
    bus.waitForFinished(3000);
    return 0;
}
