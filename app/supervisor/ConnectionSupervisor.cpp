#include "app/supervisor/ConnectionSupervisor.h"

#include "app/channels/LocalMacMethod.h"
#include "app/channels/NativeMethod.h"
#include "app/channels/Platform.h"
#include "app/core/Global.h"
#include "app/core/LogUtil.h"
#include "app/core/Translation.h"
#include "app/core/Util.h"
#include "app/protocol/Commands.h"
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
      m_timer(std::move(timer)), m_decoder(Global::instance(), eventBus(), native.unitLink())
{
    const std::int64_t now = m_clock();
    lastDisconnectTime = now;
    lastScanTime = now;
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
        m_modeChange =
            m_mac.modeChange().listen([this](const channel::Value &arg) { handleModeChange(arg); });
    }
    m_scan = m_native.scanResult().listen([this](const channel::Value &arg) { handleScanResult(arg); });
    m_connected = m_native.connected().listen([this](const channel::Value &arg) { handleConnected(arg); });
    m_disconnected = m_native.disConnected().listen([this](const channel::Value &) { handleDisconnected(); });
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

std::int64_t ConnectionSupervisor::secondsSince(std::int64_t then) const
{
    // Whole seconds, truncated toward zero.
    return (m_clock() - then) / 1000;
}

void ConnectionSupervisor::log(const std::string &line)
{
    m_native.logPrint(line);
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
    lastReceiveTime = m_clock();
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
    if (receiveCount == 0) {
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
            m_decoder.decode(std::span<const std::int64_t>(bytes));
        } else {
            LogUtil::info("notification ignored: not a list of integers");
        }
    } else {
        LogUtil::info(std::string("notification ignored: ") + frame.typeName() + " instead of a list");
    }
    ++receiveCount;
}

void ConnectionSupervisor::handleConnected(const channel::Value &argument)
{
    Global &global = Global::instance();
    const channel::Value *nameValue = argument.find("name");
    const std::string name = nameValue && nameValue->isString() ? *nameValue->ifString() : std::string();
    global.config.blueAutoConnectName = name;
    global.blueConnectName = name;
    lastConnectedTime = m_clock();
    eventBus().fire(BleConnectedEvent{name});
    if (global.config.lastMode && global.config.autoModeRestart) {
        // A reading without a value cannot drive a controller.
        if (global.fan.cpuTemp) {
            if (*global.config.lastMode == automaticModeOf(UnitGeneration::New)) {
                m_native.newFanAutoSettingFan(*global.fan.cpuTemp);
            } else {
                m_native.oldFanSettingFan(*global.fan.cpuTemp);
            }
        }
    }
    global.saveConfig();
    holdOn = false;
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

void ConnectionSupervisor::handleDisconnected()
{
    Global &global = Global::instance();
    lastDisconnectTime = m_clock();
    global.blueConnectName.clear();
    global.fan = Fan();
    // A link that went down with the sleep is often reported only after waking: no hold-off for it either.
    if (!m_sleeping && secondsSince(m_wokeAt) < kWakeGraceSeconds) {
        lastDisconnectTime = kNever;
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

void ConnectionSupervisor::handleModeChange(const channel::Value &argument)
{
    const channel::Value *mode = argument.find("mode");
    if (!mode || !mode->isInt()) {
        LogUtil::info("modeChange ignored: \"mode\" is not an integer");
        return;
    }
    const std::int64_t m = *mode->ifInt();
    if (m < 0 || m > 3) {
        LogUtil::info("modeChange ignored: mode " + std::to_string(m) + " is not 0 to 3");
        return;
    }
    // The user's choice replaces the mode that ran before a sleep.
    m_wakeMode.reset();
    // Picking the automatic mode again and again must not switch an old-protocol unit's mode faster than
    // the tick would.
    const bool oldControllerDue = secondsSince(lastAutoCommandTime) > kOldControllerSeconds;
    if (m_native.switchMode(static_cast<int>(m), oldControllerDue) && !speaksNewProtocol(Global::instance().fan)) {
        lastAutoCommandTime = m_clock();
    }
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
            LogUtil::info("tick ended: " + cpu.error());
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
                log("CPU temperature readable again, automatic control as before");
            }
        } else if (m_missedReadings < kMissedReadingsForFullCooling) {
            ++m_missedReadings;
        }
        continueTick(t);
    });
}

void ConnectionSupervisor::continueTick(std::int64_t t)
{
    Global &global = Global::instance();
    Config &config = global.config;
    if (Platform::hasStatusMenu(global.platform)) {
        const std::string note = Util::cpuNote(global.fan);
        m_mac.updateFan(global.fan, note.empty() ? note : Translation::translate(note));
    }
    const auto strengths = strengthMap();
    const std::string autoName = config.blueAutoConnectName.value_or(std::string());
    const bool autoConnect = config.blueAutoConnect.value_or(false);

    if (autoConnect && !autoName.empty()) {
        const std::int64_t elapsed = secondsSince(lastDisconnectTime);
        if (elapsed < kHoldOffSeconds) {
            log(std::to_string(kHoldOffSeconds - elapsed) + "s connect");
            return;
        }
    }

    if (global.blueConnectName.empty()) {
        if (!autoConnect) {
            return;
        }
        log("蓝牙自动连接已开启,尝试自动连接 " + autoName);
        if (!global.scanResultList.empty()) {
            const auto q = lookup(strengths, autoName);
            if (!holdOn && q && *q != 0 && *q >= config.minRssi) {
                log("begin connect peer " + autoName);
                m_native.connect(autoName);
            } else {
                log(std::string("fan is hold on(") + boolText(holdOn) + ") or rssi(" + strengthText(q) +
                    ") is too lite than " + std::to_string(config.minRssi) + ", do not reconnect");
                // The radio lists a unit once per scan: without a new scan the list keeps the weak (or
                // missing) reading for ever and the unit is never reconnected when its signal comes back.
                if (!holdOn && secondsSince(lastScanTime) > kScanSpacingSeconds) {
                    log("scan again for a fresh rssi of " + autoName);
                    m_native.scan();
                    lastScanTime = m_clock();
                }
            }
        } else if (secondsSince(lastScanTime) > kScanSpacingSeconds) {
            log("蓝牙自动连接,列表为空 尝试scan, []");
            m_native.scan();
            lastScanTime = m_clock();
        }
        return;
    }

    const auto q = lookup(strengths, global.blueConnectName);
    if (q && *q != 0 && *q >= config.minRssi) {
        log(std::string("hold on mode ") + boolText(holdOn));
        if (config.lastMode && config.autoModeRestart && !holdOn) {
            global.fan.lastMode = *config.lastMode;
        } else if (m_wakeMode && m_wakeMode->unit == global.blueConnectName && !holdOn) {
            // The automatic mode ran before the sleep; the unit may since have been put in standby or have
            // lost the link (and with it its reported mode and version).
            global.fan.lastMode = m_wakeMode->mode;
            if (!speaksNewProtocol(global.fan)) {
                global.fan.version = m_wakeMode->version;
            }
        }
        m_wakeMode.reset();
        log("global fans current mode  " + std::to_string(global.fan.lastMode));
        const bool automatic = runsAutomaticMode(global.fan);
        const bool oldAutomatic = automatic && !speaksNewProtocol(global.fan);
        const bool newAutomatic = automatic && speaksNewProtocol(global.fan);
        // Without a CPU temperature the controller would see none (or 0 °C, no cooling at all) and leave the
        // CPU unprotected exactly when nothing watches it: after a few readings in a row, cool at full power.
        const bool noReading = !global.fan.cpuTemp && m_missedReadings >= kMissedReadingsForFullCooling;
        // Full cooling chosen together with the automatic mode (no reading then either) holds as well.
        bool &fullCooling = global.fan.fullCooling;
        if (!oldAutomatic && !newAutomatic) {
            fullCooling = false;
        } else if (noReading && !fullCooling) {
            fullCooling = true;
            log("no CPU temperature for " + std::to_string(kMissedReadingsForFullCooling) +
                " readings in a row, full cooling until one arrives");
        }
        if (oldAutomatic && secondsSince(lastAutoCommandTime) > kOldControllerSeconds) {
            if (fullCooling) {
                m_native.oldFanFullCooling();
            } else {
                m_native.oldFanAutoSettingFan();
            }
            lastAutoCommandTime = t;
        }
        if (newAutomatic) {
            if (fullCooling) {
                m_native.newFanFullCooling();
            } else if (global.fan.cpuTemp) {
                m_native.newFanAutoSettingFan(*global.fan.cpuTemp);
            }
            lastAutoCommandTime = t;
        }
        eventBus().fire(UpdateBottomBarEvent{});
        eventBus().fire(TemperChangeEvent{});
        const std::int64_t lastHeard = std::max(lastReceiveTime, lastConnectedTime);
        if (secondsSince(lastHeard) >= kSilenceSeconds && !global.blueConnectName.empty()) {
            m_native.disConnect();
            global.fan = Fan();
        }
        return;
    }

    m_native.cmd(Commands::standbyCommand());
    m_native.disConnect();
    log("rssi(" + strengthText(q) + ") is too lite " + std::to_string(config.minRssi) + ", do disconnect");
}

void ConnectionSupervisor::prepareForSleep(bool standby)
{
    Global &global = Global::instance();
    m_sleeping = true;
    m_reconnectAfterWake = false;
    if (runsAutomaticMode(global.fan) && !global.blueConnectName.empty() && !holdOn) {
        m_wakeMode = WakeMode{global.blueConnectName, global.fan.lastMode, global.fan.version};
    } else {
        m_wakeMode.reset();
    }
    const bool connected = !global.blueConnectName.empty();
    log(std::string("system going to sleep, unit ") +
        (connected ? (standby ? "to standby" : "left running") : "not connected"));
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
    lastDisconnectTime = kNever;
    lastScanTime = kNever;
    // Nor does an old-protocol unit's controller wait out its spacing.
    lastAutoCommandTime = kNever;
    // The silence watchdog counts from the wake: the unit had no reason to be heard while the host slept.
    lastConnectedTime = now;
    m_reconnectAfterWake = global.blueConnectName.empty();
    log("system woke, reconnecting at once");
    tick();
}

void ConnectionSupervisor::toggleStandby()
{
    Global &global = Global::instance();
    m_wakeMode.reset();
    global.fan.lastMode = 0;
    holdOn = !holdOn;
    m_native.cmd(Commands::standbyCommand());
    m_native.disConnect();
}
