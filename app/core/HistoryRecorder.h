#pragma once

#include "app/core/EventBus.h"

#include <QString>

#include <cstdint>
#include <functional>

class TemperatureHistory;

// Adds one sample of Global's status record to a history on every TemperChangeEvent (the supervisor's tick)
// and, when given a file, keeps the history there: read once at the start, written every kSaveEveryTicks
// samples and when the recorder goes, each time replacing the file whole.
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
    QString m_filePath;
    int m_sinceSave = 0;
    Subscription m_events;
};
