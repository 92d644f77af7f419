#include "sim/SimulatedWorld.h"

#include "sim/SystemSimClock.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <limits>
#include <type_traits>

namespace
{
// The delay is checked only on these ticks, so on the wall clock faults can start about a quarter
// of a second late.
constexpr int kFaultPollMs = 250;

struct FaultName {
    SimFault fault;
    const char *name;
};
// A new fault needs a row here, a case in setFault and a mention in the help text of addOptions.
constexpr FaultName kFaultNames[] = {
    {SimFault::Silent, "silent"},      {SimFault::WeakSignal, "weak-signal"},
    {SimFault::LinkLost, "link-lost"}, {SimFault::WriteErrors, "write-errors"},
    {SimFault::Garbled, "garbled"},    {SimFault::Short, "short"},
};

// Returns nullopt both for an absent option and for an unusable value; only the text in error
// tells them apart, so callers must look at it. Both bounds are accepted values.
std::optional<long long> integerOption(const QCommandLineParser &parser, const QString &name, long long low,
                                       long long high, QString *error)
{
    if (!parser.isSet(name))
        return std::nullopt;
    bool ok = false;
    const long long value = parser.value(name).toLongLong(&ok);
    // ok is also false when the number overflows long long, so an overlong digit string is
    // reported like any other bad value.
    if (!ok || value < low || value > high) {
        if (error)
            *error = QStringLiteral("--%1: expected a whole number from %2 to %3, got \"%4\"")
                         .arg(name)
                         .arg(low)
                         .arg(high)
                         .arg(parser.value(name));
        return std::nullopt;
    }
    return value;
}
} // namespace

SimulatedWorld::SimulatedWorld(const SimulatedWorldOptions &options, SimClock *clock, QObject *parent)
    : QObject(parent), m_options(options)
{
    // m_ownClock stays null for an injected clock, and the code below tests it to decide whether
    // timers run.
    if (!clock) {
        m_ownClock = std::make_unique<SystemSimClock>();
        clock = m_ownClock.get();
    }
    m_clock = clock;
    m_start = m_clock->nowMs();
    m_cpu = std::make_unique<SimulatedCpuTemperature>(*m_clock, options.seed);

    SimulatedRadio::Options radioOptions;
    radioOptions.seed = options.seed;
    radioOptions.poweredOn = !options.radioOff;
    // A world on an injected clock is driven by its owner.
    radioOptions.tickIntervalMs = m_ownClock ? 100 : 0;
    m_radio = std::make_unique<SimulatedRadio>(*m_clock, radioOptions);
    // Each unit gets its own seed derived from the one option, so runs repeat but the units
    // differ: seed 1 gives 34 here and 38 for the old-protocol unit.
    auto newUnit = CoolingUnit::standardNewProtocol(options.seed * 31 + 3);
    newUnit.firmware1Major = options.newUnitFirmwareMajor;
    newUnit.firmware1Minor = options.newUnitFirmwareMinor;
    m_radio->addUnit(std::make_unique<CoolingUnit>(newUnit), newUnitRssi);
    m_radio->addUnit(std::make_unique<CoolingUnit>(CoolingUnit::standardOldProtocol(options.seed * 31 + 7)),
                     oldUnitRssi);
    // Something else nearby that advertises without a name and is no cooling unit.
    m_radio->addPeripheral(
        std::nullopt, unnamedRssi,
        {RadioService{"180f", {RadioCharacteristic{"2a19", RadioProperty::Read | RadioProperty::Notify}}}});

    QObject::connect(&m_faultTimer, &QTimer::timeout, this, &SimulatedWorld::poll);
    if (!m_options.faults.empty()) {
        if (m_ownClock) {
            m_faultTimer.setInterval(kFaultPollMs);
            m_faultTimer.start();
        }
        // Applies faults with a zero delay before the constructor returns, which also stops the
        // timer just started. It needs m_radio and its units in place, so it comes last.
        poll();
    }
}

SimulatedWorld::~SimulatedWorld() = default;

void SimulatedWorld::addOptions(QCommandLineParser &parser)
{
    // The defaults given here serve the parser and its help; fromParser skips options that are not
    // set and keeps the struct's initial values, so the two sets must be changed together.
    parser.addOptions({
        {"sim-seed", "Seed of the simulation.", "N", "1"},
        {"sim-radio-off", "The simulated radio starts powered off."},
        {"sim-fault", "Simulated faults: silent, weak-signal, link-lost, write-errors, garbled, short.",
         "LIST"},
        {"sim-fault-unit", "The simulated unit the faults apply to (default: every unit).", "NAME"},
        {"sim-fault-after", "Switch the simulated faults on after this many seconds.", "SECONDS", "0"},
        {"sim-weak-rssi", "Signal strength of a unit with a weak signal, in dBm.", "DBM", "-100"},
        {"sim-link-loss-after", "With link-lost, drop each connection after this many seconds.", "SECONDS",
         "30"},
        {"sim-firmware", "First firmware version of ZelvoraSim-3.", "MAJOR.MINOR", "7.5"},
    });
}

std::optional<SimFault> SimulatedWorld::faultFromName(const QString &name)
{
    // The match is exact and case-sensitive: "silent" is found, "Silent" is not.
    for (const auto &entry : kFaultNames) {
        if (name == QLatin1String(entry.name))
            return entry.fault;
    }
    return std::nullopt;
}

std::optional<SimulatedWorldOptions> SimulatedWorld::fromParser(const QCommandLineParser &parser,
                                                                QString *error)
{
    SimulatedWorldOptions options;
    QString problem;
    // Leaves target at its default when the option is absent. The range is checked before the
    // cast, so narrowing to int loses nothing, and the first problem ends the chain of calls
    // below.
    auto number = [&](const char *name, long long low, long long high, auto &target) {
        const auto value = integerOption(parser, QString::fromLatin1(name), low, high, &problem);
        if (value)
            target = static_cast<std::remove_reference_t<decltype(target)>>(*value);
        return problem.isEmpty();
    };
    if (!number("sim-seed", 0, std::numeric_limits<long long>::max(), options.seed) ||
        !number("sim-fault-after", 0, 86'400, options.faultAfterSeconds) ||
        !number("sim-weak-rssi", -127, 20, options.weakRssi) ||
        !number("sim-link-loss-after", 1, 86'400, options.linkLossAfterSeconds)) {
        if (error)
            *error = problem;
        return std::nullopt;
    }
    options.radioOff = parser.isSet("sim-radio-off");
    if (parser.isSet("sim-firmware")) {
        // Two one-byte numbers; the minor one is a single decimal digit, as the unit reports tenths.
        static const QRegularExpression form(QStringLiteral("^(\\d{1,3})\\.(\\d)$"));
        const auto match = form.match(parser.value("sim-firmware"));
        // -1 marks text that does not fit the form, so one test rejects both "7.12" and an
        // out-of-range major such as "256.0".
        const int major = match.hasMatch() ? match.captured(1).toInt() : -1;
        if (major < 0 || major > 255) {
            if (error)
                *error = QStringLiteral("--sim-firmware: expected MAJOR.MINOR such as 7.4, got \"%1\"")
                             .arg(parser.value("sim-firmware"));
            return std::nullopt;
        }
        options.newUnitFirmwareMajor = major;
        options.newUnitFirmwareMinor = match.captured(2).toInt();
    }
    // Joining first lets repeated options and comma lists mix: "silent,garbled" plus "short" gives
    // three faults. Empty items are dropped, and a repeated fault is harmless because it sets the
    // same state twice.
    for (const QString &name : parser.values("sim-fault").join(',').split(',', Qt::SkipEmptyParts)) {
        const auto fault = faultFromName(name.trimmed());
        if (!fault) {
            if (error)
                *error = QStringLiteral("--sim-fault: unknown fault \"%1\"").arg(name.trimmed());
            return std::nullopt;
        }
        options.faults.push_back(*fault);
    }
    if (parser.isSet("sim-fault-unit")) {
        const QString unit = parser.value("sim-fault-unit");
        // Checked here because setFault skips names that do not match, so a misspelt unit would
        // otherwise run without faults and without a message.
        if (unit != QLatin1String(CoolingUnit::newProtocolName) &&
            unit != QLatin1String(CoolingUnit::oldProtocolName)) {
            if (error)
                *error = QStringLiteral("--sim-fault-unit: no simulated unit named \"%1\"").arg(unit);
            return std::nullopt;
        }
        options.faultUnit = unit.toStdString();
    }
    return options;
}

std::string SimulatedWorld::peripheral(const std::string &unitName) const
{
    // An unknown name yields an empty identifier, not an error.
    return m_radio->findByName(unitName).value_or(std::string());
}

CoolingUnit *SimulatedWorld::unit(const std::string &unitName) const
{
    return m_radio->unit(peripheral(unitName));
}

void SimulatedWorld::setFault(SimFault fault, bool on, const std::string &unitName)
{
    for (const char *name : {CoolingUnit::newProtocolName, CoolingUnit::oldProtocolName}) {
        if (!unitName.empty() && unitName != name)
            continue;
        const std::string id = peripheral(name);
        CoolingUnit *u = m_radio->unit(id);
        // Starts from the unit's current faults so that switching one leaves the others as they
        // were; the link faults below change the radio and write this set back unaltered.
        UnitFaults faults = u->faults();
        switch (fault) {
        case SimFault::Silent:
            faults.silent = on;
            break;
        case SimFault::Garbled:
            faults.garbledFrames = on;
            break;
        case SimFault::Short:
            faults.shortFrames = on;
            break;
        case SimFault::WeakSignal:
            m_radio->setSignalOverride(id, on ? std::optional<int>(m_options.weakRssi) : std::nullopt);
            break;
        case SimFault::LinkLost:
            // Seconds become milliseconds in 64-bit arithmetic: 30 gives 30000. Switching off
            // passes nullopt, which keeps links up.
            m_radio->setLinkLossAfter(
                id, on ? std::optional<std::int64_t>(m_options.linkLossAfterSeconds * 1000LL) : std::nullopt);
            break;
        case SimFault::WriteErrors:
            m_radio->setWriteErrors(id, on);
            break;
        }
        u->setFaults(faults);
    }
}

// Does its work once; later calls return at once, so a fault cleared through setFault is not
// switched on again.
void SimulatedWorld::poll()
{
    if (m_faultsApplied || m_options.faults.empty())
        return;
    // A delay of 5 with a start at 1000 ms holds until the clock reads 6000, and that exact
    // reading already applies the faults.
    if (m_clock->nowMs() - m_start < m_options.faultAfterSeconds * 1000LL)
        return;
    m_faultsApplied = true;
    m_faultTimer.stop();
    for (const SimFault fault : m_options.faults)
        setFault(fault, true, m_options.faultUnit);
}
