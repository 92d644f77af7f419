#include "runner/ScreenshotScenes.h"

#include "app/core/Global.h"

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
        {"pump-fan-settings",
         [](SceneDriver &s) {
             Global::instance().config.isAdvanced = true;
             Global::instance().config.modeIndex = 0;
             Global::instance().config.fanScheme = 2;
             s.selectTab(2);
             s.click(QStringLiteral("powerSettingsLink"));
         },
         true},
    };
    return scenes;
}
