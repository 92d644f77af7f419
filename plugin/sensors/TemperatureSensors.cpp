/*
 * Builds the lookup table from key code to named sensor out of the constants in the header, once,
 * on the first call.
 */
#include "TemperatureSensors.h"

namespace TemperatureSensors
{

const std::map<std::uint32_t, TemperatureSensor> &all()
{
    // The sensors are copied in, so the first call must come after those constants have been
    // constructed.
    static const std::map<std::uint32_t, TemperatureSensor> sensors = [] {
        std::map<std::uint32_t, TemperatureSensor> map;
        // The list is kept by hand: a sensor added to the header stays out of the table until it
        // is added here.
        for (const TemperatureSensor *sensor :
             {&AMBIENT_AIR_0,    &AMBIENT_AIR_1,       &CPU_0_DIE,
              &CPU_0_DIODE,      &CPU_0_HEATSINK,      &CPU_0_PROXIMITY,
              &ENCLOSURE_BASE_0, &ENCLOSURE_BASE_1,    &ENCLOSURE_BASE_2,
              &ENCLOSURE_BASE_3, &GPU_0_DIODE,         &GPU_0_HEATSINK,
              &GPU_0_PROXIMITY,  &HDD_PROXIMITY,       &HEATSINK_0,
              &HEATSINK_1,       &HEATSINK_2,          &LCD_PROXIMITY,
              &MEM_SLOT_0,       &MEM_SLOTS_PROXIMITY, &MISC_PROXIMITY,
              &NORTHBRIDGE,      &NORTHBRIDGE_DIODE,   &NORTHBRIDGE_PROXIMITY,
              &ODD_PROXIMITY,    &PALM_REST,           &PWR_SUPPLY_PROXIMITY,
              &THUNDERBOLT_0,    &THUNDERBOLT_1})
            map.emplace(sensor->code, *sensor);
        return map;
    }();
    return sensors;
}

} // namespace TemperatureSensors
