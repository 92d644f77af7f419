/*
 * Joins a run to its D-Bus service in both directions. The constructor packs the run's operations
 * into callbacks, hands them to a ControlService and publishes it; bus calls then arrive through
 * those callbacks, while publish carries each status update out. The mode, connect, disconnect and
 * standby callbacks look the supervisor up on each call, because the interface can be reached
 * before the run has one. They reach the run through this object, so RunCore has to outlive it.
 */
#include "runner/ControlAdapter.h"

#include "runner/ControlService.h"
#include "runner/RunAlerts.h"
#include "runner/RunCore.h"
#include "runner/StatusLines.h"
#include "runner/StatusReading.h"

#include "app/channels/NativeMethod.h"
#include "app/core/Global.h"
#include "app/core/Profile.h"
#include "app/core/ProfileStore.h"
#include "app/protocol/Const.h"
#include "app/supervisor/ConnectionSupervisor.h"

ControlAdapter::ControlAdapter(RunCore &core, QDBusConnection bus) : m_core(core)
{
    using Refusal = ControlService::Refusal;
    const auto notReady = [] {
        return Refusal{QString::fromLatin1(ControlService::kNotReady),
                       QStringLiteral("the run is still starting; try again in a moment")};
    };
    ControlService::Actions actions;
    actions.setMode = [this, notReady](int mode, ControlService::ModeReply reply) {
        // The refusal goes through reply as well: the service keeps a bus caller's answer open
        // until reply is called, so each path has to call it.
        if (!m_core.supervisor()) {
            reply(notReady(), QString());
            return;
        }
        // reply moves into the callback because this function may have returned by the time
        // chooseMode reports.
        m_core.chooseMode(mode, [reply = std::move(reply)](const ModeSwitchOutcome &outcome) {
            reply(ControlService::refusalOf(outcome), QString::fromStdString(outcome.message));
        });
    };
    actions.connect = [this, notReady](const QString &name) -> ControlService::Outcome {
        if (!m_core.supervisor()) {
            return notReady();
        }
        // As the device list: only a unit the last scan found.
        if (!ConnectionSupervisor::strengthMap().contains(name.toStdString())) {
            return Refusal{QString::fromLatin1(ControlService::kUnknownUnit),
                           QStringLiteral("no unit named %1 was found by the last scan")
                               .arg(ControlService::echo(name))};
        }
        // An empty outcome means the request was passed on. How the attempt ends is not looked at
        // here; the Connected and UnitName properties tell it with a later update.
        NativeMethod::instance().connect(name.toStdString());
        return std::nullopt;
    };
    actions.disconnect = [this, notReady]() -> ControlService::Outcome {
        if (!m_core.supervisor()) {
            return notReady();
        }
        Global &global = Global::instance();
        if (global.blueConnectName.empty()) {
            return Refusal{QString::fromLatin1(ControlService::kNotConnected),
                           QStringLiteral("no unit is connected")};
        }
        // As the device list's disconnect: with automatic connection on, the supervisor takes the unit up
        // again on a later tick (Standby keeps it off).
        NativeMethod::instance().disConnect();
        // lastMode is cleared only when automatic connection will not bring the unit back;
        // otherwise this action leaves it as it was.
        if (!global.config.blueAutoConnect) {
            global.fan.lastMode = 0;
        }
        return std::nullopt;
    };
    actions.standby = [this, notReady]() -> ControlService::Outcome {
        ConnectionSupervisor *supervisor = m_core.supervisor();
        if (!supervisor) {
            return notReady();
        }
        // The home page's control toggles; asked for standby twice, the unit stays in standby.
        if (!supervisor->holdOn()) {
            supervisor->toggleStandby();
        }
        return std::nullopt;
    };
    // Profiles: checked whole, then adopted on the path the advanced settings' import takes.
    const auto adopted = [](bool ok, const std::string &why) -> ControlService::Outcome {
        if (ok) {
            return std::nullopt;
        }
        return Refusal{QString::fromLatin1(ControlService::kNotSaved), QString::fromStdString(why)};
    };
    actions.exportProfile = [] { return QString::fromStdString(ProfileStore().current().toText()); };
    actions.importProfile = [adopted](const QString &text) -> ControlService::Outcome {
        std::string why;
        // Text that does not parse returns as an invalid argument before the store or the custom
        // rows are touched. A failure in adopt below is reported as not saved instead.
        const std::optional<Profile> profile = Profile::fromText(text.toStdString(), &why);
        if (!profile) {
            return Refusal{QString::fromLatin1(ControlService::kInvalidArgs), QString::fromStdString(why)};
        }
        const bool ok = ProfileStore().adopt(*profile, &why);
        // Has to follow adopt, since it takes the rows from the config Global holds by then. It
        // runs whichever result adopt gave.
        Const::shared().installCustomRows(Global::instance().config);
        return adopted(ok, why);
    };
    actions.restoreBackup = [adopted](int number) -> ControlService::Outcome {
        std::string why;
        bool unusable = false;
        const bool ok = ProfileStore().restore(number, &why, &unusable);
        // Splits the two kinds of failure: a backup that cannot be used is the caller's wrong
        // argument and ends here, with the rows untouched, while any other failure goes on to
        // adopted and becomes "not saved".
        if (unusable) {
            return Refusal{QString::fromLatin1(ControlService::kInvalidArgs), QString::fromStdString(why)};
        }
        Const::shared().installCustomRows(Global::instance().config);
        return adopted(ok, why);
    };
    m_service = std::make_unique<ControlService>(std::move(actions), std::move(bus));
    m_service->publish();
}

// Defaulted here, where ControlService is a complete type. The header only declares that class,
// and unique_ptr needs the full type to delete it.
ControlAdapter::~ControlAdapter() = default;

void ControlAdapter::publish(const StatusLines &lines, const StatusReading &reading)
{
    const Global &global = Global::instance();
    ControlStatus status;
    // A note takes the number's place: with a note present the temperature stays unset even if the
    // reading has one, and the service then reports NaN.
    if (reading.cpuNote.empty() && reading.cpuTemp) {
        status.cpuTemperature = *reading.cpuTemp;
    }
    status.cpuNote = QString::fromStdString(reading.cpuNote);
    // unitReported guards the dereference of mode; -1 stands for no reported mode.
    status.mode = reading.unitReported() ? *reading.mode : -1;
    status.modeName = QString::fromStdString(reading.modeName);
    status.connected = !global.blueConnectName.empty();
    status.unitName = QString::fromStdString(global.blueConnectName);
    status.ambientTemperature = static_cast<int>(reading.envTemp);
    status.waterTemperature = static_cast<int>(reading.hotTemp);
    status.leftPlateTemperature = static_cast<int>(reading.letftPanelTemp);
    status.rightPlateTemperature = static_cast<int>(reading.rightPanelTemp);
    status.plateTemperature = static_cast<int>(reading.panelTemp);
    // The record leaves the pump's and the fans' power out: they come from what the supervisor shows.
    ConnectionSupervisor *supervisor = m_core.supervisor();
    // Falls back to the global fan state while there is no supervisor, so an update that early
    // still carries power values.
    const Fan fan = supervisor ? supervisor->shownFan() : global.fan;
    status.pumpPower = fan.waterPower;
    status.fanPower = fan.fanPower;
    status.totalPower = reading.power;
    status.statusLine = QString::fromStdString(lines.joined());
    // Taken from the alerts' present state, so they must have seen this reading first or the
    // property would lag one update behind.
    status.activeAlerts = m_core.alerts().activeNames();
    m_service->update(status);
}
