/*
 * Turns typed numbers into an Algorithm and decides whether its write command may be built.
 * SetEntry::enter stores a parsed integer in the caller's Algorithm or marks the field as unset.
 * The permitted range is looked up from the current water or fan kind at each check, so changing a
 * kind can turn an accepted value into a refused one. The Algorithm and its SetEntry belong
 * together, since the marks say which stored numbers are out of date.
 */
#include "app/ui/screens/ManualControlModel.h"

#include <algorithm>

#include "app/protocol/Commands.h"
#include "app/protocol/Const.h"
#include "app/ui/screens/DecimalText.h"

namespace manualcontrol
{

namespace
{

constexpr std::pair<int, int> kByte{0, 0xff};
constexpr std::pair<int, int> kTwoBytes{0, 0xffff};

// Range of a kind's value, maximum or minimum under the parameter layout of the kind.
std::optional<std::pair<int, int>> kindRange(int kind, bool isValue)
{
    // No range means the kind has no such parameter. Under kind 1 a number of 300 passes as the
    // value (up to 65535) but fails as a maximum (up to 255); under kind 2 it fails as the value,
    // and a maximum has no range at all.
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

// Keeps a selector on an entry it really has: with only key 2 offered, a stored 3 shows as 2. The
// stored number itself is not changed here.
int shownChoice(const Choices &choices, int stored)
{
    if (choices.empty()) {
        return stored;
    }
    const bool offered =
        std::any_of(choices.begin(), choices.end(), [stored](const auto &c) { return c.first == stored; });
    return offered ? stored : choices.front().first;
}

int &fieldRef(Algorithm &set, Field field)
{
    switch (field) {
    case Field::CoolingValue:
        return set.coolingValue;
    case Field::WaterValue:
        return set.waterValue;
    case Field::WaterMax:
        return set.waterMax;
    case Field::WaterMin:
        return set.waterMin;
    case Field::FanValue:
        return set.fanValue;
    case Field::FanMax:
        return set.fanMax;
    case Field::FanMin:
        // FanMin leaves the switch and shares the final return, so the function returns a
        // reference on every path.
        break;
    }
    return set.fanMin;
}

int fieldValue(const Algorithm &set, Field field)
{
    // fieldRef picks a member without writing, so the cast lets one switch serve both reading and
    // writing.
    return fieldRef(const_cast<Algorithm &>(set), field);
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

void SetEntry::enter(Algorithm &set, Field field, std::string_view text)
{
    if (const auto value = readDecimalInteger(text)) {
        fieldRef(set, field) = *value;
        m_unset.erase(field);
    } else {
        // The previous number stays in the set; this mark is what keeps it from being sent in
        // place of the unreadable text.
        m_unset.insert(field);
    }
}

bool SetEntry::isInvalid(const Algorithm &set, Field field) const
{
    // Tested before the range, because the number stored for an unset field is an older one that
    // may well be in range.
    if (isUnset(field)) {
        return true;
    }
    const auto range = encodedRange(set, field);
    const int value = fieldValue(set, field);
    return range && (value < range->first || value > range->second);
}

bool SetEntry::canSend(const Algorithm &set) const
{
    // Fields without a range are skipped, even when unset. Unreadable text in FanMax does not
    // block sending under fan kind 2, but it does once the kind is 1.
    return std::none_of(kAllFields.begin(), kAllFields.end(),
                        [&](Field field) { return encodedRange(set, field) && isInvalid(set, field); });
}

std::string readCommand(const ModeRow &row)
{
    return Commands::algorithmReadCommand(row.type).value_or(std::string());
}

std::optional<std::string> writeCommand(const ModeRow &row, const Algorithm &set, const SetEntry &entry)
{
    if (!entry.canSend(set)) {
        return std::nullopt;
    }
    return Commands::algorithmWriteCommand(row.type, set);
}

} // namespace manualcontrol
