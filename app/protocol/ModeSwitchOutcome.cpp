#include "app/protocol/ModeSwitchOutcome.h"

#include <array>
#include <utility>

namespace
{

constexpr std::array<std::pair<ModeSwitchOutcome::Kind, const char *>, 8> kNames{{
    {ModeSwitchOutcome::Kind::Sent, "sent"},
    {ModeSwitchOutcome::Kind::Recorded, "recorded"},
    {ModeSwitchOutcome::Kind::Queued, "queued"},
    {ModeSwitchOutcome::Kind::AlreadyRunning, "already-running"},
    {ModeSwitchOutcome::Kind::NotConnected, "not-connected"},
    {ModeSwitchOutcome::Kind::NoDifference, "no-difference"},
    {ModeSwitchOutcome::Kind::UnknownMode, "unknown-mode"},
    {ModeSwitchOutcome::Kind::TooFast, "too-fast"},
}};

} // namespace

const char *ModeSwitchOutcome::kindName(Kind kind)
{
    for (const auto &[k, name] : kNames) {
        if (k == kind) {
            return name;
        }
    }
    return "unknown-mode";
}

std::optional<ModeSwitchOutcome::Kind> ModeSwitchOutcome::kindFromName(const std::string &name)
{
    for (const auto &[k, text] : kNames) {
        if (name == text) {
            return k;
        }
    }
    return std::nullopt;
}

std::string ModeSwitchOutcome::modeName(int mode)
{
    switch (mode) {
    case 0:
        return "document";
    case 1:
        return "entertainment";
    case 2:
        return "expert";
    case 3:
        return "automatic";
    default:
        return "mode " + std::to_string(mode);
    }
}
