// The process the full-disk test runs on a nearly full file system: one save of each kind the application
// makes, each reported as "<kind> <1 if it said saved, else 0>".
//
//   zelvora-save-once HISTORY_FILE    settings and autostart entry under XDG_CONFIG_HOME
#include "app/core/Autostart.h"
#include "app/core/HistoryRecorder.h"
#include "app/core/StorageManager.h"
#include "app/core/TemperatureHistory.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Zelvora"));
    QCoreApplication::setApplicationName(QStringLiteral("Zelvora"));
    if (argc != 2) {
        std::fprintf(stderr, "usage: zelvora-save-once HISTORY_FILE\n");
        return 2;
    }
    std::string error;
    if (!StorageManager::instance().init(&error)) {
        std::fprintf(stderr, "store not opened: %s\n", error.c_str());
        return 2;
    }
    std::printf("settings %d\n", StorageManager::instance().setString(StorageManager::kConfigKey,
                                                                      R"({"langCode":"en","minRssi":-70})"));
    std::printf("autostart %d\n", Autostart::setEnabled(true));
    TemperatureHistory history;
    {
        HistoryRecorder recorder(history, [] { return std::int64_t(1'800'000'000'000); },
                                 QString::fromLocal8Bit(argv[1]));
        for (int i = 0; i < 4000; ++i) {
            HistorySample sample;
            sample.time = 1'790'000'000'000 + std::int64_t(i) * 1500;
            sample.cpuTemp = float(30 + (i * 7919) % 600 / 10.0);
            sample.power = float((i * 104729) % 1000) / 7;
            history.add(sample);
        }
        std::printf("history %d\n", recorder.save());
    }
    return 0;
}
