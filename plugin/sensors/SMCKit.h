#pragma once

#include "plugin/sensors/DataType.h"
#include "plugin/sensors/SMCError.h"
#include "plugin/sensors/SMCParamStruct.h"
#include "plugin/sensors/SmcDriver.h"
#include "plugin/sensors/TemperatureSensors.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using SMCBytes = std::array<std::uint8_t, 32>;

enum class TemperatureUnit { celsius, fahrenheit, kelvin };

double toFahrenheit(double celsius);
double toKelvin(double celsius);

// Unsigned fixed point with two fraction bits, as the SMC stores fan speeds: whole units, fraction dropped.
int fromFPE2(std::uint8_t b0, std::uint8_t b1);
// v must lie in 0..16383.
std::array<std::uint8_t, 2> toFPE2(int v);

// One of the host's own fans as the SMC lists it.
struct SmcFan {
    int id = 0;
    std::string name;
    int minSpeed = 0;
    int maxSpeed = 0;

    friend bool operator==(const SmcFan &, const SmcFan &) = default;
};

struct batteryInfo {
    int batteryCount = 0;
    bool isACPresent = false;
    bool isBatteryPowered = false;
    bool isBatteryOk = false;
    bool isCharging = false;

    friend bool operator==(const batteryInfo &, const batteryInfo &) = default;
};

struct clockInfo {
    std::uint32_t timeSeconds = 0;
};

// Access to the System Management Controller: typed key reads and writes over one driver connection,
// plus the sensor catalogue, fans, battery, optical drive and clock built on them. Every request that
// fails throws SMCError; nothing is retried.
class SMCKit
{
public:
    using SMCError = ::SMCError;

    explicit SMCKit(SmcDriver &driver);

    // The process-wide instance, on the platform's SMC driver.
    static SMCKit &shared();

    // 0 until open() succeeds; close() leaves the number in place.
    std::uint32_t connection() const { return m_connection; }

    void open();
    bool close();

    // Sends the record and returns the driver's answer; a failed request throws.
    SMCParamStruct callDriver(SMCParamStruct &input,
                              SMCParamStruct::Selector selector = SMCParamStruct::kSMCHandleYPCEvent);

    SMCBytes readData(const SMCKey &key);
    void writeData(const SMCKey &key, const SMCBytes &data);
    DataType keyInformation(std::uint32_t code);
    std::uint32_t keyInformationAtIndex(std::uint32_t index);
    std::uint32_t keyCount();
    std::vector<SMCKey> allKeys();
    bool isKeyFound(std::uint32_t code);
    // Whole degrees: only the integer byte of the sp78 value is used.
    double temperature(std::uint32_t code, TemperatureUnit unit = TemperatureUnit::celsius);

    static std::string hexStringToAscii(const std::string &text);

    std::vector<TemperatureSensor> allKnownTemperatureSensors();
    std::vector<TemperatureSensor> allUnknownTemperatureSensors();

    int fanCount();
    std::string fanName(int id);
    int fanMinSpeed(int id);
    int fanMaxSpeed(int id);
    int fanCurrentSpeed(int id);
    SmcFan fan(int id);
    std::vector<SmcFan> allFans();
    void fanSetMinSpeed(int id, int speed);

    batteryInfo batteryInformation();
    bool isOpticalDiskDriveFull();
    clockInfo getSMCClockTimeInSeconds();

private:
    std::uint32_t fanKey(int id, const char *suffix) const;

    SmcDriver &m_driver;
    std::uint32_t m_connection = 0;
};
