#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <string>

#include <sys/types.h>

// Saves the application's files so that a full disk, a failing device or a kill mid-save never costs the
// old content: the new content goes to a file of its own beside the old one, every write and the flush to
// disk are checked, and only then does it take the old file's place. A new file is the user's alone (0600);
// an existing one keeps its owner and its mode less the group and other bits. A path that is a symbolic link
// stays one: the new content replaces the file it leads to, written beside that file, with that file's mode
// (as dotfile managers expect); a link to anything but a regular file is refused.
class FileSaver
{
public:
    // The write(2) every save goes through; tests put a disk that fills up in its place.
    using WriteFunction = std::function<ssize_t(int fd, const void *data, std::size_t size)>;

    // Writes `bytes` to `path`, replacing what was there. False, with the reason in `error`, when anything
    // failed; the old file is then untouched and nothing of the new one is left behind.
    static bool save(const QString &path, const QByteArray &bytes, QString *error = nullptr);

    // Creates `path` and its missing parents. A folder this creates is closed to group and others; an
    // existing one only when `tightenExisting` (the application's own folders, not one a user named).
    static bool makeFolder(const QString &path, bool tightenExisting, QString *error = nullptr);

    // Takes the group and other bits off a regular file or folder the running user owns. Never follows a
    // symbolic link, never adds a bit, and leaves anything else (a device, a FIFO, somebody else's file)
    // as it is.
    static void tighten(const QString &path);

    // Where a save of `path` lands: `path` itself, or the file its chain of symbolic links ends at (which
    // need not exist yet). Empty, with the reason in `error`, for a loop or a chain too long.
    static QString saveTarget(const QString &path, QString *error = nullptr);

    // A save that failed: one log line, and a SaveFailedEvent so that the window can tell the user.
    static void reportFailure(const std::string &logLine);

    // Replaces the write function; empty restores write(2). For tests only.
    static void setWriteFunctionForTests(WriteFunction write);
};
