/*
 * Turns command-line words into D-Bus calls to a running instance and its replies into printed
 * text and an exit code. run picks the command: config goes to ProfileCommand, status asks for all
 * properties, and mode goes through forwardMode. Each call is built by controlCall and sent by
 * send, whose callback runs later on the event loop, so the caller must keep that loop running
 * until done is called. Failures are sorted into three cases, no instance, no answer in time, and
 * a refusal, and the wording follows from that.
 */
#include "runner/ControlClient.h"

#include "runner/ControlService.h"
#include "runner/ProfileCommand.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <cstdio>

namespace
{

void printOut(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    // Flushing here puts the text out before done is called, so an exit straight from done loses
    // nothing.
    std::fflush(stdout);
}

void printError(const QString &text)
{
    std::fprintf(stderr, "zelvora: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

// Read by send for the wait and by timeoutText for the message, so the limit a user is told is the
// one that was applied.
int g_replyTimeoutMs = ControlClient::kReplyTimeoutMs;

// No session bus, or nobody owns the name.
bool noInstance(const QDBusError &error)
{
    // A missing owner can come back under either of two names. NameHasNoOwner is compared as text
    // because QDBusError has no enum value for it.
    return error.type() == QDBusError::ServiceUnknown ||
           error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
           error.type() == QDBusError::Disconnected;
}

const QString kNoInstance = QStringLiteral("no running zelvora instance on this session bus");

QDBusMessage controlCall(const QString &interface, const QString &method)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(QString::fromLatin1(ControlService::kServiceName),
                                       QString::fromLatin1(ControlService::kObjectPath), interface, method);
    // Nothing is started for the call: an instance runs or it does not.
    message.setAutoStartService(false);
    return message;
}

// Sends the call and hands its answer (or error) to done, on the event loop.
void send(const QDBusMessage &message, std::function<void(const QDBusMessage &reply)> done)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        const QDBusMessage error = QDBusMessage::createError(
            QDBusError::Disconnected, QStringLiteral("no session bus: %1").arg(bus.lastError().message()));
        // The error is delivered through a zero timer, so done runs after send has returned, just
        // as on the normal path. Callers need not handle a callback from inside their own call.
        QTimer::singleShot(0, [done = std::move(done), error] { done(error); });
        return;
    }
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, g_replyTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done = std::move(done)](QDBusPendingCallWatcher *call) {
                         // deleteLater, because the watcher is still emitting finished here and
                         // must not be destroyed inside its own signal.
                         call->deleteLater();
                         done(call->reply());
                     });
}

// Drops the program's name and each --headless, so isCommand and run judge the same words:
// "zelvora-headless --headless status --json" becomes "status", "--json".
QStringList withoutHeadless(const QStringList &arguments)
{
    // `zelvora status` reaches zelvora-headless with --headless added.
    QStringList out = arguments.mid(1);
    out.removeAll(QStringLiteral("--headless"));
    return out;
}

// No answer in time: the instance owns its name but does not answer (frozen, or stopped in a debugger).
bool timedOut(const QDBusError &error)
{
    return error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout ||
           error.type() == QDBusError::TimedOut;
}

QString timeoutText()
{
    // Divides by 1000.0 to keep fractions: 5000 ms reads as "5 s", and a limit of 250 ms as "0.25
    // s".
    return QStringLiteral("the running zelvora instance did not answer within %1 s; it may be frozen "
                          "(see its log, or restart it)")
        .arg(g_replyTimeoutMs / 1000.0);
}

// What an instance (or the bus) answered, as the user sees it.
QString errorText(const QDBusError &error)
{
    if (timedOut(error)) {
        return timeoutText();
    }
    // Disconnected is left out on purpose: its message says why there is no session bus, which the
    // fixed sentence would hide.
    if (noInstance(error) && error.type() != QDBusError::Disconnected) {
        return kNoInstance;
    }
    return ControlClient::terminalSafe(error.message());
}

void printRefusal(const QDBusMessage &reply)
{
    printError(errorText(QDBusError(reply)));
}

} // namespace

namespace ControlClient
{

void setReplyTimeoutForTests(int ms)
{
    // Negative values restore the default as well as 0. The setting is shared by the whole process
    // and applies to calls sent after it.
    g_replyTimeoutMs = ms > 0 ? ms : kReplyTimeoutMs;
}

QString terminalSafe(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n') {
            out += c;
        } else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0)) {
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

// Only the first remaining word counts, so "--mode expert status" is not a command. An empty list
// is tested first because first() needs an element.
bool isCommand(const QStringList &arguments)
{
    const QStringList rest = withoutHeadless(arguments);
    return !rest.isEmpty() &&
           (rest.first() == QLatin1String("status") || rest.first() == QLatin1String("mode") ||
            rest.first() == QLatin1String("config"));
}

QByteArray statusJson(const QVariantMap &properties)
{
    QJsonObject object;
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        QString key = it.key();
        if (key.isEmpty()) {
            continue;
        }
        // CpuTemperature becomes cpuTemperature. Only the first letter changes, and scripts rely
        // on the resulting names.
        key[0] = key[0].toLower();
        // A value may still be wrapped in a QDBusVariant; it is unwrapped so that the JSON
        // conversion sees the plain value.
        const QVariant value =
            it.value().canConvert<QDBusVariant>() ? it.value().value<QDBusVariant>().variant() : it.value();
        // The string list arrives as a list; a NaN (no CPU reading) becomes null, as JSON has no NaN.
        object.insert(key, QJsonValue::fromVariant(value));
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

void run(const QStringList &arguments, std::function<void(int exitCode)> done)
{
    const QStringList rest = withoutHeadless(arguments);
    // value(0) gives an empty string for an empty list. Words that are neither config nor status
    // reach the mode branch below, so callers should ask isCommand first.
    const QString command = rest.value(0);
    if (command == QLatin1String("config")) {
        ProfileCommand::run(rest.mid(1), std::move(done));
        return;
    }
    if (command == QLatin1String("status")) {
        const QStringList options = rest.mid(1);
        // The options must be exactly one --json; a repeated or additional word is a usage error
        // with exit code 2, reported before anything is sent.
        const bool json = options == QStringList{QStringLiteral("--json")};
        if (!json && !options.isEmpty()) {
            printError(QStringLiteral("status takes only --json\nTry 'zelvora --help'."));
            done(2);
            return;
        }
        QDBusMessage getAll =
            controlCall(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
        getAll << QString::fromLatin1(ControlService::kInterface);
        send(getAll, [json, done](const QDBusMessage &reply) {
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                printRefusal(reply);
                done(1);
                return;
            }
            const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().first());
            if (json) {
                printOut(QString::fromUtf8(statusJson(properties)));
            } else {
                printOut(properties.value(QStringLiteral("StatusLine")).toString() + QLatin1Char('\n'));
            }
            done(0);
        });
        return;
    }
    // mode MODE
    if (rest.size() != 2) {
        printError(
            QStringLiteral("mode takes one of doc, entertainment, expert or auto\nTry 'zelvora --help'."));
        done(2);
        return;
    }
    // An empty message with Yes means the instance accepted without saying what it did; nothing is
    // printed and the exit code is still 0.
    forwardMode(rest.at(1), [done](Forwarded outcome, const QString &message) {
        if (outcome != Forwarded::Yes) {
            printError(message);
        } else if (!message.isEmpty()) {
            printOut(message + QLatin1Char('\n'));
        }
        done(outcome == Forwarded::Yes ? 0 : 1);
    });
}

void forwardMode(const QString &mode, std::function<void(Forwarded outcome, const QString &message)> done)
{
    QDBusMessage call =
        controlCall(QString::fromLatin1(ControlService::kInterface), QStringLiteral("SetMode"));
    call << mode;
    send(call, [done = std::move(done)](const QDBusMessage &reply) {
        if (reply.type() == QDBusMessage::ReplyMessage) {
            // What the instance did ("expert mode sent to the unit"), from an instance that says.
            const QVariant said = reply.arguments().value(0);
            // value(0) is an invalid variant when the reply has no arguments, so a reply without
            // text leads to an empty message and not to a failure.
            done(Forwarded::Yes, terminalSafe(said.metaType().id() == QMetaType::QString ? said.toString() : QString()));
        } else if (const QDBusError error(reply); noInstance(error)) {
            // Without a bus, the error's own text gives the reason; with a bus but no owner, the
            // fixed sentence is used.
            done(Forwarded::NoInstance,
                 error.type() == QDBusError::Disconnected ? terminalSafe(error.message()) : kNoInstance);
        } else {
            done(Forwarded::Refused, errorText(error));
        }
    });
}

// The general form of forwardMode, for methods whose reply arguments the caller wants to see.
// Texts are handed on as they came, so escaping for a terminal and rewording a timeout are left to
// the caller.
void callInstance(const QString &method, const QVariantList &arguments,
                  std::function<void(Forwarded outcome, const QVariantList &answer, const QString &message)> done)
{
    QDBusMessage call = controlCall(QString::fromLatin1(ControlService::kInterface), method);
    call.setArguments(arguments);
    send(call, [done = std::move(done)](const QDBusMessage &reply) {
        if (reply.type() == QDBusMessage::ReplyMessage) {
            done(Forwarded::Yes, reply.arguments(), QString());
        } else if (const QDBusError error(reply); noInstance(error)) {
            done(Forwarded::NoInstance, {}, error.type() == QDBusError::Disconnected ? error.message() : kNoInstance);
        } else {
            done(Forwarded::Refused, {}, reply.errorMessage());
        }
    });
}

} // namespace ControlClient
