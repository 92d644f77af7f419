#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the control interface publishes: one snapshot per status-menu update.
struct ControlStatus {
    // No value when the host has no CPU reading; cpuNote then says why.
    std::optional<double> cpuTemperature;
    QString cpuNote;
    // The mode the unit reports (-1 without a unit) and its name as the status menu shows it.
    int mode = -1;
    QString modeName;
    bool connected = false;
    QString unitName;
    // Whole °C and % as the unit reports them; 0 without a unit (see `connected`).
    int ambientTemperature = 0;
    int waterTemperature = 0;
    int leftPlateTemperature = 0;
    int rightPlateTemperature = 0;
    int plateTemperature = 0;
    int pumpPower = 0;
    int fanPower = 0;
    double totalPower = 0.0;
    // The active alerts by name ("unit-lost", "no-cpu-reading", "condensation", "water-hot", "unit-silent").
    QStringList activeAlerts;
    // The headless run's status line.
    QString statusLine;

    bool operator==(const ControlStatus &) const = default;
};
