#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

// Ends the event loop cleanly on SIGINT, SIGTERM and SIGHUP: the handler only writes to a pipe, the loop
// does the rest. A loop that does not take the signal up within the grace time (it has not started yet, or
// something holds it) no longer decides: the process ends there, with status 128 + the signal's number.
class UnixSignalQuit : public QObject
{
    Q_OBJECT
public:
    static constexpr unsigned kGraceSeconds = 5;

    explicit UnixSignalQuit(QObject *parent = nullptr, unsigned graceSeconds = kGraceSeconds);
    ~UnixSignalQuit() override;

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};
