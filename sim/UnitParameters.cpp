/*
 * Converts one working mode's control parameters to and from their wire block and reduces them to
 * pump and fan percentages. Byte 0 holds the control type and byte 1 the cooling value; a
 * five-byte water group follows at offset 2 and a fan group at offset 7. Both groups go through
 * the same pair of helpers, so a layout change must be made in the writer and the reader together.
 * Bytes 12 to 16 are written as zero and not read back.
 */
#include "sim/UnitParameters.h"

#include <algorithm>

namespace
{
std::uint8_t low(int value)
{
    return static_cast<std::uint8_t>(value & 0xff);
}
std::uint8_t high(int value)
{
    return static_cast<std::uint8_t>((value >> 8) & 0xff);
}

// Writes one kind's parameters at block offset `at` (kind byte first, then four parameter bytes).
void putKind(UnitParameters::Block &block, std::size_t at, int kind, int max, int min, int value)
{
    block[at] = low(kind);
    switch (kind) {
    case 1:
        block[at + 1] = low(max);
        block[at + 2] = low(min);
        block[at + 3] = high(value);
        // High byte first: 300 is stored as 1 and 44, and getKind rebuilds it as 1 * 256 + 44.
        block[at + 4] = low(value);
        break;
    case 2:
        block[at + 2] = low(value);
        break;
    case 3:
    case 4:
        block[at + 1] = high(value);
        block[at + 2] = low(value);
        break;
    default:
        break;
    }
}

void getKind(const std::uint8_t *b, int &kind, int &max, int &min, int &value)
{
    switch (b[0]) {
    case 1:
        kind = 1;
        max = b[1];
        min = b[2];
        value = b[3] * 256 + b[4];
        break;
    case 2:
        kind = 2;
        value = b[2];
        break;
    case 3:
    case 4:
        kind = b[0];
        value = b[1] * 256 + b[2];
        break;
    // The outputs keep what the caller had, so fromBlock ends up with kind 2 and value 0, which
    // percentOf turns into 0.
    default:
        break;
    }
}

int percentOf(int kind, int max, int min, int value)
{
    // Fitted kinds regulate on their own curve; the unit treats their value like a power figure.
    const int percent = kind == 1 ? (max + min) / 2 : value;
    // A kind 1 range of 40 to 80 gives 60; a two-byte value of 300 is capped at 100.
    return std::clamp(percent, 0, 100);
}
} // namespace

UnitParameters::Block UnitParameters::toBlock() const
{
    Block block{};
    block[0] = low(controlType);
    block[1] = low(coolingValue);
    putKind(block, 2, waterKind, waterMax, waterMin, waterValue);
    putKind(block, 7, fanKind, fanMax, fanMin, fanValue);
    return block;
}

UnitParameters UnitParameters::fromBlock(const std::uint8_t *block)
{
    UnitParameters p;
    p.controlType = block[0];
    p.coolingValue = block[1];
    getKind(block + 2, p.waterKind, p.waterMax, p.waterMin, p.waterValue);
    getKind(block + 7, p.fanKind, p.fanMax, p.fanMin, p.fanValue);
    return p;
}

int UnitParameters::pumpPercent() const
{
    return percentOf(waterKind, waterMax, waterMin, waterValue);
}

int UnitParameters::fanPercent() const
{
    return percentOf(fanKind, fanMax, fanMin, fanValue);
}
