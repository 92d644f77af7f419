#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

// What the device list draws for each entry of the shared scan list, without any widget.
namespace devicelist
{

// Shown when an entry's signal strength is not a decimal integer (the connected unit the scan missed).
inline constexpr int kUnknownRssi = -999;

struct DeviceRow {
    std::string name;
    int rssi = kUnknownRssi;
    bool weak = false;       // below the configured minimum: drawn in red
    bool connected = false;  // offers "断开"
    bool connecting = false; // "连接" is busy
};

// The text read as a decimal integer with an optional sign; kUnknownRssi otherwise.
int readRssi(std::string_view text);

// One row per entry with a non-empty name, in list order.
std::vector<DeviceRow> deviceRows(const std::vector<std::map<std::string, std::string>> &scanResultList,
                                  const std::string &connectedName, int minRssi,
                                  const std::map<std::string, bool> &connecting);

// The rows in the order they were shown before: a name already on the screen keeps its place among the
// others (a connection, which puts its unit first in the scan list, moves no row under the pointer); new
// names follow in list order. shown is the order drawn last and becomes the order drawn now.
std::vector<DeviceRow> inShownOrder(std::vector<DeviceRow> rows, std::vector<std::string> &shown);

} // namespace devicelist
