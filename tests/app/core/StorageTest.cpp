#include <QFile>
#include <QRegularExpression>

#include "tests/app/core/CoreTestSupport.h"

namespace
{

using coretest::spinUntil;
using coretest::StoreFixture;

// Answers every request as a store that cannot be reached, and counts the requests.
class UnreachableStore : public CredentialStore
{
public:
    explicit UnreachableStore(int *requests) : m_requests(requests) {}
    void read(const std::string &, Callback onDone) override { answer(std::move(onDone)); }
    void write(const std::string &, const std::string &, Callback onDone) override
    {
        answer(std::move(onDone));
    }
    void remove(const std::string &, Callback onDone) override { answer(std::move(onDone)); }

private:
    void answer(Callback onDone)
    {
        ++*m_requests;
        onDone({Status::Unavailable, {}, "The name org.freedesktop.secrets was not provided"});
    }
    int *m_requests;
};

std::optional<User> restoreUser()
{
    bool done = false;
    UserStore::restore([&] { done = true; });
    EXPECT_TRUE(spinUntil([&] { return done; })) << "credential store did not answer";
    return Global::instance().user;
}

bool saveUser(const User &user)
{
    std::optional<bool> remembered;
    UserStore::save(user, [&](bool r) { remembered = r; });
    EXPECT_TRUE(spinUntil([&] { return remembered.has_value(); })) << "credential store did not answer";
    return remembered.value_or(false);
}

CredentialStore::Outcome readToken()
{
    std::optional<CredentialStore::Outcome> outcome;
    StorageManager::instance().credentialStore().read(
        UserStore::kTokenKey, [&](const CredentialStore::Outcome &o) { outcome = o; });
    EXPECT_TRUE(spinUntil([&] { return outcome.has_value(); }));
    return outcome.value_or(CredentialStore::Outcome{});
}

QByteArray settingsFile()
{
    QFile file(StorageManager::instance().settingsPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

User signedInUser(const std::string &token)
{
    User user;
    user.id = 42;
    user.userName = "李雷";
    user.email = "li@example.com";
    user.control = 1;
    user.token = token;
    return user;
}

TEST_F(StoreFixture, FirstRunKeepsDefaultsAndCreatesTheStores)
{
    EXPECT_TRUE(loadConfig());
    EXPECT_EQ(Global::instance().config.toJsonText(), Config().toJsonText());
    EXPECT_FALSE(restoreUser());

    QFile localStorage(StorageManager::instance().localStoragePath());
    ASSERT_TRUE(localStorage.open(QIODevice::ReadOnly));
    EXPECT_EQ(localStorage.readAll(), "{}");
    EXPECT_TRUE(StorageManager::instance().localStoragePath().startsWith(m_dir.filePath("data")));
}

TEST_F(StoreFixture, ConfigSerialNumberAndAccountSurviveARestart)
{
    auto &config = Global::instance().config;
    config.docModeDifference = 5;
    config.entertainmentModeDifference = 6;
    config.expertModeDifference = 9;
    config.langCode = "en";
    config.minRssi = -70;
    config.fanPowerCtl =
        std::make_shared<std::vector<int>>(std::vector<int>{0, 35, 41, 42, 43, 44, 45, 46, 47, 100});
    Global::instance().saveConfig();
    const std::string savedConfig = config.toJsonText();

    const std::string serial = StorageManager::instance().serialNumber();
    EXPECT_TRUE(QRegularExpression("^[0-9]{13}$").match(QString::fromStdString(serial)).hasMatch()) << serial;

    const std::string token = "tok-3f9a1c-secret";
    ASSERT_TRUE(saveUser(signedInUser(token)));
    const auto storedUserText = StorageManager::instance().getString(StorageManager::kUserKey);
    ASSERT_TRUE(storedUserText);
    EXPECT_EQ(*storedUserText, R"({"id":42,"device_id":null,"type":null,"user_name":"李雷","phone":null,)"
                               R"("email":"li@example.com","status":null,"create_time":null,"control":1})");
    EXPECT_FALSE(settingsFile().contains(QByteArray::fromStdString(token)));

    newRun();
    EXPECT_TRUE(loadConfig());
    EXPECT_EQ(Global::instance().config.toJsonText(), savedConfig);
    EXPECT_EQ(StorageManager::instance().serialNumber([] { return std::int64_t(1); }), serial);
    auto restored = restoreUser();
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->toJson(), signedInUser(token).toJson());
    EXPECT_TRUE(m_log.empty());

    // Sign-out forgets both halves.
    bool cleared = false;
    UserStore::clear([&] { cleared = true; });
    ASSERT_TRUE(spinUntil([&] { return cleared; }));
    EXPECT_EQ(StorageManager::instance().getString(StorageManager::kUserKey), std::string());
    EXPECT_EQ(readToken().status, CredentialStore::Status::NotFound);
    newRun();
    EXPECT_FALSE(restoreUser());
}

TEST_F(StoreFixture, TokenLeftInOldAccountTextMovesOnTheNextWrite)
{
    StorageManager::instance().setString(StorageManager::kUserKey,
                                         R"({"id":7,"user_name":"han","token":"old-tok"})");
    auto restored = restoreUser();
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->token, "old-tok");

    ASSERT_TRUE(saveUser(*restored));
    EXPECT_EQ(StorageManager::instance().getString(StorageManager::kUserKey)->find("token"),
              std::string::npos);
    EXPECT_FALSE(settingsFile().contains("old-tok"));
    const auto stored = readToken();
    EXPECT_EQ(stored.status, CredentialStore::Status::Ok);
    EXPECT_EQ(stored.secret, "old-tok");
}

TEST_F(StoreFixture, WithoutCredentialStoreTheSignInLastsOneRunAndIsReportedOnce)
{
    int requests = 0;
    newRun(std::make_unique<UnreachableStore>(&requests));
    StorageManager::instance().setString(StorageManager::kUserKey, R"({"id":1})");

    EXPECT_FALSE(saveUser(signedInUser("tok-a")));
    EXPECT_FALSE(saveUser(signedInUser("tok-b")));
    EXPECT_EQ(requests, 2);
    EXPECT_TRUE(UserStore::signInNotRemembered());
    // Not stored signed in without a token: the next run starts signed out.
    EXPECT_EQ(StorageManager::instance().getString(StorageManager::kUserKey), std::string());
    EXPECT_FALSE(settingsFile().contains("tok-"));
    ASSERT_EQ(m_log.size(), 1u);
    EXPECT_NE(m_log[0].find("will not be remembered"), std::string::npos) << m_log[0];
    EXPECT_NE(m_log[0].find("org.freedesktop.secrets"), std::string::npos) << m_log[0];
}

struct BadTextCase {
    const char *name;
    const char *key;
    const char *text;
};

const BadTextCase kBadTexts[] = {
    {"ConfigNotJson", "KConfig", "{\"minRssi\":-70"},
    {"ConfigNotAnObject", "KConfig", "[-70]"},
    {"ConfigWrongType", "KConfig", R"({"minRssi":"strong","langCode":"en"})"},
    {"UserNotJson", "KUser", "{user}"},
    {"UserWrongType", "KUser", R"({"id":"42","user_name":"li"})"},
};

class BadStoredText : public StoreFixture, public ::testing::WithParamInterface<BadTextCase>
{
};

TEST_P(BadStoredText, IsIgnoredWithOneLineAndKeptUntilOverwritten)
{
    StorageManager::instance().setString(GetParam().key, GetParam().text);
    loadConfig();
    const auto user = restoreUser();

    EXPECT_EQ(Global::instance().config.toJsonText(), Config().toJsonText());
    EXPECT_FALSE(user);
    ASSERT_EQ(m_log.size(), 1u);
    EXPECT_NE(m_log[0].find(std::string("stored ") + GetParam().key + " ignored"), std::string::npos)
        << m_log[0];
    EXPECT_EQ(StorageManager::instance().getString(GetParam().key), std::string(GetParam().text));

    Global::instance().saveConfig();
    EXPECT_TRUE(Config::fromJsonText(*StorageManager::instance().getString("KConfig")));
}

INSTANTIATE_TEST_SUITE_P(Cases, BadStoredText, ::testing::ValuesIn(kBadTexts),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
