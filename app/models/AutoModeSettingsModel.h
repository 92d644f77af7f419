#pragma once

#include "app/protocol/Const.h"
#include "app/unit/Modes.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the automatic-mode settings page does, apart from drawing: its selections, the range table's and
// the custom curve's texts, the edits that reach the scheme tables at once, the version switch and
// "应用". Reads and edits Global and the shared scheme tables; everything that leaves the page (plug-in
// log, controllers, saving, the account refresh, messages) goes through Hooks, real by default.
class AutoModeSettingsModel
{
public:
    struct Hooks {
        std::function<void(const std::string &line)> logPrint;
        std::function<void(double cpuTemp)> oldFanSettingFan;
        std::function<void(double cpuTemp)> newFanAutoSettingFan;
        // "应用" without a CPU temperature: the controllers' full-cooling steps.
        std::function<void()> oldFanFullCooling;
        std::function<void()> newFanFullCooling;
        std::function<void()> saveConfig;
        // Refreshes the signed-in account; calls done only when the refresh succeeded.
        std::function<void(std::function<void()> done)> loadUserInfo;
        // Shows a message (an untranslated key) in the message dialog.
        std::function<void(const std::string &key)> alert;
        // The page must redraw (selections or version changed).
        std::function<void()> redraw;
    };
    static Hooks defaultHooks();

    static constexpr int kNone = -1;
    static constexpr int kStepCount = 10;
    // Values of the temperature-difference and temperature curves go no higher than this.
    static constexpr int kCap = 40;

    // The range fields in table order: start, end, difference of document, entertainment, expert; the
    // expert end is the fixed "100" and is never stored.
    enum RangeField {
        DocStart,
        DocEnd,
        DocDifference,
        EntertainmentStart,
        EntertainmentEnd,
        EntertainmentDifference,
        ExpertStart,
        ExpertEnd,
        ExpertDifference,
        RangeFieldCount
    };

    explicit AutoModeSettingsModel(Hooks hooks = defaultHooks(), Const &tables = Const::shared());

    // Page set-up: takes the selections from the Config, showing the simple version for hardware version 0
    // without changing the stored choice; installs each saved custom curve as row 2 of its table (one list
    // from then on); fills the range texts.
    void setUp();
    // The unit's hardware version changed (its first status report, a disconnection): version 0 shows the
    // simple version; a unit that reports a version after the page opened on version 0 shows the stored
    // choice.
    void versionChanged();

    int controlTypeIndex() const { return m_controlTypeIndex; }
    int schemeIndex() const { return m_schemeIndex; }
    void selectControlType(int index);
    void selectScheme(int index);

    // Selector options (untranslated keys) for the configuration and hardware version.
    std::vector<std::string> controlTypeOptions() const;
    // The curve editor's fields can be edited (custom scheme).
    bool curveEditable() const { return m_schemeIndex == static_cast<int>(unit::kCustomRowIndex); }

    // The current curve: row (scheme) of the selected control type's table; null for none or a bad index.
    SchemeRow currentCurve() const;
    // Refills the curve texts from the current curve (nothing for the simple version).
    void loadCurve();

    std::array<std::string, RangeField::RangeFieldCount> &rangeTexts() { return m_rangeTexts; }
    std::array<std::string, kStepCount> &curveTexts() { return m_curveTexts; }

    // Commits a curve field on leaving it: the integer (empty is 0), capped at 40 except for power, stored
    // at the step of the current curve. No value (and nothing stored) when the text is not an integer.
    std::optional<int> commitCurveValue(int step, const std::string &text);

    // Version button.
    bool isAdvanced() const;
    void switchToSimple();
    void switchToAdvanced();

    // "应用". Refuses, storing nothing, when a field it reads does not hold an integer: the result is then
    // the message key and the invalid fields are listed.
    struct ApplyResult {
        bool ok = true;
        std::string messageKey;
        std::vector<int> invalidRangeFields;
        std::vector<int> invalidCurveSteps;
    };
    ApplyResult apply();

private:
    SchemeTable *tableFor(int controlType) const;
    // Power curves go to the unit as they are; the others are capped.
    bool isPowerControl() const
    {
        const auto automatic = unit::automaticTable(m_controlTypeIndex);
        return automatic && automatic->type == unit::ControlType::Power;
    }

    Hooks m_hooks;
    Const &m_tables;
    int m_controlTypeIndex = kNone;
    int m_schemeIndex = 0;
    // The simple version is shown because the unit's hardware version is 0, not because it was chosen.
    bool m_oldProtocolView = false;
    std::array<std::string, RangeField::RangeFieldCount> m_rangeTexts;
    std::array<std::string, kStepCount> m_curveTexts;
    // Lets a late account refresh find out that the page is gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
