/*
 * Backs the manual control page with free functions that work on an Algorithm set passed in. Typed
 * text goes through enter, which stores a number or marks the member unset inside the set.
 * encodedRange derives from the set's current kinds which fields count and what they can hold, and
 * refusal joins both checks. writeCommand builds a command only when refusal finds nothing, so
 * changing a kind can make a field required or irrelevant without touching its number.
 */
#include "app/models/ManualControlModel.h"

#include <algorithm>

#include "app/protocol/Commands.h"
#include "app/protocol/Const.h"
#include "app/rules/DecimalText.h"

namespace manualcontrol
{

namespace
{

constexpr std::pair<int, int> kByte{0, 0xff};
constexpr std::pair<int, int> kTwoBytes{0, 0xffff};

// Range of a kind's value, maximum or minimum under the parameter layout of the kind.
std::optional<std::pair<int, int>> kindRange(int kind, bool isValue)
{
    // Only kind 1 carries a maximum and a minimum, one byte each beside its two-byte value. An
    // unknown kind has no range, so refusal passes over its fields.
    switch (kind) {
    case 1:
        return isValue ? kTwoBytes : kByte;
    case 2:
        return isValue ? std::optional(kByte) : std::nullopt;
    case 3:
    case 4:
        return isValue ? std::optional(kTwoBytes) : std::nullopt;
    default:
        return std::nullopt;
    }
}

// refusal walks the fields in this order, so it decides which problem is reported when several
// values are wrong.
constexpr std::array kAllFields{Field::CoolingValue, Field::WaterValue, Field::WaterMax, Field::WaterMin,
                                Field::FanValue,     Field::FanMax,     Field::FanMin};

} // namespace

const Choices &controlTypes()
{
    static const Choices types{{1, "温差控制"}, {2, "温度控制"}, {3, "功率控制"}};
    return types;
}

Choices kindMap(bool advanced)
{
    if (!advanced) {
        return {{2, "功率控制"}};
    }
    return Choices(Const::KMoreControls.begin(), Const::KMoreControls.end());
}

int shownChoice(const Choices &choices, int stored)
{
    if (choices.empty()) {
        return stored;
    }
    // With 4 stored and only power control (2) offered, the drop-down shows 2 while the set still
    // holds 4.
    const bool offered =
        std::any_of(choices.begin(), choices.end(), [stored](const auto &c) { return c.first == stored; });
    return offered ? stored : choices.front().first;
}

namespace
{

// The set's own member behind a field; the unset marks are kept by member.
int Algorithm::*member(Field field)
{
    // The fan minimum leaves the switch and is returned below it, so every path yields a member.
    // fieldRef, fieldValue and the unset marks all rely on this one mapping.
    switch (field) {
    case Field::CoolingValue:
        return &Algorithm::coolingValue;
    case Field::WaterValue:
        return &Algorithm::waterValue;
    case Field::WaterMax:
        return &Algorithm::waterMax;
    case Field::WaterMin:
        return &Algorithm::waterMin;
    case Field::FanValue:
        return &Algorithm::fanValue;
    case Field::FanMax:
        return &Algorithm::fanMax;
    case Field::FanMin:
        break;
    }
    return &Algorithm::fanMin;
}

} // namespace

int &fieldRef(Algorithm &set, Field field)
{
    return set.*member(field);
}

int fieldValue(const Algorithm &set, Field field)
{
    return set.*member(field);
}

std::string_view fieldLabel(Field field)
{
    switch (field) {
    case Field::CoolingValue:
        return "制冷值";
    case Field::WaterValue:
        return "水泵";
    case Field::WaterMax:
        return "水泵最大值";
    case Field::WaterMin:
        return "水泵最小值";
    case Field::FanValue:
        return "风扇";
    case Field::FanMax:
        return "风扇最大值";
    case Field::FanMin:
        break;
    }
    return "风扇最小值";
}

std::optional<std::pair<int, int>> encodedRange(const Algorithm &set, Field field)
{
    switch (field) {
    case Field::CoolingValue:
        return kByte;
    case Field::WaterValue:
        return kindRange(set.waterKind, true);
    case Field::WaterMax:
    case Field::WaterMin:
        return kindRange(set.waterKind, false);
    case Field::FanValue:
        return kindRange(set.fanKind, true);
    case Field::FanMax:
    case Field::FanMin:
        return kindRange(set.fanKind, false);
    }
    return std::nullopt;
}

void enter(Algorithm &set, Field field, std::string_view text)
{
    // The old mark goes first, so repeated bad texts leave one mark per member and a good text
    // leaves none. Entering 50 and then "abc" keeps 50 in the set, marked unset.
    std::erase(set.unsetValues, member(field));
    if (const auto value = readDecimalInteger(text)) {
        fieldRef(set, field) = *value;
    } else {
        set.unsetValues.push_back(member(field));
    }
}

bool isUnset(const Algorithm &set, Field field)
{
    return std::find(set.unsetValues.begin(), set.unsetValues.end(), member(field)) != set.unsetValues.end();
}

bool isInvalid(const Algorithm &set, Field field)
{
    // The mark is tested before the number, because the number left behind by a bad text may well
    // be in range.
    if (isUnset(set, field)) {
        return true;
    }
    const auto range = encodedRange(set, field);
    const int value = fieldValue(set, field);
    // Without a range any number passes. With fan kind 1, 300 is valid as the fan value but not as
    // its maximum, which ends at 255.
    return range && (value < range->first || value > range->second);
}

std::optional<Refusal> refusal(const Algorithm &set)
{
    for (Field field : kAllFields) {
        const auto range = encodedRange(set, field);
        // A field the encoding does not carry is skipped even when it is unset, so a leftover bad
        // maximum does not block a kind without one.
        if (!range || !isInvalid(set, field)) {
            continue;
        }
        return Refusal{field, isUnset(set, field), *range};
    }
    return std::nullopt;
}

std::string readCommand(const ModeRow &row)
{
    // An empty string means that there is no read command for the row's type.
    return Commands::algorithmReadCommand(row.type).value_or(std::string());
}

std::optional<std::string> writeCommand(const ModeRow &row, const Algorithm &set)
{
    if (refusal(set)) {
        return std::nullopt;
    }
    return Commands::algorithmWriteCommand(row.type, set);
}

} // namespace manualcontrol
