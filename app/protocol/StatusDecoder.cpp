#include "app/protocol/StatusDecoder.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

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

// Element i of a frame whose elements are all bytes (checked before any report reads it).
template <typename Element> int at(std::span<const Element> frame, std::size_t i)
{
    return static_cast<int>(frame[i]);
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

bool StatusDecoder::decode(std::span<const int> frame)
{
    return take(frame);
}

bool StatusDecoder::decode(std::span<const std::int64_t> frame)
{
    return take(frame);
}

template <typename Element> bool StatusDecoder::take(std::span<const Element> frame)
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

template <typename Element> bool StatusDecoder::hasLength(std::span<const Element> frame, std::size_t needed)
{
    if (frame.size() >= needed) {
        return true;
    }
    ++m_shortFrames;
    m_link.warn("short frame ignored: kind 0x" + Util::intToHex(at(frame, 0)) + " needs " +
               std::to_string(needed) + " bytes, got " + std::to_string(frame.size()) +
               " (short frames so far: " + std::to_string(m_shortFrames) + ")");
    return false;
}

template <typename Element> bool StatusDecoder::legacyStatusReport(std::span<const Element> frame)
{
    if (!hasLength(frame, legacyConditionLength)) {
        return false;
    }
    if (at(frame, 2) != 0x11 && at(frame, 2) != 0x12) {
        return false;
    }
    if (!hasLength(frame, legacyStatusLength)) {
        return false;
    }
    Fan &fan = m_global.fan;
    fan.panelTemp = at(frame, 14);
    if (!speaksNewProtocol(fan)) {
        fan.mode = at(frame, 13);
        // An old unit in the automatic mode reports the named mode its controller chose; the automatic mode
        // goes on (its standby or any other report ends it).
        const bool namedModeOfTheAutomatic = at(frame, 13) >= 0 && at(frame, 13) <= 2;
        if (!(fan.lastMode == automaticModeOf(UnitGeneration::Old) && namedModeOfTheAutomatic)) {
            fan.lastMode = at(frame, 13);
        }
    }
    fan.docTemp = at(frame, 3);
    fan.movieTemp = at(frame, 4);
    fan.experTemp = at(frame, 5);
    if (!statusCarriesTemperatures(fan)) {
        fan.envTemp = at(frame, 16);
        fan.hotTemp = at(frame, 17);
        fan.reported.ambientAndWater = true;
    }
    fan.letftPanelTemp = at(frame, 10);
    fan.rightPanelTemp = at(frame, 11);
    fan.reported.plates = true;
    return true;
}

template <typename Element> bool StatusDecoder::powerReport(std::span<const Element> frame)
{
    if (!hasLength(frame, powerLength)) {
        return false;
    }
    // The unit's own multipliers, one less than the powers of two.
    m_global.fan.power =
        (at(frame, 3) * 16777215.0 + at(frame, 4) * 65535.0 + at(frame, 5) * 255.0 +
         static_cast<double>(at(frame, 6))) /
        1000.0;
    return true;
}

template <typename Element> bool StatusDecoder::statusReport(std::span<const Element> frame)
{
    if (!hasLength(frame, statusLength)) {
        return false;
    }
    const int previousVersion = m_global.fan.version;
    LogUtil::debug("ver " + std::to_string(previousVersion));
    Fan &fan = m_global.fan;
    fan.version = at(frame, 2);
    m_link.log("recv fans data " + std::to_string(at(frame, 3)));
    fan.mode = at(frame, 3);
    fan.lastMode = at(frame, 3);
    fan.letftPanelTemp = at(frame, 4);
    fan.rightPanelTemp = at(frame, 5);
    if (statusCarriesTemperatures(fan)) {
        fan.envTemp = at(frame, 8);
        fan.hotTemp = at(frame, 9);
        fan.reported.ambientAndWater = true;
    }
    fan.waterPower = at(frame, 13);
    fan.fanPower = at(frame, 14);
    fan.reported.plates = true;
    fan.reported.powers = true;
    // Announced only once the whole report is stored: listeners redraw from the record in their handler.
    if (at(frame, 2) != previousVersion) {
        m_bus.fire(DeviceVerChangeEvent{});
    }
    return true;
}

template <typename Element> bool StatusDecoder::deviceInfoReport(std::span<const Element> frame)
{
    if (!hasLength(frame, deviceInfoLength)) {
        return false;
    }
    // Bytes 1 to 6 are the unit's identity, which the application does not keep.
    Fan &fan = m_global.fan;
    fan.firmwareVersion1 = at(frame, 7) + 0.1 * at(frame, 8);
    fan.firmwareVersion2 = at(frame, 9) + 0.1 * at(frame, 10);
    return true;
}

template <typename Element> bool StatusDecoder::algorithmReport(std::span<const Element> frame)
{
    if (!hasLength(frame, algorithmLength)) {
        return false;
    }
    std::array<int, algorithmLength> block{};
    std::transform(frame.begin(), frame.begin() + algorithmLength, block.begin(),
                   [](Element value) { return static_cast<int>(value); });
    const auto algorithm = parsingAlgorithm(block);
    if (!algorithm) {
        return false;
    }
    switch (at(frame, 0)) {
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
