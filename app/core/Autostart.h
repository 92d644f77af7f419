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
    // Writes the entry (whole and checked, 0600) or removes it. False, with the reason in `error` and a log
    // line, when the folder or the file cannot be written or the file cannot be removed; a failed write
    // leaves the earlier entry, if any, as it was.
    static bool setEnabled(bool enabled, QString *error = nullptr);
    // The entry's text.
    static QByteArray entryText();
};
