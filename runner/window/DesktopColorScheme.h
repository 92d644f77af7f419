#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QDBusMessage;
class QPalette;

// Follows the desktop's light or dark preference: the freedesktop "color-scheme" setting of the settings
// portal (org.freedesktop.portal.Settings), read without waiting and followed through its SettingChanged
// signal; where there is no portal, or it states no preference, the platform's own palette as the
// application found it. Every change of the answer goes to onChange (the window run switches AppStyle).
class DesktopColorScheme : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kService = "org.freedesktop.portal.Desktop";
    static constexpr const char *kPath = "/org/freedesktop/portal/desktop";
    static constexpr const char *kInterface = "org.freedesktop.portal.Settings";
    static constexpr const char *kNamespace = "org.freedesktop.appearance";
    static constexpr const char *kKey = "color-scheme";

    DesktopColorScheme(QDBusConnection bus, bool platformPrefersDark, std::function<void(bool dark)> onChange,
                       QObject *parent = nullptr);

    // Applies the platform's answer at once, then asks the portal.
    void start();
    bool dark() const { return m_dark; }

    // The setting's value: 1 prefers dark, 2 prefers light, 0 (or anything else) states no preference.
    static std::optional<bool> darkFromSetting(const QVariant &value);
    // A palette whose window is darker than its text.
    static bool paletteIsDark(const QPalette &palette);

private slots:
    // SettingChanged(namespace, key, value), from the portal's own name only.
    void onSettingChanged(const QDBusMessage &message);

private:
    void read(const QString &method);
    void apply(std::optional<bool> fromPortal);

    QDBusConnection m_bus;
    bool m_platformDark;
    std::function<void(bool)> m_onChange;
    bool m_dark = false;
    bool m_told = false;
};
