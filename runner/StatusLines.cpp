#include "runner/StatusLines.h"

#include "runner/StatusReading.h"

#include "app/core/Translation.h"
#include "app/core/Util.h"

#include <initializer_list>

namespace
{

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
    return fromReading(StatusReading::fromRecord(record));
}

StatusLines StatusLines::fromReading(const StatusReading &reading)
{
    StatusLines s;
    // The application says why it has no CPU temperature rather than letting it show as 0.0°.
    s.title =
        reading.cpuNote.empty() ? Util::doubleToText(reading.cpuTemp.value_or(0.0)) + "°" : reading.cpuNote;
    s.modeName = reading.modeName;
    s.lines[0] = line("当前模式:%1", {s.modeName});
    s.lines[1] =
        line("环境温度%1° 水温%2°", {std::to_string(reading.envTemp), std::to_string(reading.hotTemp)});
    s.lines[2] = line("左冷凝板温度%1°", {std::to_string(reading.letftPanelTemp)});
    s.lines[3] = line("右冷凝板温度%1°", {std::to_string(reading.rightPanelTemp)});
    s.lines[4] = line("冷凝板温度%1°", {std::to_string(reading.panelTemp)});
    s.lines[5] = line("总功耗%1度", {Util::doubleToText(reading.power)});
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
