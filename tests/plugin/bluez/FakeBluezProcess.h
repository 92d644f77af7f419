#pragma once

#include <QDBusMessage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The end-to-end tests' world: a private system bus of this test process (so tests run in parallel and never
// reach a real bluetoothd) and zelvora-fake-bluez on it, started per test with the units the test needs.

// The private bus, for the whole test program: SetUp points DBUS_SYSTEM_BUS_ADDRESS at it before any QtDBus
// use.
class PrivateSystemBus : public ::testing::Environment
{
public:
    PrivateSystemBus() = default;
    // A bus that starts services on demand from the .service files in `serviceDir`, as the real system bus
    // does from /usr/share/dbus-1/system-services.
    explicit PrivateSystemBus(QString serviceDir) : m_serviceDir(std::move(serviceDir)) {}
    void SetUp() override;
    void TearDown() override;

private:
    QString m_serviceDir;
    QString m_configFile;
    std::unique_ptr<QProcess> m_daemon;
};

class FakeBluezProcess
{
public:
    FakeBluezProcess() = default;
    ~FakeBluezProcess();
    FakeBluezProcess(const FakeBluezProcess &) = delete;
    FakeBluezProcess &operator=(const FakeBluezProcess &) = delete;

    // Returns once the fake owns org.bluez; false (with the reason in error()) when it did not start.
    bool start(const QStringList &arguments);
    void stop();
    QString error() const { return m_error; }
    // Stops and resumes the process: a bluetoothd that hangs, answering nothing meanwhile.
    void freeze();
    void thaw();

    // A call on the fake's control interface; the reply, or an error message.
    QDBusMessage control(const QString &method, const QVariantList &arguments = {});
    QDBusMessage getProperty(const QString &path, const QString &interface, const QString &name);

private:
    void signal(int number);

    QProcess m_process;
    QString m_error;
};

// Runs the event loop until the condition holds or the time is up; returns the condition's last value.
// The default leaves room for a loaded machine; conditions that hold return at once.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 8000);
