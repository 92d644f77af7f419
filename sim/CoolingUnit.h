#pragma once

#include "sim/SimRandom.h"
#include "sim/ThermalModel.h"
#include "sim/UnitParameters.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Faults of the unit itself; the radio adds those of the link (see SimulatedRadio).
struct UnitFaults {
    bool silent = false;        // sends nothing at all, not even answers
    bool garbledFrames = false; // every byte of every frame is corrupted
    bool shortFrames = false;   // every frame is cut to at most half its length
};

// An emulated cooling unit: the firmware's side of the link.
//
// It accepts every command the application sends, keeps a parameter set per working mode, runs a thermal
// model, and produces the notification frames a real unit sends. It speaks bytes only and has no clock of
// its own: the owner delivers each write with receive(), moves time with advance() and collects what the
// unit notifies with takeFrames().
//
// A session is the time the central is subscribed to the unit's notifications. At the start of a session the
// unit sends its device information report and a first round of status frames, then one round every
// notifyIntervalMs: a status report (0xc0) and a legacy status report (0x49) on a new-protocol unit, the
// legacy report alone on an old-protocol unit (hardware version 0), plus a power report once the central
// asked for power reports with "4e000101".
class CoolingUnit
{
public:
    using Frame = std::vector<std::uint8_t>;

    struct Settings {
        std::string name;
        int hardwareVersion = 3;
        int firmware1Major = 7; // first firmware version, 7.5 by default
        int firmware1Minor = 5;
        int firmware2Major = 1;
        int firmware2Minor = 2;
        std::array<std::uint8_t, 6> identity{};
        std::uint64_t seed = 1;
        double ambientCelsius = 26.0;
        int notifyIntervalMs = 1000;
    };

    // The unit's modes. The wire numbers differ by protocol generation (see reportedMode()).
    enum class Mode { Document, Entertainment, Expert, Automatic, Standby };

    struct Outcome {
        bool accepted = false;
        std::string reason; // why a command was rejected
    };

    // Names later runs and scripts rely on.
    static constexpr const char *newProtocolName = "ZelvoraSim-3";
    static constexpr const char *oldProtocolName = "ZelvoraSim-0";
    // Hardware version 3, firmware 7.5.
    static Settings standardNewProtocol(std::uint64_t seed = 3);
    // Old protocol (hardware version 0), firmware 6.2: ambient and water come in the legacy report.
    static Settings standardOldProtocol(std::uint64_t seed = 7);

    explicit CoolingUnit(Settings settings);

    const Settings &settings() const { return m_settings; }
    bool isNewProtocol() const { return m_settings.hardwareVersion > 0; }

    void startSession();
    void endSession();
    bool inSession() const { return m_inSession; }
    // Milliseconds of model time until the next notification round; nullopt outside a session.
    std::optional<std::int64_t> msToNextRound() const;

    // One write from the central; every command the unit knows fits one write.
    Outcome receive(const std::vector<std::uint8_t> &command);

    void advance(std::int64_t ms);

    // Frames notified since the last call, oldest first.
    std::vector<Frame> takeFrames();

    void setFaults(const UnitFaults &faults) { m_faults = faults; }
    const UnitFaults &faults() const { return m_faults; }

    Mode mode() const { return m_mode; }
    // The mode number as the unit's reports carry it: document, entertainment, expert, automatic are 1-4 on
    // the new protocol and 0-3 on the old one; standby is 8 on the new protocol and 4 on the old one.
    int reportedMode() const;
    // Parameters of document (0), entertainment (1) or expert (2) mode.
    const UnitParameters &parameters(int mode) const
    {
        return m_parameters.at(static_cast<std::size_t>(mode));
    }
    // The set-points of the last automatic-mode command, in the same layout as a mode's parameters.
    const UnitParameters &automaticParameters() const { return m_automatic; }
    const ThermalModel &thermal() const { return m_thermal; }

    // Frames as they leave the unit before any fault is applied, for the owner and for tests.
    Frame statusReport() const;
    Frame legacyStatusReport() const;
    Frame deviceInfoReport() const;
    Frame powerReport() const;
    Frame algorithmReport(int mode) const;

    // The byte length a notification kind needs to be fully read (by its first byte); 0 for unknown kinds.
    static std::size_t frameLength(std::uint8_t kind);

private:
    void restoreFactorySettings();
    void enterMode(Mode mode);
    void applyDemand();
    void sendRound();
    void notify(Frame frame);

    Settings m_settings;
    UnitFaults m_faults;
    ThermalModel m_thermal;
    SimRandom m_faultRandom;
    std::array<UnitParameters, 3> m_parameters{};
    UnitParameters m_automatic;
    Mode m_mode = Mode::Document;
    bool m_inSession = false;
    bool m_powerReports = false;
    std::int64_t m_sinceRoundMs = 0;
    std::vector<Frame> m_outbox;
};
