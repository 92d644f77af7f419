#pragma once

#include "plugin/host/CpuTemperatureSource.h"
#include "plugin/sensors/HidEventSystem.h"
#include "plugin/sensors/SMCKit.h"

#include <cstdio>
#include <string>

// The CPU temperature chosen by the processor's brand text: the SMC's CPU die key on "Intel", the first
// HID thermal service on "Apple" (which wins when both words appear), 0 otherwise. Failures read as 0;
// an SMC failure also writes "get cpu temper error " and the error to the system log.
class CpuTemper : public CpuTemperatureSource
{
public:
    // hidEcho receives the thermal reading's console echo (nullptr: none).
    CpuTemper(std::string brand, SMCKit &smc, HidEventSystem &hid, std::FILE *hidEcho = stdout);

    double readCelsius() override;

private:
    std::string m_brand;
    SMCKit &m_smc;
    HidEventSystem &m_hid;
    std::FILE *m_hidEcho;
};

// The registration step: on an "Intel" brand, opens the SMC connection once; a failure writes
// "SMC open error " and the error to the system log and is not retried.
void openSmcIfIntel(const std::string &brand, SMCKit &smc = SMCKit::shared());
