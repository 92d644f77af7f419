#pragma once

#include <QByteArray>
#include <QString>

// Reads one of the application's files without waiting on it: anything but a regular file (a FIFO, a device,
// a folder) is refused before a byte is read, and so is one larger than the limit, however it grows while it
// is read. Used for the settings, the local store, profiles and their backups.
class RegularFile
{
public:
    enum State { Absent, Read, NotRegular, Unreadable, TooLarge };

    State state = Absent;
    QByteArray bytes;
    // Why it was not read, for the log and the user.
    QString why;

    // `followLinks` false: a symbolic link in the path's place is refused as not a regular file (the
    // backups beside the settings are only ever files this program wrote).
    static RegularFile read(const QString &path, qint64 limit, bool followLinks = true);
};
