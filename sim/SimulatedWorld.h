#pragma once

#include "sim/CoolingUnit.h"
#include "sim/SimClock.h"
#include "sim/SimulatedCpuTemperature.h"
#include "sim/SimulatedRadio.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCommandLineParser;

// Faults the simulated run can switch on, by their option names.
enum class SimFault { Silent, WeakSignal, LinkLost, WriteErrors, Garbled, Short };

struct SimulatedWorldOptions {
    std::uint64_t seed = 1;
    bool radioOff = false;
    std::vector<SimFault> faults;
    std::string faultUnit; // empty: every unit
    int faultAfterSeconds = 0;
    int weakRssi = -100;
    int linkLossAfterSeconds = 30;
    // First firmware version of "ZelvoraSim-3" as major and minor digit.
    int newUnitFirmwareMajor = 7;
    int newUnitFirmwareMinor = 5;
};

// Everything the hardware-free run needs in place of the real world: a radio with the two standard units
// ("ZelvoraSim-3", new protocol, firmware 7.5; "ZelvoraSim-0", old protocol) and one unnamed peripheral,
// a CPU temperature source running the load profile, and fault switches.
//
// Options (added to the run's parser by addOptions, read back by fromParser):
//   --sim-seed=N               seed of every random choice in the simulation (default 1)
//   --sim-radio-off            the radio starts powered off
//   --sim-fault=LIST           comma-separated faults: silent, weak-signal, link-lost, write-errors,
//                              garbled, short
//   --sim-fault-unit=NAME      the unit the faults apply to (default: every unit)
//   --sim-fault-after=SECONDS  switch the faults on this long after start, so the healthy state shows first
//                              (default 0)
//   --sim-weak-rssi=DBM        the signal strength a weak-signal unit shows (default -100)
//   --sim-link-loss-after=SECONDS  with link-lost, each connection drops this long after it is made
//                              (default 30)
//   --sim-firmware=MAJOR.MINOR first firmware version of "ZelvoraSim-3" (default 7.5; below 7.5 the
//                              application takes ambient and water from the legacy report)
class SimulatedWorld : public QObject
{
    Q_OBJECT

public:
    static constexpr int newUnitRssi = -52;
    static constexpr int oldUnitRssi = -64;
    static constexpr int unnamedRssi = -81;

    // With no clock given the world runs on the wall clock.
    explicit SimulatedWorld(const SimulatedWorldOptions &options = {}, SimClock *clock = nullptr,
                            QObject *parent = nullptr);
    ~SimulatedWorld() override;

    static void addOptions(QCommandLineParser &parser);
    // Reads the options added by addOptions; nullopt with a message in error for a value it cannot use.
    static std::optional<SimulatedWorldOptions> fromParser(const QCommandLineParser &parser, QString *error);
    static std::optional<SimFault> faultFromName(const QString &name);

    Radio &radio() { return *m_radio; }
    SimulatedRadio &simulatedRadio() { return *m_radio; }
    CpuTemperatureSource &cpuTemperature() { return *m_cpu; }
    SimulatedCpuTemperature &simulatedCpu() { return *m_cpu; }
    SimClock &clock() { return *m_clock; }

    // The identifier of a standard unit by name.
    std::string peripheral(const std::string &unitName) const;
    CoolingUnit *unit(const std::string &unitName) const;

    // Switches one fault on or off for one unit (empty name: every unit).
    void setFault(SimFault fault, bool on, const std::string &unitName = {});
    bool faultsApplied() const { return m_faultsApplied; }

    // Applies the optional faults once their delay has passed; runs from the world's timer.
    void poll();

private:
    SimulatedWorldOptions m_options;
    std::unique_ptr<SimClock> m_ownClock;
    SimClock *m_clock;
    std::unique_ptr<SimulatedCpuTemperature> m_cpu;
    // Declared after the clock it reads, so it goes first.
    std::unique_ptr<SimulatedRadio> m_radio;
    QTimer m_faultTimer;
    std::int64_t m_start;
    bool m_faultsApplied = false;
};
