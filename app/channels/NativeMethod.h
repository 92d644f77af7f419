#pragma once

#include "app/channels/CallStream.h"
#include "app/core/LogUtil.h"
#include "app/protocol/ModeSwitchOutcome.h"
#include "app/protocol/UnitLink.h"
#include "app/protocol/UnitProtocol.h"
#include "app/unit/AutomaticStep.h"
#include "channel/MethodChannel.h"
#include "channel/Result.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The application's gateway to the native plug-in over the channel "local": the calls it makes, the four
// streams of calls the plug-in makes back ("connected", "disConnected", "scanResult", "bleReceive"), and the
// application's own text storage (which lives in the preferences store, never in the plug-in).
//
// Awaited calls take a callback that runs later on the event loop with the result or the error; calls sent
// for effect (scan, connect, disConnect, cmd, logPrint) are not awaited.
class NativeMethod
{
public:
    template <class T> using Callback = std::function<void(channel::Result<T>)>;

    static constexpr const char *kChannelName = "local";
    // Build text reported where the runner has no status menu.
    static constexpr const char *kFixedBuildVersion = "2110121025";

    static NativeMethod &instance();
    // Drops the instance with its channel: the link it was attached to is going away. The next instance()
    // starts unattached.
    static void release();
    // The same between tests.
    static void resetForTests() { release(); }

    // Opens the channel on the application's end of the link and starts taking the plug-in's calls.
    void attach(channel::BinaryMessenger &messenger);
    bool isAttached() const { return m_channel != nullptr; }

    void getPlatformVersion(Callback<std::string> done);
    void getVersion(Callback<std::optional<std::string>> done);
    // Asks the plug-in only where the runner has a status menu; elsewhere answers kFixedBuildVersion at once
    // (still on the event loop).
    void getBuildVersion(Callback<std::optional<std::string>> done);
    // Degrees Celsius; no value when the plug-in answered a text that is not a number (parseNumber).
    void cpuTemper(Callback<std::optional<double>> done);
    // A number text as cpuTemper reads it: C-locale decimal or exponent notation, surrounding blanks
    // allowed; "inf", "nan", hexadecimal and anything else give no value.
    static std::optional<double> parseNumber(const std::string &text);
    void getConnectedBleName(Callback<std::optional<std::string>> done);

    void scan();
    void connect(const std::string &name);
    void disConnect();
    void cmd(const std::string &hex);
    // A line of the plug-in's log. Without a level it is a diagnostic (debug): a quiet run sends nothing. A
    // line at warning or error is trouble, which every run writes (its console copy with its priority).
    void logPrint(const std::string &text);
    void logPrint(const std::string &text, LogUtil::Level level);

    // Mode switching on the connected unit (commands go out through cmd()). Choosing the automatic mode
    // also runs its first step at once (AutomaticStep::whenChosen): the unit's next status report would
    // otherwise overwrite the recorded choice with its old mode before a tick could act. On the old protocol
    // the controller switches modes, which must keep their spacing: it runs at once only when
    // oldControllerDue is true. Without a CPU temperature the step is full cooling, so the unit enters the
    // automatic mode all the same and the supervisor's failsafe keeps it there. The outcome says what was
    // sent (and whether a controller ran) or why nothing was.
    ModeSwitchOutcome switchMode(int mode, bool oldControllerDue = true);
    void switchModeAccordingTemperDiff(int type);

    // Runs one automatic step on the connected unit (UnitProtocol::run).
    void runAutomaticStep(const AutomaticStep &step);

    // The protocol wired to this object's link: the switcher, the automatic controller and the decoder,
    // over Global and the shared scheme tables. Built on first use, and again when Global was replaced.
    UnitProtocol &protocol();

    // What the protocol code uses to reach the unit: cmd() and logPrint() of this object.
    UnitLink unitLink();

    // Application text storage.
    std::optional<std::string> getString(const std::string &key);
    bool setString(const std::string &key, const std::string &value);
    std::string serialNumber();

    CallStream &connected() { return m_connected; }
    CallStream &disConnected() { return m_disConnected; }
    CallStream &scanResult() { return m_scanResult; }
    CallStream &bleReceive() { return m_bleReceive; }

    // Where the console copy of logPrint goes when the process does not run on macOS (tests capture it).
    using ConsoleSink = std::function<void(const std::string &line)>;
    void setConsoleSink(ConsoleSink sink) { m_console = std::move(sink); }

private:
    NativeMethod();
    friend struct std::default_delete<NativeMethod>;

    template <class T>
    void call(const std::string &method, const channel::Value &argument,
              std::function<channel::Result<T>(const channel::Value &)> convert, Callback<T> done);
    void send(const std::string &method, const channel::Value &argument = {});

    std::unique_ptr<channel::MethodChannel> m_channel;
    CallStream m_connected{"connected"};
    CallStream m_disConnected{"disConnected"};
    CallStream m_scanResult{"scanResult"};
    CallStream m_bleReceive{"bleReceive"};
    ConsoleSink m_console;
    std::unique_ptr<UnitProtocol> m_protocol;
};
