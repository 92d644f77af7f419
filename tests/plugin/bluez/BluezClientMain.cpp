// zelvora_bluez_client NAME: a client process of its own for the end-to-end tests. It runs the BlueZ radio
// under BleHelper, connects the first unit listed with that name, prints "connected" and runs until killed.
#include "plugin/ble/BleHelper.h"
#include "plugin/bluez/BluezRadio.h"
#include "plugin/host/SystemLog.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: zelvora_bluez_client NAME\n");
        return 2;
    }
    const std::string wanted = argv[1];
    SystemLog::setSink([](const std::string &) {});
    BluezRadio radio;
    BleHelper helper(&radio);
    bool asked = false;
    helper.backPeripheralsBlock = [&](const std::vector<std::string> &list,
                                      const std::map<std::string, int> &) {
        for (const std::string &id : list) {
            if (!asked && radio.peripheralName(id) == wanted) {
                asked = true;
                radio.connect(id);
            }
        }
    };
    helper.backConnectedBlock = [](const std::string &, const BleHelper::Characteristic &) {
        std::printf("connected\n");
        std::fflush(stdout);
    };
    return QCoreApplication::exec();
}
