#include "app/supervisor/ConnectionSupervisor.h"

#include "app/channels/LocalMacMethod.h"
#include "app/channels/NativeMethod.h"
#include "app/channels/Platform.h"
#include "app/core/Global.h"
#include "app/core/LogUtil.h"
#include "app/core/Translation.h"
#include "app/core/Util.h"
#include "app/protocol/Commands.h"
#include "app/supervisor/ModeSwitchPolicy.h"
#include "app/supervisor/policies/SignalPolicy.h"
#include "app/supervisor/policies/SilenceWatchdog.h"
#include "app/unit/Modes.h"
#include "app/unit/UnitGeneration.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <charconv>
#include <vector>

namespace
{

const char *boolText(bool b)
{
    return b ? "true" : "false";
}

std::string strengthText(const std::optional<int> &q)
{
    return q ? std::to_string(*q) : std::string("null");
}

std::optional<int> parseInt(const std::string &text)
{
    int v = 0;
    const char *first = text.data();
    const char *last = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || ptr != last || text.empty()) {
        return std::nullopt;
    }
    return v;
}

std::optional<int> lookup(const std::map<std::string, int> &map, const std::string &name)
{
    auto it = map.find(name);
    if (it == map.end()) {
        return std::nullopt;
    }
    return it->second;
}

} // namespace

ConnectionSupervisor::ConnectionSupervisor(NativeMethod &native, LocalMacMethod &mac, Clock clock,
                                           std::unique_ptr<TickTimer> timer)
    : m_native(native), m_mac(mac), m_clock(clock ? std::move(clock) : monotonicClock()),
      m_timer(std::move(timer))
{
    const std::int64_t now = m_clock();
    m_state.lastDisconnectTime = now;
    m_state.lastScanTime = now;
}

ConnectionSupervisor::Clock ConnectionSupervisor::monotonicClock()
{
    return [] {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    };
}

bool ConnectionSupervisor::fullCooling()
{
    return Global::instance().fan.fullCooling;
}

bool ConnectionSupervisor::isCpuReading(double celsius)
{
    return std::isfinite(celsius) && celsius != 0.0 && celsius >= kLowestCpuReading &&
           celsius <= kHighestCpuReading;
}

ConnectionSupervisor::~ConnectionSupervisor()
{
    *m_alive = false;
    dispose();
}

void ConnectionSupervisor::init()
{
    m_bus = eventBus().listen([this](const Event &event) {
        if (std::holds_alternative<LangChangeEvent>(event) ||
            std::holds_alternative<FontChangeEvent>(event) ||
            std::holds_alternative<LoginOrLogoutEvent>(event)) {
            if (onRebuild) {
                onRebuild();
            }
        }
    });
    m_timer->start(kTickMs, [this] { tick(); });
    if (Platform::hasStatusMenu(Global::instance().platform)) {
        m_modeChange = m_mac.modeChange().listen(
            [this](const channel::Value &arg) { m_mac.answerModeChange(handleModeChange(arg)); });
    }
    m_scan = m_native.scanResult().listen([this](const channel::Value &arg) { handleScanResult(arg); });
    m_connected = m_native.connected().listen([this](const channel::Value &arg) { handleConnected(arg); });
    m_disconnected =
        m_native.disConnected().listen([this](const channel::Value &arg) { handleDisconnected(arg); });
    m_receive = m_native.bleReceive().listen([this](const channel::Value &arg) { handleReceive(arg); });
}

void ConnectionSupervisor::dispose()
{
    m_bus.cancel();
    m_scan.cancel();
    m_connected.cancel();
    m_disconnected.cancel();
    m_receive.cancel();
    if (m_timer) {
        m_timer->stop();
    }
}

void ConnectionSupervisor::log(const std::string &line)
{
    m_native.logPrint(line);
}

void ConnectionSupervisor::log(const std::string &line, LogUtil::Level level)
{
    m_native.logPrint(line, level);
}

std::map<std::string, int> ConnectionSupervisor::strengthMap()
{
    std::map<std::string, int> map;
    for (const auto &entry : Global::instance().scanResultList) {
        auto name = entry.find("name");
        auto rssi = entry.find("rssi");
        if (name == entry.end() || rssi == entry.end()) {
            continue;
        }
        if (auto q = parseInt(rssi->second)) {
            map[name->second] = *q;
        }
    }
    return map;
}

void ConnectionSupervisor::handleReceive(const channel::Value &frame)
{
    const std::int64_t arrived = m_clock();
    Global &global = Global::instance();
    if (global.blueConnectName.empty()) {
        std::weak_ptr<bool> alive = m_alive;
        m_native.getConnectedBleName([alive](channel::Result<std::optional<std::string>> name) {
            if (alive.expired() || !name || !name.value()) {
                return;
            }
            eventBus().fire(BleConnectedEvent{*name.value()});
        });
    }
    // Every connection reads the unit it reaches: its total power and its three modes' parameters.
    if (m_readsDue) {
        m_readsDue = false;
        m_native.cmd(Commands::powerReadCommand());
        for (int type : {Commands::documentType, Commands::entertainmentType, Commands::expertType}) {
            m_native.cmd(*Commands::algorithmReadCommand(type));
        }
    }
    if (const auto *list = frame.ifList()) {
        std::vector<std::int64_t> bytes;
        bytes.reserve(list->size());
        bool integers = true;
        for (const auto &b : *list) {
            if (const auto *i = b.ifInt()) {
                bytes.push_back(*i);
            } else {
                integers = false;
                break;
            }
        }
        if (integers) {
            // Only a frame the decoder took shows that the unit still talks sense (the silence watchdog).
            if (m_native.protocol().decoder().decode(std::span<const std::int64_t>(bytes))) {
                m_state.lastReceiveTime = arrived;
                m_staleLogged = false;
            }
        } else {
            LogUtil::warning("notification ignored: not a list of integers");
        }
    } else {
        LogUtil::warning(std::string("notification ignored: ") + frame.typeName() + " instead of a list");
    }
    ++m_state.receiveCount;
}

void ConnectionSupervisor::handleConnected(const channel::Value &argument)
{
    Global &global = Global::instance();
    const channel::Value *nameValue = argument.find("name");
    const std::string name = nameValue && nameValue->isString() ? *nameValue->ifString() : std::string();
    global.config.blueAutoConnectName = name;
    global.blueConnectName = name;
    m_state.lastConnectedTime = m_clock();
    eventBus().fire(BleConnectedEvent{name});
    m_readsDue = true;
    // Which automatic mode to restore, and with which controller, depends on the protocol the unit speaks,
    // which its first status report tells: the tick restores it then, once per connection.
    m_restartDue = global.config.lastMode && global.config.autoModeRestart;
    m_beforeStandbyDue = m_beforeStandby && m_beforeStandby->unit == name;
    if (!m_beforeStandbyDue) {
        m_beforeStandby.reset();
    }
    global.saveConfig();
    m_state.holdOn = false;
    if (onRebuild) {
        onRebuild();
    }
    if (m_reconnectAfterWake) {
        m_reconnectAfterWake = false;
        // Back after a sleep with the automatic mode to restore: its controller need not wait for the timer.
        if (m_wakeMode && m_wakeMode->unit == name) {
            tick();
        }
    }
}

void ConnectionSupervisor::handleDisconnected(const channel::Value &argument)
{
    Global &global = Global::instance();
    const std::int64_t now = m_clock();
    noteLinkEnd(argument);
    m_state.lastDisconnectTime = now;
    global.blueConnectName.clear();
    global.fan = Fan();
    // No screen may show (or write back) the parameters of a unit that has gone.
    global.docAlgorithm = Algorithm();
    global.entertainmentAlgorithm = Algorithm();
    global.expertAlgorithm = Algorithm();
    m_readsDue = true;
    m_restartDue = false;
    // A link that went down with the sleep is often reported only after waking: no hold-off for it either.
    if (!m_sleeping && ReconnectPolicy::withinWakeGrace(m_wokeAt, now)) {
        m_state.lastDisconnectTime = SupervisorState::kNever;
        m_reconnectAfterWake = true;
    }
    eventBus().fire(BleDisConnectedEvent{});
}

void ConnectionSupervisor::handleScanResult(const channel::Value &argument)
{
    Global &global = Global::instance();
    global.scanResultList.clear();
    std::vector<std::map<std::string, std::string>> list;
    if (const auto *map = argument.ifMap()) {
        for (const auto &[key, entry] : *map) {
            const channel::Value *name = entry.find("name");
            if (!name || !name->isString() || name->ifString()->empty()) {
                continue;
            }
            const channel::Value *rssi = entry.find("rssi");
            std::string rssiText;
            if (rssi && rssi->isString()) {
                rssiText = *rssi->ifString();
            } else if (rssi && rssi->isInt()) {
                rssiText = std::to_string(*rssi->ifInt());
            }
            list.push_back({{"name", *name->ifString()}, {"rssi", rssiText}});
        }
    }
    const std::string &connected = global.blueConnectName;
    if (!connected.empty() &&
        std::none_of(list.begin(), list.end(), [&](const auto &e) { return e.at("name") == connected; })) {
        list.insert(list.begin(), {{"name", connected}, {"rssi", ""}});
    }
    std::stable_sort(list.begin(), list.end(), [&](const auto &a, const auto &b) {
        const bool aFirst = a.at("name") == connected;
        const bool bFirst = b.at("name") == connected;
        if (aFirst != bFirst) {
            return aFirst;
        }
        // Character-code order (UTF-16 code units, as the names are compared elsewhere in the application).
        return QString::fromStdString(a.at("name")).compare(QString::fromStdString(b.at("name"))) < 0;
    });
    global.scanResultList = std::move(list);
    eventBus().fire(BleScanResultEvent{});
    // The first scan after waking shows whether the unit is in range: try it now, not on the next tick.
    if (m_reconnectAfterWake && !m_sleeping && global.blueConnectName.empty()) {
        m_reconnectAfterWake = false;
        tick();
    }
}

ModeSwitchOutcome ConnectionSupervisor::handleModeChange(const channel::Value &argument)
{
    const channel::Value *mode = argument.find("mode");
    if (!mode || !mode->isInt()) {
        LogUtil::warning("modeChange ignored: \"mode\" is not an integer");
        return {ModeSwitchOutcome::Kind::UnknownMode, "\"mode\" is not an integer"};
    }
    const std::int64_t m = *mode->ifInt();
    if (m < 0 || m >= static_cast<std::int64_t>(unit::kMenuModeCount)) {
        LogUtil::warning("modeChange ignored: mode " + std::to_string(m) + " is not 0 to 3");
        return {ModeSwitchOutcome::Kind::UnknownMode, "mode " + std::to_string(m) + " is not 0 to 3"};
    }
    Global &global = Global::instance();
    const std::int64_t now = m_clock();
    if (auto refusal = ModeSwitchPolicy::refusal(static_cast<int>(m), !global.blueConnectName.empty(),
                                                 global.fan, m_state, now)) {
        LogUtil::info("modeChange: " + refusal->message);
        return *refusal;
    }
    // The user's choice replaces the mode that ran before a sleep or a standby, and the one to restore.
    m_wakeMode.reset();
    m_beforeStandby.reset();
    m_beforeStandbyDue = false;
    m_restartDue = false;
    // Picking the automatic mode again and again must not switch an old-protocol unit's mode faster than
    // the tick would.
    const bool oldControllerDue = AutomaticControlPolicy::oldControllerDue(m_state, now);
    ModeSwitchOutcome outcome = m_native.switchMode(static_cast<int>(m), oldControllerDue);
    if (outcome.controllerRan && !speaksNewProtocol(global.fan)) {
        m_state.lastAutoCommandTime = now;
    }
    if (outcome.kind == ModeSwitchOutcome::Kind::Sent) {
        m_state.lastModeSwitchTime = now;
    }
    return outcome;
}

void ConnectionSupervisor::tick()
{
    if (m_sleeping) {
        // Nothing is reconnected or controlled on the way into a sleep (it would undo the standby).
        return;
    }
    const std::int64_t t = m_clock();
    std::weak_ptr<bool> alive = m_alive;
    m_native.cpuTemper([this, alive, t](channel::Result<std::optional<double>> cpu) {
        if (alive.expired()) {
            return;
        }
        if (!cpu) {
            // A failed reading ends this tick; the next one tries again.
            LogUtil::warning("tick ended: " + cpu.error());
            return;
        }
        // The plug-in answers 0 when it has no reading; 0, and anything no CPU can be at, is no reading.
        const std::optional<double> reading = cpu.value();
        const bool usable = reading && isCpuReading(*reading);
        Fan &fan = Global::instance().fan;
        fan.cpuTemp = usable ? reading : std::nullopt;
        if (usable) {
            m_missedReadings = 0;
            if (fan.fullCooling) {
                fan.fullCooling = false;
                log("CPU temperature readable again, automatic control as before", LogUtil::Level::Info);
            }
        } else if (m_missedReadings < AutomaticControlPolicy::kMissedReadingsForFullCooling) {
            ++m_missedReadings;
        }
        continueTick(t);
    });
}

void ConnectionSupervisor::continueTick(std::int64_t t)
{
    // The policies measure from the reading's reply, as the spacing has always been counted.
    const std::int64_t now = m_clock();
    feedStatusMenu();
    const auto strengths = strengthMap();
    if (reconnect(now, strengths)) {
        controlConnectedUnit(t, now, strengths);
    }
    // Connected or not, the strip shows this tick's CPU temperature (and what the unit reported, if any).
    eventBus().fire(UpdateBottomBarEvent{});
}

Fan ConnectionSupervisor::shownFan()
{
    const Global &global = Global::instance();
    if (global.blueConnectName.empty() || !SilenceWatchdog::stale(m_state, m_clock())) {
        return global.fan;
    }
    if (!m_staleLogged) {
        m_staleLogged = true;
        log("no usable report from the unit for " + std::to_string(SilenceWatchdog::kStaleSeconds) +
            " s; its last readings are no longer shown",
            LogUtil::Level::Warning);
    }
    // What the unit is and does stays; what it measured is not shown as current.
    Fan shown;
    shown.firmwareVersion1 = global.fan.firmwareVersion1;
    shown.firmwareVersion2 = global.fan.firmwareVersion2;
    shown.version = global.fan.version;
    shown.mode = global.fan.mode;
    shown.lastMode = global.fan.lastMode;
    shown.cpuTemp = global.fan.cpuTemp;
    shown.fullCooling = global.fan.fullCooling;
    return shown;
}

void ConnectionSupervisor::feedStatusMenu()
{
    Global &global = Global::instance();
    if (Platform::hasStatusMenu(global.platform)) {
        const std::string note = Util::cpuNote(global.fan);
        m_mac.updateFan(shownFan(), note.empty() ? note : Translation::translate(note));
    }
}

bool ConnectionSupervisor::reconnect(std::int64_t now, const std::map<std::string, int> &strengths)
{
    const Global &global = Global::instance();
    const Config &config = global.config;
    ReconnectPolicy::Situation situation;
    situation.autoConnect = config.blueAutoConnect.value_or(false);
    situation.autoName = config.blueAutoConnectName.value_or(std::string());
    situation.connected = !global.blueConnectName.empty();
    situation.scanListEmpty = global.scanResultList.empty();
    situation.strength = lookup(strengths, situation.autoName);
    situation.minRssi = config.minRssi;

    using Action = ReconnectPolicy::Action;
    const ReconnectPolicy::Decision decision = ReconnectPolicy::decide(situation, m_state, now);
    if (decision.action == Action::HoldOff) {
        log(std::to_string(decision.secondsLeft) + "s connect");
        return false;
    }
    if (decision.action == Action::Connected || decision.action == Action::Off) {
        return decision.action == Action::Connected;
    }
    log("蓝牙自动连接已开启,尝试自动连接 " + situation.autoName);
    switch (decision.action) {
    case Action::Connect:
        log("begin connect peer " + decision.name);
        m_native.connect(decision.name);
        break;
    case Action::Refuse:
    case Action::RefuseAndRescan:
        log(std::string("fan is hold on(") + boolText(m_state.holdOn) + ") or rssi(" +
            strengthText(situation.strength) + ") is too lite than " + std::to_string(situation.minRssi) +
            ", do not reconnect");
        if (decision.action == Action::RefuseAndRescan) {
            log("scan again for a fresh rssi of " + situation.autoName);
            m_native.scan();
            m_state.lastScanTime = now;
        }
        break;
    case Action::Scan:
        log("蓝牙自动连接,列表为空 尝试scan, []");
        m_native.scan();
        m_state.lastScanTime = now;
        break;
    case Action::Wait:
    case Action::HoldOff:
    case Action::Connected:
    case Action::Off:
        break;
    }
    return false;
}

void ConnectionSupervisor::controlConnectedUnit(std::int64_t t, std::int64_t now,
                                                const std::map<std::string, int> &strengths)
{
    Global &global = Global::instance();
    const Config &config = global.config;
    Fan &fan = global.fan;
    const auto q = lookup(strengths, global.blueConnectName);
    if (SignalPolicy::decide(q, config.minRssi) == SignalPolicy::Decision::Drop) {
        m_native.cmd(Commands::standbyCommand());
        m_native.disConnect();
        log("rssi(" + strengthText(q) + ") is too lite " + std::to_string(config.minRssi) +
            ", do disconnect");
        return;
    }

    // A link that has held for a while ends an episode of failing writes.
    if (m_state.writeFailedLinks > 0 &&
        SupervisorState::secondsBetween(m_state.lastConnectedTime, now) >= kWorkingLinkSeconds) {
        m_state.writeFailedLinks = 0;
        log("link to the unit holds again", LogUtil::Level::Info);
    }

    log(std::string("hold on mode ") + boolText(m_state.holdOn));
    // Once the unit has reported its mode (and so its protocol), what the connection restores is applied,
    // once; from then on the user's choices hold.
    bool restartNow = false;
    if (fan.mode && *fan.mode >= 0) {
        if (m_beforeStandbyDue) {
            restoreAfterStandby(fan);
        }
        restartNow = m_restartDue;
        m_restartDue = false;
    }
    const auto choice = AutomaticControlPolicy::modeToRun({config.lastMode, config.autoModeRestart && restartNow},
                                                          m_state.holdOn, m_wakeMode, global.blueConnectName, fan);
    if (choice.lastMode) {
        fan.lastMode = *choice.lastMode;
    }
    if (choice.version) {
        fan.version = *choice.version;
    }
    m_wakeMode.reset();
    log("global fans current mode  " + std::to_string(fan.lastMode));

    const auto decision = AutomaticControlPolicy::decide(fan, m_missedReadings, m_state, now);
    fan.fullCooling = decision.fullCooling;
    if (decision.fullCoolingBegins) {
        log("no CPU temperature for " +
            std::to_string(AutomaticControlPolicy::kMissedReadingsForFullCooling) +
            " readings in a row, full cooling until one arrives",
            LogUtil::Level::Warning);
    }
    m_native.runAutomaticStep(decision.step);
    if (decision.controllerRan) {
        m_state.lastAutoCommandTime = t;
    }
    eventBus().fire(TemperChangeEvent{});
    if (SilenceWatchdog::silent(m_state, now) && !global.blueConnectName.empty()) {
        ++m_state.silenceDrops;
        m_native.disConnect();
        global.fan = Fan();
    }
}

void ConnectionSupervisor::prepareForSleep(bool standby)
{
    Global &global = Global::instance();
    m_sleeping = true;
    m_reconnectAfterWake = false;
    if (runsAutomaticMode(global.fan) && !global.blueConnectName.empty() && !m_state.holdOn) {
        m_wakeMode =
            AutomaticControlPolicy::WakeMode{global.blueConnectName, global.fan.lastMode, global.fan.version};
    } else {
        m_wakeMode.reset();
    }
    const bool connected = !global.blueConnectName.empty();
    log(std::string("system going to sleep, unit ") +
        (connected ? (standby ? "to standby" : "left running") : "not connected"),
        LogUtil::Level::Info);
    if (standby && connected) {
        m_native.cmd(Commands::standbyCommand());
    }
}

void ConnectionSupervisor::resumeFromSleep()
{
    Global &global = Global::instance();
    const std::int64_t now = m_clock();
    m_sleeping = false;
    m_wokeAt = now;
    // No hold-off, no scan spacing: the unit is looked for and reconnected at once.
    m_state.lastDisconnectTime = SupervisorState::kNever;
    m_state.lastScanTime = SupervisorState::kNever;
    // Nor does an old-protocol unit's controller wait out its spacing.
    m_state.lastAutoCommandTime = SupervisorState::kNever;
    // The silence watchdog counts from the wake: the unit had no reason to be heard while the host slept.
    m_state.lastConnectedTime = now;
    m_reconnectAfterWake = global.blueConnectName.empty();
    log("system woke, reconnecting at once", LogUtil::Level::Info);
    tick();
}

void ConnectionSupervisor::restoreAfterStandby(Fan &fan)
{
    const AutomaticControlPolicy::WakeMode before = *m_beforeStandby;
    m_beforeStandby.reset();
    m_beforeStandbyDue = false;
    // What the unit ran before the standby comes first; the remembered automatic mode is not applied over it.
    m_restartDue = false;
    if (isAutomaticMode(before.mode, before.version)) {
        fan.lastMode = automaticModeOf(unitGeneration(fan));
    } else {
        // A named mode by its number on the protocol it was recorded on: 0-2 old, 1-3 new.
        const int named =
            unitGeneration(before.version) == UnitGeneration::New ? before.mode - 1 : before.mode;
        const auto menu = unit::menuMode(named);
        if (!menu || *menu == unit::MenuMode::Automatic) {
            return;
        }
        m_native.switchMode(named);
    }
    log("back from standby, mode " + std::to_string(fan.lastMode), LogUtil::Level::Info);
}

void ConnectionSupervisor::toggleStandby()
{
    Global &global = Global::instance();
    m_wakeMode.reset();
    if (m_state.holdOn) {
        // Start: the unit is off the link while held; the supervisor connects it again, and the connection
        // brings back the mode it ran before the standby.
        m_state.holdOn = false;
        return;
    }
    const bool connected = !global.blueConnectName.empty();
    if (connected) {
        m_beforeStandby =
            AutomaticControlPolicy::WakeMode{global.blueConnectName, global.fan.lastMode, global.fan.version};
    } else {
        m_beforeStandby.reset();
    }
    m_beforeStandbyDue = false;
    global.fan.lastMode = 0;
    m_state.holdOn = true;
    m_native.cmd(Commands::standbyCommand());
    m_native.disConnect();
}

void ConnectionSupervisor::noteLinkEnd(const channel::Value &argument)
{
    const channel::Value *reason = argument.find("reason");
    if (!reason || !reason->isString() || reason->ifString()->empty()) {
        // Ended for another reason (out of range, the user, silence): the write failures are no longer in a row.
        m_state.writeFailedLinks = 0;
        return;
    }
    // Told once per episode: the reconnections that follow would only repeat it.
    if (m_state.writeFailedLinks == 0) {
        log("link to the unit dropped: " + *reason->ifString() +
            "; reconnecting (said once until a link works again)",
            LogUtil::Level::Warning);
    }
    ++m_state.writeFailedLinks;
}
