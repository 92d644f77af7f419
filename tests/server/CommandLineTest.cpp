// Administration from the program's own command line, against a real SQLite database.
#include "server/CommandLine.h"
#include "server/Crypto.h"
#include "tests/server/TestBackend.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sstream>

namespace server::test
{
namespace
{

// Drives CommandLine::run in-process with string streams in place of the real ones, then checks
// the result through a Storage opened separately on the same file. A test therefore sees what
// reached the database, not just what the command claimed.
class CommandLineTest : public ::testing::Test
{
protected:
    struct Outcome {
        int status;
        std::string out, err;
    };

    Outcome run(std::vector<std::string> args, const std::string &input = {})
    {
        // The database option goes in front of the caller's arguments, so run({"grant", "vendor"})
        // is parsed as --db, the path, grant, vendor.
        args.insert(args.begin(), {"--db", m_db});
        std::istringstream in(input);
        std::ostringstream out, err;
        const int status = CommandLine::run(args, in, out, err);
        return {status, out.str(), err.str()};
    }

    // Opens the file anew on each call, so a check cannot see state cached by an earlier object.
    // In storage()->banners() the object lives until the end of that full expression.
    std::unique_ptr<Storage> storage() { return openStorage(m_db); }

    TempDir m_dir;
    // Must stay below m_dir: members are initialised in declaration order, and this path is built
    // from the directory.
    std::string m_db = (m_dir.path() / "accounts.db").string();
};

TEST_F(CommandLineTest, CreatesUsersWithThePasswordFromStandardInputAndChangesTheirRight)
{
    ASSERT_TRUE(Crypto::init());
    auto created = run({"create-user", "--email", "vendor@example.com", "--name", "vendor", "--control"},
                       "s3cret pass\n");
    ASSERT_EQ(created.status, 0) << created.err;
    {
        const auto user = storage()->findUserByLogin("vendor");
        ASSERT_TRUE(user);
        EXPECT_EQ(user->control, 1);
        EXPECT_EQ(user->email, "vendor@example.com");
        // The input was the password plus a line feed. The line end is dropped, while the space
        // inside still counts.
        EXPECT_TRUE(Crypto::verifyPassword("s3cret pass", user->passwordHash));
    }
    // The address is new here, so it is the name already held by the first user that gets this
    // refused.
    EXPECT_NE(run({"create-user", "--email", "other@example.com", "--name", "vendor"}, "x\n").status, 0);
    EXPECT_NE(run({"create-user", "--email", "not-an-address"}, "x\n").status, 0);
    EXPECT_NE(run({"create-user", "--email", "third@example.com"}, "").status, 0) << "empty password";
    // The rules of registration: what the service would refuse, the administrator cannot create either.
    struct Refused {
        std::vector<std::string> args;
        const char *why;
    };
    // Each row spoils one field and names part of the expected message, so a refusal for another
    // reason fails too. The last row offers the first user's email address as a user name, in
    // other letter case: it still counts as taken.
    const Refused refused[] = {
        {{"--name", "tab\there"}, "not allowed"},
        {{"--name", std::string(5000, 'n')}, "too long"},
        {{"--phone", "1380\n0000"}, "not allowed"},
        {{"--name", "VENDOR@Example.com"}, "user name is already taken"},
    };
    for (const auto &c : refused) {
        std::vector<std::string> args = {"create-user", "--email", "fourth@example.com"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = run(args, "x\n");
        EXPECT_NE(result.status, 0) << c.why;
        EXPECT_NE(result.err.find(c.why), std::string::npos) << result.err;
    }
    EXPECT_NE(run({"create-user", "--email", "fifth@example.com"}, std::string(1025, 'p') + "\n").status, 0)
        << "a password longer than registration takes";
    EXPECT_FALSE(storage()->findUserByLogin("fourth@example.com"));
    EXPECT_FALSE(storage()->findUserByLogin("fifth@example.com"));

    // Both commands find the user by either login: revoke gets the email address, grant the user
    // name. The right goes from 1 to 0 and back to 1.
    EXPECT_EQ(run({"revoke", "vendor@example.com"}).status, 0);
    EXPECT_EQ(storage()->findUserByLogin("vendor")->control, 0);
    EXPECT_EQ(run({"grant", "vendor"}).status, 0);
    EXPECT_EQ(storage()->findUserByLogin("vendor")->control, 1);
    const auto unknown = run({"grant", "nobody"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("nobody"), std::string::npos);
    // Of all the create-user calls above, only the first may have left a row.
    EXPECT_EQ(storage()->countUsers(), 1);
}

TEST_F(CommandLineTest, SetsTheBannerListOnlyFromWebAddresses)
{
    ASSERT_EQ(run({"set-banners", "https://cdn.example.com/1.png", "http://cdn.example.com/2.png"}).status,
              0);
    const std::vector<std::string> expected = {"https://cdn.example.com/1.png",
                                               "http://cdn.example.com/2.png"};
    EXPECT_EQ(storage()->banners(), expected);
    for (const std::string bad :
         {"javascript:alert(1)", "file:///etc/passwd", "https://x/a b.png", "/banners/1.png"}) {
        SCOPED_TRACE(bad);
        // The bad address follows a good one, so the list must be refused as a whole. Storing
        // 3.png before checking the next argument would break the comparison below.
        EXPECT_EQ(run({"set-banners", "https://cdn.example.com/3.png", bad}).status, 2);
        EXPECT_EQ(storage()->banners(), expected);
    }
    // No addresses at all is a valid call, and it empties the list.
    EXPECT_EQ(run({"set-banners"}).status, 0);
    EXPECT_TRUE(storage()->banners().empty());
}

TEST_F(CommandLineTest, RefusesBadArgumentsAndPlainHttpOffLoopback)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *error;
    };
    const Case cases[] = {
        {{"--listen", "0.0.0.0:0"}, 1, "not a loopback address"},
        {{"--listen", "8080"}, 2, "--listen"},
        {{"--listen", "127.0.0.1:70000"}, 2, "--listen"},
        {{"--threads", "0"}, 2, "--threads"},
        {{"--token-days", "x"}, 2, "--token-days"},
        {{"--cert", "only-cert.pem"}, 1, "--cert and --key"},
        {{"--frobnicate"}, 2, "unknown option"},
        {{"drop-everything"}, 2, "unknown command"},
        {{"grant"}, 2, "unknown command"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.front());
        const auto outcome = run(c.args);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_NE(outcome.err.find(c.error), std::string::npos) << outcome.err;
    }
    const auto help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("create-user"), std::string::npos);
}

TEST_F(CommandLineTest, ADatabaseOfANewerSchemaIsRefused)
{
    // Opened only for its side effect: it creates the schema, so that the UPDATE below has a
    // version to change. The temporary is gone before SQLite opens the file directly.
    storage();
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(m_db.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE schema_version SET version = 99", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    EXPECT_THROW(storage(), StorageError);
    // The same refusal that throws from openStorage must come out of the command line as a status
    // and a message, not as an exception.
    const auto outcome = run({"set-banners"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("newer"), std::string::npos) << outcome.err;
}

} // namespace
} // namespace server::test
