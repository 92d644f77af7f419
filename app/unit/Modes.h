#pragma once

#include <array>
#include <cstddef>
#include <optional>

// The unit's modes, drive kinds and control types, and the tables that map one to another: the one home of
// these numbers for the application, the runs and the screens (the simulator keeps its own copy on purpose).
// docs/protocol.md has the bytes they travel in.
namespace unit
{

// The modes of the status menu, the tray, --mode and the control interface, in their order.
enum class MenuMode { Doc = 0, Entertainment = 1, Expert = 2, Automatic = 3 };
inline constexpr std::size_t kMenuModeCount = 4;

constexpr std::optional<MenuMode> menuMode(int number)
{
    if (number < 0 || number >= static_cast<int>(kMenuModeCount))
        return std::nullopt;
    return static_cast<MenuMode>(number);
}

// The number a menu mode travels as (the status menu, ModeSwitcher::switchMode).
constexpr int menuModeNumber(MenuMode mode)
{
    return static_cast<int>(mode);
}

// The words --mode and the control interface take, by menu mode.
inline constexpr std::array<const char *, kMenuModeCount> kMenuModeWords = {"doc", "entertainment", "expert",
                                                                            "auto"};

// The names of the modes a unit reports (`Fan.lastMode`): an old-protocol unit numbers them 0 to 3, a
// new-protocol one 0 to 9 (0: no mode yet).
inline constexpr std::array<const char *, 4> kOldProtocolModeNames = {"文档模式", "娱乐模式", "专家模式",
                                                                      "自动模式"};
inline constexpr std::array<const char *, 10> kNewProtocolModeNames = {
    "未连接状态", "文档模式", "娱乐模式", "专家模式", "自动模式", "自荐", "debug", "冷却", "待机", "夜间"};

// How the pump or the fan is driven (the kind bytes of the parameter block).
enum class DriveKind { Linear = 1, Power = 2, FittedCooling = 3, FittedDifference = 4 };

// What a parameter block or an automatic command sets: a temperature difference, a temperature or a power.
enum class ControlType { Difference = 1, Temperature = 2, Power = 3 };

// The scheme tables of the automatic mode, each with the control type its values are sent as.
enum class SchemeTableKind { Difference, Temperature, Power };

// `Config.modeIndex`: -1 the simple mode (the three named bands), 0 to 2 a scheme table of the advanced one.
inline constexpr int kSimpleModeIndex = -1;

struct AutomaticTable {
    SchemeTableKind table;
    ControlType type;
};

// The scheme table and control type of an advanced `modeIndex`; nothing for the simple mode or an unknown one.
constexpr std::optional<AutomaticTable> automaticTable(int modeIndex)
{
    switch (modeIndex) {
    case 0:
        return AutomaticTable{SchemeTableKind::Difference, ControlType::Difference};
    case 1:
        return AutomaticTable{SchemeTableKind::Temperature, ControlType::Temperature};
    case 2:
        return AutomaticTable{SchemeTableKind::Power, ControlType::Power};
    default:
        return std::nullopt;
    }
}

// The row of the scheme tables the user edits ("自定义"); the others are the unit's presets.
inline constexpr std::size_t kCustomRowIndex = 2;

// Hardware versions: the control types the advanced automatic mode offers (none below 2, no power control
// at 2), and which firmware version field a unit reports its firmware in.
constexpr std::size_t controlTypeCount(int hardwareVersion)
{
    if (hardwareVersion < 2)
        return 0;
    return hardwareVersion == 2 ? 2 : 3;
}

enum class FirmwareField { None, First, Second };

constexpr FirmwareField firmwareField(int hardwareVersion)
{
    if (hardwareVersion >= 3 && hardwareVersion <= 5)
        return FirmwareField::First;
    if (hardwareVersion == 6 || hardwareVersion == 7)
        return FirmwareField::Second;
    return FirmwareField::None;
}

} // namespace unit
