/*
 * Chooses what the cooler does from a CPU temperature and the Config. For new units it looks
 * values up in the scheme tables or the simple mode's bands, limits the target against
 * condensation and sends one command through the link. For old units it picks one of three modes
 * and hands it to the mode switcher. The full-cooling entries take the hottest choice and need no
 * measured temperature. Global is shared state: the Config is read afresh at each run, and the fan
 * record receives the full-cooling flag or its restored automatic mode.
 */
#include "app/protocol/AutoModeController.h"

#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include "app/core/Global.h"
#include "app/protocol/Commands.h"
#include "app/protocol/CondensationGuard.h"
#include "app/protocol/Const.h"
#include "app/protocol/ModeSwitcher.h"
#include "app/unit/UnitGeneration.h"
#include "app/unit/Modes.h"

namespace
{

// An old unit reports the mode its automatic controller switched it to and cannot say it runs the automatic
// mode: the record keeps that mode (3) through the controller's switches, and only the user's choices end it.
bool runsOldAutomaticMode(const Fan &fan)
{
    return fan.lastMode == automaticModeOf(UnitGeneration::Old);
}

// Edge i is where column i begins, inclusive; column 8 covers 90 up to 100, and the last column
// has no upper edge.
constexpr std::array<double, 10> bandEdges{10, 20, 30, 40, 50, 60, 70, 80, 90, 100};

// An unset band edge matches nothing: a Config without bands selects no mode rather than a guessed one.
bool above(double t, const std::optional<int> &edge)
{
    return edge && t > *edge;
}

bool inside(double t, const std::optional<int> &start, const std::optional<int> &end)
{
    // Both ends are excluded, so with one band ending at 60 and the next starting at 60, exactly
    // 60 is in neither.
    return start && end && *start < t && t < *end;
}

std::optional<int> lookUp(double t, const SchemeTable &table, int rowIndex)
{
    // The sign is tested before the cast, since a negative index would turn into a huge unsigned
    // one. A missing row gives no value, which later stops the command.
    if (rowIndex < 0 || static_cast<std::size_t>(rowIndex) >= table.size() || !table[rowIndex]) {
        return std::nullopt;
    }
    return AutoModeController::calcCpuRangeValue(t, *table[rowIndex]);
}

std::string text(const std::optional<int> &value)
{
    return value ? std::to_string(*value) : std::string("null");
}

} // namespace

AutoModeController::AutoModeController(Global &global, Const &tables, ModeSwitcher &modeSwitcher,
                                       UnitLink link)
    : m_global(global), m_tables(tables), m_modeSwitcher(modeSwitcher), m_link(std::move(link))
{
}

std::optional<int> AutoModeController::calcCpuRangeValue(double cpuTemp, std::span<const int> row)
{
    // Every band the temperature is not inside assigns its entry, so a temperature below the first edge,
    // or one that compares false with everything (NaN), ends on the last column.
    const auto entry = [&row](std::size_t column) -> std::optional<int> {
        // A row may be shorter than the ten bands: with 5 entries, 65 falls in column 5 and yields
        // no value instead of a read past the end.
        if (column < row.size()) {
            return row[column];
        }
        return std::nullopt;
    };
    // This 0 is never returned: either a band returns early or the last pass overwrites it with
    // the last column. For 45 the first three bands pass by and column 3 (40 to 50) is returned.
    std::optional<int> result = 0;
    for (std::size_t i = 0; i < bandEdges.size(); ++i) {
        if (cpuTemp >= bandEdges[i] && i + 1 < bandEdges.size()) {
            if (cpuTemp < bandEdges[i + 1]) {
                return entry(i);
            }
        } else {
            result = entry(i);
        }
    }
    return result;
}

std::optional<int> AutoModeController::calcWaterAndFanOfCpuRangeValue(double cpuTemp,
                                                                      std::span<const int> row)
{
    return calcCpuRangeValue(cpuTemp, row);
}

// Picks the simple version's temperature difference. The band containing t wins; in a gap the
// nearest band ending at or under t is used, and under all bands the lowest one. With document 30
// to 45, entertainment 50 to 60 and expert from 70, 47 gives document, 65 entertainment and 20
// document.
std::optional<int> AutoModeController::simpleModeDifference(double t, const Config &config)
{
    struct Band {
        std::optional<int> start;
        std::optional<int> end; // none: open upwards
        bool open;
        std::optional<int> difference;
    };
    // In the order in which a later band overrides an earlier one.
    const std::array<Band, 3> bands{{
        {config.startTemperatureOfExpertMode, std::nullopt, true, config.expertModeDifference},
        {config.startTemperatureOfEntertainmentMode, config.endTemperatureOfEntertainmentMode, false,
         config.entertainmentModeDifference},
        {config.startTemperatureOfDocMode, config.endTemperatureOfDocMode, false, config.docModeDifference},
    }};
    // The expert band needs only a start; the others need both edges. A band lacking one is
    // ignored, so the dereferences below have values.
    const auto usable = [](const Band &b) { return b.start && (b.open || b.end); };

    const Band *inside = nullptr;
    const Band *below = nullptr;  // the band ending highest at or under t
    const Band *lowest = nullptr; // the band starting lowest
    for (const Band &b : bands) {
        if (!usable(b)) {
            continue;
        }
        // The start is included and the end is not. There is no early exit, so on an overlap the
        // last match stays: document over entertainment over expert.
        if (t >= *b.start && (b.open || t < *b.end)) {
            inside = &b;
        }
        if (!b.open && t >= *b.end && (!below || *b.end >= *below->end)) {
            below = &b;
        }
        if (!lowest || *b.start <= *lowest->start) {
            lowest = &b;
        }
    }
    if (const Band *chosen = inside ? inside : below ? below : lowest) {
        return chosen->difference;
    }
    // Reached only when no band is usable. A chosen band without a difference returns no value
    // instead, and then nothing is sent.
    return 0;
}

void AutoModeController::newFanAutoSettingFan(double t)
{
    newFanStep(t, false);
}

void AutoModeController::newFanFullCooling()
{
    newFanStep(kHottestBand, true);
}

// Common path of the normal and the full-cooling run: look up pump, fan and target, log them,
// limit the target, send.
void AutoModeController::newFanStep(double t, bool fullCooling)
{
    const Config &config = m_global.config;
    // Both powers are needed in every mode, the simple one included, because the command carries
    // them beside the target.
    const auto water = lookUp(t, m_tables.tempDiffModeWaterPower, config.waterScheme);
    const auto fan = lookUp(t, m_tables.tempDiffModeFanPower, config.fanScheme);

    std::optional<int> value;
    int type = 1;
    const char *prefix = nullptr;
    const auto automatic = unit::automaticTable(config.modeIndex);
    if (config.modeIndex == unit::kSimpleModeIndex) {
        // Full cooling takes the expert difference directly, since a band lookup could give an
        // overlapping entertainment or document band precedence.
        value = fullCooling ? config.expertModeDifference : simpleModeDifference(t, config);
        type = static_cast<int>(unit::ControlType::Difference);
        prefix = "傻瓜模式->根据cpu温度自动切换温差 ";
    } else if (automatic) {
        value = lookUp(t, m_tables.table(automatic->table), config.schemeIndex);
        type = static_cast<int>(automatic->type);
        switch (automatic->type) {
        case unit::ControlType::Difference:
            prefix = "自动模式->根据cpu温度自动切换温差 ";
            break;
        case unit::ControlType::Temperature:
            prefix = "自动模式->根据cpu温度自动切换温度 ";
            break;
        case unit::ControlType::Power:
            prefix = "自动模式->根据cpu温度自动切换功率 ";
            break;
        }
    } else {
        // Any other mode index is not automatic: nothing is logged or sent, and the full-cooling
        // flag stays as it was.
        return;
    }

    m_link.log(prefix + text(value) + " water " + text(water) + " fan " + text(fan));
    // A command goes out complete or not at all; if several values are missing, the log names the
    // first in the order target, pump, fan.
    if (!value || !water || !fan) {
        m_link.log("auto mode command not sent: no value for " +
                   std::string(!value ? "the target" : (!water ? "the pump power" : "the fan power")));
        return;
    }
    // Only types 1 and 2 are limited. The line logged above shows the target before the limit, so
    // a changed value is logged again with the readings behind it.
    if (config.condensationGuard && (type == 1 || type == 2)) {
        const int ambient = m_global.fan.envTemp;
        const int limited = CondensationGuard::limitTarget(type, *value, ambient, config.indoorHumidity);
        if (limited != *value) {
            m_link.log("condensation guard: target " + std::to_string(*value) + " limited to " +
                       std::to_string(limited) + " (ambient " + std::to_string(ambient) + " °C, humidity " +
                       std::to_string(config.indoorHumidity) + " %)");
            value = limited;
        }
    }
    sendBleCmdByAutoMode(*value, *water, *fan, type);
    // Set only after the send, so a run that ended early does not claim full cooling. A normal run
    // does not clear the flag here.
    if (fullCooling) {
        m_global.fan.fullCooling = true;
    }
}

void AutoModeController::sendBleCmdByAutoMode(int value, int water, int fan, int type)
{
    m_link.send(Commands::autoModeCommand(type, value, water, fan));
}

void AutoModeController::oldFanSettingFan(double t)
{
    // Read before the switch, because switching may record its own mode and the answer would be
    // lost.
    const bool automatic = runsOldAutomaticMode(m_global.fan);
    const Config &config = m_global.config;
    // Expert is tested first, the opposite precedence to simpleModeDifference: with expert from 70
    // and entertainment 50 to 80, 75 switches to expert here. A temperature in no band switches
    // nothing, so the unit keeps its mode.
    if (above(t, config.startTemperatureOfExpertMode)) {
        m_link.log("老协议 自动模式 专家模式 2");
        m_modeSwitcher.switchMode(unit::menuModeNumber(unit::MenuMode::Expert));
    } else if (inside(t, config.startTemperatureOfEntertainmentMode,
                      config.endTemperatureOfEntertainmentMode)) {
        m_modeSwitcher.switchMode(unit::menuModeNumber(unit::MenuMode::Entertainment));
        m_link.log("老协议 自动模式 娱乐模式 1");
    } else if (inside(t, config.startTemperatureOfDocMode, config.endTemperatureOfDocMode)) {
        m_link.log("老协议 自动模式 文档模式 0");
        m_modeSwitcher.switchMode(unit::menuModeNumber(unit::MenuMode::Doc));
    }
    // Puts the automatic mode back after the switch; without it the next run would no longer see
    // the unit as automatic.
    if (automatic) {
        m_global.fan.lastMode = automaticModeOf(UnitGeneration::Old);
    }
}

void AutoModeController::oldFanFullCooling()
{
    // Same save and restore as in oldFanSettingFan, but the expert mode is chosen without
    // consulting the bands.
    const bool automatic = runsOldAutomaticMode(m_global.fan);
    m_link.log("老协议 自动模式 专家模式 2");
    m_modeSwitcher.switchMode(unit::menuModeNumber(unit::MenuMode::Expert));
    if (automatic) {
        m_global.fan.lastMode = automaticModeOf(UnitGeneration::Old);
    }
}

void AutoModeController::oldFanAutoSettingFan()
{
    // Without a reported CPU temperature nothing is switched; full cooling is a separate call.
    if (const auto cpuTemp = m_global.fan.cpuTemp) {
        oldFanSettingFan(*cpuTemp);
    }
}
