/*
 * Passes the application's requests to the plug-in and the plug-in's calls to listeners, over one
 * method channel. Awaited requests go through call(), which turns the reply into a typed Result;
 * the others go through send(), which drops them when no channel is attached. Incoming calls are
 * routed by method name to one of four CallStreams. Mode switching sits on top: protocol() builds
 * a UnitProtocol whose link leads back to cmd() and logPrint(). Text storage goes to
 * StorageManager and needs no channel.
 */
#include "app/channels/NativeMethod.h"

#include "app/channels/Platform.h"
#include "app/core/Global.h"
#include "app/core/LogUtil.h"
#include "app/core/StorageManager.h"
#include "app/core/Util.h"
#include "app/core/EventBus.h"
#include "app/protocol/AutoModeController.h"
#include "app/protocol/Const.h"
#include "app/unit/Modes.h"

#include <QMetaObject>
#include <QCoreApplication>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{

std::unique_ptr<NativeMethod> &slot()
{
    static std::unique_ptr<NativeMethod> s;
    return s;
}

// Success yields an empty string; call() asks for the text only after isSuccess() was false.
std::string replyError(const std::string &method, const channel::MethodReply &reply)
{
    switch (reply.kind) {
    case channel::MethodReply::Kind::Error:
        return method + " failed: " + reply.code + " " + reply.message;
    case channel::MethodReply::Kind::NotImplemented:
        return method + " is not implemented by the plug-in";
    case channel::MethodReply::Kind::NoReply:
        return method + " got no reply";
    case channel::MethodReply::Kind::Success:
        break;
    }
    return {};
}

channel::Result<std::optional<std::string>> optionalText(const channel::Value &v)
{
    // Null is a successful answer with no text, whereas a value of another type is a failure.
    if (v.isNull()) {
        return std::optional<std::string>();
    }
    if (const auto *s = v.ifString()) {
        return std::optional<std::string>(*s);
    }
    return channel::Result<std::optional<std::string>>::failure(std::string("expected text or null, got ") +
                                                                v.typeName());
}

} // namespace

std::optional<double> NativeMethod::parseNumber(const std::string &text)
{
    // Decimal or exponent notation in the C locale whatever the process locale is ("47,5" is no number);
    // "inf", "nan" and hexadecimal texts are no value either.
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) {
        ++b;
    }
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) {
        --e;
    }
    if (b < e && text[b] == '+') {
        // from_chars accepts no leading plus, so it is skipped here. For " +47.5 " b ends at 2 and
        // e at 6, leaving "47.5".
        ++b;
    }
    if (b == e) {
        return std::nullopt;
    }
    double d = 0;
    const char *first = text.data() + b;
    const char *last = text.data() + e;
    const auto [ptr, ec] = std::from_chars(first, last, d, std::chars_format::general);
    // The whole text must be consumed: "47,5" stops at the comma and "0x1F" after the 0.
    // from_chars does read "inf" and "nan", which isfinite turns away.
    if (ec != std::errc() || ptr != last || !std::isfinite(d)) {
        return std::nullopt;
    }
    return d;
}

namespace
{

std::string resultText(const channel::Value &v)
{
    if (const auto *d = v.ifDouble()) {
        return Util::doubleToText(*d);
    }
    if (const auto *s = v.ifString()) {
        return *s;
    }
    return v.debugString();
}

} // namespace

NativeMethod::NativeMethod()
    : m_console([](const std::string &line) {
          std::fprintf(stderr, "%s\n", line.c_str());
          std::fflush(stderr);
      })
{
}

NativeMethod &NativeMethod::instance()
{
    auto &s = slot();
    if (!s) {
        // The constructor is private, so make_unique cannot be used here.
        s.reset(new NativeMethod());
    }
    return *s;
}

void NativeMethod::release()
{
    slot().reset();
}

void NativeMethod::attach(channel::BinaryMessenger &messenger)
{
    m_channel = std::make_unique<channel::MethodChannel>(messenger, kChannelName);
    m_channel->setMethodCallHandler([this](const channel::MethodCall &call, channel::MethodResult) {
        // The answer to every incoming call is empty; a method nobody streams reaches no listener.
        for (CallStream *s : {&m_connected, &m_disConnected, &m_scanResult, &m_bleReceive}) {
            if (s->method() == call.method) {
                s->deliver(call.argument);
                return;
            }
        }
    });
}

// Calls done with a failure for a closed channel, an error reply or a value that convert rejects,
// and otherwise with the converted value. Each failure text starts with the method name, so a log
// shows which request it belongs to.
template <class T>
void NativeMethod::call(const std::string &method, const channel::Value &argument,
                        std::function<channel::Result<T>(const channel::Value &)> convert, Callback<T> done)
{
    if (!m_channel) {
        auto fail = [done = std::move(done), method]() {
            done(channel::Result<T>::failure(method + ": the plug-in channel is not open"));
        };
        // Queued, so that done does not run inside call() and the caller can finish its own setup
        // first.
        QMetaObject::invokeMethod(QCoreApplication::instance(), fail, Qt::QueuedConnection);
        return;
    }
    m_channel->invokeMethod(
        method, argument,
        [method, convert = std::move(convert), done = std::move(done)](const channel::MethodReply &reply) {
            if (!reply.isSuccess()) {
                done(channel::Result<T>::failure(replyError(method, reply)));
                return;
            }
            auto converted = convert(reply.value);
            if (!converted) {
                done(channel::Result<T>::failure(method + ": " + converted.error()));
                return;
            }
            done(std::move(converted));
        });
}

void NativeMethod::send(const std::string &method, const channel::Value &argument)
{
    if (m_channel) {
        m_channel->invokeMethod(method, argument);
    }
}

void NativeMethod::getPlatformVersion(Callback<std::string> done)
{
    call<std::string>(
        "getPlatformVersion", {}, [](const channel::Value &v) { return v.toString(); }, std::move(done));
}

void NativeMethod::getVersion(Callback<std::optional<std::string>> done)
{
    call<std::optional<std::string>>("getVersion", {}, optionalText, std::move(done));
}

void NativeMethod::getBuildVersion(Callback<std::optional<std::string>> done)
{
    if (!Platform::hasStatusMenu(Global::instance().platform)) {
        auto fixed = [done = std::move(done)]() {
            done(std::optional<std::string>(std::string(kFixedBuildVersion)));
        };
        // Queued as in call(), so callers get this fixed answer from the event loop too and need
        // not handle an immediate one.
        QMetaObject::invokeMethod(QCoreApplication::instance(), fixed, Qt::QueuedConnection);
        return;
    }
    call<std::optional<std::string>>("getBuildVersion", {}, optionalText, std::move(done));
}

void NativeMethod::cpuTemper(Callback<std::optional<double>> done)
{
    call<std::optional<double>>(
        "cpuTemper", {},
        [](const channel::Value &v) -> channel::Result<std::optional<double>> {
            LogUtil::v("cpuTemper " + resultText(v));
            if (v.isDouble() || v.isInt()) {
                return std::optional<double>(v.toDouble().value());
            }
            if (const auto *s = v.ifString()) {
                // Text that is no number gives an empty optional, which still counts as success:
                // the plug-in answered but gave no reading. Types other than number and text are
                // failures.
                return NativeMethod::parseNumber(*s);
            }
            return channel::Result<std::optional<double>>::failure(std::string("expected a number, got ") +
                                                                   v.typeName());
        },
        std::move(done));
}

void NativeMethod::getConnectedBleName(Callback<std::optional<std::string>> done)
{
    call<std::optional<std::string>>("getConnectedBleName", {}, optionalText, std::move(done));
}

void NativeMethod::scan()
{
    send("scan");
}

void NativeMethod::connect(const std::string &name)
{
    send("connect", channel::ValueMap{{"name", name}});
}

void NativeMethod::disConnect()
{
    logPrint("disconnect...");
    send("disconnect");
}

void NativeMethod::cmd(const std::string &hex)
{
    LogUtil::debug("cmd " + hex);
    send("cmd", channel::ValueMap{{"hex", hex}});
}

void NativeMethod::logPrint(const std::string &text)
{
    logPrint(text, LogUtil::Level::Debug);
}

void NativeMethod::logPrint(const std::string &text, LogUtil::Level level)
{
    // The level filter comes first, so a hidden line reaches neither the plug-in nor the console.
    if (!LogUtil::shows(level)) {
        return;
    }
    send("logPrint", text);
    // The console copy does not depend on the channel, so lines logged before attach() can still
    // show there.
    if (Global::instance().platform.find("macOS") == std::string::npos && m_console) {
        m_console(LogUtil::consoleText(level, text));
    }
}

std::optional<std::string> NativeMethod::getString(const std::string &key)
{
    return StorageManager::instance().getString(key);
}

bool NativeMethod::setString(const std::string &key, const std::string &value)
{
    return StorageManager::instance().setString(key, value);
}

std::string NativeMethod::serialNumber()
{
    return StorageManager::instance().serialNumber();
}

UnitLink NativeMethod::unitLink()
{
    // The callbacks capture this, so a UnitLink must not be used after release() has destroyed the
    // object.
    return UnitLink{[this](const std::string &hex) { cmd(hex); },
                    [this](const std::string &line) { logPrint(line); },
                    [this](const std::string &line) { logPrint(line, LogUtil::Level::Warning); }};
}

UnitProtocol &NativeMethod::protocol()
{
    Global &global = Global::instance();
    // The protocol is tied to the Global it was built with, compared here by address. A rebuild
    // destroys the old protocol, so references from earlier calls must not be kept.
    if (!m_protocol || &m_protocol->global() != &global) {
        m_protocol = std::make_unique<UnitProtocol>(global, eventBus(), Const::shared(), unitLink());
    }
    return *m_protocol;
}

void NativeMethod::runAutomaticStep(const AutomaticStep &step)
{
    protocol().run(step);
}

ModeSwitchOutcome NativeMethod::switchMode(int mode, bool oldControllerDue)
{
    // A reference, so the checks below see the fan as the switcher has left it, not as it was
    // before.
    const Fan &fan = Global::instance().fan;
    ModeSwitchOutcome outcome = protocol().switcher().switchMode(mode);
    // Other modes are finished once the switcher has run; the automatic mode also needs a
    // controller step.
    if (unit::menuMode(mode) != unit::MenuMode::Automatic) {
        return outcome;
    }
    const AutomaticStep step = AutomaticStep::whenChosen(fan, oldControllerDue);
    // The first step has to wait; the switcher's outcome kind is kept and only the message
    // changes.
    if (step.kind == AutomaticStep::Kind::None) {
        outcome.message = "automatic mode recorded; its controller runs on a coming tick";
        return outcome;
    }
    if (!fan.cpuTemp) {
        logPrint(AutoModeController::kStartsAtFullCooling);
    }
    runAutomaticStep(step);
    // Once the step has run, the kind becomes Sent whatever the switcher returned.
    outcome.kind = ModeSwitchOutcome::Kind::Sent;
    outcome.message = fan.cpuTemp ? "automatic mode started" : "automatic mode started at full cooling (no CPU temperature)";
    outcome.controllerRan = true;
    return outcome;
}

void NativeMethod::switchModeAccordingTemperDiff(int type)
{
    protocol().switcher().switchModeAccordingTemperDiff(type);
}
