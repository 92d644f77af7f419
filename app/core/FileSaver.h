#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <string>

#include <sys/types.h>

// Saves the application's files so that a full disk, a failing device or a kill mid-save never costs the
// old content: the new content goes to a file of its own beside the old one, every write and the flush to
// disk are checked, and only then does it take the old file's place. The files are the user's alone
// (0600), as are the folders the application keeps them in (0700).
class FileSaver
{
public:
    // The write(2) every save goes through; tests put a disk that fills up in its place.
    using WriteFunction = std::function<ssize_t(int fd, const void *data, std::size_t size)>;

    // Writes `bytes` to `path`, replacing what was there. False, with the reason in `error`, when anything
    // failed; the old file is then untouched and nothing of the new one is left behind.
    static bool save(const QString &path, const QByteArray &bytes, QString *error = nullptr);

    // Creates `path` and its missing parents. A folder this creates is made 0700; an existing one only
    // when `tightenExisting` (the application's own folders, not one a user named).
    static bool makeFolder(const QString &path, bool tightenExisting, QString *error = nullptr);

    // A save that failed: one log line, and a SaveFailedEvent so that the window can tell the user.
    static void reportFailure(const std::string &logLine);

    // Replaces the write function; empty restores write(2). For tests only.
    static void setWriteFunctionForTests(WriteFunction write);
};
