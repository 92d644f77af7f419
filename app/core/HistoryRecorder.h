#pragma once

#include "app/core/EventBus.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QLockFile;
class TemperatureHistory;

// Adds one sample of Global's status record to a history on every TemperChangeEvent (the supervisor's tick)
// and, when given a file, keeps the history there: read once at the start, written every kSaveEveryTicks
// samples and when the recorder goes, each time replacing the file whole.
//
// The file is this run's alone while it runs (a lock file beside it); a run that finds it locked, or finds
// something there that is not a regular file of this user, keeps its history in memory and says so. A
// regular file that holds no history is moved aside, not overwritten.
class HistoryRecorder
{
public:
    // Wall time in ms since 1970 (UTC).
    using Clock = std::function<std::int64_t()>;
    static constexpr int kSaveEveryTicks = 400; // 10 minutes at 1.5 s

    HistoryRecorder(TemperatureHistory &history, Clock clock, QString filePath = {});
    ~HistoryRecorder();
    HistoryRecorder(const HistoryRecorder &) = delete;
    HistoryRecorder &operator=(const HistoryRecorder &) = delete;

    void record();
    // Writes the file now; false (with a log line) when it cannot be written or there is no file.
    bool save();

private:
    TemperatureHistory &m_history;
    Clock m_clock;
    // Takes the file for this run and reads it; clears m_filePath when the file is not to be used.
    void open(std::int64_t now);

    QString m_filePath;
    std::unique_ptr<QLockFile> m_lock;
    int m_sinceSave = 0;
    Subscription m_events;
};
