#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

class TemperatureHistory;

// The file a temperature history is kept in, read with suspicion: the name may be anything a user typed or a
// shared folder holds. It is opened without following links and without waiting (a FIFO would block for
// ever), used only when it is a regular file of this user, and read only when its size can be a history
// file's, so a damaged or hostile file costs a bounded amount of time and memory.
class HistoryFile
{
public:
    enum class Status {
        Loaded,     // the history now holds the file's samples
        Missing,    // no file yet
        Refused,    // not a regular file of this user (or cannot be opened): leave it alone
        NotHistory, // a regular file of this user that holds no history
    };
    struct Outcome {
        Status status = Status::Missing;
        QString reason;          // why it was refused or is no history
        std::size_t dropped = 0; // samples dated after `now`, left out
    };

    // Reads `path` into `history` (unchanged unless Loaded); samples dated after `now` are dropped.
    static Outcome load(const QString &path, TemperatureHistory &history, std::int64_t now);

    // Moves a file that holds no history out of the way, to `path` + ".unreadable" (replacing an older one
    // there); false when it cannot be moved.
    static bool moveAside(const QString &path, QString *aside);
};
