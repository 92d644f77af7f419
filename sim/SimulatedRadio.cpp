/*
 * Plays the radio side of a Bluetooth link for simulated peripherals, on simulated time. Requests
 * change peripheral state at once or, for a connection, after a delay, and their results go
 * through post() into a queue ordered by due time. process(), woken by the timer or a queued
 * event, moves the world in small steps up to the clock and then runs the outcomes that are due,
 * which call the delegate through tell(). Frames from a unit take the same queue. A link epoch per
 * peripheral lets queued frames and connection attempts notice that their link is gone.
 */
#include "sim/SimulatedRadio.h"

#include "plugin/radio/RadioDelegate.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace
{
// Catching up 250 ms runs steps of 100, 100 and 50, so scan rounds and link losses fall within one
// step of their due time even after a long sleep.
constexpr std::int64_t kStepMs = 100;
// The own timer's longest sleep, so signal strengths are never more than a second behind.
constexpr std::int64_t kLongestWaitMs = 1000;

bool sameUuid(const std::string &a, const std::string &b)
{
    // The four-iterator form of equal also compares lengths, so a prefix does not match. The casts
    // are needed because tolower is undefined for a negative char.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// A stable identifier in the system's form: upper-case hyphenated UUID, version 4 layout.
std::string identifierFor(std::uint64_t seed, std::size_t index)
{
    SimRandom r(seed * 0x100000001b3ULL + index);
    const std::uint64_t a = r.next();
    const std::uint64_t b = r.next();
    char text[40];
    // The literal 4 is the version digit, and 0x8000 over 14 generated bits makes the fourth group
    // start with 8, 9, A or B, the standard variant. The 36 characters and the terminator fit the
    // 40 of text. The same seed and index give the same identifier.
    std::snprintf(text, sizeof text, "%08X-%04X-4%03X-%04X-%012llX", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xffff), static_cast<unsigned>(a & 0xfff),
                  static_cast<unsigned>(0x8000 | ((b >> 48) & 0x3fff)),
                  static_cast<unsigned long long>(b & 0xffffffffffffULL));
    return text;
}

std::vector<RadioService> unitServices()
{
    return {RadioService{SimulatedRadio::unitService,
                         {RadioCharacteristic{SimulatedRadio::writeCharacteristic,
                                              RadioProperty::Write | RadioProperty::WriteWithoutResponse},
                          RadioCharacteristic{SimulatedRadio::notifyCharacteristic, RadioProperty::Notify}}}};
}

const RadioError kNotConnected = std::string("The specified device is not connected.");
} // namespace

SimulatedRadio::SimulatedRadio(SimClock &clock, Options options, QObject *parent)
    : QObject(parent), m_clock(clock), m_options(options),
      m_state(options.poweredOn ? RadioState::PoweredOn : RadioState::PoweredOff), m_time(clock.nowMs())
{
    m_nextDrift = m_time + 1000;
    QObject::connect(&m_timer, &QTimer::timeout, this, &SimulatedRadio::process);
    // A coarse timer may fire up to 5 % early: a wake for the unit's next round would then find it not yet
    // due and sleep once more for the rest, a second wake-up for every round.
    m_timer.setTimerType(Qt::PreciseTimer);
    // Single-shot, because armTimer() works out a new wait after each run. With an interval of 0
    // or less the timer stays off: outcomes without a delay still arrive through
    // scheduleDelivery(), while delayed ones wait until process() next runs with the clock far
    // enough on.
    if (m_options.tickIntervalMs > 0) {
        m_timer.setSingleShot(true);
        m_timer.start(m_options.tickIntervalMs);
    }
}

SimulatedRadio::SimulatedRadio(SimClock &clock, QObject *parent) : SimulatedRadio(clock, Options{}, parent) {}

SimulatedRadio::~SimulatedRadio() = default;

std::string SimulatedRadio::addUnit(std::unique_ptr<CoolingUnit> unit, int rssi)
{
    Peripheral p;
    p.name = unit->settings().name;
    p.unit = std::move(unit);
    p.services = unitServices();
    p.baseRssi = rssi;
    return addPeripheral(std::move(p));
}

std::string SimulatedRadio::addPeripheral(std::optional<std::string> name, int rssi,
                                          std::vector<RadioService> services)
{
    Peripheral p;
    p.name = std::move(name);
    p.services = std::move(services);
    p.baseRssi = rssi;
    return addPeripheral(std::move(p));
}

// The position in the list feeds both the identifier and the drift seed, so adding the same
// peripherals in the same order with the same seed repeats both. The entry lives behind a pointer,
// so pointers from find() stay valid when the vector grows.
std::string SimulatedRadio::addPeripheral(Peripheral peripheral)
{
    const std::size_t index = m_peripherals.size();
    peripheral.id = identifierFor(m_options.seed, index);
    peripheral.rssi = peripheral.baseRssi;
    peripheral.drift = SimRandom(m_options.seed ^ (0x5151ULL + index));
    m_peripherals.push_back(std::make_unique<Peripheral>(std::move(peripheral)));
    return m_peripherals.back()->id;
}

std::vector<std::string> SimulatedRadio::peripherals() const
{
    std::vector<std::string> ids;
    for (const auto &p : m_peripherals)
        ids.push_back(p->id);
    return ids;
}

std::optional<std::string> SimulatedRadio::findByName(const std::string &name) const
{
    for (const auto &p : m_peripherals) {
        if (p->name == name)
            return p->id;
    }
    return std::nullopt;
}

CoolingUnit *SimulatedRadio::unit(const std::string &peripheral) const
{
    const auto *p = find(peripheral);
    return p ? p->unit.get() : nullptr;
}

SimulatedRadio::Peripheral *SimulatedRadio::find(const std::string &peripheral)
{
    for (auto &p : m_peripherals) {
        if (p->id == peripheral)
            return p.get();
    }
    return nullptr;
}

const SimulatedRadio::Peripheral *SimulatedRadio::find(const std::string &peripheral) const
{
    return const_cast<SimulatedRadio *>(this)->find(peripheral);
}

const RadioCharacteristic *SimulatedRadio::characteristic(const Peripheral &p, const std::string &service,
                                                          const std::string &uuid) const
{
    for (const auto &s : p.services) {
        if (!sameUuid(s.uuid, service))
            continue;
        for (const auto &c : s.characteristics) {
            if (sameUuid(c.uuid, uuid))
                return &c;
        }
    }
    return nullptr;
}

// The key is due time and then sequence number, so outcomes run by time and, at equal times, in
// the order they were posted: a 300 ms delay posted at 1000 sorts under 1300. Even a zero delay
// goes through the event loop, so a caller is not called back before its request has returned.
void SimulatedRadio::post(std::function<void()> outcome, std::int64_t delayMs)
{
    m_pending.emplace(std::make_pair(m_time + std::max<std::int64_t>(0, delayMs), m_nextSeq++),
                      std::move(outcome));
    if (delayMs <= 0)
        scheduleDelivery();
    else
        armTimer(false);
}

// The delegate is looked up when the outcome runs, so outcomes queued before a change go to the
// new delegate, or nowhere when it is null.
void SimulatedRadio::tell(const std::function<void(RadioDelegate &)> &report)
{
    if (m_delegate)
        report(*m_delegate);
}

void SimulatedRadio::scheduleDelivery()
{
    if (m_deliveryScheduled)
        return;
    // One queued event serves a whole burst of posts. The flag is cleared before process() runs,
    // so outcomes posted by a delegate can queue the next event. With this as context, Qt drops
    // the call if the radio is destroyed first.
    m_deliveryScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_deliveryScheduled = false;
            process();
        },
        Qt::QueuedConnection);
}

void SimulatedRadio::process()
{
    // A delegate that runs a nested event loop could get here again; the outer run finishes the
    // work.
    if (m_processing)
        return;
    m_processing = true;
    const std::int64_t now = m_clock.nowMs();
    while (m_time < now) {
        const std::int64_t step = std::min(kStepMs, now - m_time);
        m_time += step;
        advanceWorld(step);
    }
    // Outcomes posted while these run (a delegate answering with a new request) wait for the next round.
    const std::uint64_t limit = m_nextSeq;
    while (!m_pending.empty()) {
        auto first = m_pending.begin();
        // Stopping at the first entry past the limit skips none that are ready: an entry posted
        // during this loop is due at m_time or later and has a higher number than the older ones,
        // so it sorts behind those already due.
        if (first->first.first > m_time || first->first.second >= limit)
            break;
        auto outcome = std::move(first->second);
        m_pending.erase(first);
        outcome();
    }
    m_processing = false;
    armTimer(true);
}

void SimulatedRadio::armTimer(bool afterProcessing)
{
    if (m_options.tickIntervalMs <= 0 || m_processing)
        return;
    // Due times count from m_time, which lags the clock between runs, so the wait is measured from
    // the clock: with m_time at 5000, an event in 400 ms and the clock at 5150, 250 ms remain. The
    // tick interval is the shortest wait.
    const std::int64_t due = m_time + msUntilDue(kLongestWaitMs);
    const std::int64_t wait = std::max<std::int64_t>(m_options.tickIntervalMs, due - m_clock.nowMs());
    // Outside process() only ever bring the wake forward.
    if (afterProcessing || !m_timer.isActive() || wait < m_timer.remainingTime())
        m_timer.start(static_cast<int>(std::min<std::int64_t>(wait, kLongestWaitMs)));
}

// Has to cover the events that advanceWorld() acts on, apart from drift; a kind left out here
// could be noticed as much as maxMs late.
std::int64_t SimulatedRadio::msUntilDue(std::int64_t maxMs) const
{
    std::int64_t due = m_time + maxMs;
    if (!m_pending.empty())
        due = std::min(due, m_pending.begin()->first.first);
    if (m_scanning && m_state == RadioState::PoweredOn)
        due = std::min(due, m_nextAdvertise);
    for (const auto &p : m_peripherals) {
        if (p->unit) {
            if (const auto round = p->unit->msToNextRound())
                due = std::min(due, m_time + *round);
        }
        if (p->state == RadioPeripheralState::Connected && p->linkLossAfterMs)
            due = std::min(due, p->connectedAt + *p->linkLossAfterMs);
    }
    // Signal drift is not waited for: it is applied whenever the world next moves, at most a second later.
    return std::max<std::int64_t>(0, due - m_time);
}

// Runs with m_time already at the end of the step. Units advance before the link-loss check, yet
// frames posted in the step that loses the link are dropped, as linkDown() changes the epoch
// before they are delivered.
void SimulatedRadio::advanceWorld(std::int64_t ms)
{
    while (m_time >= m_nextDrift) {
        m_nextDrift += 1000;
        for (auto &p : m_peripherals) {
            // A random walk in steps of -2 to 2, held within rssiDrift of the base: with a base of
            // -60 and a drift of 5, the strength stays from -65 to -55. Each peripheral draws from
            // its own generator, so adding another does not alter the walk of the earlier ones.
            const int step = p->drift.integer(-2, 2);
            p->rssi = std::clamp(p->rssi + step, p->baseRssi - m_options.rssiDrift,
                                 p->baseRssi + m_options.rssiDrift);
        }
    }
    for (auto &p : m_peripherals) {
        if (p->unit) {
            p->unit->advance(ms);
            forwardFrames(*p);
        }
        // linkLossAfterMs is not cleared by the loss, so the next connection drops after the same
        // time again.
        if (p->state == RadioPeripheralState::Connected && p->linkLossAfterMs &&
            m_time - p->connectedAt >= *p->linkLossAfterMs) {
            linkDown(*p, std::string("The connection has timed out unexpectedly."));
        }
    }
    if (m_scanning && m_state == RadioState::PoweredOn && m_time >= m_nextAdvertise) {
        m_nextAdvertise = m_time + std::max(1, m_options.advertiseIntervalMs);
        advertise();
    }
}

void SimulatedRadio::advertise()
{
    const bool listLinked = m_listLinked;
    m_listLinked = false;
    for (auto &p : m_peripherals) {
        // A connected peripheral stops advertising. The first round of a new scan still lists a linked one
        // with the strength of its link, as BlueZ lists the devices it holds: a refresh of the device list
        // must not make the connected unit look out of range.
        if (p->state != RadioPeripheralState::Disconnected &&
            !(listLinked && p->state == RadioPeripheralState::Connected))
            continue;
        if (!m_scanFilter.empty()) {
            const bool offered =
                std::any_of(p->services.begin(), p->services.end(), [&](const RadioService &s) {
                    return std::any_of(m_scanFilter.begin(), m_scanFilter.end(),
                                       [&](const std::string &f) { return sameUuid(f, s.uuid); });
                });
            if (!offered)
                continue;
        }
        // Id, name and strength are copied now because delivery comes later; a stopScan() in
        // between silences the report through the m_scanning check.
        const std::string id = p->id;
        const auto name = p->name;
        const int strength = rssi(id);
        post([this, id, name, strength] {
            if (m_scanning)
                tell([&](RadioDelegate &d) { d.peripheralDiscovered(id, name, strength); });
        });
    }
}

// The unit's outbox is emptied before the check, so frames without a subscriber are discarded. The
// epoch is captured with the frame and compared on delivery: losing the link and connecting again
// each raise it, so a frame posted under epoch 3 is dropped when the new link runs under 5, even
// if that one is notifying.
void SimulatedRadio::forwardFrames(Peripheral &p)
{
    auto frames = p.unit->takeFrames();
    if (p.state != RadioPeripheralState::Connected || !p.notifying)
        return;
    const std::string id = p.id;
    const std::uint64_t epoch = p.linkEpoch;
    for (auto &frame : frames) {
        post([this, id, epoch, value = RadioBytes(frame.begin(), frame.end())] {
            const auto *q = find(id);
            if (!q || q->linkEpoch != epoch || !q->notifying)
                return;
            tell([&](RadioDelegate &d) {
                d.valueUpdated(id, unitService, notifyCharacteristic, value, std::nullopt);
            });
        });
    }
}

// Also ends an attempt still connecting: the new epoch makes its pending completion return early.
// What was discovered is forgotten, so the next link has to discover services and characteristics
// again. Calling it when already disconnected reports nothing.
void SimulatedRadio::linkDown(Peripheral &p, RadioError error)
{
    if (p.state == RadioPeripheralState::Disconnected)
        return;
    p.state = RadioPeripheralState::Disconnected;
    ++p.linkEpoch;
    p.servicesKnown = false;
    p.characteristicsKnown.clear();
    p.notifying = false;
    if (p.unit)
        p.unit->endSession();
    const std::string id = p.id;
    post([this, id, error] { tell([&](RadioDelegate &d) { d.peripheralDisconnected(id, error); }); });
}

void SimulatedRadio::setPowered(bool on)
{
    const RadioState next = on ? RadioState::PoweredOn : RadioState::PoweredOff;
    if (next == m_state)
        return;
    // The state change is posted before the links go down, so the delegate hears of it ahead of
    // the disconnections. Switching back on does not resume the scan.
    m_state = next;
    post([this, next] { tell([&](RadioDelegate &d) { d.radioStateChanged(next); }); });
    if (!on) {
        m_scanning = false;
        for (auto &p : m_peripherals)
            linkDown(*p, std::string("Bluetooth is powered off."));
    }
}

// An override hides the drifting value without stopping it; clearing the override shows wherever
// the drift has got to. Unknown peripherals read as 0.
int SimulatedRadio::rssi(const std::string &peripheral) const
{
    const auto *p = find(peripheral);
    if (!p)
        return 0;
    return p->rssiOverride.value_or(p->rssi);
}

void SimulatedRadio::setSignalOverride(const std::string &peripheral, std::optional<int> rssi)
{
    if (auto *p = find(peripheral))
        p->rssiOverride = rssi;
}

void SimulatedRadio::setWriteErrors(const std::string &peripheral, bool failing)
{
    if (auto *p = find(peripheral))
        p->writeErrors = failing;
}

void SimulatedRadio::setConnectUnanswered(const std::string &peripheral, bool unanswered)
{
    auto *p = find(peripheral);
    if (!p)
        return;
    p->connectUnanswered = unanswered;
    // Releases an attempt that was left hanging. A second release posts another completion, which
    // finds the state no longer Connecting and returns.
    if (!unanswered && p->state == RadioPeripheralState::Connecting && m_state == RadioState::PoweredOn)
        completeConnect(peripheral, p->linkEpoch);
}

void SimulatedRadio::setNotifyErrors(const std::string &peripheral, bool failing)
{
    if (auto *p = find(peripheral))
        p->notifyErrors = failing;
}

void SimulatedRadio::dropLink(const std::string &peripheral)
{
    if (auto *p = find(peripheral))
        linkDown(*p, std::string("The connection has timed out unexpectedly."));
}

void SimulatedRadio::setLinkLossAfter(const std::string &peripheral, std::optional<std::int64_t> ms)
{
    if (auto *p = find(peripheral))
        p->linkLossAfterMs = ms;
    armTimer(false);
}

void SimulatedRadio::setDelegate(RadioDelegate *delegate)
{
    m_delegate = delegate;
    if (delegate) {
        const RadioState current = m_state;
        post([this, current] { tell([&](RadioDelegate &d) { d.radioStateChanged(current); }); });
    }
}

RadioState SimulatedRadio::state() const
{
    return m_state;
}

void SimulatedRadio::startScan(const std::vector<std::string> &serviceUuids)
{
    // Like the system radio, a scan request while powered off is dropped.
    if (m_state != RadioState::PoweredOn)
        return;
    m_scanFilter = serviceUuids;
    // A new request while scanning hears every peripheral again at once, as a fresh scan would.
    m_scanning = true;
    m_listLinked = true;
    m_nextAdvertise = m_time;
    scheduleDelivery();
}

void SimulatedRadio::stopScan()
{
    m_scanning = false;
}

bool SimulatedRadio::isScanning() const
{
    return m_scanning;
}

// Failures are reported through the queue, as a success is. A request for a peripheral already
// connecting or connected is ignored without a report. The epoch rises on each accepted attempt,
// so a completion left over from an earlier one cannot connect this one early.
void SimulatedRadio::connect(const std::string &peripheral)
{
    auto *p = find(peripheral);
    if (!p || m_state != RadioState::PoweredOn) {
        const RadioError error =
            p ? std::string("Bluetooth is powered off.") : std::string("The specified device is unknown.");
        post([this, peripheral, error] {
            tell([&](RadioDelegate &d) { d.peripheralConnectFailed(peripheral, error); });
        });
        return;
    }
    if (p->state != RadioPeripheralState::Disconnected)
        return;
    p->state = RadioPeripheralState::Connecting;
    const std::uint64_t epoch = ++p->linkEpoch;
    if (p->connectUnanswered)
        return;
    completeConnect(peripheral, epoch);
}

void SimulatedRadio::completeConnect(const std::string &peripheral, std::uint64_t epoch)
{
    post(
        [this, peripheral, epoch] {
            auto *q = find(peripheral);
            if (!q || q->linkEpoch != epoch || q->state != RadioPeripheralState::Connecting)
                return;
            q->state = RadioPeripheralState::Connected;
            q->connectedAt = m_time;
            tell([&](RadioDelegate &d) { d.peripheralConnected(peripheral); });
        },
        m_options.connectDelayMs);
}

void SimulatedRadio::cancelConnection(const std::string &peripheral)
{
    auto *p = find(peripheral);
    if (!p || p->state == RadioPeripheralState::Disconnected)
        return;
    linkDown(*p, std::nullopt);
}

RadioPeripheralState SimulatedRadio::peripheralState(const std::string &peripheral) const
{
    const auto *p = find(peripheral);
    return p ? p->state : RadioPeripheralState::Disconnected;
}

std::optional<std::string> SimulatedRadio::peripheralName(const std::string &peripheral) const
{
    const auto *p = find(peripheral);
    if (!p || !p->name || p->name->empty())
        return std::nullopt;
    return p->name;
}

// What is known is recorded at once and just the report is queued, so services() gives the list
// before the delegate hears of it.
void SimulatedRadio::discoverServices(const std::string &peripheral)
{
    auto *p = find(peripheral);
    const bool connected = p && p->state == RadioPeripheralState::Connected;
    if (connected)
        p->servicesKnown = true;
    const RadioError error = connected ? RadioError{} : kNotConnected;
    post([this, peripheral, error] {
        tell([&](RadioDelegate &d) { d.servicesDiscovered(peripheral, error); });
    });
}

std::vector<RadioService> SimulatedRadio::services(const std::string &peripheral) const
{
    const auto *p = find(peripheral);
    std::vector<RadioService> out;
    if (!p || !p->servicesKnown)
        return out;
    for (const auto &s : p->services) {
        RadioService copy{s.uuid, {}};
        // A service is listed without characteristics until they have been discovered. The plain
        // comparison is enough, since discoverCharacteristics() stores the peripheral's own
        // spelling of the uuid and not the caller's.
        if (std::find(p->characteristicsKnown.begin(), p->characteristicsKnown.end(), s.uuid) !=
            p->characteristicsKnown.end())
            copy.characteristics = s.characteristics;
        out.push_back(std::move(copy));
    }
    return out;
}

void SimulatedRadio::discoverCharacteristics(const std::string &peripheral, const std::string &service)
{
    auto *p = find(peripheral);
    RadioError error;
    if (!p || p->state != RadioPeripheralState::Connected || !p->servicesKnown) {
        error = kNotConnected;
    } else {
        auto s = std::find_if(p->services.begin(), p->services.end(), [&](const RadioService &candidate) {
            return sameUuid(candidate.uuid, service);
        });
        if (s == p->services.end())
            error = std::string("The specified service is unknown.");
        else
            p->characteristicsKnown.push_back(s->uuid);
    }
    post([this, peripheral, service, error] {
        tell([&](RadioDelegate &d) { d.characteristicsDiscovered(peripheral, service, error); });
    });
}

// A successful change has no report of its own; for a unit, the sign of it is the first frames.
// With notifyErrors set, unsubscribing is refused too, which leaves a running session as it is.
void SimulatedRadio::setNotify(const std::string &peripheral, const std::string &service,
                               const std::string &characteristicUuid, bool enabled)
{
    auto *p = find(peripheral);
    RadioError error;
    const RadioCharacteristic *c = nullptr;
    if (!p || p->state != RadioPeripheralState::Connected) {
        error = kNotConnected;
    } else if (c = characteristic(*p, service, characteristicUuid);
               !c || !(c->properties & (RadioProperty::Notify | RadioProperty::Indicate))) {
        error = std::string("The characteristic does not notify.");
    } else if (p->notifyErrors) {
        error = std::string("Unknown ATT error.");
    }
    if (error) {
        // A subscription that fails is reported, as the system radio reports it; the caller decides.
        post([this, peripheral, service, characteristicUuid, error] {
            tell([&](RadioDelegate &d) {
                d.valueUpdated(peripheral, service, characteristicUuid, std::nullopt,
                               "notifications not changed: " + *error);
            });
        });
        return;
    }
    if (!p->unit || !sameUuid(characteristicUuid, notifyCharacteristic))
        return;
    if (enabled && !p->notifying) {
        // Set before forwardFrames(), which discards frames while this is false; the device
        // information and the first round would be lost.
        p->notifying = true;
        p->unit->startSession();
        forwardFrames(*p);
    } else if (!enabled && p->notifying) {
        p->notifying = false;
        p->unit->endSession();
    }
}

void SimulatedRadio::writeWithResponse(const std::string &peripheral, const std::string &service,
                                       const std::string &characteristicUuid, const RadioBytes &value)
{
    auto *p = find(peripheral);
    if (!p || p->state != RadioPeripheralState::Connected) {
        // As the system's framework does (and the BlueZ radio): a write between a lost link and the next one
        // is dropped, not failed, so the caller never cancels the link being made.
        return;
    }
    RadioError error;
    if (const auto *c = characteristic(*p, service, characteristicUuid);
        !c || !(c->properties & RadioProperty::Write)) {
        error = std::string("Writing is not permitted.");
    } else if (p->writeErrors) {
        error = std::string("Unknown ATT error.");
    }
    // Posted before the unit gets the command, so the delegate sees the write confirmed ahead of
    // the frames it causes.
    post([this, peripheral, service, characteristicUuid, error] {
        tell([&](RadioDelegate &d) { d.valueWritten(peripheral, service, characteristicUuid, error); });
    });
    if (error || !p->unit || !sameUuid(characteristicUuid, writeCharacteristic))
        return;
    // The unit ignores commands it does not know, as the firmware does; the write itself succeeded.
    p->unit->receive(std::vector<std::uint8_t>(value.begin(), value.end()));
    forwardFrames(*p);
}

void SimulatedRadio::readRssi(const std::string &peripheral)
{
    auto *p = find(peripheral);
    const bool connected = p && p->state == RadioPeripheralState::Connected;
    // The strength is the one at the time of the request, not of the delivery.
    const int strength = connected ? rssi(peripheral) : 0;
    const RadioError error = connected ? RadioError{} : kNotConnected;
    post([this, peripheral, strength, error] {
        tell([&](RadioDelegate &d) { d.rssiRead(peripheral, strength, error); });
    });
}
