#pragma once

#include "app/core/AlertMonitor.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class ConnectionSupervisor;

// The alerts of a run: on every status update it shows the alert rules what the supervisor and Global hold,
// with the user's switches and threshold, writes one log line per notice and hands the notice on (the window
// run turns it into a desktop notification). Both runs own one through RunCore.
class RunAlerts
{
public:
    using NoticeSink = std::function<void(const AlertMonitor::Notice &notice, const QString &text)>;

    explicit RunAlerts(AlertMonitor::Clock clock);

    // One observation; nothing before the supervisor exists (nothing is known yet).
    void observe(const ConnectionSupervisor *supervisor);

    // The active alerts by name (alertName), in their order.
    QStringList activeNames() const;
    // The active alerts as the user reads them, in the configured language; `except` is left out (a screen
    // that says it in its own words).
    QStringList activeTexts(std::optional<Alert> except = std::nullopt) const;
    std::vector<Alert> active() const { return m_monitor.activeAlerts(); }

    // The text of a notice in the configured language: what began, or for a unit back, that it is.
    static QString text(Alert alert, bool raised, int waterThreshold);
    // The log line of a notice.
    static std::string logLine(Alert alert, bool raised, int waterThreshold, int water);

    NoticeSink onNotice;

private:
    AlertMonitor m_monitor;
    int m_waterThreshold = int(AlertMonitor::kDefaultWaterThreshold);
};
