/*
 * Samples the shared fan record on each TemperChangeEvent and keeps the resulting history in a
 * file when it can. An empty m_filePath means memory only: open clears it when the file cannot be
 * used, and record, save and the destructor test it. The lock is taken before the file is read or
 * moved, and is held as long as the file is in use.
 */
#include "app/core/HistoryRecorder.h"

#include "app/core/FileSaver.h"
#include "app/core/Global.h"
#include "app/core/HistoryFile.h"
#include "app/core/LogUtil.h"
#include "app/core/TemperatureHistory.h"

#include <QFileInfo>
#include <QLockFile>

HistoryRecorder::HistoryRecorder(TemperatureHistory &history, Clock clock, QString filePath)
    : m_history(history), m_clock(std::move(clock)), m_filePath(std::move(filePath))
{
    if (!m_filePath.isEmpty()) {
        open(m_clock());
    }
    // Subscribed after open, so the stored samples are read before the first event can add a new
    // one.
    m_events = eventBus().listen([this](const Event &event) {
        if (std::holds_alternative<TemperChangeEvent>(event)) {
            record();
        }
    });
}

void HistoryRecorder::open(std::int64_t now)
{
    const std::string name = m_filePath.toStdString();
    // Dropping the lock together with the path leaves the file free for another run.
    const auto inMemoryOnly = [this, &name](const std::string &why) {
        LogUtil::info("history: " + name + " " + why + "; this run keeps its history in memory only");
        m_filePath.clear();
        m_lock.reset();
    };
    QString why;
    // The folder must exist before the lock file can be created in it; passing false leaves the
    // mode of an existing folder alone.
    if (!FileSaver::makeFolder(QFileInfo(m_filePath).absolutePath(), false, &why)) {
        inMemoryOnly("cannot be kept: " + why.toStdString());
        return;
    }
    m_lock = std::make_unique<QLockFile>(m_filePath + QStringLiteral(".lock"));
    if (!m_lock->tryLock(0)) {
        // Only LockFailedError means that somebody holds the lock; other errors have no owner to
        // name.
        if (m_lock->error() == QLockFile::LockFailedError) {
            qint64 pid = 0;
            QString host;
            QString application;
            m_lock->getLockInfo(&pid, &host, &application);
            inMemoryOnly("is in use by another run (process " + std::to_string(pid) + ")");
        } else {
            inMemoryOnly("cannot be locked for this run");
        }
        return;
    }

    const HistoryFile::Outcome read = HistoryFile::load(m_filePath, m_history, now);
    switch (read.status) {
    case HistoryFile::Status::Missing:
        break;
    case HistoryFile::Status::Loaded:
        LogUtil::info("history: " + std::to_string(m_history.size()) + " samples read from " + name +
                      (read.dropped ? "; " + std::to_string(read.dropped) + " dated after now left out" : ""));
        break;
    case HistoryFile::Status::Refused:
        inMemoryOnly(read.reason.toStdString());
        break;
    // After a successful move the path and the lock stay, so the next save creates the new file
    // under the old name.
    case HistoryFile::Status::NotHistory: {
        QString aside;
        if (HistoryFile::moveAside(m_filePath, &aside)) {
            LogUtil::info("history: " + name + " " + read.reason.toStdString() + "; it is kept as " +
                          aside.toStdString() + " and a new history is started");
        } else {
            inMemoryOnly(read.reason.toStdString() + " and cannot be moved aside");
        }
        break;
    }
    }
}

HistoryRecorder::~HistoryRecorder()
{
    // The listener captures this, so it is cancelled before the object goes. The save then writes
    // what came after the last periodic one: with 950 ticks, saves fall at 400 and 800, and the
    // last 150 samples are written here.
    m_events.cancel();
    if (!m_filePath.isEmpty()) {
        save();
    }
}

void HistoryRecorder::record()
{
    m_history.add(HistorySample::fromFan(Global::instance().fan, m_clock()));
    if (!m_filePath.isEmpty() && ++m_sinceSave >= kSaveEveryTicks) {
        save();
    }
}

bool HistoryRecorder::save()
{
    // Reset even when the write fails, so a full disk is tried again after another kSaveEveryTicks
    // samples and not on every tick.
    m_sinceSave = 0;
    if (m_filePath.isEmpty()) {
        return false;
    }
    QString why;
    if (!FileSaver::save(m_filePath, m_history.serialize(), &why)) {
        FileSaver::reportFailure("history: " + why.toStdString() + "; the file keeps its earlier samples");
        return false;
    }
    return true;
}
