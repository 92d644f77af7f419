#include "app/ui/components/AppStyle.h"

#include "app/core/Global.h"
#include "app/ui/components/BundledFonts.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace
{

QFont &defaultFont()
{
    // The font the application started with, so that choosing "default" again goes back to it.
    static QFont font = QApplication::font();
    return font;
}

} // namespace

QString AppStyle::styleSheet()
{
    const QString primary = kPrimary.name();
    const QString grey = kGreyButton.name();
    return QStringLiteral(R"(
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

MyTextField QLabel#label { color: #616161; font-size: 12px; }
MyTextField QLineEdit { padding: 2px 4px; }

QWidget[panel="true"] { background: white; }
PopRoute QWidget[panel="true"] { border-radius: 0px; }

QTabBar::tab { padding: 8px 14px; border: none; background: transparent; color: #424242; }
QTabBar::tab:selected { color: %1; border-bottom: 2px solid %1; }

QPushButton#loginButton { border: 1px solid %1; border-radius: 4px; color: %1; padding: 4px 16px;
                          background: transparent; }
QPushButton#standbyButton, QPushButton#logoutButton { border: none; color: %1; background: transparent;
                                                      padding: 4px 8px; }
QLabel#greeting { color: %1; }

QLabel#placeholderPage { color: #9e9e9e; font-size: 16px; }

QFrame[tile="true"] { background: white; border: none; border-bottom: 1px solid #eeeeee; }
QFrame[tile="true"]:focus { background: #f5f9ff; }
QLabel[role="tileTitle"] { font-size: 16px; color: #212121; border: none; }
QLabel[role="tileSubtitle"] { font-size: 12px; color: #757575; border: none; }
QLabel[role="tileValue"] { font-size: 14px; color: #757575; border: none; }
QLabel[role="tileArrow"] { font-size: 20px; color: #9e9e9e; border: none; }
QLabel[role="fieldError"] { font-size: 12px; color: #d32f2f; }
QLabel[role="fieldLabel"] { font-size: 12px; color: #616161; }
QLineEdit[role="formField"] { min-height: 30px; padding: 0px 6px; border: 1px solid #bdbdbd; border-radius: 4px; }
QLineEdit[role="formField"]:focus { border: 1px solid %1; }
QFrame[role="titleRule"] { background: %1; border: none; }
QPushButton[role="textButton"] { border: none; color: #757575; background: transparent; padding: 2px 0px; }
QPushButton[role="linkButton"] { border: none; color: #43a047; background: transparent; padding: 2px 0px; }
QPushButton[role="primaryButton"] { border: none; border-radius: 5px; background: %1; color: white;
                                    font-size: 16px; }
QPushButton[role="primaryButton"]:pressed { background: #1976d2; }
BluetoothList2 QLabel#rssi[signal="weak"] { color: #d32f2f; }
BluetoothList2 QLabel#rssi[signal="strong"] { color: #388e3c; }
BluetoothList2 QLabel#noDevices { color: #757575; font-size: 15px; padding: 40px 24px; }
ManualControl QPushButton {
    background: %1; color: white; border: none; border-radius: 4px; padding: 6px 14px;
}
BluetoothList2 QPushButton#disconnect {
    background: white; color: #d32f2f; border: 1px solid #d32f2f; border-radius: 4px; padding: 6px 14px;
}
BluetoothList2 QPushButton#disconnect:focus { border: 2px solid #8e0000; }
BluetoothList2 QLabel#state { color: %1; }
ManualControl QLabel[modeTitle="true"] { font-size: 16px; font-weight: 600; color: #424242; }
QPushButton#versionButton { border: none; background: transparent; color: #8e24aa; font-size: 15px; }
QLabel#rangeTitle, QPushButton#powerSettingsLink { color: #9e9e9e; }
QPushButton#powerSettingsLink { border: none; background: transparent; text-align: left; }
MyTextField QLineEdit[invalid="true"] { border: 1px solid #e53935; }
QPushButton[role="zoomButton"] { border: 1px solid %1; border-radius: 4px; color: %1; background: transparent;
                                 padding: 3px 10px; }
QPushButton[role="zoomButton"]:checked { background: %1; color: white; }
QPushButton[role="zoomButton"]:disabled { border-color: #bdbdbd; color: #bdbdbd; }
)")
        .arg(primary, grey);
}

void AppStyle::apply(QApplication &app)
{
    defaultFont();
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        app.setStyle(fusion);
    }
    QPalette palette = app.style()->standardPalette();
    palette.setColor(QPalette::Highlight, kPrimary);
    palette.setColor(QPalette::Link, kPrimary);
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Base, Qt::white);
    app.setPalette(palette);
    app.setStyleSheet(styleSheet());
    applyConfiguredFont();
}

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
        font.setFamilies({QString::fromStdString(*family)});
    }
    return font;
}

void AppStyle::applyConfiguredFont()
{
    QApplication::setFont(configuredFont());
}
