/*
 * Edits the pump and fan power curves in the shared tables and the scheme choices in Global's
 * Config, keeping only a snapshot for undoing. setUp must run first: it installs the saved curves
 * and takes the snapshot that changed compares with and revert writes back. pickScheme and
 * commitValue act in memory at once, and only save calls the save callback.
 */
#include "app/models/PowerSettingsModel.h"

#include "app/core/Global.h"
#include "app/rules/IntegerText.h"

#include <algorithm>

PowerSettingsModel::PowerSettingsModel(Const &tables, std::function<void()> saveConfig)
    : m_tables(tables), m_saveConfig(std::move(saveConfig))
{
}

void PowerSettingsModel::defaultSaveConfig()
{
    Global::instance().saveConfig();
}

void PowerSettingsModel::setUp()
{
    const Config &config = Global::instance().config;
    // The custom rows are installed before the snapshot is taken, so that it holds the values
    // revert has to restore.
    m_tables.installCustomRows(config);
    m_atSetUp = snapshot();
}

PowerSettingsModel::Snapshot PowerSettingsModel::snapshot() const
{
    const Config &config = Global::instance().config;
    // The numbers are copied, not the row's pointer: edits go into the same list and would
    // otherwise change the snapshot with it. A null row counts as empty.
    const auto values = [](const SchemeRow &row) { return row ? *row : std::vector<int>(); };
    return {config.waterScheme, config.fanScheme,
            values(m_tables.tempDiffModeWaterPower[Const::customRowIndex]),
            values(m_tables.tempDiffModeFanPower[Const::customRowIndex])};
}

bool PowerSettingsModel::changed() const
{
    return !(snapshot() == m_atSetUp);
}

void PowerSettingsModel::revert()
{
    Config &config = Global::instance().config;
    config.waterScheme = m_atSetUp.waterScheme;
    config.fanScheme = m_atSetUp.fanScheme;
    // Into the same lists: the custom row and the saved curve stay one.
    if (const SchemeRow &pump = m_tables.tempDiffModeWaterPower[Const::customRowIndex])
        *pump = m_atSetUp.pump;
    if (const SchemeRow &fan = m_tables.tempDiffModeFanPower[Const::customRowIndex])
        *fan = m_atSetUp.fan;
}

SchemeTable &PowerSettingsModel::table(Curve curve) const
{
    return curve == Curve::Pump ? m_tables.tempDiffModeWaterPower : m_tables.tempDiffModeFanPower;
}

int PowerSettingsModel::scheme(Curve curve) const
{
    const Config &config = Global::instance().config;
    return curve == Curve::Pump ? config.waterScheme : config.fanScheme;
}

void PowerSettingsModel::pickScheme(Curve curve, int index)
{
    Config &config = Global::instance().config;
    (curve == Curve::Pump ? config.waterScheme : config.fanScheme) = index;
}

SchemeRow PowerSettingsModel::row(Curve curve) const
{
    const int index = scheme(curve);
    if (index < 0 || index >= static_cast<int>(Const::rowCount))
        return {};
    return table(curve)[static_cast<std::size_t>(index)];
}

std::optional<int> PowerSettingsModel::commitValue(Curve curve, int step, const std::string &text)
{
    // The row points at the table's own list, so the write below reaches the table without storing
    // the row back.
    const SchemeRow shown = row(curve);
    if (!editable(curve) || !shown || step < 0 || step >= kStepCount)
        return std::nullopt;
    // Parsing comes before any resize, so a bad text leaves the curve's values and length as they
    // were.
    const std::optional<int> parsed = IntegerText::parse(text, true);
    if (!parsed)
        return std::nullopt;
    // Only the upper end is limited: 130 is stored as 100, while -5 stays -5.
    const int value = std::min(*parsed, kCap);
    // A short list grows with zeros up to the step: with 4 entries, committing step 6 makes it 7
    // long, and entries 4 and 5 are 0.
    if (step >= static_cast<int>(shown->size()))
        shown->resize(static_cast<std::size_t>(step) + 1, 0);
    (*shown)[static_cast<std::size_t>(step)] = value;
    return value;
}

void PowerSettingsModel::save()
{
    // A curve whose scheme is not custom is left out, so its saved curve in the Config is not
    // replaced here.
    Config &config = Global::instance().config;
    // The saved curve stays the table's row, as after set-up.
    if (config.waterScheme == 2)
        config.waterPowerCtl = m_tables.tempDiffModeWaterPower[Const::customRowIndex];
    if (config.fanScheme == 2)
        config.fanPowerCtl = m_tables.tempDiffModeFanPower[Const::customRowIndex];
    m_saveConfig();
}
