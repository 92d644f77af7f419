/*
 * Holds the state of the automatic-mode settings page and carries it to the configuration and the
 * unit. setUp() fills the fields from the stored settings, and a change of control type or scheme
 * reloads the curve texts. Committed curve edits go straight into the scheme tables, whereas the
 * configuration gets the page's choices and values in apply(), which checks the texts, saves, and
 * sends a step for the unit's protocol. The switches between simple and advanced change and save
 * the configuration themselves. Saving, logging, account refresh and unit commands run through
 * hooks.
 */
#include "app/models/AutoModeSettingsModel.h"

#include "app/account/UserRefresh.h"
#include "app/channels/NativeMethod.h"
#include "app/core/Global.h"
#include "app/protocol/AutoModeController.h"
#include "app/rules/IntegerText.h"
#include "app/unit/UnitGeneration.h"

#include <algorithm>

namespace
{

// The end of the expert range is fixed: it is shown as this text, and apply() neither parses nor
// stores it.
constexpr const char *kExpertEndText = "100";
constexpr const char *kNotIntegerKey = "请输入整数";

std::string textOf(const std::optional<int> &value)
{
    return value ? std::to_string(*value) : std::string();
}

} // namespace

// alert and redraw stay unset here, and their callers test for that. The other hooks are called
// without a test, so a custom set must supply those its calls reach.
AutoModeSettingsModel::Hooks AutoModeSettingsModel::defaultHooks()
{
    Hooks hooks;
    hooks.logPrint = [](const std::string &line) { NativeMethod::instance().logPrint(line); };
    using Kind = AutomaticStep::Kind;
    hooks.oldFanSettingFan = [](double t) {
        NativeMethod::instance().runAutomaticStep({Kind::OldAutomatic, t});
    };
    hooks.newFanAutoSettingFan = [](double t) {
        NativeMethod::instance().runAutomaticStep({Kind::NewAutomatic, t});
    };
    hooks.oldFanFullCooling = [] { NativeMethod::instance().runAutomaticStep({Kind::OldFullCooling, {}}); };
    hooks.newFanFullCooling = [] { NativeMethod::instance().runAutomaticStep({Kind::NewFullCooling, {}}); };
    hooks.saveConfig = [] { Global::instance().saveConfig(); };
    hooks.loadUserInfo = [](std::function<void()> done) { Util::loadUserInfo(std::move(done)); };
    return hooks;
}

AutoModeSettingsModel::AutoModeSettingsModel(Hooks hooks, Const &tables)
    : m_hooks(std::move(hooks)), m_tables(tables)
{
}

void AutoModeSettingsModel::setUp()
{
    Global &global = Global::instance();
    Config &config = global.config;
    // A unit of the old protocol (or none yet) knows only the range table. The stored choice stays as it
    // is: the user changes it with "应用" or the version button, never by opening the page.
    m_oldProtocolView = !speaksNewProtocol(global.fan);
    m_controlTypeIndex = m_oldProtocolView ? kNone : config.modeIndex;
    m_schemeIndex = config.schemeIndex;
    // Must come before loadCurve(), which takes its texts from these tables.
    m_tables.installCustomRows(config);

    // The order must match the RangeField indexes, by which apply() reads the texts back.
    m_rangeTexts = {
        textOf(config.startTemperatureOfDocMode),
        textOf(config.endTemperatureOfDocMode),
        textOf(config.docModeDifference),
        textOf(config.startTemperatureOfEntertainmentMode),
        textOf(config.endTemperatureOfEntertainmentMode),
        textOf(config.entertainmentModeDifference),
        textOf(config.startTemperatureOfExpertMode),
        kExpertEndText,
        textOf(config.expertModeDifference),
    };
    loadCurve();
}

// Keeps an unsaved choice on the page while the unit goes on speaking the new protocol; the
// control type is reset only when an old protocol is found or the old-protocol view is left. With
// a stored type of 2, an old unit shows none, and 2 appears once the unit proves to be a new one.
void AutoModeSettingsModel::versionChanged()
{
    const Global &global = Global::instance();
    if (!speaksNewProtocol(global.fan)) {
        m_oldProtocolView = true;
        m_controlTypeIndex = kNone;
    } else if (m_oldProtocolView) {
        // The unit turned out to speak the new protocol: the page shows the stored choice after all.
        m_oldProtocolView = false;
        m_controlTypeIndex = global.config.modeIndex;
    }
    loadCurve();
}

// Changes the page only; the configuration takes the index in apply().
void AutoModeSettingsModel::selectControlType(int index)
{
    m_controlTypeIndex = index;
    loadCurve();
}

void AutoModeSettingsModel::selectScheme(int index)
{
    m_schemeIndex = index;
    loadCurve();
}

std::vector<std::string> AutoModeSettingsModel::controlTypeOptions() const
{
    const Global &global = Global::instance();
    static constexpr std::array<const char *, 3> kNames = {"温差控制", "温度控制", "功率控制"};
    // The version decides how many of the leading names are offered: a count of 2 gives "温差控制" and
    // "温度控制". The count must not exceed the three names, or the range would run past the array.
    // The simple version offers none.
    const std::size_t count = global.config.isAdvanced ? unit::controlTypeCount(global.fan.version) : 0;
    return {kNames.begin(), kNames.begin() + static_cast<std::ptrdiff_t>(count)};
}

SchemeTable *AutoModeSettingsModel::tableFor(int controlType) const
{
    const auto automatic = unit::automaticTable(controlType);
    return automatic ? &m_tables.table(automatic->table) : nullptr;
}

// Returns a handle to the row and not a copy of its numbers, so a write through it changes the
// scheme table. It is empty when the control type has no table or the scheme index is out of
// range.
SchemeRow AutoModeSettingsModel::currentCurve() const
{
    SchemeTable *table = tableFor(m_controlTypeIndex);
    if (!table || m_schemeIndex < 0 || m_schemeIndex >= static_cast<int>(Const::rowCount))
        return {};
    return (*table)[static_cast<std::size_t>(m_schemeIndex)];
}

void AutoModeSettingsModel::loadCurve()
{
    const SchemeRow row = currentCurve();
    if (!row)
        return; // the fields keep their texts
    // A row may be shorter than kStepCount; its missing steps are blanked so that no text of the
    // previous curve remains.
    for (int i = 0; i < kStepCount; ++i)
        m_curveTexts[i] = i < static_cast<int>(row->size()) ? std::to_string((*row)[i]) : std::string();
}

std::optional<int> AutoModeSettingsModel::commitCurveValue(int step, const std::string &text)
{
    const SchemeRow row = currentCurve();
    if (!curveEditable() || !row || step < 0 || step >= kStepCount)
        return std::nullopt;
    std::optional<int> value = IntegerText::parse(text, true);
    if (!value)
        return std::nullopt;
    // Power values are kept as typed. Other curves are limited to kCap, and the caller gets the
    // limited number back.
    if (!isPowerControl())
        value = std::min(*value, kCap);
    // Writing past the end of a short row fills the gap with zeros: step 5 in a row of 3 makes it
    // 6 long, with steps 3 and 4 at 0.
    if (step >= static_cast<int>(row->size()))
        row->resize(static_cast<std::size_t>(step) + 1, 0);
    (*row)[static_cast<std::size_t>(step)] = *value;
    // Rewrites the texts from the row, so the page shows the limited number and any zeros just
    // added.
    loadCurve();
    return value;
}

bool AutoModeSettingsModel::isAdvanced() const
{
    return Global::instance().config.isAdvanced;
}

// Takes effect and is saved at once, without apply(); no step is sent to the unit from here.
void AutoModeSettingsModel::switchToSimple()
{
    Config &config = Global::instance().config;
    config.isAdvanced = false;
    config.modeIndex = kNone;
    m_controlTypeIndex = kNone;
    m_oldProtocolView = false;
    if (m_hooks.redraw)
        m_hooks.redraw();
    m_hooks.saveConfig();
}

void AutoModeSettingsModel::switchToAdvanced()
{
    Global &global = Global::instance();
    auto alert = [this](const char *key) {
        if (m_hooks.alert)
            m_hooks.alert(key);
    };
    if (global.blueConnectName.empty()) {
        alert("请连接设备后点击高级版！");
        return;
    }
    if (!global.user) {
        alert("请先登录！");
        return;
    }
    // The callback may run after the model is gone and holds a plain this, so the weak pointer
    // must be tested before any member is used. That includes alert, which captures this as well.
    std::weak_ptr<int> alive = m_alive;
    m_hooks.loadUserInfo([this, alive, alert] {
        if (alive.expired())
            return; // the page went away while the account was refreshed
        Global &global = Global::instance();
        // Account and protocol are read again here, since both may have changed while the refresh
        // ran. The right to the advanced version is a control value of 1.
        const bool advancedRight = global.user && global.user->control == 1;
        if (advancedRight && speaksNewProtocol(global.fan)) {
            global.config.isAdvanced = true;
            global.config.modeIndex = 0;
            m_controlTypeIndex = 0;
            m_oldProtocolView = false;
            // Loaded before the redraw, so that the page draws the curve of control type 0.
            loadCurve();
            if (m_hooks.redraw)
                m_hooks.redraw();
            m_hooks.saveConfig();
        } else if (advancedRight) {
            alert("当前设备不支持！");
        } else {
            alert("当前用户没有高级权限，请联系卖家！");
        }
    });
}

// Works in two passes: the needed texts are parsed into local values, and only if all are valid
// are the configuration and the unit touched. One bad text therefore changes nothing, and the
// result lists every bad field, not just the first.
AutoModeSettingsModel::ApplyResult AutoModeSettingsModel::apply()
{
    Global &global = Global::instance();
    Config &config = global.config;
    const bool oldProtocol = !speaksNewProtocol(global.fan);
    // The simple version on a new-protocol unit runs on the range values too, so they are stored then.
    const bool storeRanges = oldProtocol || m_controlTypeIndex == kNone;
    // A predefined scheme needs only its index saved, so a curve is stored just for the custom
    // row. Requiring a table here also guarantees that automaticTable() has a value in the switch
    // below.
    const bool storeCurve =
        !oldProtocol && m_schemeIndex == static_cast<int>(unit::kCustomRowIndex) && tableFor(m_controlTypeIndex);

    ApplyResult result;
    std::array<int, RangeField::RangeFieldCount> ranges{};
    if (storeRanges) {
        for (int i = 0; i < RangeField::RangeFieldCount; ++i) {
            if (i == ExpertEnd)
                continue;
            if (auto value = IntegerText::parse(m_rangeTexts[i], false))
                ranges[i] = *value;
            else
                result.invalidRangeFields.push_back(i);
        }
    }
    std::vector<int> curve;
    if (storeCurve) {
        // A bad step adds no value, which would shift the later ones, but the list is then dropped
        // by the early return.
        for (int i = 0; i < kStepCount; ++i) {
            // A text not committed yet (still being edited) obeys the same cap as a committed one.
            if (auto value = IntegerText::parse(m_curveTexts[i], true))
                curve.push_back(isPowerControl() ? *value : std::min(*value, kCap));
            else
                result.invalidCurveSteps.push_back(i);
        }
    }
    if (!result.invalidRangeFields.empty() || !result.invalidCurveSteps.empty()) {
        result.ok = false;
        result.messageKey = kNotIntegerKey;
        return result;
    }

    config.modeIndex = m_controlTypeIndex;
    config.schemeIndex = m_schemeIndex;
    if (storeRanges) {
        config.startTemperatureOfDocMode = ranges[DocStart];
        config.endTemperatureOfDocMode = ranges[DocEnd];
        config.docModeDifference = ranges[DocDifference];
        config.startTemperatureOfEntertainmentMode = ranges[EntertainmentStart];
        config.endTemperatureOfEntertainmentMode = ranges[EntertainmentEnd];
        config.entertainmentModeDifference = ranges[EntertainmentDifference];
        config.startTemperatureOfExpertMode = ranges[ExpertStart];
        config.expertModeDifference = ranges[ExpertDifference];
    }
    // Copied before the hooks run, so the test and the value sent come from the same reading.
    const std::optional<double> cpuTemp = global.fan.cpuTemp;
    if (oldProtocol) {
        m_hooks.logPrint("Save last mode 3 to disk");
        config.lastMode = automaticModeOf(UnitGeneration::Old);
        m_hooks.saveConfig();
        // The unit's record is set along with the configuration because Util::getModeName() takes
        // the name from fan.lastMode.
        global.fan.lastMode = automaticModeOf(UnitGeneration::Old);
        if (cpuTemp) {
            m_hooks.oldFanSettingFan(*cpuTemp);
        } else {
            m_hooks.logPrint(AutoModeController::kStartsAtFullCooling);
            m_hooks.oldFanFullCooling();
        }
        return result;
    }
    if (storeCurve) {
        auto list = std::make_shared<std::vector<int>>(std::move(curve));
        // Only the curve of the selected control type is replaced; the other two keep their stored
        // values.
        switch (unit::automaticTable(m_controlTypeIndex)->table) {
        case unit::SchemeTableKind::Difference:
            config.diffCtl = list;
            break;
        case unit::SchemeTableKind::Temperature:
            config.temperCtl = list;
            break;
        case unit::SchemeTableKind::Power:
            config.powerCtl = list;
            break;
        }
    }
    config.lastMode = automaticModeOf(UnitGeneration::New);
    m_hooks.logPrint("Save last mode 4 to disk");
    // Indexes, ranges, curve and last mode must all be in the configuration by now, as this is the
    // only save on the new-protocol path.
    m_hooks.saveConfig();
    global.fan.lastMode = automaticModeOf(UnitGeneration::New);
    // Without a reading the unit is sent the failsafe's full cooling (the selected curve's hottest step)
    // at once: waiting for a reading would send nothing, and its next status report would undo the choice.
    if (cpuTemp) {
        m_hooks.newFanAutoSettingFan(*cpuTemp);
    } else {
        m_hooks.logPrint(AutoModeController::kStartsAtFullCooling);
        m_hooks.newFanFullCooling();
    }
    return result;
}
