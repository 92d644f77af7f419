#pragma once

#include "app/protocol/Const.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// What the pump and fan power panel does, apart from drawing. It keeps no state of its own: it reads and
// edits the two power tables and the Config's scheme choices in place, so the automatic controller sees a
// change at its next run, before anything is saved.
class PowerSettingsModel
{
public:
    enum class Curve { Pump, Fan };

    static constexpr int kStepCount = 10;
    static constexpr int kCap = 100;

    explicit PowerSettingsModel(
        Const &tables = Const::shared(), std::function<void()> saveConfig = [] { defaultSaveConfig(); });

    // Panel set-up: each saved custom curve becomes row 2 of its table (one list from then on).
    void setUp();

    int scheme(Curve curve) const;
    void pickScheme(Curve curve, int index);
    bool editable(Curve curve) const { return scheme(curve) == 2; }

    // The shown curve: row (scheme) of the curve's table; null for a scheme outside 0-2.
    SchemeRow row(Curve curve) const;

    // Commits a field on leaving it: the integer (empty is 0), at most 100, no lower bound, stored at the
    // step of the shown custom curve. No value when the text is not an integer or the curve is not custom.
    std::optional<int> commitValue(Curve curve, int step, const std::string &text);

    // "保存": stores the custom curves that are selected in the Config, then saves it.
    void save();
    // "返回": puts the scheme choices and the custom curves back as they were at set-up, so leaving without
    // saving changes neither what the unit runs nor what is stored.
    void revert();
    // Whether anything was changed since set-up.
    bool changed() const;

private:
    static void defaultSaveConfig();
    SchemeTable &table(Curve curve) const;

    // What set-up found: the two scheme choices and the two custom curves' values.
    struct Snapshot {
        int waterScheme = 0;
        int fanScheme = 0;
        std::vector<int> pump;
        std::vector<int> fan;
        bool operator==(const Snapshot &) const = default;
    };
    Snapshot snapshot() const;

    Const &m_tables;
    std::function<void()> m_saveConfig;
    Snapshot m_atSetUp;
};
