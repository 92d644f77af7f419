/*
 * Carries out SMC operations by filling a fresh request record for each and sending it through
 * callDriver, the one place where a driver's answer becomes either data or an SMCError. The data8
 * field selects the operation: read, write, key information or key by index. Calls such as
 * keyCount, allKeys and temperature are built from these. open has to succeed first, because each
 * request carries the connection number it stores.
 */
#include "SMCKit.h"

#include "plugin/sensors/AbsentSmcDriver.h"

#include <regex>

double toFahrenheit(double celsius)
{
    return celsius * 1.8 + 32;
}

double toKelvin(double celsius)
{
    return celsius + 273.15;
}

int fromFPE2(std::uint8_t b0, std::uint8_t b1)
{
    // The two bytes form a count of quarters, b0 * 256 + b1, so dividing by four gives this sum:
    // 0x1F 0x40 is 1984 + 16 = 2000.
    return b0 * 64 + (b1 >> 2);
}

std::array<std::uint8_t, 2> toFPE2(int v)
{
    // The inverse of fromFPE2: 2000 gives 2000 >> 6 = 0x1F and 8000 & 0xFF = 0x40. From 16384 on,
    // the high byte would wrap.
    return {static_cast<std::uint8_t>(v >> 6), static_cast<std::uint8_t>((v << 2) & 0xFF)};
}

SMCKit::SMCKit(SmcDriver &driver) : m_driver(driver) {}

SMCKit &SMCKit::shared()
{
    // Only macOS has an SMC; other hosts answer as a machine without the service.
    static AbsentSmcDriver driver;
    // Constructed after the driver it refers to, and therefore destroyed before it.
    static SMCKit kit(driver);
    return kit;
}

void SMCKit::open()
{
    const SmcDriver::OpenOutcome outcome = m_driver.openService();
    switch (outcome.step) {
    case SmcDriver::OpenOutcome::Step::Opened:
        // Stored only on success; a failed open throws and leaves the earlier number unchanged.
        m_connection = outcome.connection;
        return;
    case SmcDriver::OpenOutcome::Step::MatchingFailed:
    case SmcDriver::OpenOutcome::Step::NoService:
        throw SMCError::driverNotFound();
    case SmcDriver::OpenOutcome::Step::OpenFailed:
        throw SMCError::failedToOpen();
    }
}

bool SMCKit::close()
{
    return m_driver.closeService(m_connection) == kIOReturnSuccess;
}

SMCParamStruct SMCKit::callDriver(SMCParamStruct &input, SMCParamStruct::Selector selector)
{
    SMCParamStruct output{};
    const IOReturn code = m_driver.callStructMethod(m_connection, selector, input, output);
    // Two verdicts have to agree: the return code covers the call itself, output.result the
    // controller's answer. A missing key therefore shows up as a successful call with a failing
    // result.
    if (code == kIOReturnSuccess && output.result == SMCParamStruct::kSMCSuccess)
        return output;
    if (code == kIOReturnSuccess && output.result == SMCParamStruct::kSMCKeyNotFound)
        throw SMCError::keyNotFound(FourCharCode::toString(input.key));
    if (code == kIOReturnNotPrivileged)
        throw SMCError::notPrivileged();
    throw SMCError::unknown(code, output.result);
}

SMCBytes SMCKit::readData(const SMCKey &key)
{
    SMCParamStruct input{};
    input.key = key.code;
    input.keyInfo.dataSize = key.info.size;
    input.data8 = SMCParamStruct::kSMCReadKey;
    return callDriver(input).bytes;
}

void SMCKit::writeData(const SMCKey &key, const SMCBytes &data)
{
    SMCParamStruct input{};
    input.key = key.code;
    input.keyInfo.dataSize = key.info.size;
    input.bytes = data;
    input.data8 = SMCParamStruct::kSMCWriteKey;
    callDriver(input);
}

DataType SMCKit::keyInformation(std::uint32_t code)
{
    SMCParamStruct input{};
    input.key = code;
    input.data8 = SMCParamStruct::kSMCGetKeyInfo;
    const SMCParamStruct output = callDriver(input);
    return DataType{output.keyInfo.dataType, output.keyInfo.dataSize};
}

std::uint32_t SMCKit::keyInformationAtIndex(std::uint32_t index)
{
    SMCParamStruct input{};
    input.data32 = index;
    input.data8 = SMCParamStruct::kSMCGetKeyFromIndex;
    return callDriver(input).key;
}

std::uint32_t SMCKit::keyCount()
{
    const SMCBytes data = readData({FourCharCode::fromStaticString("#KEY"), DataTypes::UInt32});
    // Highest byte first: 0, 0, 1, 2 gives 258. Widening before the shift keeps a first byte of
    // 0x80 or more out of a signed int's sign bit.
    return std::uint32_t{data[0]} << 24 | std::uint32_t{data[1]} << 16 | std::uint32_t{data[2]} << 8 |
           data[3];
}

std::vector<SMCKey> SMCKit::allKeys()
{
    const std::uint32_t count = keyCount();
    std::vector<SMCKey> keys;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Two driver calls for each key; if either throws, the whole list is lost.
        const std::uint32_t code = keyInformationAtIndex(i);
        keys.push_back({code, keyInformation(code)});
    }
    return keys;
}

bool SMCKit::isKeyFound(std::uint32_t code)
{
    try {
        keyInformation(code);
    } catch (const SMCError &error) {
        // Only a missing key means false. Other failures are passed on, so a refused or failed
        // call is not mistaken for an absent key.
        if (error.kind() == SMCError::Kind::keyNotFound)
            return false;
        throw;
    }
    return true;
}

double SMCKit::temperature(std::uint32_t code, TemperatureUnit unit)
{
    // The key is requested as a two-byte sp78 without looking up its actual type. A first byte of
    // 0x2D gives 45, whatever the second holds.
    const SMCBytes data = readData({code, DataTypes::SP78});
    const double magnitude = data[0] & 0x7F;
    const double celsius = (data[0] & 0x80) ? -magnitude : magnitude;
    switch (unit) {
    case TemperatureUnit::celsius:
        return celsius;
    case TemperatureUnit::fahrenheit:
        return toFahrenheit(celsius);
    case TemperatureUnit::kelvin:
        return toKelvin(celsius);
    }
    return celsius;
}

std::string SMCKit::hexStringToAscii(const std::string &text)
{
    // Text between matches is skipped and a leftover single digit is dropped: "0x54 43 4" gives
    // "TC". Being static, the pattern is compiled once.
    static const std::regex pattern("(0x)?([0-9a-f]{2})", std::regex::icase);
    std::string result;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator();
         ++it) {
        const auto value = static_cast<std::uint8_t>(std::stoul((*it)[2].str(), nullptr, 16));
        FourCharCode::appendCharacter(result, value);
    }
    return result;
}
