/*
 * Fills the scheme tables with built-in rows, swaps in the Config's custom rows and picks a target
 * table by control kind. Each row is its own shared list, so installing one replaces a pointer and
 * copies no values.
 */
#include "app/protocol/Const.h"

#include "app/core/Config.h"

// The configuration's checks of a scheme row (a downloaded one's) know the tables' rows.
static_assert(Config::kSchemeRows == Const::rowCount);

namespace
{

using Rows = std::array<std::array<int, Const::columnCount>, Const::rowCount>;

// Allocates new lists on every call, so two Const instances share no built-in row and an edit in
// one does not reach the other.
SchemeTable makeTable(const Rows &rows)
{
    SchemeTable table;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        table[r] = std::make_shared<std::vector<int>>(rows[r].begin(), rows[r].end());
    }
    return table;
}

} // namespace

Const::Const()
    : tempDiffModeTempers(makeTable({{
          {0, 0, 1, 3, 4, 5, 5, 5, 5, 5},
          {0, 0, 2, 5, 7, 8, 9, 10, 12, 12},
          {0, 0, 2, 5, 7, 8, 9, 9, 9, 9},
      }})),
      tempModeTempers(makeTable({{
          {30, 30, 30, 28, 27, 25, 25, 25, 25, 25},
          {30, 30, 27, 26, 25, 23, 20, 18, 15, 15},
          {30, 30, 27, 26, 25, 24, 23, 22, 21, 20},
      }})),
      powerModeTempers(makeTable({{
          {0, 0, 15, 25, 35, 45, 50, 55, 60, 65},
          {0, 0, 15, 25, 35, 50, 65, 75, 85, 90},
          {0, 0, 15, 25, 35, 50, 55, 60, 65, 70},
      }})),
      tempDiffModeFanPower(makeTable({{
          {0, 35, 42, 42, 42, 42, 42, 42, 42, 42},
          {0, 35, 41, 43, 45, 47, 49, 51, 53, 59},
          {0, 35, 41, 42, 43, 44, 45, 46, 47, 48},
      }})),
      tempDiffModeWaterPower(makeTable({{
          {0, 35, 42, 42, 42, 42, 42, 42, 42, 42},
          {0, 35, 41, 43, 45, 47, 49, 51, 53, 55},
          {0, 35, 41, 42, 43, 44, 45, 46, 47, 48},
      }}))
{
}

Const &Const::shared()
{
    static Const instance;
    return instance;
}

void Const::installCustomRow(SchemeTable &table, const SchemeRow &row)
{
    // The pointer is tested before the list behind it. An empty list would leave the look-ups
    // without a value for every column.
    if (row && !row->empty()) {
        table[customRowIndex] = row;
    }
}

void Const::installCustomRows(const Config &config)
{
    // A missing or empty row leaves row 2 as it is, which on a second run may be a list installed
    // earlier.
    installCustomRow(tempDiffModeTempers, config.diffCtl);
    installCustomRow(tempModeTempers, config.temperCtl);
    installCustomRow(powerModeTempers, config.powerCtl);
    installCustomRow(tempDiffModeWaterPower, config.waterPowerCtl);
    installCustomRow(tempDiffModeFanPower, config.fanPowerCtl);
}

std::optional<std::string_view> Const::controlKindName(int code)
{
    for (const auto &[kindCode, name] : KMoreControls) {
        if (kindCode == code) {
            return name;
        }
    }
    return std::nullopt;
}

SchemeTable &Const::table(unit::SchemeTableKind kind)
{
    switch (kind) {
    case unit::SchemeTableKind::Difference:
        return tempDiffModeTempers;
    case unit::SchemeTableKind::Temperature:
        return tempModeTempers;
    case unit::SchemeTableKind::Power:
        // Power shares the return after the switch, so the function returns a table on every path.
        break;
    }
    return powerModeTempers;
}

const SchemeTable &Const::table(unit::SchemeTableKind kind) const
{
    // The cast lets both overloads share one switch. The other overload only selects a member and
    // changes nothing, so it also works for a const object.
    return const_cast<Const &>(*this).table(kind);
}
