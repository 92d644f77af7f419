/*
 * Turns command bytes into changes of mode and set-points, and model time into notification
 * frames. receive() checks a command, updates the stored parameters and goes through enterMode(),
 * which hands the active set to the thermal model by applyDemand(). advance() moves that model
 * and, inside a session, sends a round of reports whenever the interval is full. Reports are built
 * from current state, pass through notify(), where faults are applied, and wait in the outbox for
 * takeFrames(). startSession() has to come first for frames to be queued at all.
 */
#include "sim/CoolingUnit.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr std::uint8_t kPowerRead = 0x4e;
constexpr std::uint8_t kStatus = 0xc0;
constexpr std::uint8_t kLegacyStatus = 0x49;
constexpr std::uint8_t kLegacyStatusVariant = 0x11;
constexpr std::uint8_t kDeviceInfo = 0xc2;
constexpr std::uint8_t kDocumentMode = 0x81;
constexpr std::uint8_t kAutomaticMode = 0x84;
constexpr std::uint8_t kLegacyDocumentMode = 0x40;
constexpr std::uint8_t kOperationRead = 0x00;
constexpr std::uint8_t kOperationSwitch = 0x02;
constexpr std::uint8_t kOperationWrite = 0x03;

constexpr std::size_t kStatusLength = 15;
constexpr std::size_t kLegacyStatusLength = 18;
constexpr std::size_t kDeviceInfoLength = 11;
constexpr std::size_t kPowerLength = 7;
constexpr std::size_t kAlgorithmLength = 20;
constexpr std::size_t kAutomaticLength = 20;
constexpr std::size_t kModeSwitchLength = 17;

// Power reports are read back as (b3 * 16777215 + b4 * 65535 + b5 * 255 + b6) / 1000.
constexpr std::uint32_t kPowerWeights[] = {16777215u, 65535u, 255u, 1u};

// Rounds to whole degrees and then limits to what one byte holds: 26.6 becomes 27, while -3
// becomes 0 instead of wrapping to 253.
std::uint8_t temperatureByte(double celsius)
{
    return static_cast<std::uint8_t>(std::clamp(std::lround(celsius), 0L, 255L));
}

std::uint8_t percentByte(double percent)
{
    return static_cast<std::uint8_t>(std::clamp(std::lround(percent), 0L, 100L));
}

// Control types other than 1, 2 and 3 turn into Off. The target and the pump and fan percentages
// are passed on in that case too.
ThermalDemand demandOf(const UnitParameters &p)
{
    ThermalDemand d;
    switch (p.controlType) {
    case 1:
        d.control = ThermalDemand::Control::TemperatureDifference;
        break;
    case 2:
        d.control = ThermalDemand::Control::Temperature;
        break;
    case 3:
        d.control = ThermalDemand::Control::Power;
        break;
    default:
        d.control = ThermalDemand::Control::Off;
        break;
    }
    d.target = p.coolingValue;
    d.pumpPercent = p.pumpPercent();
    d.fanPercent = p.fanPercent();
    return d;
}

UnitParameters factoryParameters(int cooling, int drive)
{
    UnitParameters p;
    p.controlType = 1;
    p.coolingValue = cooling;
    p.waterKind = 2;
    p.waterValue = drive;
    p.fanKind = 2;
    p.fanValue = drive;
    return p;
}

CoolingUnit::Outcome rejected(std::string reason)
{
    return {false, std::move(reason)};
}
} // namespace

CoolingUnit::Settings CoolingUnit::standardNewProtocol(std::uint64_t seed)
{
    Settings s;
    s.name = newProtocolName;
    s.hardwareVersion = 3;
    s.firmware1Major = 7;
    s.firmware1Minor = 5;
    s.firmware2Major = 1;
    s.firmware2Minor = 2;
    s.identity = {0x5a, 0x53, 0x00, 0x00, 0x00, 0x03};
    s.seed = seed;
    s.ambientCelsius = 26.0;
    return s;
}

CoolingUnit::Settings CoolingUnit::standardOldProtocol(std::uint64_t seed)
{
    Settings s;
    s.name = oldProtocolName;
    s.hardwareVersion = 0;
    s.firmware1Major = 6;
    s.firmware1Minor = 2;
    s.firmware2Major = 1;
    s.firmware2Minor = 0;
    s.identity = {0x5a, 0x53, 0x00, 0x00, 0x00, 0x00};
    s.seed = seed;
    s.ambientCelsius = 24.0;
    return s;
}

// m_settings is initialised first because the model and the fault generator read it after the
// argument has been moved from. The xor starts the fault generator from another state than the
// seed given to the model.
CoolingUnit::CoolingUnit(Settings settings)
    : m_settings(std::move(settings)), m_thermal(m_settings.ambientCelsius, m_settings.seed),
      m_faultRandom(m_settings.seed ^ 0x6661756c74ULL)
{
    restoreFactorySettings();
}

// Also serves the reset command: the three mode sets and the automatic set go back to their
// defaults, and entering document mode pushes the new values to the model. Session, power-report
// flag and faults stay as they are.
void CoolingUnit::restoreFactorySettings()
{
    m_parameters = {factoryParameters(0, 42), factoryParameters(3, 50), factoryParameters(7, 70)};
    m_automatic = factoryParameters(0, 42);
    enterMode(Mode::Document);
}

void CoolingUnit::enterMode(Mode mode)
{
    m_mode = mode;
    applyDemand();
}

// Has to run after a change to the active parameters, as the model is told its demand nowhere
// else. Document, Entertainment and Expert double as indexes 0 to 2 into m_parameters, so their
// order in the enum must stay.
void CoolingUnit::applyDemand()
{
    switch (m_mode) {
    case Mode::Standby:
        m_thermal.setDemand(ThermalDemand{});
        break;
    case Mode::Automatic:
        m_thermal.setDemand(demandOf(m_automatic));
        break;
    default:
        m_thermal.setDemand(demandOf(m_parameters.at(static_cast<std::size_t>(m_mode))));
        break;
    }
}

int CoolingUnit::reportedMode() const
{
    const int index = static_cast<int>(m_mode);
    // Standby is index 4, so adding one would give 5 on the new protocol; it needs its own number
    // there.
    if (m_mode == Mode::Standby)
        return isNewProtocol() ? 8 : 4;
    return isNewProtocol() ? index + 1 : index;
}

void CoolingUnit::startSession()
{
    m_outbox.clear();
    // Set before the first notify(), which drops frames outside a session.
    m_inSession = true;
    m_powerReports = false;
    m_sinceRoundMs = 0;
    notify(deviceInfoReport());
    sendRound();
}

void CoolingUnit::endSession()
{
    m_inSession = false;
    m_powerReports = false;
    m_outbox.clear();
}

// Exact byte sequences are compared first, then ranges of the first byte, and a rejected command
// leaves mode and parameters untouched. Commands are also accepted outside a session: new settings
// take effect, while notify() discards the answers.
CoolingUnit::Outcome CoolingUnit::receive(const std::vector<std::uint8_t> &c)
{
    if (c.size() < 3)
        return rejected("command shorter than three bytes");
    const std::uint8_t head = c[0];

    if (head == kPowerRead) {
        if (c != std::vector<std::uint8_t>{0x4e, 0x00, 0x01, 0x01})
            return rejected("malformed power read");
        m_powerReports = true;
        notify(powerReport());
        return {true, {}};
    }
    if (c == std::vector<std::uint8_t>{0x60, 0x00, 0x01, 0x88}) {
        enterMode(Mode::Standby);
        return {true, {}};
    }
    if (c == std::vector<std::uint8_t>{0xa2, 0x00, 0x01}) {
        restoreFactorySettings();
        return {true, {}};
    }
    if (head >= kDocumentMode && head <= kAutomaticMode && c[1] == 0x00) {
        // Heads 0x81 to 0x84 give mode 0 to 3, so 0x82 is entertainment, index 1. Mode 3 is dealt
        // with first, as m_parameters has no entry for it.
        const int mode = head - kDocumentMode;
        const std::uint8_t operation = c[2];
        if (head == kAutomaticMode) {
            if (operation != kOperationSwitch || c.size() != kAutomaticLength)
                return rejected("malformed automatic-mode command");
            // Parsed into a local so that a bad control type is refused before m_automatic
            // changes.
            const UnitParameters p = UnitParameters::fromBlock(c.data() + 3);
            if (p.controlType < 1 || p.controlType > 3)
                return rejected("unknown control type in automatic-mode command");
            m_automatic = p;
            enterMode(Mode::Automatic);
            return {true, {}};
        }
        // A read answers with the stored set and does not switch modes, while the write and the
        // switch below both make the mode active.
        if (operation == kOperationRead && c.size() == 3) {
            notify(algorithmReport(mode));
            return {true, {}};
        }
        if (operation == kOperationWrite && c.size() == kAlgorithmLength) {
            m_parameters.at(static_cast<std::size_t>(mode)) = UnitParameters::fromBlock(c.data() + 3);
            enterMode(static_cast<Mode>(mode));
            return {true, {}};
        }
        if (operation == kOperationSwitch && c.size() == kModeSwitchLength) {
            // The switch carries the control type and target of the mode; its other bytes are fixed and
            // the mode keeps its own pump and fan settings.
            auto &p = m_parameters.at(static_cast<std::size_t>(mode));
            p.controlType = c[3];
            p.coolingValue = c[4];
            enterMode(static_cast<Mode>(mode));
            return {true, {}};
        }
        return rejected("malformed mode command");
    }
    if (head >= kLegacyDocumentMode && head <= kLegacyDocumentMode + 2) {
        if (c.size() != kModeSwitchLength || c[1] != 0x00 || c[2] != 0x10)
            return rejected("malformed legacy mode command");
        const int mode = head - kLegacyDocumentMode;
        auto &p = m_parameters.at(static_cast<std::size_t>(mode));
        // Of the payload, the target in c[6] alone is used; control is fixed to temperature
        // difference, and the mode keeps its pump and fan settings.
        p.controlType = 1;
        p.coolingValue = c[6];
        enterMode(static_cast<Mode>(mode));
        return {true, {}};
    }
    return rejected("unknown command");
}

void CoolingUnit::advance(std::int64_t ms)
{
    if (ms <= 0)
        return;
    // Step the model and the notification schedule together so each round reports the temperatures of
    // its own moment.
    const std::int64_t interval = std::max(1, m_settings.notifyIntervalMs);
    // With an interval of 1000, 400 ms already counted and 2700 to go, the slices are 600, 1000,
    // 1000 and 100: three rounds are sent and 100 ms carry over. m_sinceRoundMs is below the
    // interval when a slice starts, so a slice is at least 1 ms and the loop ends.
    while (ms > 0) {
        const std::int64_t toRound = m_inSession ? interval - m_sinceRoundMs : ms;
        const std::int64_t slice = std::min(ms, toRound);
        m_thermal.advance(slice);
        ms -= slice;
        if (m_inSession) {
            m_sinceRoundMs += slice;
            if (m_sinceRoundMs >= interval) {
                m_sinceRoundMs = 0;
                sendRound();
            }
        }
    }
}

std::optional<std::int64_t> CoolingUnit::msToNextRound() const
{
    if (!m_inSession)
        return std::nullopt;
    return std::max<std::int64_t>(0, std::max(1, m_settings.notifyIntervalMs) - m_sinceRoundMs);
}

void CoolingUnit::sendRound()
{
    if (isNewProtocol())
        notify(statusReport());
    notify(legacyStatusReport());
    if (m_powerReports)
        notify(powerReport());
}

// The frame is a copy, so faults alter what is queued and not what the public report methods
// return. With both faults set, the cut comes first and the remaining bytes are then garbled.
void CoolingUnit::notify(Frame frame)
{
    if (!m_inSession || m_faults.silent)
        return;
    // An 18-byte frame keeps 1 to 9 bytes. One-byte frames are skipped because half of 1 is 0,
    // below the lower bound given to integer().
    if (m_faults.shortFrames && frame.size() > 1)
        frame.resize(static_cast<std::size_t>(m_faultRandom.integer(1, static_cast<int>(frame.size() / 2))));
    if (m_faults.garbledFrames) {
        // Zero is left out of the range since xor with 0 would leave the byte unchanged.
        for (auto &byte : frame)
            byte ^= static_cast<std::uint8_t>(m_faultRandom.integer(1, 255));
    }
    m_outbox.push_back(std::move(frame));
}

std::vector<CoolingUnit::Frame> CoolingUnit::takeFrames()
{
    std::vector<Frame> frames;
    frames.swap(m_outbox);
    return frames;
}

CoolingUnit::Frame CoolingUnit::statusReport() const
{
    Frame f(kStatusLength, 0);
    f[0] = kStatus;
    f[2] = static_cast<std::uint8_t>(m_settings.hardwareVersion);
    f[3] = static_cast<std::uint8_t>(reportedMode());
    f[4] = temperatureByte(m_thermal.leftPlate());
    f[5] = temperatureByte(m_thermal.rightPlate());
    f[8] = temperatureByte(m_thermal.ambient());
    f[9] = temperatureByte(m_thermal.water());
    f[13] = percentByte(m_thermal.pumpPercent());
    f[14] = percentByte(m_thermal.fanPercent());
    return f;
}

CoolingUnit::Frame CoolingUnit::legacyStatusReport() const
{
    Frame f(kLegacyStatusLength, 0);
    f[0] = kLegacyStatus;
    f[2] = kLegacyStatusVariant;
    // The per-mode temperatures are the targets the unit holds for its three named modes.
    f[3] = static_cast<std::uint8_t>(m_parameters[0].coolingValue);
    f[4] = static_cast<std::uint8_t>(m_parameters[1].coolingValue);
    f[5] = static_cast<std::uint8_t>(m_parameters[2].coolingValue);
    f[10] = temperatureByte(m_thermal.leftPlate());
    f[11] = temperatureByte(m_thermal.rightPlate());
    f[13] = static_cast<std::uint8_t>(reportedMode());
    f[14] = temperatureByte((m_thermal.leftPlate() + m_thermal.rightPlate()) / 2.0);
    f[16] = temperatureByte(m_thermal.ambient());
    f[17] = temperatureByte(m_thermal.water());
    return f;
}

CoolingUnit::Frame CoolingUnit::deviceInfoReport() const
{
    Frame f(kDeviceInfoLength, 0);
    f[0] = kDeviceInfo;
    std::copy(m_settings.identity.begin(), m_settings.identity.end(), f.begin() + 1);
    f[7] = static_cast<std::uint8_t>(m_settings.firmware1Major);
    f[8] = static_cast<std::uint8_t>(m_settings.firmware1Minor);
    f[9] = static_cast<std::uint8_t>(m_settings.firmware2Major);
    f[10] = static_cast<std::uint8_t>(m_settings.firmware2Minor);
    return f;
}

CoolingUnit::Frame CoolingUnit::powerReport() const
{
    Frame f(kPowerLength, 0);
    f[0] = kPowerRead;
    f[2] = 0x01;
    // Milliwatts spread over the four weighted bytes, largest weight first. The weights leave a few values
    // just below each multiple of 65535 unreachable; those are reported a fraction of a watt low.
    auto rest = static_cast<std::uint32_t>(std::max(0L, std::lround(m_thermal.powerWatts() * 1000.0)));
    // 100 W is 100000 mW and gives the digits 0, 1, 135 and 40, since 65535 + 135 * 255 + 40 =
    // 100000. The cap keeps a digit within its byte: for 65534 the third quotient is 256, which
    // the cast would otherwise turn into 0.
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint32_t digit = std::min<std::uint32_t>(rest / kPowerWeights[i], 255u);
        f[3 + i] = static_cast<std::uint8_t>(digit);
        rest -= digit * kPowerWeights[i];
    }
    return f;
}

// The mode must be 0 to 2, as at() throws for other values; receive() has already handled
// automatic mode before it calls this.
CoolingUnit::Frame CoolingUnit::algorithmReport(int mode) const
{
    Frame f(kAlgorithmLength, 0);
    f[0] = static_cast<std::uint8_t>(kDocumentMode + mode);
    f[2] = kOperationRead;
    const auto block = m_parameters.at(static_cast<std::size_t>(mode)).toBlock();
    std::copy(block.begin(), block.end(), f.begin() + 3);
    return f;
}

std::size_t CoolingUnit::frameLength(std::uint8_t kind)
{
    switch (kind) {
    case kStatus:
        return kStatusLength;
    case kLegacyStatus:
        return kLegacyStatusLength;
    case kDeviceInfo:
        return kDeviceInfoLength;
    case kPowerRead:
        return kPowerLength;
    case 0x81:
    case 0x82:
    case 0x83:
        return kAlgorithmLength;
    default:
        return 0;
    }
}
