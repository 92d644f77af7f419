#include "app/protocol/StatusDecoder.h"

#include <string>
#include <utility>
#include <vector>

#include "app/unit/Algorithm.h"
#include "app/core/EventBus.h"
#include "app/core/Global.h"
#include "app/core/LogUtil.h"
#include "app/core/Util.h"
#include "app/unit/UnitGeneration.h"

namespace
{

// Length a frame needs: one past the highest byte its kind reads.
constexpr std::size_t legacyStatusLength = 18;
constexpr std::size_t powerLength = 7;
constexpr std::size_t statusLength = 15;
constexpr std::size_t deviceInfoLength = 11;
constexpr std::size_t algorithmLength = 15;
// A legacy status report is recognised by byte 2.
constexpr std::size_t legacyConditionLength = 3;

constexpr double legacyFirmwareBelow = 7.5;

bool isByte(std::int64_t value)
{
    return value >= 0 && value <= 0xff;
}

// The ambient and water temperatures move from the legacy status report to the status report with
// firmware 7.5.
bool statusCarriesTemperatures(const Fan &fan)
{
    return fan.firmwareVersion1 && *fan.firmwareVersion1 >= legacyFirmwareBelow;
}

} // namespace

StatusDecoder::StatusDecoder(Global &global, EventBus &bus, UnitLink link)
    : m_global(global), m_bus(bus), m_link(std::move(link))
{
}

bool StatusDecoder::decode(std::span<const std::int64_t> frame)
{
    std::vector<int> bytes;
    bytes.reserve(frame.size());
    for (std::size_t i = 0; i < frame.size(); ++i) {
        if (!isByte(frame[i])) {
            m_link.warn("frame ignored: element " + std::to_string(i) + " is " + std::to_string(frame[i]) +
                       ", not a byte");
            return false;
        }
        bytes.push_back(static_cast<int>(frame[i]));
    }
    return decode(std::span<const int>(bytes));
}

bool StatusDecoder::decode(std::span<const int> frame)
{
    for (std::size_t i = 0; i < frame.size(); ++i) {
        if (!isByte(frame[i])) {
            m_link.warn("frame ignored: element " + std::to_string(i) + " is " + std::to_string(frame[i]) +
                       ", not a byte");
            return false;
        }
    }
    if (frame.empty()) {
        return false;
    }
    // Byte 0 selects exactly one kind; anything else is not the application's to decode.
    switch (frame[0]) {
    case 0x49:
        return legacyStatusReport(frame);
    case 0x4e:
        return powerReport(frame);
    case 0xc0:
        return statusReport(frame);
    case 0xc2:
        return deviceInfoReport(frame);
    case 0x81:
    case 0x82:
    case 0x83:
        return algorithmReport(frame);
    default:
        return false;
    }
}

bool StatusDecoder::hasLength(std::span<const int> frame, std::size_t needed)
{
    if (frame.size() >= needed) {
        return true;
    }
    ++m_shortFrames;
    m_link.warn("short frame ignored: kind 0x" + Util::intToHex(frame[0]) + " needs " +
               std::to_string(needed) + " bytes, got " + std::to_string(frame.size()) +
               " (short frames so far: " + std::to_string(m_shortFrames) + ")");
    return false;
}

bool StatusDecoder::legacyStatusReport(std::span<const int> frame)
{
    if (!hasLength(frame, legacyConditionLength)) {
        return false;
    }
    if (frame[2] != 0x11 && frame[2] != 0x12) {
        return false;
    }
    if (!hasLength(frame, legacyStatusLength)) {
        return false;
    }
    Fan &fan = m_global.fan;
    fan.panelTemp = frame[14];
    if (!speaksNewProtocol(fan)) {
        fan.mode = frame[13];
        // An old unit in the automatic mode reports the named mode its controller chose; the automatic mode
        // goes on (its standby or any other report ends it).
        const bool namedModeOfTheAutomatic = frame[13] >= 0 && frame[13] <= 2;
        if (!(fan.lastMode == automaticModeOf(UnitGeneration::Old) && namedModeOfTheAutomatic)) {
            fan.lastMode = frame[13];
        }
    }
    fan.docTemp = frame[3];
    fan.movieTemp = frame[4];
    fan.experTemp = frame[5];
    if (!statusCarriesTemperatures(fan)) {
        fan.envTemp = frame[16];
        fan.hotTemp = frame[17];
        fan.reported.ambientAndWater = true;
    }
    fan.letftPanelTemp = frame[10];
    fan.rightPanelTemp = frame[11];
    fan.reported.plates = true;
    return true;
}

bool StatusDecoder::powerReport(std::span<const int> frame)
{
    if (!hasLength(frame, powerLength)) {
        return false;
    }
    // The unit's own multipliers, one less than the powers of two.
    m_global.fan.power =
        (frame[3] * 16777215.0 + frame[4] * 65535.0 + frame[5] * 255.0 + static_cast<double>(frame[6])) /
        1000.0;
    return true;
}

bool StatusDecoder::statusReport(std::span<const int> frame)
{
    if (!hasLength(frame, statusLength)) {
        return false;
    }
    const int previousVersion = m_global.fan.version;
    LogUtil::debug("ver " + std::to_string(previousVersion));
    Fan &fan = m_global.fan;
    fan.version = frame[2];
    m_link.log("recv fans data " + std::to_string(frame[3]));
    fan.mode = frame[3];
    fan.lastMode = frame[3];
    fan.letftPanelTemp = frame[4];
    fan.rightPanelTemp = frame[5];
    if (statusCarriesTemperatures(fan)) {
        fan.envTemp = frame[8];
        fan.hotTemp = frame[9];
        fan.reported.ambientAndWater = true;
    }
    fan.waterPower = frame[13];
    fan.fanPower = frame[14];
    fan.reported.plates = true;
    fan.reported.powers = true;
    // Announced only once the whole report is stored: listeners redraw from the record in their handler.
    if (frame[2] != previousVersion) {
        m_bus.fire(DeviceVerChangeEvent{});
    }
    return true;
}

bool StatusDecoder::deviceInfoReport(std::span<const int> frame)
{
    if (!hasLength(frame, deviceInfoLength)) {
        return false;
    }
    // Bytes 1 to 6 are the unit's identity, which the application does not keep.
    Fan &fan = m_global.fan;
    fan.firmwareVersion1 = frame[7] + 0.1 * frame[8];
    fan.firmwareVersion2 = frame[9] + 0.1 * frame[10];
    return true;
}

bool StatusDecoder::algorithmReport(std::span<const int> frame)
{
    if (!hasLength(frame, algorithmLength)) {
        return false;
    }
    const auto algorithm = parsingAlgorithm(frame);
    if (!algorithm) {
        return false;
    }
    switch (frame[0]) {
    case 0x81:
        m_global.docAlgorithm = *algorithm;
        break;
    case 0x82:
        m_global.entertainmentAlgorithm = *algorithm;
        break;
    default:
        m_global.expertAlgorithm = *algorithm;
        break;
    }
    m_bus.fire(FanDataReadEvent{});
    return true;
}

std::optional<Algorithm> StatusDecoder::parsingAlgorithm(std::span<const int> frame)
{
    if (frame.size() < algorithmLength) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < algorithmLength; ++i) {
        if (!isByte(frame[i])) {
            return std::nullopt;
        }
    }
    return Algorithm::fromBlock(frame.subspan(3));
}
