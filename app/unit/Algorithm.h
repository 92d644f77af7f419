#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The control parameters of one named mode (document, entertainment, expert) as the unit stores them.
// Kinds: 1 linear, 2 power, 3 fitted cooling, 4 fitted difference.
struct Algorithm {
    int controlType = 1;
    int coolingValue = 0;
    int waterKind = 2;
    int waterValue = 0;
    int waterMin = 0;
    int waterMax = 0;
    int fanKind = 2;
    int fanValue = 0;
    int fanMin = 0;
    int fanMax = 0;

    // Values whose last entry was not an integer: the number above is stale, and the set must not go to the
    // unit until a new entry sets it. Kept with the set, so the mark outlives the page that made it; a set
    // the unit reports replaces the whole record, marks included.
    std::vector<int Algorithm::*> unsetValues;

    static constexpr std::size_t kBlockSize = 17;
    // The bytes of the block that carry values (the last five are always 0).
    static constexpr std::size_t kValueBytes = 12;

    // The 17-byte parameter block (frame bytes 3 to 19) as 34 lowercase hexadecimal characters. Every byte is
    // its value's low 8 bits; see docs/protocol.md for the layout by kind.
    std::string toHex() const;

    // The parameter block read back, the mirror of toHex: nothing when its first 12 values are not all there
    // and 0 to 255 (what follows is not read). A kind other than 1 to 4 reads as the default kind, no values.
    static std::optional<Algorithm> fromBlock(std::span<const int> block);
};
