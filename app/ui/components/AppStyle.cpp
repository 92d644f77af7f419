/*
 * Keeps the application's light or dark look in one flag and turns it into a palette, a style
 * sheet and a font. apply() sets everything up at start: it saves the starting font and reads the
 * platform's colours before replacing them. setDark() later switches the flag and sets palette and
 * sheet again, while colors() hands the matching colour set to code that paints for itself. The
 * font is independent of the look and follows the configuration through applyConfiguredFont().
 */
#include "app/ui/components/AppStyle.h"

#include "app/core/Global.h"
#include "app/ui/components/BundledFonts.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace
{

// The look in force, read by colors() and styleSheet(). It must be changed through setDark(),
// otherwise the palette and sheet already set stay in the old look.
bool g_dark = false;
// Written once per apply() call; until then platformPrefersDark() answers false.
bool g_platformDark = false;

// Named colours of the style sheet: each @name@ in the sheet becomes the look's value.
struct SheetColor {
    const char *token;
    const char *light;
    const char *dark;
};
// A token used in the sheet needs a row here, or it stays in the text as it is and spoils its
// rule. The table is separate from lightColors() and darkColors() but repeats some of their
// shades, such as #1e1f22 and #e8eaed, so a changed shade may have to be changed in both places.
constexpr SheetColor kSheetColors[] = {
    {"@panel@", "white", "#1e1f22"},       {"@text@", "#212121", "#e8eaed"},
    {"@tabText@", "#424242", "#cfd2d6"},   {"@secondary@", "#757575", "#a8acb1"},
    {"@label@", "#616161", "#b0b4b8"},     {"@muted@", "#9e9e9e", "#8a8e93"},
    {"@divider@", "#eeeeee", "#2f3136"},   {"@focusTile@", "#f5f9ff", "#1d2a3a"},
    {"@border@", "#bdbdbd", "#5f6368"},    {"@accent@", "#8e24aa", "#ce93d8"},
};

// Starts from the style's own palette, and roles not set here keep its value. The light look
// changes just four roles, so `standard` must be a fresh standard palette: a dark one passed in
// would leave its light text on white.
QPalette paletteFor(const QPalette &standard, bool dark)
{
    QPalette palette = standard;
    palette.setColor(QPalette::Highlight, AppStyle::kPrimary);
    palette.setColor(QPalette::Link, AppStyle::kPrimary);
    if (!dark) {
        palette.setColor(QPalette::Window, Qt::white);
        palette.setColor(QPalette::Base, Qt::white);
        return palette;
    }
    const AppStyle::Colors &c = AppStyle::darkColors();
    const QColor disabled(0x6b, 0x6f, 0x75);
    palette.setColor(QPalette::Window, c.window);
    palette.setColor(QPalette::WindowText, c.text);
    palette.setColor(QPalette::Base, c.raised);
    palette.setColor(QPalette::AlternateBase, c.window.lighter(115));
    palette.setColor(QPalette::Text, c.text);
    palette.setColor(QPalette::Button, QColor(0x2c, 0x2e, 0x33));
    palette.setColor(QPalette::ButtonText, c.text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(0x30, 0x30, 0x30));
    palette.setColor(QPalette::ToolTipText, c.text);
    palette.setColor(QPalette::PlaceholderText, c.mutedText);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Light, QColor(0x3a, 0x3d, 0x42));
    palette.setColor(QPalette::Midlight, QColor(0x33, 0x36, 0x3b));
    palette.setColor(QPalette::Mid, QColor(0x25, 0x27, 0x2b));
    palette.setColor(QPalette::Dark, QColor(0x15, 0x16, 0x18));
    palette.setColor(QPalette::Shadow, Qt::black);
    // setColor() without a group writes the role for all groups, so the disabled colours have to
    // follow the general ones above or they would be overwritten.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    // Disabled input fields sink to the window's colour instead of standing out as raised.
    palette.setColor(QPalette::Disabled, QPalette::Base, c.window);
    return palette;
}

// The static is filled on the first call, so that call has to come before any setFont(); apply()
// makes it for this reason. Callers get a reference to the saved font and should copy it before
// changing anything.
QFont &defaultFont()
{
    // The font the application started with, so that choosing "default" again goes back to it.
    static QFont font = QApplication::font();
    return font;
}

} // namespace

// The values are matched to the fields of Colors by position. A field added or moved there needs
// the same change here and in darkColors().
const AppStyle::Colors &AppStyle::lightColors()
{
    static const Colors colors{false,
                               Qt::white,
                               Qt::white,
                               QColor(0x21, 0x21, 0x21),
                               QColor(0x61, 0x61, 0x61),
                               QColor(0x9e, 0x9e, 0x9e),
                               QColor(0xee, 0xee, 0xee),
                               QColor(0xf5, 0xf9, 0xff),
                               kPrimary,
                               Qt::white,
                               QColor(0xe0, 0xe0, 0xe0),
                               QColor(0x42, 0x42, 0x42)};
    return colors;
}

const AppStyle::Colors &AppStyle::darkColors()
{
    static const Colors colors{true,
                               QColor(0x1e, 0x1f, 0x22),
                               QColor(0x26, 0x28, 0x2c),
                               QColor(0xe8, 0xea, 0xed),
                               QColor(0xb0, 0xb4, 0xb8),
                               QColor(0x8a, 0x8e, 0x93),
                               QColor(0x2f, 0x31, 0x36),
                               QColor(0x1d, 0x2a, 0x3a),
                               QColor(0x42, 0xa5, 0xf5),
                               QColor(0x1e, 0x1f, 0x22),
                               QColor(0x3a, 0x3d, 0x42),
                               QColor(0xc8, 0xcb, 0xcf)};
    return colors;
}

// The reference names one look's fixed set, not the current look. Code that keeps it across
// setDark() goes on painting in the old colours, so it should be asked for again at each use.
const AppStyle::Colors &AppStyle::colors()
{
    return g_dark ? darkColors() : lightColors();
}

bool AppStyle::isDark()
{
    return g_dark;
}

void AppStyle::setDark(bool dark)
{
    // Setting a style sheet makes Qt restyle the widgets, so a call that changes nothing stops
    // here.
    if (dark == g_dark)
        return;
    // Set before styleSheet() runs, since that reads the flag to choose its colours. Without an
    // application object the flag is still kept, and a later apply() uses it.
    g_dark = dark;
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    // Built from the style's standard palette and not from the current one, so that no dark role
    // survives a switch back to light.
    app->setPalette(paletteFor(app->style()->standardPalette(), dark));
    app->setStyleSheet(styleSheet());
}

// Fills the sheet in two steps: arg() puts the primary colour at %1 and the grey at %2, then the
// table replaces the @name@ tokens by the present look's values. The result is a snapshot, so it
// has to be built and set again after the look changes.
QString AppStyle::styleSheet()
{
    const QString primary = kPrimary.name();
    const QString grey = kGreyButton.name();
    // Many rules select on dynamic properties such as role, selected or signal. Qt does not
    // restyle a widget by itself when such a property changes later; the widget has to be polished
    // again. Colours written directly, such as #d32f2f, are the same in both looks.
    QString sheet = QStringLiteral(R"(
BottomBar { background: rgba(0, 0, 0, 138); }
BottomBar QLabel { color: #f5f5f5; }
BottomBar QLabel[role="condensationWarning"] { background: #e65100; color: white; font-weight: 600;
                                                  border-radius: 3px; padding: 0px 6px; margin: 3px 4px; }
BottomBar QToolButton { border: none; padding: 2px; }

RadioButton QPushButton {
    border: none; border-radius: 4px; font-size: 18px;
    background: %2; color: rgba(255, 255, 255, 153);
}
RadioButton QPushButton[selected="true"] { background: %1; color: white; }

MyTextField QLabel#label { color: @label@; font-size: 12px; }
MyTextField QLineEdit { padding: 2px 4px; }

QWidget[panel="true"] { background: @panel@; }
PopRoute QWidget[panel="true"] { border-radius: 0px; }

QTabBar::tab { padding: 8px 14px; border: none; background: transparent; color: @tabText@; }
QTabBar::tab:selected { color: %1; border-bottom: 2px solid %1; }

QPushButton#loginButton { border: 1px solid %1; border-radius: 4px; color: %1; padding: 4px 16px;
                          background: transparent; }
QPushButton#standbyButton, QPushButton#logoutButton { border: none; color: %1; background: transparent;
                                                      padding: 4px 8px; }
QLabel#greeting { color: %1; }

QLabel#placeholderPage { color: @muted@; font-size: 16px; }

QFrame[tile="true"] { background: @panel@; border: none; border-bottom: 1px solid @divider@; }
QFrame[tile="true"]:focus { background: @focusTile@; }
QLabel[role="tileTitle"] { font-size: 16px; color: @text@; border: none; }
QLabel[role="tileSubtitle"] { font-size: 12px; color: @secondary@; border: none; }
QLabel[role="tileValue"] { font-size: 14px; color: @secondary@; border: none; }
QLabel[role="tileArrow"] { font-size: 20px; color: @muted@; border: none; }
QLabel[role="fieldError"] { font-size: 12px; color: #d32f2f; }
QLabel[role="fieldLabel"] { font-size: 12px; color: @label@; }
QLineEdit[role="formField"] { min-height: 30px; padding: 0px 6px; border: 1px solid @border@; border-radius: 4px; }
QLineEdit[role="formField"]:focus { border: 1px solid %1; }
QFrame[role="titleRule"] { background: %1; border: none; }
QPushButton[role="textButton"] { border: none; color: @secondary@; background: transparent; padding: 2px 0px; }
QPushButton[role="linkButton"] { border: none; color: #43a047; background: transparent; padding: 2px 0px; }
QPushButton[role="primaryButton"] { border: none; border-radius: 5px; background: %1; color: white;
                                    font-size: 16px; }
QPushButton[role="primaryButton"]:pressed { background: #1976d2; }
BluetoothList2 QLabel#rssi[signal="weak"] { color: #d32f2f; }
BluetoothList2 QLabel#rssi[signal="strong"] { color: #388e3c; }
BluetoothList2 QLabel#noDevices { color: @secondary@; font-size: 15px; padding: 40px 24px; }
ManualControl QPushButton {
    background: %1; color: white; border: none; border-radius: 4px; padding: 6px 14px;
}
BluetoothList2 QPushButton#disconnect {
    background: @panel@; color: #d32f2f; border: 1px solid #d32f2f; border-radius: 4px; padding: 6px 14px;
}
BluetoothList2 QPushButton#disconnect:focus { border: 2px solid #8e0000; }
BluetoothList2 QLabel#state { color: %1; }
ManualControl QLabel[modeTitle="true"] { font-size: 16px; font-weight: 600; color: @tabText@; }
QPushButton#versionButton { border: none; background: transparent; color: @accent@; font-size: 15px; }
QLabel#rangeTitle, QPushButton#powerSettingsLink { color: @muted@; }
QPushButton#powerSettingsLink { border: none; background: transparent; text-align: left; }
MyTextField QLineEdit[invalid="true"] { border: 1px solid #e53935; }
QLabel#toast { background: @text@; color: @panel@; border-radius: 6px; padding: 8px 18px; font-size: 14px; }
QLabel[role="refusal"] { font-size: 12px; color: #d32f2f; }
QPushButton[role="zoomButton"] { border: 1px solid %1; border-radius: 4px; color: %1; background: transparent;
                                 padding: 3px 10px; }
QPushButton[role="zoomButton"]:checked { background: %1; color: white; }
QToolButton[role="legendToggle"] { border: none; background: transparent; padding: 1px 4px; color: @muted@;
                                  text-decoration: line-through; }
QToolButton[role="legendToggle"]:checked { color: @text@; text-decoration: none; }
QToolButton[role="legendToggle"]:focus { border: 1px solid %1; border-radius: 3px; }
QPushButton[role="zoomButton"]:disabled { border-color: @border@; color: @border@; }
)")
        .arg(primary, grey);
    // In the dark look @text@ becomes #e8eaed, in the light look #212121; replace() changes every
    // occurrence.
    for (const SheetColor &color : kSheetColors)
        sheet.replace(QLatin1String(color.token), QLatin1String(g_dark ? color.dark : color.light));
    return sheet;
}

// Reports what apply() found and does not switch the look itself; a caller that wants to follow
// the platform passes the answer to setDark().
bool AppStyle::platformPrefersDark()
{
    return g_platformDark;
}

void AppStyle::apply(QApplication &app)
{
    // Called for its side effect: it saves the starting font before applyConfiguredFont() below
    // replaces it.
    defaultFont();
    const QPalette platform = QApplication::palette();
    // Has to be read before the palette is replaced below, or it would describe the application's
    // own colours. Text lighter than its background means a dark platform: a window lightness of
    // 30 against text at 230 gives true, and equal values count as light.
    g_platformDark = platform.color(QPalette::Window).lightness() < platform.color(QPalette::WindowText).lightness();
    // create() returns null when the style is not available, and the current style then stays. The
    // application takes ownership of the style it is given, so it is not deleted here.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        app.setStyle(fusion);
    }
    // Follows setStyle(), so that the standard palette is that of the new style. g_dark may
    // already be true if setDark() was called before the application existed.
    app.setPalette(paletteFor(app.style()->standardPalette(), g_dark));
    app.setStyleSheet(styleSheet());
    applyConfiguredFont();
}

// Works on a copy of the starting font and replaces just its family, so size and weight stay as
// they were. With no family configured, or an empty one, the starting font is returned unchanged.
QFont AppStyle::configuredFont()
{
    QFont font = defaultFont();
    const auto &family = Global::instance().config.fontCode;
    if (family && !family->empty()) {
        // A bundled family is added to the font database the first time it is asked for, not at start-up:
        // most users never pick it, and it is a 1.5 MiB file.
        if (!BundledFonts::familyFor(*family).isEmpty()) {
            BundledFonts::load();
        }
        // Reached for bundled and other names alike; a name that is not bundled is left to Qt's
        // font matching, which substitutes another family if it finds none.
        font.setFamilies({QString::fromStdString(*family)});
    }
    return font;
}

// Has to be called again after the configured family changes. Each call begins from the saved
// starting font, so earlier choices leave no trace. Widgets with a font-size in the style sheet
// keep that size.
void AppStyle::applyConfiguredFont()
{
    QApplication::setFont(configuredFont());
}
