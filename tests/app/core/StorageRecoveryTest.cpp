// A preferences file that cannot be parsed (found by fuzzing the stored settings) must not keep the store
// from opening: it is kept aside and the store starts empty and writable.
#include "app/core/StorageManager.h"
#include "tests/fakes/FreshProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace
{

TEST(StorageRecoveryTest, UnparsableSettingsFileIsKeptAsideAndTheStoreOpens)
{
    FreshProcess process;
    ASSERT_TRUE(process.isValid());
    ASSERT_TRUE(StorageManager::instance().init());
    const QString path = StorageManager::instance().settingsPath();
    StorageManager::resetForTests();

    // A section header cut short by bytes that are not UTF-8.
    const QByteArray broken("[Genera\xed\x03\nKConfig=\"{}\"\n");
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(broken);
    }

    auto &storage = StorageManager::instance();
    std::string error;
    ASSERT_TRUE(storage.init(&error)) << error;
    EXPECT_FALSE(storage.getString(StorageManager::kConfigKey).has_value());
    EXPECT_TRUE(storage.setString(StorageManager::kConfigKey, "{\"langCode\":\"en\"}"));
    EXPECT_EQ(storage.getString(StorageManager::kConfigKey),
              std::optional<std::string>("{\"langCode\":\"en\"}"));

    QFile aside(path + ".unreadable");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), broken);
    StorageManager::resetForTests();
}

} // namespace
