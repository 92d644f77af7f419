// The process the kill-mid-save test kills: saves generation after generation of a large configuration
// text, as fast as it can, and prints "saved N" once each save has returned.
//
//   zelvora-save-loop settings FIRST   the preferences store ("KConfig"), in XDG_CONFIG_HOME
//   zelvora-save-loop sqlite FIRST DB  the account service's stored configuration of one account
#include "app/core/StorageManager.h"
#include "server/Storage.h"
#include "tests/storage/SavePayload.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

void saved(std::int64_t generation)
{
    std::printf("saved %lld\n", static_cast<long long>(generation));
    std::fflush(stdout);
}

int settingsLoop(std::int64_t generation)
{
    auto &storage = StorageManager::instance();
    std::string error;
    if (!storage.init(&error)) {
        std::fprintf(stderr, "store not opened: %s\n", error.c_str());
        return 2;
    }
    for (;; ++generation) {
        if (!storage.setString(StorageManager::kConfigKey, SavePayload::forGeneration(generation))) {
            std::fprintf(stderr, "save %lld failed\n", static_cast<long long>(generation));
            return 3;
        }
        saved(generation);
    }
}

int sqliteLoop(std::int64_t generation, const std::string &database)
{
    auto storage = server::openStorage(database);
    auto user = storage->findUserByLogin("soak");
    std::int64_t id = 0;
    if (user) {
        id = user->id;
    } else {
        server::NewUser created;
        created.userName = "soak";
        created.passwordHash = "not-a-hash";
        created.createTime = "2026-01-01 00:00:00";
        id = storage->createUser(created).value();
    }
    for (;; ++generation) {
        storage->saveConfig(id, SavePayload::forGeneration(generation), "2026-01-01 00:00:00");
        saved(generation);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc >= 3 && std::string(argv[1]) == "settings")
        return settingsLoop(std::atoll(argv[2]));
    if (argc >= 4 && std::string(argv[1]) == "sqlite")
        return sqliteLoop(std::atoll(argv[2]), argv[3]);
    std::fprintf(stderr, "usage: %s settings FIRST | sqlite FIRST DATABASE\n", argv[0]);
    return 1;
}
