/*
 * Each status update is boiled down to one observation taken from the supervisor and the Global
 * singleton, and m_monitor decides from it which alerts begin or end. The resulting notices are
 * worded twice: logLine() gives the English line for the log, text() the translated sentence for
 * onNotice. observe() also keeps the water threshold it used in m_waterThreshold, so
 * activeTexts(), asked later, names the figure of the last observation rather than a setting
 * changed since.
 */
#include "runner/RunAlerts.h"

#include "app/core/AlertPreferences.h"
#include "app/core/Global.h"
#include "app/core/LogUtil.h"
#include "app/i18n/MyLocalizations.h"
#include "app/protocol/CondensationGuard.h"
#include "app/supervisor/ConnectionSupervisor.h"

RunAlerts::RunAlerts(AlertMonitor::Clock clock) : m_monitor(std::move(clock)) {}

void RunAlerts::observe(const ConnectionSupervisor *supervisor)
{
    if (!supervisor) {
        return;
    }
    const Global &global = Global::instance();
    const Config &config = global.config;
    const Fan &fan = global.fan;
    AlertMonitor::Observation observation;
    // A missing unit counts only while one should be there: automatic connection is on, a name is
    // remembered, and neither a hold nor sleep keeps the link down. An unset switch or name reads
    // as false or empty, so a fresh configuration expects no unit.
    observation.unitExpected = config.blueAutoConnect.value_or(false) &&
                               !config.blueAutoConnectName.value_or(std::string()).empty() &&
                               !supervisor->holdOn() && !supervisor->sleeping();
    observation.connected = !global.blueConnectName.empty();
    observation.fullCooling = fan.fullCooling;
    observation.condensationRisk = observation.connected && CondensationGuard::plateAtRisk(fan, config);
    // The water reading means something only once the connected unit has reported a mode.
    if (observation.connected && fan.mode && *fan.mode >= 0) {
        observation.waterTemperature = fan.hotTemp;
    }
    observation.silenceDrops = supervisor->state().silenceDrops;
    observation.writeFailedLinks = supervisor->state().writeFailedLinks;

    const AlertMonitor::Switches switches = AlertPreferences::switches();
    m_waterThreshold = int(switches.waterThreshold);
    for (const AlertMonitor::Notice &notice : m_monitor.observe(observation, switches)) {
        LogUtil::info(logLine(notice.alert, notice.raised, m_waterThreshold, fan.hotTemp));
        // The log line above is written even when no sink is set; only the translated text depends
        // on onNotice.
        if (onNotice) {
            onNotice(notice, text(notice.alert, notice.raised, m_waterThreshold));
        }
    }
}

QStringList RunAlerts::activeNames() const
{
    QStringList names;
    for (const Alert alert : m_monitor.activeAlerts()) {
        names << QString::fromLatin1(alertName(alert));
    }
    return names;
}

QStringList RunAlerts::activeTexts(std::optional<Alert> except) const
{
    QStringList texts;
    for (const Alert alert : m_monitor.activeAlerts()) {
        // An empty optional equals no alert, so the default argument leaves nothing out.
        if (alert == except) {
            continue;
        }
        texts << text(alert, true, m_waterThreshold);
    }
    return texts;
}

QString RunAlerts::text(Alert alert, bool raised, int waterThreshold)
{
    // Only UnitLost has a separate sentence for its end; the other cases ignore `raised`.
    switch (alert) {
    case Alert::UnitLost:
        return raised ? i18n::qtr("冷却单元断开已超过30秒") : i18n::qtr("冷却单元已重新连接");
    case Alert::NoCpuReading:
        return i18n::qtr("无CPU温度读数,全力制冷");
    case Alert::Condensation:
        return i18n::qtr("凝露风险：冷凝板温度接近露点");
    case Alert::WaterHot:
        return i18n::qtr("水温高于%1°C").arg(waterThreshold);
    case Alert::UnitSilent:
        return i18n::qtr("冷却单元10分钟内两次无响应");
    case Alert::WriteErrors:
        return i18n::qtr("向冷却单元写入连续失败，连接已断开三次");
    }
    return {};
}

std::string RunAlerts::logLine(Alert alert, bool raised, int waterThreshold, int water)
{
    const std::string head = std::string("alert ") + alertName(alert) + ": ";
    switch (alert) {
    case Alert::UnitLost:
        // The ending builds its own start because `head` already closes with a colon, and "over"
        // has to stand before it.
        return raised ? head + "the remembered unit has been gone for 30 s"
                      : std::string("alert ") + alertName(alert) + " over: the unit is connected again";
    case Alert::NoCpuReading:
        return head + "no CPU temperature, the automatic mode cools at full power";
    case Alert::Condensation:
        return head + "a cold plate is within 1 °C of the dew point";
    case Alert::WaterHot:
        return head + "water at " + std::to_string(water) + " °C, above " + std::to_string(waterThreshold) +
               " °C";
    case Alert::UnitSilent:
        return head + "the unit went silent twice within 10 minutes";
    case Alert::WriteErrors:
        return head + "writes to the unit failed on " + std::to_string(AlertMonitor::kWriteFailedLinks) +
               " links in a row";
    }
    return head;
}
