#include "runner/StatusLines.h"

#include "app/core/Translation.h"
#include "app/core/Util.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace
{

double readDouble(const channel::Value &record, const char *key)
{
    const channel::Value *v = record.find(key);
    if (!v) {
        return 0.0;
    }
    if (const double *d = v->ifDouble()) {
        return *d;
    }
    if (const std::int64_t *i = v->ifInt()) {
        return static_cast<double>(*i);
    }
    return 0.0;
}

std::int64_t readInt(const channel::Value &record, const char *key)
{
    const channel::Value *v = record.find(key);
    if (!v) {
        return 0;
    }
    if (const std::int64_t *i = v->ifInt()) {
        return *i;
    }
    if (const double *d = v->ifDouble()) {
        // A whole number sent as a double is taken as that integer; anything else shows as 0.
        if (std::isfinite(*d) && std::trunc(*d) == *d && std::fabs(*d) < 9.0e18) {
            return static_cast<std::int64_t>(*d);
        }
    }
    return 0;
}

std::string readText(const channel::Value &record, const char *key)
{
    const channel::Value *v = record.find(key);
    return v && v->isString() ? *v->ifString() : std::string();
}

std::string intText(const channel::Value &record, const char *key)
{
    return std::to_string(readInt(record, key));
}

// A line of the chosen language: the string table's text for `key` with %1, %2 … replaced by `values`. The
// Chinese texts are the keys themselves, so those lines read as they always have.
std::string line(const std::string &key, std::initializer_list<std::string> values = {})
{
    std::string text = Translation::translate(key);
    int number = 1;
    for (const std::string &value : values) {
        // Appended, not `"%" + std::string&&`, where GCC 12 sees an overlap that is not there (-Wrestrict).
        std::string mark = "%";
        mark += std::to_string(number++);
        if (const auto at = text.find(mark); at != std::string::npos) {
            text.replace(at, mark.size(), value);
        }
    }
    return text;
}

} // namespace

StatusLines StatusLines::atLaunch()
{
    return {"",
            {line("当前模式 -"), line("环境温度- 水温"), line("左冷凝板温度 -"), line("右冷凝板温度 -"),
             line("冷凝板温度 -"), line("总功耗")}};
}

StatusLines StatusLines::fromRecord(const channel::Value &record)
{
    StatusLines s;
    // The application says why it has no CPU temperature rather than letting it show as 0.0°.
    const std::string cpuNote = readText(record, "cpuNote");
    s.title = cpuNote.empty() ? Util::doubleToText(readDouble(record, "cpuTemp")) + "°" : cpuNote;
    s.modeName = readText(record, "modeName");
    s.lines[0] = line("当前模式:%1", {s.modeName});
    s.lines[1] = line("环境温度%1° 水温%2°", {intText(record, "envTemp"), intText(record, "hotTemp")});
    s.lines[2] = line("左冷凝板温度%1°", {intText(record, "letftPanelTemp")});
    s.lines[3] = line("右冷凝板温度%1°", {intText(record, "rightPanelTemp")});
    s.lines[4] = line("冷凝板温度%1°", {intText(record, "panelTemp")});
    s.lines[5] = line("总功耗%1度", {Util::doubleToText(readDouble(record, "power"))});
    return s;
}

std::string StatusLines::joined() const
{
    std::string out = title;
    for (const auto &line : lines) {
        out += " | ";
        out += line;
    }
    return out;
}
