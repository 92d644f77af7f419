// Arbitrary bytes as the preferences file the application finds at start-up: the store opens, the stored
// "KConfig" and "KUser" are read the way start-up reads them, and whatever configuration results is saved
// and must read back unchanged from a freshly opened store.
#include "app/core/Global.h"
#include "app/core/LogUtil.h"
#include "app/core/StorageManager.h"
#include "app/core/UserStore.h"
#include "tests/fuzz/FuzzQt.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "property failed: %s\n", what);
        std::abort();
    }
}

StorageManager &openStore()
{
    StorageManager::resetForTests();
    auto &storage = StorageManager::instance();
    storage.setCredentialStore(std::make_unique<MemoryCredentialStore>());
    std::string error;
    if (!storage.init(&error)) {
        std::fprintf(stderr, "the store does not open: %s\n", error.c_str());
        std::abort();
    }
    return storage;
}

QString settingsFile()
{
    static const QString path = [] {
        const QString p = openStore().settingsPath();
        StorageManager::resetForTests();
        return p;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    useTemporaryHome();
    fuzzApplication();
    LogUtil::setSink([](const std::string &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString path = settingsFile();
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }

    Global::resetForTests();
    openStore();
    loadConfig();
    bool restored = false;
    UserStore::restore([&restored] { restored = true; });
    drainEvents();
    require(restored, "the stored account is restored once the credential store answers");

    const std::string saved = Global::instance().config.toJsonText();
    Global::instance().saveConfig();
    drainEvents();

    auto &reopened = openStore();
    const auto stored = reopened.getString(StorageManager::kConfigKey);
    require(stored.has_value() && *stored == saved, "the saved configuration reads back unchanged");
    // A fresh configuration's in-memory defaults differ from the defaults a stored text applies, so the
    // loaded configuration is compared with what the saved text reads as.
    const auto described = Config::fromJsonText(saved);
    require(described.has_value(), "the saved configuration text reads");
    Global::resetForTests();
    require(loadConfig(), "the saved configuration loads");
    require(Global::instance().config.toJsonText() == described->toJsonText(),
            "the loaded configuration is the saved one");

    StorageManager::resetForTests();
    Global::resetForTests();
    return 0;
}
