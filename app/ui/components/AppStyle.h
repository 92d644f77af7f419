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

// Every colour of the interface is named here; widgets and charts take theirs from this list.
inline const QColor kPrimary{0x21, 0x96, 0xF3};         // blue: selected options and tab, greeting, focus, on
inline const QColor kOnPrimary{0xFF, 0xFF, 0xFF};      // text and marks drawn on the blue, a switch's knob
inline const QColor kGreyButton{0x9E, 0x9E, 0x9E};      // unselected options, field outlines
inline const QColor kSwitchOff{0xBD, 0xBD, 0xBD};       // a switch's track while off
inline const QColor kInvalid{0xD3, 0x2F, 0x2F};         // a field whose entry is refused
inline const QColor kFieldIcon{0x75, 0x75, 0x75};       // the icons inside the account form fields
inline const QColor kStripBand{0x00, 0x00, 0x00, 0x8A}; // the status strip's dark, partly clear band
inline const QColor kStripIcon{0xF5, 0xF5, 0xF5};       // icons drawn on that band
inline const QColor kBackdrop{0x00, 0x00, 0x00};        // behind an overlay (its alpha follows the animation)
inline const QColor kTrayText{0xFF, 0xFF, 0xFF};       // the temperature in the tray icon
inline const QColor kTrayTextOutline{0x00, 0x00, 0x00}; // its outline, readable on any panel
inline const QColor kBannerEmpty{0xEC, 0xEF, 0xF1};     // the banner area while no picture is there
inline const QColor kBannerDot{0xFF, 0xFF, 0xFF};       // the banner's page dot: the current one
inline const QColor kBannerDotIdle{0xFF, 0xFF, 0xFF, 110}; // the other ones

// The charts: scheme and fan curves are gradients from one colour to the next.
inline const QColor kChartCurveFrom = QColor::fromRgba(0xFF23B6E6);
inline const QColor kChartCurveTo = QColor::fromRgba(0xFF02D39A);
inline const QColor kChartFanFrom = QColor::fromRgba(0xFF408FA5);
inline const QColor kChartFanTo = QColor::fromRgba(0xFF3A6ED5);
inline const QColor kChartAmbient = kPrimary;
inline const QColor kChartMarker{0x67, 0x3A, 0xB7}; // the current point, and the notes on the plot
inline const QColor kChartTooltip{0x30, 0x30, 0x30, 0xE6};
inline const QColor kChartCpu{0xE5, 0x39, 0x35};  // history: CPU temperature
inline const QColor kChartWater{0x00, 0x89, 0x7B}; // history: water temperature
inline const QColor kChartPump{0xFB, 0x8C, 0x00};  // history: pump power
// The history's eight lines, one hue each, readable on the light and on the dark background.
inline const QColor kHistoryCpu{0xD6, 0x27, 0x28};
inline const QColor kHistoryAmbient{0x1F, 0x77, 0xB4};
inline const QColor kHistoryWater{0x00, 0xBF, 0xA5};
inline const QColor kHistoryLeftPlate{0x2C, 0xA0, 0x2C};
inline const QColor kHistoryRightPlate{0xBC, 0xBD, 0x22};
inline const QColor kHistoryPlate{0x94, 0x67, 0xBD};
inline const QColor kHistoryPump{0xFF, 0x7F, 0x0E};
inline const QColor kHistoryFan{0xE3, 0x77, 0xC2};

// The colours that differ between the light and the dark look. The brand colours above (the blue, the
// curves' gradients, the marker) are the same in both.
struct Colors {
    bool dark = false;
    QColor window;          // pages and panels
    QColor raised;          // tiles and fields on a page
    QColor text;            // titles and values
    QColor secondaryText;   // subtitles, labels
    QColor mutedText;       // hints, disabled and grey texts
    QColor divider;         // rules between tiles
    QColor focusTile;       // a focused settings tile
    QColor primary;         // selected things, focus
    QColor chartBackground; // behind a chart's plot
    QColor chartGrid;
    QColor chartLabel;      // axis numbers, titles and the legend
};
// The look in use: light until setDark(true).
const Colors &colors();
const Colors &lightColors();
const Colors &darkColors();
bool isDark();
// Switches the application between the light and the dark look (palette and style sheet); widgets hear of
// it as a palette change. Nothing happens when the look does not change.
void setDark(bool dark);
// Whether the palette the application had before apply() (the platform's) is a dark one.
bool platformPrefersDark();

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
