#include "tools/screenshots/ScreenshotScenes.h"

#include "app/core/Global.h"
#include "app/protocol/CondensationGuard.h"

#include <QScrollArea>
#include <QScrollBar>

// One entry per picture. Each is rendered in Chinese and in English, with the emulated unit connected in
// the automatic mode and with no unit: docs/screenshots/<name>-<zh|en>-<unit|nounit>.png.
const std::vector<ScreenshotScene> &screenshotScenes()
{
    static const std::vector<ScreenshotScene> scenes = {
        {"home", [](SceneDriver &) {}},
        {"home-signed-in", [](SceneDriver &s) { s.signIn("lin"); }},
        {"login-panel", [](SceneDriver &s) { s.click(QStringLiteral("loginButton")); }},
        {"tab-manual", [](SceneDriver &s) { s.selectTab(1); }},
        {"tab-automatic", [](SceneDriver &s) { s.selectTab(2); }},
        {"tab-advanced", [](SceneDriver &s) { s.selectTab(3); }},
        // The end of the settings list: the entries below the fold.
        {"tab-advanced-end",
         [](SceneDriver &s) {
             s.selectTab(3);
             if (auto *list = qobject_cast<QScrollArea *>(s.find(QStringLiteral("advancedSetting.list"))))
                 list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
         }},
        {"system-info",
         [](SceneDriver &s) {
             s.selectTab(3);
             s.click(QStringLiteral("systemInfo"));
         }},
        {"sync-config",
         [](SceneDriver &s) {
             s.selectTab(3);
             s.click(QStringLiteral("syncConfig"));
         }},
        {"register-panel",
         [](SceneDriver &s) {
             s.click(QStringLiteral("loginButton"));
             s.click(QStringLiteral("login.link"));
         }},
        // Both emulated units as the supervisor's scans found them; with a unit, "ZelvoraSim-3" is connected.
        {"device-list", [](SceneDriver &s) { s.wait(1500); }},
        // The advanced version after the expert row's read.
        {"manual-control-advanced",
         [](SceneDriver &s) {
             Global::instance().config.manualControlIsAdvanced = true;
             s.selectTab(1);
             s.click(QStringLiteral("expertRow.read"));
             s.wait(1500);
         }},
        // The advanced automatic mode (a unit of version 0, or none, always shows the range table).
        {"automatic-custom-power",
         [](SceneDriver &s) {
             Global::instance().config.isAdvanced = true;
             Global::instance().config.modeIndex = 2;
             Global::instance().config.schemeIndex = 2;
             s.selectTab(2);
         }},
        // "切换" refused: a value the unit's byte cannot hold says why.
        {"manual-control-out-of-range",
         [](SceneDriver &s) {
             s.selectTab(1);
             s.type(QStringLiteral("docRow.fan.value"), QStringLiteral("300"));
             s.click(QStringLiteral("docRow.switch"));
         }},
        // "切换" says what it sent (or that no unit received it).
        {"manual-control-switched",
         [](SceneDriver &s) {
             s.selectTab(1);
             s.click(QStringLiteral("entertainmentRow.switch"));
             s.wait(300);
         }},
        // "应用" confirms briefly.
        {"automatic-applied",
         [](SceneDriver &s) {
             s.selectTab(2);
             s.click(QStringLiteral("applyButton"));
             s.wait(300);
         }},
        // The advanced version asked for without an account: the notice offers to sign in.
        {"sign-in-notice",
         [](SceneDriver &s) {
             s.selectTab(1);
             s.click(QStringLiteral("versionButton"));
         }},
        // "应用" refused: a custom value that is not an integer.
        {"automatic-custom-not-integer",
         [](SceneDriver &s) {
             Global::instance().config.isAdvanced = true;
             Global::instance().config.modeIndex = 0;
             Global::instance().config.schemeIndex = 2;
             s.selectTab(2);
             s.type(QStringLiteral("value.4"), QStringLiteral("1.5"));
             s.click(QStringLiteral("applyButton"));
         },
         true},
        {"pump-fan-settings",
         [](SceneDriver &s) {
             Global::instance().config.isAdvanced = true;
             Global::instance().config.modeIndex = 0;
             Global::instance().config.fanScheme = 2;
             s.selectTab(2);
             s.click(QStringLiteral("powerSettingsLink"));
         },
         true},
        // The condensation warning of the status strip: in a room at 100 % the dew point is the ambient
        // temperature, which the emulated unit's plates come near.
        {"status-condensation",
         [](SceneDriver &s) {
             Global::instance().config.indoorHumidity = 100;
             for (int i = 0; i < 80 && !CondensationGuard::plateAtRisk(Global::instance().fan,
                                                                       Global::instance().config);
                  ++i) {
                 s.wait(1500);
             }
             s.wait(1500);
         }},
        // The two condensation entries after the version entry, the guard on.
        {"advanced-condensation",
         [](SceneDriver &s) {
             Global::instance().config.indoorHumidity = 75;
             Global::instance().config.condensationGuard = true;
             s.selectTab(3);
             auto *list = qobject_cast<QScrollArea *>(s.find(QStringLiteral("advancedSetting.list")));
             if (QWidget *version = s.find(QStringLiteral("softVersion")); list && version)
                 list->verticalScrollBar()->setValue(version->y());
         }},
        // The alerts' entries after the condensation entries, as they start: all on, the water threshold 40.
        // (What a scene changes stays for the scenes after it, and the end of the list shows these entries.)
        {"advanced-alerts",
         [](SceneDriver &s) {
             s.selectTab(3);
             auto *list = qobject_cast<QScrollArea *>(s.find(QStringLiteral("advancedSetting.list")));
             if (QWidget *guard = s.find(QStringLiteral("condensationGuard")); list && guard)
                 list->verticalScrollBar()->setValue(guard->y());
         }},
        // A machine whose CPU temperature cannot be read: the status strip's CPU cell and the chart's
        // marker give way to the status menu's note (full cooling with a unit in the automatic mode).
        {"no-cpu-reading",
         [](SceneDriver &s) {
             Global::instance().config.isAdvanced = true;
             Global::instance().config.modeIndex = 1;
             s.setCpuReadable(false);
             s.wait(6000);
             s.selectTab(2);
         }},
        // The history panel from the status strip, the last 10 minutes and the last hour of the run.
        {"history-10min",
         [](SceneDriver &s) {
             s.wait(240000); // a few more minutes of the run
             s.click(QStringLiteral("bottomBar.history"));
             s.click(QStringLiteral("history.zoom10m"));
         }},
        {"history-1h",
         [](SceneDriver &s) {
             s.click(QStringLiteral("bottomBar.history"));
             s.click(QStringLiteral("history.zoom1h"));
         }},
    };
    return scenes;
}
