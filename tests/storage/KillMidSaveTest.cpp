// A process killed at any moment of a save leaves the old or the new content, never a torn or empty one:
// a child saves large configuration texts in a loop and is killed with SIGKILL at a random moment, again
// and again; after each kill the store is opened the way the next start would open it.
//
// The kill moments come from a seeded generator and a short real wait: the point of the test is to land
// inside a real write, which only real time can do.
#include "app/core/StorageManager.h"
#include "server/Storage.h"
#include "tests/fakes/FreshProcess.h"
#include "tests/storage/SavePayload.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <thread>

namespace
{

constexpr int kRounds = 30;

struct KillCase {
    const char *name;
    const char *mode;
};

class KillMidSaveTest : public ::testing::TestWithParam<KillCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_process.isValid());
        StorageManager::resetForTests();
    }

    void TearDown() override { StorageManager::resetForTests(); }

    std::string database() const { return m_process.filePath("accounts.sqlite").toStdString(); }

    // Starts the child at `first`, lets it finish at least one save, kills it at a random moment and
    // returns the last generation it reported saved.
    std::int64_t saveAndKill(std::int64_t first, std::mt19937 &random)
    {
        QProcess child;
        QStringList args{QString::fromLatin1(GetParam().mode), QString::number(first)};
        if (std::string(GetParam().mode) == "sqlite")
            args << QString::fromStdString(database());
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QStringLiteral(ZELVORA_SAVE_LOOP), args);
        EXPECT_TRUE(child.waitForStarted(30000));
        std::string out;
        while (out.find('\n') == std::string::npos && child.state() == QProcess::Running)
            if (child.waitForReadyRead(60000))
                out += child.readAllStandardOutput().toStdString();
        std::uniform_int_distribution<int> micros(0, 40000);
        std::this_thread::sleep_for(std::chrono::microseconds(micros(random)));
        child.kill();
        child.waitForFinished(30000);
        out += child.readAllStandardOutput().toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardError().toStdString();

        std::int64_t last = -1;
        for (std::size_t at = out.find("saved "); at != std::string::npos; at = out.find("saved ", at + 1)) {
            const auto end = out.find('\n', at);
            if (end != std::string::npos)
                last = std::stoll(out.substr(at + 6, end - at - 6));
        }
        return last;
    }

    std::optional<std::string> stored()
    {
        if (std::string(GetParam().mode) == "settings") {
            StorageManager::resetForTests();
            auto &storage = StorageManager::instance();
            EXPECT_TRUE(storage.init());
            auto text = storage.getString(StorageManager::kConfigKey);
            StorageManager::resetForTests();
            return text;
        }
        auto storage = server::openStorage(database());
        auto user = storage->findUserByLogin("soak");
        if (!user)
            return std::nullopt;
        return storage->loadConfig(user->id);
    }

    FreshProcess m_process;
};

TEST_P(KillMidSaveTest, EveryKillLeavesTheLastSavedOrTheNextWholeText)
{
    std::mt19937 random(21);
    std::int64_t next = 0;
    for (int round = 0; round < kRounds; ++round) {
        const std::int64_t acknowledged = saveAndKill(next, random);
        ASSERT_GE(acknowledged, next) << "round " << round << ": the child reported no save";
        const auto text = stored();
        ASSERT_TRUE(text.has_value()) << "round " << round << ": nothing stored after the kill";
        const auto generation = SavePayload::generationOf(*text);
        ASSERT_TRUE(generation.has_value())
            << "round " << round << ": torn text of " << text->size() << " bytes: " << text->substr(0, 60);
        EXPECT_TRUE(*generation == acknowledged || *generation == acknowledged + 1)
            << "round " << round << ": generation " << *generation << " after the child reported "
            << acknowledged;
        next = std::max(*generation, acknowledged) + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, KillMidSaveTest,
                         ::testing::Values(KillCase{"PreferencesStore", "settings"},
                                           KillCase{"ServiceDatabase", "sqlite"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
