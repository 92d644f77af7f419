#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/unit/Algorithm.h"
#include "app/core/Global.h"

// The rules of the manual control page without any widget: which set each mode row edits, which control
// kinds the drop-downs offer, how a field's text becomes a value, and which command a row's buttons send.
namespace manualcontrol
{

// One mode row of the page: the unit's mode family (0x80 + type), its title, the shared set it edits in
// place, and the current mode index its "切换" records.
struct ModeRow {
    int type;
    std::string_view title;
    std::string_view objectPrefix;
    Algorithm Global::*set;
    int lastMode;
};

inline constexpr std::array<ModeRow, 3> kModeRows{{
    {1, "文档模式", "docRow", &Global::docAlgorithm, 0},
    {2, "娱乐模式", "entertainmentRow", &Global::entertainmentAlgorithm, 1},
    {3, "专家模式", "expertRow", &Global::expertAlgorithm, 2},
}};

using Choices = std::vector<std::pair<int, std::string_view>>;

// Items of the control type drop-down: 1 temperature difference, 2 temperature, 3 power.
const Choices &controlTypes();

// Pump and fan kinds offered: all four in the advanced version, power control alone in the simple one.
Choices kindMap(bool advanced);

// The item a drop-down shows for a stored code: the code itself when offered, else the first item. The
// stored code is not changed by what is shown.
int shownChoice(const Choices &choices, int stored);

// The values a field of the page binds.
enum class Field { CoolingValue, WaterValue, WaterMax, WaterMin, FanValue, FanMax, FanMin };

int &fieldRef(Algorithm &set, Field field);
int fieldValue(const Algorithm &set, Field field);

// What the unit can hold for a field with the set's current kinds: 0-255 for a byte, 0-65535 for a value
// written as two bytes (pump or fan kind 1, 3, 4). No range when the set's encoding does not carry the field
// (the maximum of a kind other than 1, say); the unit reads the bytes back unsigned.
std::optional<std::pair<int, int>> encodedRange(const Algorithm &set, Field field);

// The label (an untranslated key) of the field on the page.
std::string_view fieldLabel(Field field);

// One edit of a shared set: the value becomes the text read as a decimal integer; a text that is not an
// integer leaves the number as it was and marks the value unset in the set itself.
void enter(Algorithm &set, Field field, std::string_view text);
bool isUnset(const Algorithm &set, Field field);
// Unset, or holding a number the field's bytes cannot carry.
bool isInvalid(const Algorithm &set, Field field);

// Why "切换" cannot send a set: the first value its encoding needs that is unset or does not fit.
struct Refusal {
    Field field;
    bool unset = false;
    std::pair<int, int> range; // what the field's bytes carry, when the value does not fit
};
std::optional<Refusal> refusal(const Algorithm &set);

// "读取" of a row.
std::string readCommand(const ModeRow &row);
// "切换" of a row; nothing when a needed value is unset or does not fit.
std::optional<std::string> writeCommand(const ModeRow &row, const Algorithm &set);

} // namespace manualcontrol
