#pragma once

#include <QString>

#include <string>

// The font families the configuration can name (Config fontCode) and the font files bundled for them.
namespace BundledFonts
{

inline constexpr const char *kKuaileCode = "kuaile";
inline constexpr const char *kKuaileFamily = "ZCOOL KuaiLe";
inline constexpr const char *kKuaileResource = ":/assets/fonts/ZCOOLKuaiLe-Regular.ttf";

// Adds the bundled font files to the application's font database and lets a font asked for by its
// configuration name ("kuaile") resolve to the bundled family. Called when a bundled family is first asked
// for (the configured font, the font choice), not at start-up. Needs a QGuiApplication; safe to call more
// than once. False when a bundled file is missing or unreadable (the default font is used instead).
bool load();

// The family to draw with for a configuration font name; an empty text for "" (the default font) and for
// names without a bundled family.
QString familyFor(const std::string &fontCode);

} // namespace BundledFonts
