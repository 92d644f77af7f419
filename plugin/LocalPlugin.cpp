/*
 * Connects a method channel to the host's services in both directions. Incoming calls enter
 * handle(), which picks a branch by method name and answers through `result`. Outgoing events
 * start in the callbacks set on BleHelper, which turn radio data into values for invokeMethod().
 * The two directions share pArray, filled by a scan report and read by connect(), and BleHelper's
 * current peripheral `pe`. The handler and the callbacks hold a raw pointer to the plug-in, so
 * registerWith() installs them on a finished object and the destructor detaches them.
 */
#include "plugin/LocalPlugin.h"

#include "plugin/ble/BleHelper.h"
#include "plugin/host/CpuTemperatureSource.h"
#include "plugin/host/Hexadecimal.h"
#include "plugin/host/HostInfo.h"
#include "plugin/host/UserDefaults.h"
#include "plugin/host/SystemLog.h"

#include <cmath>
#include <utility>

using channel::MethodCall;
using channel::MethodResult;
using channel::Value;
using channel::ValueList;
using channel::ValueMap;

// Holds this text until registerWith() stores the brand that the host reports.
std::string LocalPlugin::cpuInfo = "Intel";
std::optional<std::string> LocalPlugin::deviceInfoCache;

namespace
{

// The text entry `key` of a map argument, or nullptr after answering the call with an error.
const std::string *textEntry(const Value &argument, const char *method, const char *key, MethodResult &result)
{
    // find() gives nullptr for an argument that is not a map as well as for a missing key. On
    // success the returned pointer leads into `argument` and must not outlive it.
    const Value *entry = argument.find(key);
    if (!argument.isMap() || !entry || !entry->isString()) {
        result.error(LocalPlugin::kBadArgument, std::string("\"") + method + "\" needs a map with a text \"" +
                                                    key + "\", got " + argument.debugString());
        return nullptr;
    }
    return entry->ifString();
}

} // namespace

std::unique_ptr<LocalPlugin> LocalPlugin::registerWith(channel::BinaryMessenger &messenger, Services services)
{
    // Must come before atRegistration, which receives this text.
    cpuInfo = deviceInfo(services.hostInfo);
    // Callbacks and handler capture the plug-in's address. It is created on the heap so that
    // handing the unique_ptr to the caller leaves that address unchanged.
    std::unique_ptr<LocalPlugin> plugin(new LocalPlugin(messenger, std::move(services)));
    plugin->installCallbacks();
    if (plugin->m_services.atRegistration) {
        plugin->m_services.atRegistration(cpuInfo);
    }
    // Comes last, so that no call reaches handle() before the setup above has finished.
    plugin->m_channel.setMethodCallHandler(
        [self = plugin.get()](const MethodCall &call, MethodResult result) {
            self->handle(call, std::move(result));
        });
    return plugin;
}

LocalPlugin::LocalPlugin(channel::BinaryMessenger &messenger, Services services)
    : m_services(std::move(services)), m_channel(messenger, kChannelName)
{
}

LocalPlugin::~LocalPlugin()
{
    // The handler and the four callbacks capture this object. BleHelper outlives it, so a callback
    // left in place would later run on a destroyed plug-in.
    m_channel.setMethodCallHandler({});
    BleHelper &ble = m_services.bleHelper;
    ble.backPeripheralsBlock = {};
    ble.backConnectedBlock = {};
    ble.backDataBlock = {};
    ble.backDisConectedBlock = {};
}

std::string LocalPlugin::deviceInfo(HostInfo &hostInfo)
{
    // Tests whether a text was stored, not whether it is empty, so an empty brand is cached as
    // well.
    if (!deviceInfoCache) {
        deviceInfoCache = hostInfo.cpuBrand();
    }
    return *deviceInfoCache;
}

void LocalPlugin::installCallbacks()
{
    BleHelper &ble = m_services.bleHelper;
    ble.backPeripheralsBlock = [this](const std::vector<std::string> &peripherals,
                                      const std::map<std::string, int> &rssi) {
        // Replaces the former list instead of adding to it, so connect() finds only peripherals of
        // the latest report.
        pArray = peripherals;
        ValueMap result;
        for (const std::string &id : peripherals) {
            // Strength travels as text: -40 becomes "-40", and a peripheral without an entry in
            // `rssi` gets an empty text.
            const auto strength = rssi.find(id);
            const std::string rssiText =
                strength == rssi.end() ? std::string() : std::to_string(strength->second);
            result.set(id, ValueMap{{"name", peripheralName(id)}, {"rssi", rssiText}});
        }
        m_channel.invokeMethod("scanResult", std::move(result));
    };
    ble.backConnectedBlock = [this](const std::string &peripheral, const BleHelper::Characteristic &writeCh) {
        BleHelper &helper = m_services.bleHelper;
        SystemLog::write("设备已连接，peripheral:" + helper.describePeripheral(peripheral) +
                         "，characteristic:" + helper.describeCharacteristic(writeCh));
        m_channel.invokeMethod("connected", ValueMap{{"name", peripheralName(peripheral)}});
    };
    ble.backDataBlock = [this](const RadioBytes &data) {
        ValueList bytes;
        bytes.reserve(data.size());
        // Each byte becomes an integer value, so 0x01 0xFF goes out as the list [1, 255] and not
        // as the Bytes type.
        for (std::uint8_t b : data) {
            bytes.emplace_back(b);
        }
        m_channel.invokeMethod("bleReceive", std::move(bytes));
    };
    // `ble` is a local reference, but the capture binds to the BleHelper behind it, which lives on
    // after this function returns.
    ble.backDisConectedBlock = [this, &ble](const std::string &name) {
        ValueMap argument{{"name", name}};
        // Why the link ended, when the plug-in ended it itself (a failed write); the application explains it.
        if (!ble.lostLinkReason().empty()) {
            argument.set("reason", ble.lostLinkReason());
        }
        m_channel.invokeMethod("disConnected", std::move(argument));
    };
}

void LocalPlugin::handle(const MethodCall &call, MethodResult result)
{
    BleHelper &ble = m_services.bleHelper;
    const std::string &method = call.method;

    // "scan", "stop", a well-formed "logPrint" and a "connect" that passes its argument check
    // leave `result` unanswered; they are called for their effect.
    if (method == "getPlatformVersion") {
        result.success(m_services.hostInfo.platformVersion());
    } else if (method == "logPrint") {
        if (const std::string *line = call.argument.ifString()) {
            SystemLog::debug(*line);
        } else {
            result.error(kBadArgument, "\"logPrint\" needs a text, got " + call.argument.debugString());
        }
    } else if (method == "cpuTemper") {
        // The brand is used only for the log line, so the lookup and copy are skipped when debug
        // lines are not shown.
        if (SystemLog::shows(SystemLog::Priority::Debug)) {
            SystemLog::debug(deviceInfo(m_services.hostInfo));
        }
        const double celsius = m_services.cpuTemperature.readCelsius();
        // NaN and infinity go out as 0.0, so the reply is a finite number whatever the source
        // returns.
        result.success(std::isfinite(celsius) ? celsius : 0.0);
    } else if (method == "scan") {
        ble.startScan();
    } else if (method == "stop") {
        ble.stopScan();
    } else if (method == "connect") {
        connect(call.argument, result);
    } else if (method == "disconnect") {
        // A live link is cancelled and its end reported by the radio; with none left to cancel (never
        // connected, or lost unnoticed) the end is reported here, so the application always hears it.
        const bool live = ble.pe && ble.centralManager &&
                          ble.centralManager->peripheralState(*ble.pe) != RadioPeripheralState::Disconnected;
        // Stays an empty text when there is no current peripheral, but turns null when there is
        // one whose name is unknown.
        Value name = std::string();
        if (ble.pe) {
            // Name and `live` are both taken before the cancel and the reset, because the
            // identifier is gone afterwards.
            name = peripheralName(*ble.pe);
            if (ble.centralManager) {
                ble.centralManager->cancelConnection(*ble.pe);
            }
            ble.pe.reset();
        }
        result.success("");
        if (!live) {
            m_channel.invokeMethod("disConnected", ValueMap{{"name", name}});
        }
    } else if (method == "setString") {
        setString(call.argument, result);
    } else if (method == "getString") {
        getString(call.argument, result);
    } else if (method == "getConnectedBleName") {
        // Only a unit whose link is up counts as connected.
        const bool connected = ble.pe && ble.centralManager &&
                               ble.centralManager->peripheralState(*ble.pe) == RadioPeripheralState::Connected;
        // Null covers both cases: no link that is up, and a connected peripheral whose name is
        // unknown.
        result.success(connected ? peripheralName(*ble.pe) : Value());
    } else if (method == "cmd") {
        cmd(call.argument, result);
    } else if (method == "serialNumber") {
        result.success(m_services.hostInfo.serialNumber());
    } else if (method == "getVersion") {
        const auto version = m_services.hostInfo.version();
        // A version the host cannot give is answered with null, not with an error.
        result.success(version ? Value(*version) : Value());
    } else if (method == "getBuildVersion") {
        const auto version = m_services.hostInfo.buildVersion();
        result.success(version ? Value(*version) : Value());
    } else {
        result.notImplemented();
    }
}

void LocalPlugin::connect(const Value &argument, MethodResult &result)
{
    const std::string *name = textEntry(argument, "connect", "name", result);
    if (!name) {
        return;
    }
    // From here on the call gets no reply, whether the radio is absent, no name matches or a
    // connection is started.
    Radio *radio = m_services.bleHelper.centralManager;
    if (!radio) {
        return;
    }
    // Every peripheral of that name, not only the first: two units may share one.
    for (const std::string &id : pArray) {
        // The name is asked from the radio again, so the match uses what it reports now, not what
        // "scanResult" carried earlier.
        const auto peripheralName = radio->peripheralName(id);
        if (peripheralName && *peripheralName == *name) {
            radio->connect(id);
        }
    }
}

void LocalPlugin::setString(const Value &argument, MethodResult &result)
{
    const std::string *key = textEntry(argument, "setString", "key", result);
    if (!key) {
        return;
    }
    // An absent "value" and a null one differ: {"key": "k"} passes nullopt on to remove the key,
    // while {"key": "k", "value": null} is refused. Other types than text are passed on too.
    const Value *value = argument.find("value");
    if (value && value->isNull()) {
        result.error(kBadArgument, "\"setString\" cannot store null under \"" + *key +
                                       "\"; leave \"value\" out to remove the key");
        return;
    }
    m_services.preferences.setNormalDefault(*key, value ? std::optional<Value>(*value) : std::nullopt);
    result.success(true);
}

void LocalPlugin::getString(const Value &argument, MethodResult &result)
{
    // For a bad argument textEntry() has already sent the error, so nothing more may be answered
    // here.
    if (const std::string *key = textEntry(argument, "getString", "key", result)) {
        result.success(m_services.preferences.getNormalDefult(*key));
    }
}

void LocalPlugin::cmd(const Value &argument, MethodResult &result)
{
    const std::string *hex = textEntry(argument, "cmd", "hex", result);
    if (!hex) {
        return;
    }
    // No result means that the text held no hexadecimal digit, which has its own code to set it
    // apart from an argument of the wrong shape.
    const auto bytes = hexadecimal(*hex);
    if (!bytes) {
        result.error(kNoHexDigit, "\"cmd\" text holds no hexadecimal digit: \"" + *hex + "\"");
        return;
    }
    m_services.bleHelper.sendPacket(*bytes);
    // Says that the packet was handed over, not that the unit received it. A failed write can
    // surface later as the "reason" of "disConnected".
    result.success(true);
}

// Gives null, not an empty text, when there is no radio or the radio knows no name for the
// identifier.
Value LocalPlugin::peripheralName(const std::string &peripheral) const
{
    const Radio *radio = m_services.bleHelper.centralManager;
    const auto name = radio ? radio->peripheralName(peripheral) : std::nullopt;
    return name ? Value(*name) : Value();
}
