/*
 * Turns start at login on and off by creating or deleting one desktop entry file. The path is
 * worked out afresh on each call and the file's existence is the answer, so a change made outside
 * the application is seen at once. Enabling goes through FileSaver, and both directions end in the
 * same failure report.
 */
#include "app/core/Autostart.h"

#include "app/core/FileSaver.h"
#include "app/core/LogUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

QString Autostart::entryPath()
{
    // XDG_CONFIG_HOME, or ~/.config when it is unset.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config + QStringLiteral("/autostart/") + QString::fromLatin1(kEntryName);
}

bool Autostart::isEnabled()
{
    return QFileInfo::exists(entryPath());
}

QByteArray Autostart::entryText()
{
    // Under the desktop entry standard, TryExec makes the desktop ignore the entry when the
    // program is not installed.
    return QByteArrayLiteral("[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Zelvora\n"
                             "Comment=Water-cooling unit control, started in the tray\n"
                             "Icon=zelvora\n"
                             "TryExec=zelvora\n") +
           QByteArray("Exec=") + kCommand +
           QByteArrayLiteral("\n"
                             "Terminal=false\n"
                             "X-GNOME-Autostart-enabled=true\n");
}

bool Autostart::setEnabled(bool enabled, QString *error)
{
    const QString path = entryPath();
    QString why;
    bool done = false;
    if (!enabled) {
        QFile file(path);
        // A file that is already absent counts as removed, so disabling twice succeeds.
        done = !file.exists() || file.remove();
        if (!done)
            why = file.errorString();
    } else if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        // The autostart folder is the desktop's, shared with other programs: created, never tightened.
        why = QStringLiteral("cannot create ") + QFileInfo(path).absolutePath();
    } else {
        done = FileSaver::save(path, entryText(), &why);
    }
    if (!done) {
        // Logged even when the caller passes no `error`.
        LogUtil::info("autostart entry " + path.toStdString() + " not " + (enabled ? "written: " : "removed: ") +
                      why.toStdString());
        if (error)
            *error = why;
    }
    return done;
}
