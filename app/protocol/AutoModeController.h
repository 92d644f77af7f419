#pragma once

#include <optional>
#include <span>

#include "app/protocol/UnitLink.h"

class Const;
struct Config;
class Global;
class ModeSwitcher;

// The automatic mode: turns the host's CPU temperature into set-points. The new-protocol controller looks
// the temperature up in the scheme tables and sends one automatic-mode command; the old-protocol controller
// picks one of the three named modes from the Config's temperature bands. Neither remembers what it sent.
class AutoModeController
{
public:
    AutoModeController(Global &global, Const &tables, ModeSwitcher &modeSwitcher, UnitLink link);

    // The row's value for the temperature's band (edges 10, 20, ... 100 °C, an edge belongs to the band
    // that starts there). Below 10 °C, from 100 °C on and for a temperature that is not a number the last
    // column is chosen. A row too short for the chosen column has no value.
    static std::optional<int> calcCpuRangeValue(double cpuTemp, std::span<const int> row);
    // The same look-up, used for the pump and fan rows.
    static std::optional<int> calcWaterAndFanOfCpuRangeValue(double cpuTemp, std::span<const int> row);

    // The simple mode's temperature difference for a CPU temperature, from the Config's three bands (document,
    // entertainment, expert from its start on). As in the scheme tables an edge belongs to the band that
    // starts there; where bands overlap the later one in that order wins; a temperature in a gap between
    // bands keeps the band below it, and one below every band takes the lowest. Bands with an unset edge
    // take no part; without any, 0. Empty when the chosen band's difference is unset.
    static std::optional<int> simpleModeDifference(double cpuTemp, const Config &config);

    // One new-protocol step: target by "modeIndex" (-1 simple, 0 difference, 1 temperature, 2 power), pump
    // and fan by "waterScheme"/"fanScheme", one log line, then the command. When any of the three has no
    // value (unset difference, row index outside 0-2, short custom row) nothing is sent.
    void newFanAutoSettingFan(double cpuTemp);
    void sendBleCmdByAutoMode(int value, int water, int fan, int type);

    // Full cooling when no CPU temperature can be read: the hottest band of the selected tables, and in the
    // simple mode the expert difference; the same log line and command as a new-protocol step. Marks the
    // status record as cooling at full power (Fan.fullCooling) once the command is sent.
    void newFanFullCooling();
    // The old protocol's full cooling: the expert mode.
    void oldFanFullCooling();

    // Logged when the automatic mode is chosen while there is no CPU temperature and so starts at full
    // cooling: a controller that waited for a reading would send nothing, and the unit's next status report
    // would take the choice back.
    static constexpr const char *kStartsAtFullCooling =
        "automatic mode chosen without a CPU temperature: full cooling until one arrives";

    // A temperature in the last band of every table.
    static constexpr double kHottestBand = 100.0;

    // Old protocol: switches to the named mode whose band (strict comparisons) holds the temperature.
    void oldFanSettingFan(double cpuTemp);
    // oldFanSettingFan with Global's CPU temperature; nothing when the reading has no value.
    void oldFanAutoSettingFan();

private:
    void newFanStep(double cpuTemp, bool fullCooling);

    Global &m_global;
    Const &m_tables;
    ModeSwitcher &m_modeSwitcher;
    UnitLink m_link;
};
