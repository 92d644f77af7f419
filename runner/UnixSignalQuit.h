#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

// Ends the event loop cleanly on SIGINT, SIGTERM and SIGHUP: the handler only writes to a pipe, the loop
// does the rest.
class UnixSignalQuit : public QObject
{
    Q_OBJECT
public:
    explicit UnixSignalQuit(QObject *parent = nullptr);
    ~UnixSignalQuit() override;

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};
