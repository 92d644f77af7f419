/*
 * Turns small sysfs files and folders into values for the temperature readers. readLine() is the
 * base of the other file readers, and a missing file or folder ends as nullopt, false or an empty
 * list instead of an exception, so callers can probe paths freely.
 */
#include "plugin/hwmon/SysfsFiles.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>

namespace fs = std::filesystem;

namespace SysfsFiles
{

std::optional<std::string> readLine(const fs::path &file)
{
    std::ifstream in(file);
    std::string line;
    // An empty file has no line and gives nullopt, while a blank first line gives an empty string.
    if (!in || !std::getline(in, line))
        return std::nullopt;
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
    return line;
}

std::optional<double> readMillidegrees(const fs::path &file)
{
    const auto text = readLine(file);
    if (!text)
        return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // "42000" gives 42.0, but "42000 C" is refused. Negative values pass; callers filter them with
    // plausibleCelsius().
    if (error != std::errc() || end != text->data() + text->size())
        return std::nullopt;
    return static_cast<double>(value) / 1000.0;
}

bool plausibleCelsius(double celsius)
{
    return celsius > 0.0 && celsius <= 150.0;
}

std::vector<fs::path> numberedEntries(const fs::path &dir, const std::string &prefix)
{
    std::vector<std::pair<long, fs::path>> found;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix))
            continue;
        long number = 0;
        const char *first = name.data() + prefix.size();
        const char *last = name.data() + name.size();
        const auto [ptr, error] = std::from_chars(first, last, number);
        // The rest of the name must be all number: "hwmon" and "hwmon2x" are both left out.
        if (error == std::errc() && ptr == last)
            found.emplace_back(number, it->path());
    }
    std::sort(found.begin(), found.end());
    std::vector<fs::path> paths;
    for (auto &entry : found)
        paths.push_back(std::move(entry.second));
    return paths;
}

bool runtimeSuspended(const fs::path &runtimeStatusFile)
{
    const auto status = readLine(runtimeStatusFile);
    return status && (*status == "suspended" || *status == "suspending");
}

} // namespace SysfsFiles
