#pragma once

#include "runner/ControlStatus.h"

#include "app/protocol/ModeSwitchOutcome.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The running instance's control interface on the user's session bus: org.zelvora.Zelvora1 at
// /org/zelvora/Zelvora1 (docs/org.zelvora.Zelvora1.xml). The properties are the last status-menu update;
// PropertiesChanged goes out with what changed, at most once per update (once per tick). The methods reach
// the run through the actions its owner gives, the same paths the tray and the device list take. Nothing
// here waits on the bus: the name is asked for asynchronously, and a name another instance holds is left to
// it (this run is then not reachable, and says so once).
class ControlService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.zelvora.Zelvora1")
    Q_PROPERTY(double CpuTemperature READ cpuTemperature)
    Q_PROPERTY(QString CpuNote READ cpuNote)
    Q_PROPERTY(int Mode READ mode)
    Q_PROPERTY(QString ModeName READ modeName)
    Q_PROPERTY(bool Connected READ connected)
    Q_PROPERTY(QString UnitName READ unitName)
    Q_PROPERTY(int AmbientTemperature READ ambientTemperature)
    Q_PROPERTY(int WaterTemperature READ waterTemperature)
    Q_PROPERTY(int LeftPlateTemperature READ leftPlateTemperature)
    Q_PROPERTY(int RightPlateTemperature READ rightPlateTemperature)
    Q_PROPERTY(int PlateTemperature READ plateTemperature)
    Q_PROPERTY(int PumpPower READ pumpPower)
    Q_PROPERTY(int FanPower READ fanPower)
    Q_PROPERTY(double TotalPower READ totalPower)
    Q_PROPERTY(QStringList ActiveAlerts READ activeAlerts)
    Q_PROPERTY(QString StatusLine READ statusLine)

public:
    static constexpr const char *kServiceName = "org.zelvora.Zelvora1";
    static constexpr const char *kObjectPath = "/org/zelvora/Zelvora1";
    static constexpr const char *kInterface = "org.zelvora.Zelvora1";
    static constexpr const char *kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
    static constexpr const char *kNotReady = "org.zelvora.Zelvora1.Error.NotReady";
    static constexpr const char *kUnknownUnit = "org.zelvora.Zelvora1.Error.UnknownUnit";
    static constexpr const char *kNotConnected = "org.zelvora.Zelvora1.Error.NotConnected";
    static constexpr const char *kNotSaved = "org.zelvora.Zelvora1.Error.NotSaved";

    // Why a method was refused: a D-Bus error name and the message the caller sees.
    struct Refusal {
        QString name;
        QString message;
    };
    using Outcome = std::optional<Refusal>;

    static constexpr const char *kModeNotSent = "org.zelvora.Zelvora1.Error.ModeNotSent";
    static constexpr const char *kTooFast = "org.zelvora.Zelvora1.Error.TooFast";
    // Arguments echoed in an error are cut to this many characters.
    static constexpr int kEchoLimit = 64;

    // The answer to SetMode: a refusal (the mode was not sent), or none and what was done.
    using ModeReply = std::function<void(const Outcome &refusal, const QString &message)>;
    // The D-Bus error for an outcome that was not done; none for one that was.
    static Outcome refusalOf(const ModeSwitchOutcome &outcome);
    // An argument as an error message shows it: quoted, cut to kEchoLimit characters, control characters
    // escaped, so a reply stays small and safe to print on a terminal.
    static QString echo(const QString &argument);

    struct Actions {
        // 0 document, 1 entertainment, 2 expert, 3 automatic (the status menu's numbering). Answers later
        // through the reply, once the application has said what became of the switch.
        std::function<void(int mode, ModeReply reply)> setMode;
        std::function<Outcome(const QString &name)> connect;
        std::function<Outcome()> disconnect;
        std::function<Outcome()> standby;
        // The profile (configuration and preferences) as its file holds it.
        std::function<QString()> exportProfile;
        // A profile's text, checked whole before anything changes.
        std::function<Outcome(const QString &text)> importProfile;
        // Backup `number` as `zelvora config backups` numbers them (1 the newest).
        std::function<Outcome(int number)> restoreBackup;
    };

    explicit ControlService(Actions actions, QDBusConnection connection = QDBusConnection::sessionBus(),
                            QObject *parent = nullptr);
    ~ControlService() override;

    // Puts the object on the bus and asks for the name.
    void publish();
    // True once the bus has given this run the name.
    bool ownsName() const { return m_ownsName; }

    // A new status; the properties that changed go out in one PropertiesChanged.
    void update(const ControlStatus &status);
    const ControlStatus &status() const { return m_status; }

    // NaN without a CPU reading.
    double cpuTemperature() const;
    QString cpuNote() const { return m_status.cpuNote; }
    int mode() const { return m_status.mode; }
    QString modeName() const { return m_status.modeName; }
    bool connected() const { return m_status.connected; }
    QString unitName() const { return m_status.unitName; }
    int ambientTemperature() const { return m_status.ambientTemperature; }
    int waterTemperature() const { return m_status.waterTemperature; }
    int leftPlateTemperature() const { return m_status.leftPlateTemperature; }
    int rightPlateTemperature() const { return m_status.rightPlateTemperature; }
    int plateTemperature() const { return m_status.plateTemperature; }
    int pumpPower() const { return m_status.pumpPower; }
    int fanPower() const { return m_status.fanPower; }
    double totalPower() const { return m_status.totalPower; }
    QStringList activeAlerts() const { return m_status.activeAlerts; }
    QString statusLine() const { return m_status.statusLine; }

public slots:
    // "doc", "entertainment", "expert" or "auto", the words --mode takes. Answers what was done (sent, queued
    // for a unit that has not reported yet, already running), or an error naming why nothing was sent.
    Q_SCRIPTABLE QString SetMode(const QString &mode);
    // A unit the last scan found, as the device list connects it.
    Q_SCRIPTABLE void Connect(const QString &name);
    Q_SCRIPTABLE void Disconnect();
    // The home page's standby: the unit is put in standby and stays disconnected until it is connected again.
    Q_SCRIPTABLE void Standby();
    // The profile file's text of what runs now (`zelvora config export`).
    Q_SCRIPTABLE QString ExportProfile();
    // Makes a profile file's text the configuration, after a backup of what runs (`zelvora config import`).
    // A text that is not a profile this version reads whole: InvalidArgs naming the field, nothing changed.
    Q_SCRIPTABLE void ImportProfile(const QString &text);
    // Brings backup `number` back (`zelvora config restore`).
    Q_SCRIPTABLE void RestoreBackup(int number);

private:
    // Sends the refusal as the call's error reply; true when there was one.
    bool refuse(const Outcome &outcome);
    void onNameReply(const QString &error, uint code);

    Actions m_actions;
    QDBusConnection m_connection;
    ControlStatus m_status;
    bool m_registered = false;
    bool m_ownsName = false;
};
