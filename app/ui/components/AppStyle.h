#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QApplication;

// The application's look, set up in one place: the palette with blue as its primary colour, the one style
// sheet every screen and component is drawn with, and the font family chosen in the configuration. Widgets
// pick their look through object names and the dynamic properties named below, never by styling
// themselves.
namespace AppStyle
{

inline const QColor kPrimary{0x21, 0x96, 0xF3};         // blue: selected options, selected tab, greeting
inline const QColor kGreyButton{0x9E, 0x9E, 0x9E};      // unselected options
inline const QColor kStripBand{0x00, 0x00, 0x00, 0x8A}; // the status strip's dark, partly clear band

// Dynamic property a RadioButton option carries: true while it is the selected one.
inline constexpr const char *kSelectedProperty = "selected";
// Dynamic property of a panel laid over the page by a PopRoute: drawn white.
inline constexpr const char *kPanelProperty = "panel";

// The style sheet of the whole application.
QString styleSheet();

// Fusion style, the palette and the style sheet on the application, then applyConfiguredFont().
void apply(QApplication &app);

// The application's default font with the family of Config `fontCode` (empty or unset: the default
// family). Dialogs draw all their texts in it.
QFont configuredFont();

// Makes configuredFont() the application's font (start-up and every font change).
void applyConfiguredFont();

} // namespace AppStyle
