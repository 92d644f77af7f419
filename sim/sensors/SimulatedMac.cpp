/*
 * Loads fixed sensor data into the simulated SMC driver and the simulated HID event system. SMC
 * values are given as raw bytes together with a type tag, so the reader's decoding is exercised as
 * well. HID values are plain numbers filed under a usage page, a usage and an event type. Both
 * functions add to whatever the target already holds.
 */
#include "SimulatedMac.h"

#include "plugin/sensors/ThermalHid.h"

#include <tuple>

namespace SimulatedMac
{

namespace
{

DataType type(const char *name, std::uint32_t size)
{
    return {FourCharCode::fromStaticString(name), size};
}

std::vector<std::uint8_t> fanName(const char *name)
{
    // Builds a 16-byte record: four zero bytes, then up to twelve characters of text padded with
    // spaces. "Left side" fills bytes 4 to 12 and leaves three spaces; a longer name is cut.
    std::vector<std::uint8_t> bytes(16, ' ');
    bytes[0] = bytes[1] = bytes[2] = bytes[3] = 0;
    for (std::size_t i = 0; name[i] && i < 12; ++i)
        bytes[4 + i] = static_cast<std::uint8_t>(name[i]);
    return bytes;
}

} // namespace

void fillIntelSmc(SimulatedSmcDriver &smc)
{
    // The order of these calls is also the key-at-index order on an empty driver. SP78 is signed
    // with eight fraction bits, so 0x3A80 is 58 + 128/256 = 58.5.
    smc.setKey("TC0F", DataTypes::SP78, {0x3A, 0x80});
    smc.setKey("TC0P", DataTypes::SP78, {0x35, 0x40});
    smc.setKey("TC0D", DataTypes::SP78, {0x3B, 0x00});
    smc.setKey("TA0P", DataTypes::SP78, {0x1C, 0xC0});
    smc.setKey("TG0D", DataTypes::SP78, {0x32, 0x00});
    smc.setKey("Th0H", DataTypes::SP78, {0x2E, 0x80});
    smc.setKey("TC1C", DataTypes::SP78, {0x39, 0x00});
    smc.setKey("TC2C", DataTypes::SP78, {0x38, 0x80});
    smc.setKey("FNum", DataTypes::UInt8, {2});
    smc.setKey("F0ID", DataTypes::FDS, fanName("Left side"));
    // FPE2 has two fraction bits: 0x1F40 is 8000, and 8000 / 4 gives 2000.
    smc.setKey("F0Ac", DataTypes::FPE2, {0x1F, 0x40});
    smc.setKey("F0Mn", DataTypes::FPE2, {0x17, 0x70});
    smc.setKey("F0Mx", DataTypes::FPE2, {0x5D, 0xC0});
    smc.setKey("F1ID", DataTypes::FDS, fanName("Right side"));
    smc.setKey("F1Ac", DataTypes::FPE2, {0x20, 0x80});
    smc.setKey("F1Mn", DataTypes::FPE2, {0x17, 0x70});
    smc.setKey("F1Mx", DataTypes::FPE2, {0x5D, 0xC0});
    smc.setKey("BNum", DataTypes::UInt8, {1});
    smc.setKey("BATP", DataTypes::Flag, {0});
    smc.setKey("BSIn", DataTypes::UInt8, {0x43});
    smc.setKey("MSDI", DataTypes::Flag, {0});
    smc.setKey("CLKT", DataTypes::UInt32, {0x00, 0x01, 0x51, 0x80});
    // Two's complement, high byte first: 0xFF38 is -200, which checks that the sign is kept.
    smc.setKey("B0AC", type("si16", 2), {0xFF, 0x38});
    // The trailing space is part of the tag and keeps it at four characters.
    smc.setKey("B0Te", type("si8 ", 1), {0xF6});
    smc.setKey("PC0C", type("sp96", 2), {0x02, 0x40});
    smc.setKey("VD0R", type("fp4c", 2), {0x30, 0x00});
    smc.setKey("F0Tg", type("fp88", 2), {0x1F, 0x40});
    smc.setKey("PSTR", type("flt ", 4), {0x00, 0x00, 0x48, 0x42});
    smc.setKey("LSLB", type("{pwm", 2), {0x80, 0x00});
    smc.setKey("RPlt", type("ch8*", 8), {'j', '3', '1', '4', 0, 0, 0, 0});
    smc.setKey("RVBF", type("ui16", 2), {0x02, 0x10});
}

void fillAppleEventSystem(SimulatedHidEventSystem &hid)
{
    hid.addThermal("PMU tdie1", 47.26);
    hid.addThermal("PMU tdie2", 49.5);
    hid.addThermal("PMU tdev1", 36.0);
    hid.addThermal("NAND CH0 temp", 31.25);
    // A service without a product name, so readers must cope with a missing one.
    hid.addThermal(std::nullopt, 40.0);
    // addThermal fixes the thermal usage, so these services are built by hand. Both tuples must
    // deduce to the same type for the braced list to compile.
    for (const auto &[usage, product, value] : {std::tuple{ThermalHid::kCurrentUsage, "PMU ibus", 1.2},
                                                std::tuple{ThermalHid::kVoltageUsage, "PMU vbus", 12.1}}) {
        SimulatedHidEventSystem::Service service;
        service.usage = {ThermalHid::kPowerUsagePage, usage};
        service.product = product;
        // Current and voltage share one event type; only the usage tells the two services apart.
        service.eventValues[ThermalHid::kPowerEvent] = value;
        hid.addService(service);
    }
}

} // namespace SimulatedMac
