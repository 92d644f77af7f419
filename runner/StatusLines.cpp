#include "runner/StatusLines.h"

#include "app/core/Util.h"

#include <cmath>
#include <cstdint>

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

} // namespace

StatusLines StatusLines::atLaunch()
{
    return {"",
            {"当前模式 -", "环境温度- 水温", "左冷凝板温度 -", "右冷凝板温度 -", "冷凝板温度 -", "总功耗"}};
}

StatusLines StatusLines::fromRecord(const channel::Value &record)
{
    StatusLines s;
    // The application says why it has no CPU temperature rather than letting it show as 0.0°.
    const std::string cpuNote = readText(record, "cpuNote");
    s.title = cpuNote.empty() ? Util::doubleToText(readDouble(record, "cpuTemp")) + "°" : cpuNote;
    s.lines[0] = "当前模式:" + readText(record, "modeName");
    s.lines[1] = "环境温度" + intText(record, "envTemp") + "° 水温" + intText(record, "hotTemp") + "°";
    s.lines[2] = "左冷凝板温度" + intText(record, "letftPanelTemp") + "°";
    s.lines[3] = "右冷凝板温度" + intText(record, "rightPanelTemp") + "°";
    s.lines[4] = "冷凝板温度" + intText(record, "panelTemp") + "°";
    s.lines[5] = "总功耗" + Util::doubleToText(readDouble(record, "power")) + "度";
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
