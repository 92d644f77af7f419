/*
 * Turns the scan's string maps into typed rows, then orders them against what was drawn last.
 * deviceRows judges each entry on its own; inShownOrder sorts the rows and rewrites the caller's
 * name list, so the caller must keep that list between draws for rows to hold their place.
 */
#include "app/models/DeviceRows.h"

#include "app/rules/DecimalText.h"

#include <algorithm>

namespace devicelist
{

int readRssi(std::string_view text)
{
    return readDecimalInteger(text).value_or(kUnknownRssi);
}

std::vector<DeviceRow> deviceRows(const std::vector<std::map<std::string, std::string>> &scanResultList,
                                  const std::string &connectedName, int minRssi,
                                  const std::map<std::string, bool> &connecting)
{
    std::vector<DeviceRow> rows;
    for (const auto &entry : scanResultList) {
        const auto name = entry.find("name");
        if (name == entry.end() || name->second.empty()) {
            continue;
        }
        DeviceRow row;
        row.name = name->second;
        const auto rssi = entry.find("rssi");
        row.rssi = rssi == entry.end() ? kUnknownRssi : readRssi(rssi->second);
        // An unknown strength is -999, so such a row is weak too under any minimum above that.
        row.weak = row.rssi < minRssi;
        row.connected = row.name == connectedName;
        const auto flag = connecting.find(row.name);
        row.connecting = flag != connecting.end() && flag->second;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<DeviceRow> inShownOrder(std::vector<DeviceRow> rows, std::vector<std::string> &shown)
{
    // A name not shown yet gets the place after the last one: with shown A, B and rows B, C, A the
    // places are 1, 2, 0, which gives A, B, C.
    const auto place = [&](const DeviceRow &row) {
        const auto at = std::find(shown.begin(), shown.end(), row.name);
        return at == shown.end() ? shown.size() : static_cast<std::size_t>(at - shown.begin());
    };
    // New names all tie, so only a stable sort keeps them in list order. shown may be cleared only
    // afterwards, because place reads it.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const DeviceRow &a, const DeviceRow &b) { return place(a) < place(b); });
    shown.clear();
    for (const DeviceRow &row : rows)
        shown.push_back(row.name);
    return rows;
}

} // namespace devicelist
