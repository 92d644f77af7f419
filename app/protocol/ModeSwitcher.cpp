#include "app/protocol/ModeSwitcher.h"

#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "app/core/Global.h"
#include "app/protocol/Commands.h"
#include "app/unit/Modes.h"
#include "app/unit/UnitGeneration.h"

namespace
{

struct Difference {
    const char *key;
    const std::optional<int> *value;
};

// The Config's temperature difference of a named mode, by the new protocol's type number (1 to 3).
std::optional<Difference> differenceOfType(const Config &config, int type)
{
    switch (type) {
    case Commands::documentType:
        return Difference{"docModeDifference", &config.docModeDifference};
    case Commands::entertainmentType:
        return Difference{"entertainmentModeDifference", &config.entertainmentModeDifference};
    case Commands::expertType:
        return Difference{"expertModeDifference", &config.expertModeDifference};
    default:
        return std::nullopt;
    }
}

// The difference byte of a mode-switch command, or the reason it cannot be written (logged by the caller):
// the command has exactly one byte for it, and an unset Config has no value to send.
std::optional<int> usableDifference(const Difference &difference, std::string &why)
{
    const auto &value = *difference.value;
    if (!value) {
        why = std::string("mode switch not sent: ") + difference.key + " is unset";
        return std::nullopt;
    }
    if (!Commands::fitsByte(*value)) {
        why = std::string("mode switch not sent: ") + difference.key + " " + std::to_string(*value) +
              " does not fit one byte (0-255)";
        return std::nullopt;
    }
    return value;
}

} // namespace

ModeSwitcher::ModeSwitcher(Global &global, UnitLink link) : m_global(global), m_link(std::move(link)) {}

namespace
{

ModeSwitchOutcome sent(int mode)
{
    return {ModeSwitchOutcome::Kind::Sent, ModeSwitchOutcome::modeName(mode) + " mode sent to the unit"};
}

ModeSwitchOutcome notSent(ModeSwitchOutcome::Kind kind, std::string why)
{
    return {kind, std::move(why)};
}

} // namespace

ModeSwitchOutcome ModeSwitcher::switchMode(int mode)
{
    using Kind = ModeSwitchOutcome::Kind;
    if (speaksNewProtocol(m_global.fan)) {
        // The mode can come from outside (the status menu); one past the largest int has no number.
        if (mode == std::numeric_limits<int>::max()) {
            std::string why = "mode switch ignored: mode " + std::to_string(mode) + " has no new-protocol number";
            m_link.warn(why);
            return notSent(Kind::UnknownMode, std::move(why));
        }
        m_global.fan.lastMode = mode + 1;
        if (unit::menuMode(mode) == unit::MenuMode::Automatic) {
            return {Kind::Recorded, "automatic mode recorded"};
        }
        auto outcome = switchModeAccordingTemperDiff(mode + 1);
        if (outcome.kind == Kind::Sent) {
            outcome = sent(mode);
        }
        return outcome;
    }

    // Old protocol: modes 0 to 2 map to the same differences as types 1 to 3.
    const auto menu = unit::menuMode(mode);
    ModeSwitchOutcome outcome =
        menu == unit::MenuMode::Automatic
            ? ModeSwitchOutcome{Kind::Recorded, "automatic mode recorded"}
            : notSent(Kind::UnknownMode, "mode switch not sent: mode " + std::to_string(mode) + " is not 0 to 3");
    if (const auto difference = menu && *menu != unit::MenuMode::Automatic
                                    ? differenceOfType(m_global.config, mode + 1)
                                    : std::nullopt) {
        std::string why;
        if (const auto d = usableDifference(*difference, why)) {
            if (const auto command = Commands::legacyModeCommand(mode, *d)) {
                m_link.send(*command);
                outcome = sent(mode);
            }
        } else {
            m_link.warn(why);
            outcome = notSent(Kind::NoDifference, std::move(why));
        }
    }
    // Recorded even when nothing was sent, so the supervisor follows the user's choice (3: automatic).
    m_global.fan.lastMode = mode;
    return outcome;
}

ModeSwitchOutcome ModeSwitcher::switchModeAccordingTemperDiff(int type)
{
    using Kind = ModeSwitchOutcome::Kind;
    // Type 4 (automatic, from switchMode(3)) and anything else has no command of its own.
    const auto difference = differenceOfType(m_global.config, type);
    if (!difference) {
        return notSent(Kind::UnknownMode,
                       "mode switch not sent: type " + std::to_string(type) + " has no mode command");
    }
    std::string why;
    if (const auto d = usableDifference(*difference, why)) {
        if (const auto command = Commands::modeDiffCommand(type, *d)) {
            m_link.send(*command);
            return sent(type - 1);
        }
        return notSent(Kind::NoDifference, "mode switch not sent: no command for type " + std::to_string(type));
    }
    m_link.warn(why);
    return notSent(Kind::NoDifference, std::move(why));
}
