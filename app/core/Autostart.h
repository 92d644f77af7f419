#pragma once

#include <QString>

// Starting the application with the desktop session: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/zelvora.desktop) that starts "zelvora --minimized", straight into the tray.
// The entry's presence is the setting; nothing else records it. (A login item will stand for it on macOS.)
class Autostart
{
public:
    static constexpr const char *kEntryName = "zelvora.desktop";
    static constexpr const char *kCommand = "zelvora --minimized";

    // Where the entry lives for this user.
    static QString entryPath();
    static bool isEnabled();
    // Writes the entry (atomically) or removes it. False, with the reason in `error`, when the folder or the
    // file cannot be written or the file cannot be removed.
    static bool setEnabled(bool enabled, QString *error = nullptr);
    // The entry's text.
    static QByteArray entryText();
};
