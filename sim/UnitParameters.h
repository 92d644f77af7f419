#pragma once

#include <array>
#include <cstdint>

// The control parameters the unit keeps for one of its working modes, and their 17-byte wire block
// (frame bytes 3 to 19 of an algorithm write and of an algorithm report). This is the unit's own copy of the
// layout: it must agree with the application's encoder without sharing its code.
struct UnitParameters {
    int controlType = 1; // 1 temperature difference, 2 temperature, 3 power
    int coolingValue = 0;
    int waterKind = 2; // 1 linear, 2 power, 3 fitted cooling, 4 fitted difference
    int waterValue = 0;
    int waterMin = 0;
    int waterMax = 0;
    int fanKind = 2;
    int fanValue = 0;
    int fanMin = 0;
    int fanMax = 0;

    static constexpr std::size_t blockSize = 17;
    using Block = std::array<std::uint8_t, blockSize>;

    Block toBlock() const;
    // Reads the block as the unit firmware does: parameter bytes of an unknown kind are ignored.
    static UnitParameters fromBlock(const std::uint8_t *block);

    // The pump or fan drive in percent (0-100) that these parameters ask for.
    int pumpPercent() const;
    int fanPercent() const;

    bool operator==(const UnitParameters &) const = default;
};
