/*
 * Turns a loosely typed channel record into plain fields, and those fields into a Fan. The three
 * helpers absorb missing keys and wrong kinds, so fromRecord() needs no error path. An absent CPU
 * temperature or mode stays without a value, while the other numbers fall back to zero.
 */
#include "runner/StatusReading.h"

#include "app/core/StatusRecord.h"
#include "app/unit/Fan.h"

#include <cmath>
#include <cstdint>

namespace
{

std::optional<double> readNumber(const channel::Value &record, const char *key)
{
    const channel::Value *v = record.find(key);
    if (!v) {
        return std::nullopt;
    }
    if (const double *d = v->ifDouble()) {
        return *d;
    }
    // A whole number may arrive as an integer, so 41 is read as 41.0.
    if (const std::int64_t *i = v->ifInt()) {
        return static_cast<double>(*i);
    }
    return std::nullopt;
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
    // The bound stays below 2^63, about 9.22e18, because converting a double outside the integer's
    // range is undefined. 41.0 gives 41; 41.5 and NaN give 0.
    if (const double *d = v->ifDouble()) {
        // A whole number sent as a double is taken as that integer; anything else reads as 0.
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

} // namespace

StatusReading StatusReading::fromRecord(const channel::Value &record)
{
    namespace key = StatusRecordKey;
    StatusReading r;
    r.cpuTemp = readNumber(record, key::cpuTemp);
    r.cpuNote = readText(record, key::cpuNote);
    // Stricter than readInt(): a mode sent as a double leaves the field without a value, since 0
    // would name a real mode.
    if (const channel::Value *mode = record.find(key::mode); mode && mode->isInt()) {
        r.mode = static_cast<int>(*mode->ifInt());
    }
    r.modeName = readText(record, key::modeName);
    r.envTemp = readInt(record, key::envTemp);
    r.hotTemp = readInt(record, key::hotTemp);
    r.letftPanelTemp = readInt(record, key::letftPanelTemp);
    r.rightPanelTemp = readInt(record, key::rightPanelTemp);
    r.panelTemp = readInt(record, key::panelTemp);
    r.power = readNumber(record, key::power).value_or(0.0);
    return r;
}

Fan StatusReading::fan() const
{
    // cpuNote and modeName are not carried over.
    Fan fan;
    fan.mode = mode;
    fan.cpuTemp = cpuTemp;
    fan.envTemp = static_cast<int>(envTemp);
    fan.hotTemp = static_cast<int>(hotTemp);
    fan.letftPanelTemp = static_cast<int>(letftPanelTemp);
    fan.rightPanelTemp = static_cast<int>(rightPanelTemp);
    fan.panelTemp = static_cast<int>(panelTemp);
    fan.power = power;
    return fan;
}
