// What the schema steps do to a database an older version filled: an e-mail that equals another account's
// user name or phone is reported, never resolved by a guess, and the database stays as it was.
#include "tests/server/TestBackend.h"

#include <gtest/gtest.h>

#include <pqxx/pqxx>
#include <sqlite3.h>

namespace server::test
{
namespace
{

class StorageMigrationTest : public ::testing::TestWithParam<std::string>
{
protected:
    // A skip in SetUp keeps the test body from running. That is needed because a skipped backend
    // has no storage and an empty location.
    void SetUp() override
    {
        m_backend = std::make_unique<TestBackend>(GetParam());
        if (!m_backend->skipReason().empty())
            GTEST_SKIP() << m_backend->skipReason();
    }

    // Runs SQL on the database behind the storage's back, as an older program (or an administrator) would.
    std::string exec(const std::string &sql)
    {
        if (m_backend->isSqlite()) {
            sqlite3 *db = nullptr;
            EXPECT_EQ(sqlite3_open(m_backend->location().c_str(), &db), SQLITE_OK);
            std::string result;
            char *error = nullptr;
            // The callback runs once per row and overwrites the result, so the first column of the
            // last row is returned. NULL becomes an empty string, and so does SQL that yields no
            // rows.
            const int rc = sqlite3_exec(
                db, sql.c_str(),
                [](void *out, int, char **values, char **) {
                    *static_cast<std::string *>(out) = values[0] ? values[0] : "";
                    // Any other value would make sqlite3_exec abort the query.
                    return 0;
                },
                &result, &error);
            EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "") << "\n" << sql;
            sqlite3_free(error);
            sqlite3_close(db);
            return result;
        }
        // Errors on this path surface as pqxx exceptions, which end the test, whereas the SQLite
        // path records a failed expectation and goes on.
        pqxx::connection connection(m_backend->location());
        pqxx::work work(connection);
        const auto rows = work.exec(sql);
        // Without the commit, the transaction would be rolled back when it is destroyed.
        work.commit();
        return rows.empty() || rows.columns() == 0 ? std::string() : rows[0][0].as<std::string>();
    }

    // The database as version 2 left it: without the indexes of version 3, and with what it let in.
    void makeVersionTwo(const std::string &users)
    {
        // The backends name these indexes differently, so each needs its own statements.
        const char *dropIndexes = m_backend->isSqlite()
                                      ? "DROP INDEX users_user_name_nocase; DROP INDEX users_phone_nocase;"
                                      : "DROP INDEX users_user_name_lower; DROP INDEX users_phone_lower;";
        // The indexes go before the users are inserted, and the version is set back so that the
        // next openStorage runs the later steps again.
        exec(std::string(dropIndexes) + "UPDATE schema_version SET version = 2;" + users);
    }

    std::unique_ptr<TestBackend> m_backend;
};

// Three colliding pairs in consecutive rows. The messages expected below rely on the ids 1 to 6
// that a fresh table hands out in this order. The first two pairs differ in letter case only, so
// they are found only by a comparison that ignores case.
constexpr const char *kColliding =
    "INSERT INTO users (user_name, email, phone, password_hash, create_time) VALUES"
    " ('dave@example.com', 'd@example.com', NULL, 'x', '2026-01-01 00:00:00'),"
    " (NULL, 'DAVE@example.com', NULL, 'x', '2026-01-02 00:00:00'),"
    " ('carol', 'carol@example.com', 'Erin@Example.com', 'x', '2026-01-03 00:00:00'),"
    " (NULL, 'erin@example.com', '13800000000', 'x', '2026-01-04 00:00:00'),"
    " ('frank', 'frank@example.com', 'gina', 'x', '2026-01-05 00:00:00'),"
    " ('gina', 'gina@example.com', NULL, 'x', '2026-01-06 00:00:00');";

// First the opening must fail and name all three pairs, then the same database must open once the
// pairs are settled by hand.
TEST_P(StorageMigrationTest, CollidingAccountsAreReportedAndTheDatabaseIsLeftAsItWas)
{
    makeVersionTwo(kColliding);
    std::string message;
    try {
        // If this does not throw, the message stays empty and each search below fails, so no
        // separate check is needed.
        openStorage(m_backend->location());
    } catch (const StorageError &e) {
        message = e.what();
    }
    for (const char *pair : {"account 2's e-mail equals account 1's user name",
                             "account 4's e-mail equals account 3's phone",
                             "account 6's user name equals account 5's phone"})
        EXPECT_NE(message.find(pair), std::string::npos) << pair << "\n" << message;
    // The version must still be 2; otherwise the next start would take the step as done and never
    // look at these accounts again.
    EXPECT_EQ(exec("SELECT version FROM schema_version"), "2");
    EXPECT_EQ(exec("SELECT COUNT(*) FROM users"), "6") << "nothing was deleted or renamed";

    // The administrator settles each pair; the next start completes the step.
    exec("UPDATE users SET user_name = NULL WHERE id = 1; UPDATE users SET phone = NULL WHERE id IN (3, 5);");
    auto storage = openStorage(m_backend->location());
    EXPECT_EQ(exec("SELECT version FROM schema_version"), std::to_string(kSchemaVersion));
    EXPECT_EQ(storage->findUserByLogin("dave@example.com")->id, 2);
    EXPECT_EQ(storage->findClash({"", "", "D@EXAMPLE.COM", "x", "", 0}), IdentifierClash::Email);
}

TEST_P(StorageMigrationTest, ADatabaseWithoutCollisionsIsMigratedWithItsAccounts)
{
    makeVersionTwo("INSERT INTO users (user_name, email, phone, password_hash, create_time) VALUES"
                   " ('dave', 'dave@example.com', '13800000000', 'x', '2026-01-01 00:00:00');");
    auto storage = openStorage(m_backend->location());
    EXPECT_EQ(exec("SELECT version FROM schema_version"), std::to_string(kSchemaVersion));
    // The login differs from the stored e-mail in case, so this also checks that the migrated
    // account is found regardless of case.
    EXPECT_EQ(storage->findUserByLogin("DAVE@example.com")->userName, "dave");
}

// The PostgreSQL cases are listed even without a server and then report themselves as skipped.
INSTANTIATE_TEST_SUITE_P(Backends, StorageMigrationTest, ::testing::ValuesIn(TestBackend::names()),
                         [](const auto &info) { return info.param; });

} // namespace
} // namespace server::test
