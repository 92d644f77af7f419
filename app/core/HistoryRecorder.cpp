#include "app/core/HistoryRecorder.h"

#include "app/core/Global.h"
#include "app/core/LogUtil.h"
#include "app/core/TemperatureHistory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

HistoryRecorder::HistoryRecorder(TemperatureHistory &history, Clock clock, QString filePath)
    : m_history(history), m_clock(std::move(clock)), m_filePath(std::move(filePath))
{
    if (!m_filePath.isEmpty()) {
        QFile file(m_filePath);
        if (file.open(QIODevice::ReadOnly)) {
            if (m_history.restore(file.readAll())) {
                LogUtil::info("history: " + std::to_string(m_history.size()) + " samples read from " +
                              m_filePath.toStdString());
            } else {
                LogUtil::info("history: " + m_filePath.toStdString() +
                              " is not a history file; it is replaced at the next save");
            }
        }
    }
    m_events = eventBus().listen([this](const Event &event) {
        if (std::holds_alternative<TemperChangeEvent>(event)) {
            record();
        }
    });
}

HistoryRecorder::~HistoryRecorder()
{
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
    m_sinceSave = 0;
    if (m_filePath.isEmpty()) {
        return false;
    }
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(m_history.serialize()) < 0 || !file.commit()) {
        LogUtil::info("history: cannot write " + m_filePath.toStdString() + ": " +
                      file.errorString().toStdString());
        return false;
    }
    return true;
}
