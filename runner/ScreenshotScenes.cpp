#include "runner/ScreenshotScenes.h"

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
    };
    return scenes;
}
