// A bluetoothd stopped on purpose stays stopped: the system bus could start it on demand (D-Bus activation),
// and nothing the radio does at start-up may ask it to. The bus here starts a stand-in for org.bluez that
// only leaves a mark, so any activation shows.
#include "plugin/bluez/BluezDbus.h"
#include "plugin/bluez/BluezRadio.h"
#include "plugin/bluez/BluezRadioFactory.h"
#include "tests/plugin/bluez/FakeBluezProcess.h"

#include <QDBusConnection>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

QTemporaryDir &serviceDir()
{
    static QTemporaryDir dir;
    return dir;
}

QString markFile()
{
    return serviceDir().filePath(QStringLiteral("activated"));
}

// Written before the bus starts: the environment below reads the folder when it starts the daemon.
bool writeServiceFile()
{
    QFile file(serviceDir().filePath(QStringLiteral("org.bluez.service")));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("[D-BUS Service]\nName=org.bluez\nExec=/usr/bin/touch " + markFile().toUtf8() + "\n");
    return true;
}

const bool kServiceWritten = writeServiceFile();
const auto *const kBus = ::testing::AddGlobalTestEnvironment(new PrivateSystemBus(serviceDir().path()));

TEST(BluezActivation, NothingAtStartUpStartsAStoppedBluetoothd)
{
    ASSERT_TRUE(kServiceWritten);
    preferBluezDbusBackend();
    EXPECT_FALSE(bluezAdapterPresent());
    {
        BluezRadio radio;
        waitUntil([] { return false; }, 500);
        EXPECT_EQ(radio.state(), RadioState::PoweredOff) << "no BlueZ: the radio is off, not waiting";
        radio.startScan({});
        waitUntil([] { return false; }, 300);
    }
    EXPECT_FALSE(QFile::exists(markFile())) << "something asked the bus to start bluetoothd";

    // The same call with activation allowed does start it: the bus above would have shown any.
    QDBusMessage call =
        bluez::call(QStringLiteral("/"), bluez::kObjectManager, QStringLiteral("GetManagedObjects"));
    call.setAutoStartService(true);
    QDBusConnection::systemBus().call(call, QDBus::Block, 2000);
    EXPECT_TRUE(waitUntil([] { return QFile::exists(markFile()); }, 3000));
}

} // namespace
