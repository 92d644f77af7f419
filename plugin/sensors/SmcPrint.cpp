/*
 * Turns SMC values into text. A formatter appends one rendering of a value's bytes to a string,
 * and a table links type names and sizes to formatters. formatVal builds a whole line by finding
 * the matching row and then adding the raw bytes, while the single-type print functions hand a
 * fixed formatter to emit and skip the lookup. Text is completed in memory before it goes to the
 * stream.
 */
#include "SmcPrint.h"

#include <cstdarg>
#include <cstdint>
#include <algorithm>
#include <cstring>

namespace
{

// Declared separately because GCC does not accept the attribute on a definition. It lets the
// compiler check the arguments from the third on against the format in the second.
void appendf(std::string &text, const char *format, ...) __attribute__((format(printf, 2, 3)));

void appendf(std::string &text, const char *format, ...)
{
    char buffer[128];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, so a long result is cut to the
    // 127 characters that are in the buffer. A negative return means an error and appends nothing.
    if (n > 0)
        text.append(buffer, static_cast<std::size_t>(std::min<int>(n, sizeof buffer - 1)));
}

// High byte first: 1f 42 gives 8002. The size is not consulted, which stays within bounds because
// the array has 32 bytes whatever the key reported.
unsigned unsigned16(const SMCValue &val)
{
    return static_cast<unsigned>(val.bytes[0]) << 8 | val.bytes[1];
}

// Narrowing to 16 bits brings the sign back: ff 80 is 65408 unsigned and -128 here.
int signed16(const SMCValue &val)
{
    return static_cast<std::int16_t>(unsigned16(val));
}

// The bytes that exist: a driver may report a size larger than the record holds.
std::uint32_t byteCount(const SMCValue &val)
{
    return std::min<std::uint32_t>(val.dataSize, sizeof val.bytes);
}

using Formatter = void (*)(std::string &, const SMCValue &);

void uintValue(std::string &t, const SMCValue &val)
{
    // Bytes 01 2c give 300. With more than four bytes the earlier ones are shifted out and the
    // last four remain.
    std::uint32_t total = 0;
    for (std::uint32_t i = 0; i < byteCount(val); ++i)
        total = total << 8 | val.bytes[i];
    appendf(t, "%u ", total);
}

void fltValue(std::string &t, const SMCValue &val)
{
    float f;
    // Copied in host byte order without swapping, unlike the integer formatters. memcpy avoids
    // reading the byte array through a float pointer.
    std::memcpy(&f, val.bytes, sizeof f);
    appendf(t, "%.0f ", static_cast<double>(f));
}

// Divisor and decimals are template arguments so that each combination is a plain function that
// fits Formatter. The divisor is two to the number of fraction bits, which is the last hex digit
// of the type name: fpe2 has 2, so it divides by 4 and 1f 42 prints as 2000.50.
template <unsigned Divisor, int Decimals> void unsignedFixed(std::string &t, const SMCValue &val)
{
    appendf(t, "%.*f ", Decimals, unsigned16(val) / static_cast<double>(Divisor));
}

// As unsignedFixed, but the sign is restored before dividing: for sp78, 2a 80 prints as 42.500 and
// ff 80 as -0.500.
template <unsigned Divisor, int Decimals> void signedFixed(std::string &t, const SMCValue &val)
{
    appendf(t, "%.*f ", Decimals, signed16(val) / static_cast<double>(Divisor));
}

void si8Value(std::string &t, const SMCValue &val)
{
    appendf(t, "%d ", static_cast<int>(static_cast<std::int8_t>(val.bytes[0])));
}

void si16Value(std::string &t, const SMCValue &val)
{
    appendf(t, "%d ", static_cast<int>(unsigned16(val)));
}

void pwmValue(std::string &t, const SMCValue &val)
{
    // The full 16-bit range stands for 0 to 100 percent: 80 00 prints as 50.0%.
    appendf(t, "%.1f%% ", unsigned16(val) * 100.0 / 65536.0);
}

// Ends the line, so in formatVal it has to come last.
void bytesHex(std::string &t, const SMCValue &val)
{
    t += "(bytes";
    for (std::uint32_t i = 0; i < byteCount(val); ++i)
        appendf(t, " %02x", val.bytes[i]);
    t += ")\n";
}

struct Row {
    const char *type;   // with its terminating zero, so "ui8 " needs the blank
    std::uint32_t size; // 0: any size
    Formatter format;
};

// The first row that matches type and size wins. A new type needs its exact four characters,
// including a trailing blank.
constexpr Row kRows[] = {
    {"ui8 ", 0, uintValue},
    {"ui16", 0, uintValue},
    {"ui32", 0, uintValue},
    {"flt ", 4, fltValue},
    {"fp1f", 2, unsignedFixed<32768, 5>},
    {"fp4c", 2, unsignedFixed<4096, 5>},
    {"fp5b", 2, unsignedFixed<2048, 5>},
    {"fp6a", 2, unsignedFixed<1024, 4>},
    {"fp79", 2, unsignedFixed<512, 4>},
    {"fp88", 2, unsignedFixed<256, 3>},
    {"fpa6", 2, unsignedFixed<64, 2>},
    {"fpc4", 2, unsignedFixed<16, 2>},
    {"fpe2", 2, unsignedFixed<4, 2>},
    {"sp1e", 2, signedFixed<16384, 5>},
    {"sp3c", 2, signedFixed<4096, 5>},
    {"sp4b", 2, signedFixed<2048, 4>},
    {"sp5a", 2, signedFixed<1024, 4>},
    {"sp69", 2, signedFixed<512, 3>},
    {"sp78", 2, signedFixed<256, 3>},
    {"sp87", 2, signedFixed<128, 3>},
    {"sp96", 2, signedFixed<64, 2>},
    {"spb4", 2, signedFixed<16, 2>},
    {"spf0", 2, unsignedFixed<1, 0>},
    {"si8 ", 1, si8Value},
    {"si16", 2, si16Value},
    {"{pwm", 2, pwmValue},
};

// Writes the formatter's text alone, without key or type. The value formatters end in a blank,
// bytesHex in a newline.
void emit(std::FILE *out, Formatter format, const SMCValue &val)
{
    std::string text;
    format(text, val);
    std::fputs(text.c_str(), out);
}

} // namespace

std::string formatVal(const SMCValue &val)
{
    std::string text;
    appendf(text, "  %-4s  [%-4s]  ", val.key, val.dataType);
    if (val.dataSize == 0) {
        text += "no data\n";
        return text;
    }
    // With no matching row the value column is left out and the bytes still follow. A TC0P reading
    // of 2a 80 gives "  TC0P  [sp78]  42.500 (bytes 2a 80)".
    for (const Row &row : kRows) {
        if (std::strcmp(val.dataType, row.type) == 0 && (row.size == 0 || row.size == val.dataSize)) {
            row.format(text, val);
            break;
        }
    }
    bytesHex(text, val);
    return text;
}

void printVal(const SMCValue &val, std::FILE *out)
{
    std::fputs(formatVal(val).c_str(), out);
}

void printBytesHex(const SMCValue &val, std::FILE *out)
{
    emit(out, bytesHex, val);
}

// clang-format off
void printUInt(const SMCValue &val, std::FILE *out) { emit(out, uintValue, val); }
void printFLT(const SMCValue &val, std::FILE *out) { emit(out, fltValue, val); }
// The divisors and decimals in this group repeat those in kRows, so a change to one has to be made
// in the other.
void printFP1F(const SMCValue &val, std::FILE *out) { emit(out, unsignedFixed<32768, 5>, val); }
void printFP4C(const SMCValue &val, std::FILE *out) { emit(out, unsignedFixed<4096, 5>, val); }
void printFP5B(const SMCValue &val, std::FILE *out) { emit(out, unsignedFixed<2048, 5>, val); }
void printFP6A(const SMCValue &val, std::FILE *out) { emit(out, unsignedFixed<1024, 4>, val); }
void printFP79(const SMCValue &val, std::FILE *out) { emit(out, unsignedFixed<512, 4>, val); }
void printFP88(const SMCValue &val, std::FILE *out) { emit(out, unsignedFixed<256, 3>, val); }
void printFPA6(const SMCValue &val, std::FILE *out) { emit(out, unsignedFixed<64, 2>, val); }
void printFPC4(const SMCValue &val, std::FILE *out) { emit(out, unsignedFixed<16, 2>, val); }
void printFPE2(const SMCValue &val, std::FILE *out) { emit(out, unsignedFixed<4, 2>, val); }
void printSP1E(const SMCValue &val, std::FILE *out) { emit(out, signedFixed<16384, 5>, val); }
void printSP3C(const SMCValue &val, std::FILE *out) { emit(out, signedFixed<4096, 5>, val); }
void printSP4B(const SMCValue &val, std::FILE *out) { emit(out, signedFixed<2048, 4>, val); }
void printSP5A(const SMCValue &val, std::FILE *out) { emit(out, signedFixed<1024, 4>, val); }
void printSP69(const SMCValue &val, std::FILE *out) { emit(out, signedFixed<512, 3>, val); }
void printSP78(const SMCValue &val, std::FILE *out) { emit(out, signedFixed<256, 3>, val); }
void printSP87(const SMCValue &val, std::FILE *out) { emit(out, signedFixed<128, 3>, val); }
void printSP96(const SMCValue &val, std::FILE *out) { emit(out, signedFixed<64, 2>, val); }
void printSPB4(const SMCValue &val, std::FILE *out) { emit(out, signedFixed<16, 2>, val); }
void printSPF0(const SMCValue &val, std::FILE *out) { emit(out, unsignedFixed<1, 0>, val); }
// Uses the first byte alone: ff prints as -1.
void printSI8(const SMCValue &val, std::FILE *out) { emit(out, si8Value, val); }
void printSI16(const SMCValue &val, std::FILE *out) { emit(out, si16Value, val); }
void printPWM(const SMCValue &val, std::FILE *out) { emit(out, pwmValue, val); }
// clang-format on
