#pragma once

#include "app/unit/Modes.h"

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

struct Config;

// One scheme row: ten values, one per CPU temperature band. Shared so that the Config's custom row and row 2
// of a table can be the very same list: an edit through either is seen by both.
using SchemeRow = std::shared_ptr<std::vector<int>>;

// Three rows (safe, aggressive, custom), indexed table[row] and then (*row)[column].
using SchemeTable = std::array<SchemeRow, 3>;

// The look-up tables of the automatic controller and the names of the pump and fan control kinds.
// The process-wide instance is built on first use and stays mutable: row 2 of each table can be replaced
// by a custom row and its entries edited in place. Tests build their own instance.
class Const
{
public:
    Const();

    static Const &shared();

    // Row 2 of every table: the one the user may change.
    static constexpr std::size_t customRowIndex = unit::kCustomRowIndex;
    static constexpr std::size_t rowCount = 3;
    static constexpr std::size_t columnCount = 10;

    // Puts `row` into row 2 of `table` as the same list (no copy). A missing or empty row leaves the
    // built-in values in place, as the settings screens only install a stored row that has entries.
    static void installCustomRow(SchemeTable &table, const SchemeRow &row);
    // Installs every custom row the Config holds ("diffCtl", "temperCtl", "powerCtl", "waterPowerCtl",
    // "fanPowerCtl") into its table. Run once the stored Config is read, before any controller step, so
    // the controller never drives the unit with a built-in row the user has replaced; the settings screens
    // run it again when they start.
    void installCustomRows(const Config &config);

    // Pump and fan control kinds by code, in code order.
    static constexpr std::array<std::pair<int, std::string_view>, 4> KMoreControls{{
        {1, "线性控制"},
        {2, "功率控制"},
        {3, "拟和制冷"},
        {4, "拟和温差"},
    }};
    static std::optional<std::string_view> controlKindName(int code);

    // Labels of the three rows where a scheme is chosen.
    static constexpr std::array<std::string_view, 3> schemeNames{"安全方案", "暴力方案", "自定义"};

    // The scheme table of an automatic mode's control type.
    SchemeTable &table(unit::SchemeTableKind kind);
    const SchemeTable &table(unit::SchemeTableKind kind) const;

    SchemeTable tempDiffModeTempers;    // target temperature difference, °C (control type 1)
    SchemeTable tempModeTempers;        // target temperature, °C (control type 2)
    SchemeTable powerModeTempers;       // target cooling power, % (control type 3)
    SchemeTable tempDiffModeFanPower;   // fan power, % (every automatic mode)
    SchemeTable tempDiffModeWaterPower; // pump power, % (every automatic mode)
};
