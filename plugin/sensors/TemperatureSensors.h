/*
 * Defines what a temperature sensor is, a name with a packed four-character key code, and a fixed
 * set of such sensors as constants. all() gives the same set as a map, which lets SMCKit walk the
 * known keys and tell whether a key it met is among them.
 */
#pragma once

#include "plugin/sensors/DataType.h"

#include <cstdint>
#include <map>
#include <string>

// A named SMC temperature key.
struct TemperatureSensor {
    std::string name;
    std::uint32_t code = 0;

    // Compares name and code, so the same key under two names counts as two different sensors.
    friend bool operator==(const TemperatureSensor &, const TemperatureSensor &) = default;
};

// The catalogue of temperature keys whose meaning is known. Keys are case-sensitive ("Th0H" is not "TH0P").
namespace TemperatureSensors
{

// The name is turned into text as well, so AMBIENT_AIR_0 is both the constant and its displayed
// name. Being inline, each constant is one object shared by all files that include the header.
#define ZELVORA_SENSOR(name, key)                                                                            \
    inline const TemperatureSensor name{#name, FourCharCode::fromStaticString(key)};
// Codes must be unique, since the map keeps the first sensor for a code and ignores later ones.
ZELVORA_SENSOR(AMBIENT_AIR_0, "TA0P")
ZELVORA_SENSOR(AMBIENT_AIR_1, "TA1P")
ZELVORA_SENSOR(CPU_0_DIE, "TC0F")
ZELVORA_SENSOR(CPU_0_DIODE, "TC0D")
ZELVORA_SENSOR(CPU_0_HEATSINK, "TC0H")
ZELVORA_SENSOR(CPU_0_PROXIMITY, "TC0P")
ZELVORA_SENSOR(ENCLOSURE_BASE_0, "TB0T")
ZELVORA_SENSOR(ENCLOSURE_BASE_1, "TB1T")
ZELVORA_SENSOR(ENCLOSURE_BASE_2, "TB2T")
ZELVORA_SENSOR(ENCLOSURE_BASE_3, "TB3T")
ZELVORA_SENSOR(GPU_0_DIODE, "TG0D")
ZELVORA_SENSOR(GPU_0_HEATSINK, "TG0H")
ZELVORA_SENSOR(GPU_0_PROXIMITY, "TG0P")
ZELVORA_SENSOR(HDD_PROXIMITY, "TH0P")
ZELVORA_SENSOR(HEATSINK_0, "Th0H")
ZELVORA_SENSOR(HEATSINK_1, "Th1H")
ZELVORA_SENSOR(HEATSINK_2, "Th2H")
ZELVORA_SENSOR(LCD_PROXIMITY, "TL0P")
ZELVORA_SENSOR(MEM_SLOT_0, "TM0S")
ZELVORA_SENSOR(MEM_SLOTS_PROXIMITY, "TM0P")
ZELVORA_SENSOR(MISC_PROXIMITY, "Tm0P")
ZELVORA_SENSOR(NORTHBRIDGE, "TN0H")
ZELVORA_SENSOR(NORTHBRIDGE_DIODE, "TN0D")
ZELVORA_SENSOR(NORTHBRIDGE_PROXIMITY, "TN0P")
ZELVORA_SENSOR(ODD_PROXIMITY, "TO0P")
ZELVORA_SENSOR(PALM_REST, "Ts0P")
ZELVORA_SENSOR(PWR_SUPPLY_PROXIMITY, "Tp0P")
ZELVORA_SENSOR(THUNDERBOLT_0, "TI0P")
ZELVORA_SENSOR(THUNDERBOLT_1, "TI1P")
#undef ZELVORA_SENSOR

// Every sensor above, by key code.
const std::map<std::uint32_t, TemperatureSensor> &all();

} // namespace TemperatureSensors
