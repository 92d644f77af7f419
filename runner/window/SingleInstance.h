#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

// One window per user: the first process listens on a socket in the user's runtime folder (without
// XDG_RUNTIME_DIR, a folder of the user's own in the cache folder, never a shared one); a later start
// connects to it, asks it to come to the front and ends.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // name: the socket's file name in the runtime folder.
    explicit SingleInstance(QString name = QStringLiteral("zelvora.sock"), QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first: it now listens. False when another one runs: it has been asked to
    // come to the front.
    bool claim();

    // Empty when no private folder could be had; claim() then lets the process run unguarded.
    QString socketPath() const { return m_path; }

signals:
    // A later start asked this one to show its window.
    void activationRequested();

private:
    QString m_path;
    QLocalServer *m_server = nullptr;
};
