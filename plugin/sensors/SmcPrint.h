#pragma once

#include "plugin/sensors/SmcFlat.h"

#include <cstdio>
#include <string>

// Console formatting of SMC values, one line per key: "  KEY   [type]  value (bytes xx xx)".
// Every function writes to out (standard output unless told otherwise).

void printVal(const SMCValue &val, std::FILE *out = stdout);
// printVal's line as text.
std::string formatVal(const SMCValue &val);

void printBytesHex(const SMCValue &val, std::FILE *out = stdout);

// One row of the value table each, applied without checking type or size.
void printUInt(const SMCValue &val, std::FILE *out = stdout);
void printFLT(const SMCValue &val, std::FILE *out = stdout);
void printFP1F(const SMCValue &val, std::FILE *out = stdout);
void printFP4C(const SMCValue &val, std::FILE *out = stdout);
void printFP5B(const SMCValue &val, std::FILE *out = stdout);
void printFP6A(const SMCValue &val, std::FILE *out = stdout);
void printFP79(const SMCValue &val, std::FILE *out = stdout);
void printFP88(const SMCValue &val, std::FILE *out = stdout);
void printFPA6(const SMCValue &val, std::FILE *out = stdout);
void printFPC4(const SMCValue &val, std::FILE *out = stdout);
void printFPE2(const SMCValue &val, std::FILE *out = stdout);
void printSP1E(const SMCValue &val, std::FILE *out = stdout);
void printSP3C(const SMCValue &val, std::FILE *out = stdout);
void printSP4B(const SMCValue &val, std::FILE *out = stdout);
void printSP5A(const SMCValue &val, std::FILE *out = stdout);
void printSP69(const SMCValue &val, std::FILE *out = stdout);
void printSP78(const SMCValue &val, std::FILE *out = stdout);
void printSP87(const SMCValue &val, std::FILE *out = stdout);
void printSP96(const SMCValue &val, std::FILE *out = stdout);
void printSPB4(const SMCValue &val, std::FILE *out = stdout);
void printSPF0(const SMCValue &val, std::FILE *out = stdout);
void printSI8(const SMCValue &val, std::FILE *out = stdout);
void printSI16(const SMCValue &val, std::FILE *out = stdout);
void printPWM(const SMCValue &val, std::FILE *out = stdout);
