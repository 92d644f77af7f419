/*
 * Turns a set of control parameters into its byte block as hexadecimal text, and reads such a
 * block back from numbers. Both directions share one layout: control type and cooling value at 0
 * and 1, the water kind at 2 with four parameter bytes from 3, the fan kind at 7 with four from 8.
 * placeKind and readKind must agree on those four bytes, so they change together.
 */
#include "app/unit/Algorithm.h"

#include <array>
#include <cstdint>

namespace
{

std::uint8_t low(int value)
{
    return static_cast<std::uint8_t>(static_cast<unsigned>(value) & 0xffu);
}

std::uint8_t high(int value)
{
    return static_cast<std::uint8_t>((value >> 8) & 0xff);
}

// Four parameter bytes of a pump or fan kind: max/min/value for linear, value alone for the others.
void placeKind(std::uint8_t *out, int kind, int max, int min, int value)
{
    switch (kind) {
    case 1:
        out[0] = low(max);
        out[1] = low(min);
        // The value goes high byte first: 300 becomes 1 and 44, and readKind gives back 1 * 256 +
        // 44.
        out[2] = high(value);
        out[3] = low(value);
        break;
    case 2:
        // One byte only, in the second place; out[0] keeps the 0 the caller's block started with.
        out[1] = low(value);
        break;
    case 3:
    case 4:
        out[0] = high(value);
        out[1] = low(value);
        break;
    default:
        break;
    }
}

// The mirror of placeKind: the kind's values from its four parameter bytes, the others left as they are.
void readKind(std::span<const int> in, int kind, int &kindOut, int &max, int &min, int &value)
{
    switch (kind) {
    case 1:
        kindOut = 1;
        max = in[0];
        min = in[1];
        value = in[2] * 256 + in[3];
        break;
    case 2:
        kindOut = 2;
        value = in[1];
        break;
    case 3:
    case 4:
        kindOut = kind;
        value = in[0] * 256 + in[1];
        break;
    default:
        break;
    }
}

} // namespace

std::optional<Algorithm> Algorithm::fromBlock(std::span<const int> block)
{
    if (block.size() < kValueBytes) {
        return std::nullopt;
    }
    for (int value : block.first(kValueBytes)) {
        if (value < 0 || value > 0xff) {
            return std::nullopt;
        }
    }
    Algorithm algorithm;
    algorithm.controlType = block[0];
    algorithm.coolingValue = block[1];
    readKind(block.subspan(3, 4), block[2], algorithm.waterKind, algorithm.waterMax, algorithm.waterMin,
             algorithm.waterValue);
    readKind(block.subspan(8, 4), block[7], algorithm.fanKind, algorithm.fanMax, algorithm.fanMin,
             algorithm.fanValue);
    return algorithm;
}

std::string Algorithm::toHex() const
{
    // Zeroed, since kinds other than 1 leave some parameter bytes unwritten and nothing writes the
    // last five.
    std::array<std::uint8_t, 17> block{};
    block[0] = low(controlType);
    block[1] = low(coolingValue);
    block[2] = low(waterKind);
    placeKind(&block[3], waterKind, waterMax, waterMin, waterValue);
    block[7] = low(fanKind);
    placeKind(&block[8], fanKind, fanMax, fanMin, fanValue);

    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(block.size() * 2);
    for (auto byte : block) {
        // High half first: 44 is 0x2c and gives '2', then 'c'.
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0f]);
    }
    return text;
}
