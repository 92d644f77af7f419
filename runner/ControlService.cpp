/*
 * Offers a run on the session bus as one object with methods and properties. publish registers the
 * object and then asks for the service name; update stores each new status and signals the
 * properties that changed. Methods check their arguments, pass the work to the callbacks in
 * m_actions, and turn a returned refusal into a D-Bus error through refuse. SetMode differs, as
 * its answer is sent when the application reports the result. m_registered and m_ownsName record
 * what the destructor has to give back.
 */
#include "runner/ControlService.h"

#include "runner/RunOptions.h"

#include "app/core/LogUtil.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <cmath>

namespace
{

// RequestName's flag and answers (the bus specification's numbers).
constexpr uint kDoNotQueue = 4;
constexpr uint kPrimaryOwner = 1;
// A reply code that shares its number with the kDoNotQueue flag; the two are not interchangeable.
constexpr uint kAlreadyOwner = 4;

QDBusMessage busCall(const QString &method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                          QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus"), method);
}

} // namespace

ControlService::ControlService(Actions actions, QDBusConnection connection, QObject *parent)
    : QObject(parent), m_actions(std::move(actions)), m_connection(std::move(connection))
{
}

ControlService::~ControlService()
{
    // Each flag is tested by itself, because the object can be registered while the name belongs
    // to another instance.
    if (m_registered) {
        m_connection.unregisterObject(QString::fromLatin1(kObjectPath));
    }
    if (m_ownsName) {
        // Sent without waiting for the answer: the bus frees the name in order, before anything this
        // connection sends later (a next run in the same process asks for it again).
        QDBusMessage release = busCall(QStringLiteral("ReleaseName"));
        release << QString::fromLatin1(kServiceName);
        m_connection.send(release);
    }
}

void ControlService::publish()
{
    if (!m_connection.isConnected()) {
        LogUtil::info("control: no session bus; the D-Bus interface is off for this run");
        return;
    }
    // The object is registered before the name is requested, so a client that sees the name appear
    // finds the object already there. Only slots marked scriptable are exported, along with the
    // properties.
    m_registered = m_connection.registerObject(
        QString::fromLatin1(kObjectPath), QString::fromLatin1(kInterface), this,
        QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportAllProperties);
    if (!m_registered) {
        LogUtil::info(std::string("control: cannot register ") + kObjectPath +
                      "; the D-Bus interface is off for this run");
        return;
    }
    QDBusMessage request = busCall(QStringLiteral("RequestName"));
    request << QString::fromLatin1(kServiceName) << kDoNotQueue;
    // The watcher is a child of this service, so destroying the service also drops a pending
    // answer and onNameReply is not called on a dead object.
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(request), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<uint> reply = *call;
        onNameReply(reply.isError() ? reply.error().message() : QString(),
                    reply.isError() ? 0 : reply.value());
    });
}

void ControlService::onNameReply(const QString &error, uint code)
{
    if (!error.isEmpty()) {
        LogUtil::info(std::string("control: cannot own ") + kServiceName + ": " + error.toStdString());
        return;
    }
    // Already owning the name counts as success: the bus answers so when this same connection
    // asked for it before. With kDoNotQueue a name held elsewhere is refused at once and not
    // handed over later.
    m_ownsName = code == kPrimaryOwner || code == kAlreadyOwner;
    if (m_ownsName) {
        LogUtil::info(std::string("control: ") + kServiceName + " on the session bus");
    } else {
        LogUtil::info(std::string("control: another instance owns ") + kServiceName +
                      "; this run takes no D-Bus commands");
    }
}

double ControlService::cpuTemperature() const
{
    // The property has type double and cannot be absent on the bus, so a missing reading is given
    // as NaN.
    return m_status.cpuTemperature.value_or(std::nan(""));
}

void ControlService::update(const ControlStatus &status)
{
    const ControlStatus old = m_status;
    // Stored before the check below, so property reads give the newest status even when no signal
    // is sent.
    m_status = status;
    if (!m_registered || old == status) {
        return;
    }
    QVariantMap changed;
    // Collects a property only if its value differs: when just the water goes from 31 to 32, the
    // signal carries WaterTemperature = 32 and nothing else. A new property needs its own line
    // below, or clients that rely on the signal miss its changes.
    const auto note = [&changed](const char *name, const QVariant &before, const QVariant &after) {
        if (before != after) {
            changed.insert(QString::fromLatin1(name), after);
        }
    };
    // NaN never equals itself, so the reading's presence is compared along with its value.
    if (old.cpuTemperature != status.cpuTemperature) {
        changed.insert(QStringLiteral("CpuTemperature"), cpuTemperature());
    }
    note("CpuNote", old.cpuNote, status.cpuNote);
    note("Mode", old.mode, status.mode);
    note("ModeName", old.modeName, status.modeName);
    note("Connected", old.connected, status.connected);
    note("UnitName", old.unitName, status.unitName);
    note("AmbientTemperature", old.ambientTemperature, status.ambientTemperature);
    note("WaterTemperature", old.waterTemperature, status.waterTemperature);
    note("LeftPlateTemperature", old.leftPlateTemperature, status.leftPlateTemperature);
    note("RightPlateTemperature", old.rightPlateTemperature, status.rightPlateTemperature);
    note("PlateTemperature", old.plateTemperature, status.plateTemperature);
    note("PumpPower", old.pumpPower, status.pumpPower);
    note("FanPower", old.fanPower, status.fanPower);
    note("TotalPower", old.totalPower, status.totalPower);
    note("ActiveAlerts", old.activeAlerts, status.activeAlerts);
    note("StatusLine", old.statusLine, status.statusLine);
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The last argument lists properties whose values clients must fetch again. It is empty
    // because changed carries the new values themselves.
    signal << QString::fromLatin1(kInterface) << changed << QStringList();
    m_connection.send(signal);
}

// An empty outcome means success and sends nothing. For a bus call the error reply replaces the
// slot's normal answer, so callers may return any value afterwards; for a direct call only the
// result tells of the refusal.
bool ControlService::refuse(const Outcome &outcome)
{
    if (!outcome) {
        return false;
    }
    if (calledFromDBus()) {
        sendErrorReply(outcome->name, outcome->message);
    }
    return true;
}

ControlService::Outcome ControlService::refusalOf(const ModeSwitchOutcome &outcome)
{
    using Kind = ModeSwitchOutcome::Kind;
    if (outcome.done()) {
        return std::nullopt;
    }
    const QString message = QString::fromStdString(outcome.message);
    // Only failed outcomes get here. A kind without its own error name is reported as a mode that
    // was not sent, and the message keeps the details.
    switch (outcome.kind) {
    case Kind::NotConnected:
        return Refusal{QString::fromLatin1(kNotConnected), message};
    case Kind::TooFast:
        return Refusal{QString::fromLatin1(kTooFast), message};
    case Kind::UnknownMode:
        return Refusal{QString::fromLatin1(kInvalidArgs), message};
    default:
        return Refusal{QString::fromLatin1(kModeNotSent), message};
    }
}

// Quotes a caller's argument for an error message: control characters, line breaks included,
// become \xNN and an overlong text is cut. The letters a and b with a tab between them come out as
// "a\x09b", quotes included.
QString ControlService::echo(const QString &argument)
{
    QString out;
    const bool cut = argument.size() > kEchoLimit;
    // Never between the halves of a surrogate pair.
    qsizetype end = cut ? kEchoLimit : argument.size();
    // at(end - 1) relies on kEchoLimit being at least 1. Dropping the lone high surrogate makes
    // the cut text one unit shorter than the limit.
    if (cut && argument.at(end - 1).isHighSurrogate()) {
        --end;
    }
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = argument.at(i);
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0)) {
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        } else if (c == QLatin1Char('\\')) {
            // Doubled so that a backslash the caller typed can be told from an escape made here:
            // typed \x1b shows as \\x1b, a real escape character as \x1b.
            out += QStringLiteral("\\\\");
        } else {
            out += c;
        }
    }
    return QLatin1Char('"') + out + QLatin1Char('"') +
           (cut ? QStringLiteral("… (%1 characters)").arg(argument.size()) : QString());
}

QString ControlService::SetMode(const QString &mode)
{
    const std::optional<int> number = RunOptions::modeFromName(mode);
    if (!number) {
        refuse(Refusal{QString::fromLatin1(kInvalidArgs),
                       QStringLiteral("SetMode takes doc, entertainment, expert or auto, not %1").arg(echo(mode))});
        return QString();
    }
    if (!m_actions.setMode) {
        refuse(Refusal{QString::fromLatin1(kNotReady), QStringLiteral("this run takes no mode switches")});
        return QString();
    }
    // message() and the delayed reply exist only during a bus call, so a direct call runs the
    // action with a reply that does nothing.
    if (!calledFromDBus()) {
        m_actions.setMode(*number, [](const Outcome &, const QString &) {});
        return QString();
    }
    // The answer comes once the application has said what became of the switch (on the event loop).
    setDelayedReply(true);
    // Call and connection are copied because the context they come from is valid only until this
    // slot returns. The callback does not use this object, so it can still answer later; if the
    // action never calls it, the caller waits until its own timeout.
    const QDBusMessage call = message();
    QDBusConnection bus = connection();
    m_actions.setMode(*number, [call, bus](const Outcome &refusal, const QString &text) mutable {
        bus.send(refusal ? call.createErrorReply(refusal->name, refusal->message) : call.createReply(text));
    });
    // Not sent to the bus, as the delayed reply takes its place.
    return QString();
}

void ControlService::Connect(const QString &name)
{
    // Trimming serves only this test; the action receives the name exactly as given, blanks
    // included.
    if (name.trimmed().isEmpty()) {
        refuse(Refusal{QString::fromLatin1(kInvalidArgs), QStringLiteral("Connect needs a unit name")});
        return;
    }
    // A missing action gives an empty outcome, so the call succeeds without doing anything. The
    // methods below follow the same rule, while SetMode refuses in that case.
    refuse(m_actions.connect ? m_actions.connect(name) : Outcome{});
}

void ControlService::Disconnect()
{
    refuse(m_actions.disconnect ? m_actions.disconnect() : Outcome{});
}

void ControlService::Standby()
{
    refuse(m_actions.standby ? m_actions.standby() : Outcome{});
}

QString ControlService::ExportProfile()
{
    return m_actions.exportProfile ? m_actions.exportProfile() : QString();
}

void ControlService::ImportProfile(const QString &text)
{
    refuse(m_actions.importProfile ? m_actions.importProfile(text) : Outcome{});
}

// The number is passed on unchecked; which backups exist is for the action to judge, and its
// refusal becomes the error reply.
void ControlService::RestoreBackup(int number)
{
    refuse(m_actions.restoreBackup ? m_actions.restoreBackup(number) : Outcome{});
}
