#include <QFile>
#include <QRegularExpression>

#include "tests/app/core/CoreTestSupport.h"

namespace
{

using coretest::spinUntil;
using coretest::StoreFixture;
using nlohmann::json;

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
    // The defaults as a save and a load give them: the modes' differences 0/3/7, the rest as in memory.
    Config defaults;
    defaults.docModeDifference = 0;
    defaults.entertainmentModeDifference = 3;
    defaults.expertModeDifference = 7;
    EXPECT_EQ(Global::instance().config.toJsonText(), defaults.toJsonText());
    EXPECT_FALSE(restoreUser());

    QFile localStorage(StorageManager::instance().localStoragePath());
    ASSERT_TRUE(localStorage.open(QIODevice::ReadOnly));
    EXPECT_EQ(localStorage.readAll(), "{}");
    EXPECT_TRUE(StorageManager::instance().localStoragePath().startsWith(m_process.filePath("data")));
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

// Two runs starting together on a new home: the one that asks second takes the number the first stored
// after both had read the (then empty) settings, and stores no number of its own.
TEST_F(StoreFixture, ASerialNumberAnotherRunStoredMeanwhileIsTakenUp)
{
    const QString path = StorageManager::instance().settingsPath();
    {
        // The other run's save.
        QSettings other(path, QSettings::IniFormat);
        other.setValue(QString::fromLatin1(StorageManager::kSerialNumberKey), QStringLiteral("1797000000000"));
    }
    EXPECT_EQ(StorageManager::instance().serialNumber([] { return std::int64_t(1800000000000); }), "1797000000000");
    ASSERT_TRUE(StorageManager::instance().setString(StorageManager::kConfigKey, "{}"));
    newRun();
    EXPECT_EQ(StorageManager::instance().serialNumber([] { return std::int64_t(1); }), "1797000000000");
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
    const char *logNames; // what the one log line names
    // Read back after the next save: the fields that were good (empty: the defaults stay).
    const char *kept;
};

const BadTextCase kBadTexts[] = {
    {"ConfigNotJson", "KConfig", "{\"minRssi\":-70", "not valid JSON", ""},
    {"ConfigNotAnObject", "KConfig", "[-70]", "not a JSON object", ""},
    {"ConfigTextForInteger", "KConfig", R"({"minRssi":"strong","langCode":"en","expertModeDifference":9})",
     "defaults: minRssi", R"({"minRssi":-100,"langCode":"en","expertModeDifference":9})"},
    {"ConfigWholeDoubleForInteger", "KConfig",
     R"({"startTemperatureOfExpertMode":60.0,"modeIndex":"1","schemeIndex":2,"diffCtl":[1,2,"x"],
         "blueAutoConnectName":"Kestra-01","fanScheme":1})",
     "defaults: startTemperatureOfExpertMode, modeIndex, diffCtl",
     R"({"startTemperatureOfExpertMode":null,"modeIndex":-1,"schemeIndex":2,"diffCtl":null,
         "blueAutoConnectName":"Kestra-01","fanScheme":1})"},
    {"UserNotJson", "KUser", "{user}", "not a JSON object", ""},
    {"UserWrongType", "KUser", R"({"id":"42","user_name":"li","control":1.5,"token":"tok-in-text"})",
     "left out: id, control", R"({"id":null,"user_name":"li","control":null})"},
};

class BadStoredText : public StoreFixture, public ::testing::WithParamInterface<BadTextCase>
{
};

TEST_P(BadStoredText, GoodFieldsAreKeptAndTheOriginalIsBackedUpBeforeAnyOverwrite)
{
    const BadTextCase &c = GetParam();
    const bool isConfig = std::string(c.key) == StorageManager::kConfigKey;
    const char *backupKey = isConfig ? StorageManager::kConfigBackupKey : StorageManager::kUserBackupKey;
    StorageManager::instance().setString(c.key, c.text);
    EXPECT_EQ(loadConfig(), !isConfig);
    const auto user = restoreUser();

    ASSERT_EQ(m_log.size(), 1u);
    EXPECT_NE(m_log[0].find(std::string("stored ") + c.key + ": "), std::string::npos) << m_log[0];
    EXPECT_NE(m_log[0].find(c.logNames), std::string::npos) << m_log[0];
    EXPECT_NE(m_log[0].find(backupKey), std::string::npos) << m_log[0];
    EXPECT_EQ(StorageManager::instance().getString(backupKey), std::string(c.text));

    // The saves that follow (the supervisor's on the next connection, the account's on the next refresh)
    // keep what was good.
    Global::instance().saveConfig();
    if (user) {
        ASSERT_TRUE(saveUser(*user));
    }
    const auto savedConfig = json::parse(*StorageManager::instance().getString("KConfig"));
    const std::string kept = c.kept;
    const json keptFields = kept.empty() ? json::object() : json::parse(kept);
    if (isConfig && !kept.empty()) {
        for (const auto &[key, value] : keptFields.items())
            EXPECT_EQ(savedConfig[key], value) << key;
    } else if (isConfig) {
        // The defaults, settled as a first run's: the modes keep their differences 0/3/7.
        Config defaults;
        defaults.docModeDifference = 0;
        defaults.entertainmentModeDifference = 3;
        defaults.expertModeDifference = 7;
        EXPECT_EQ(savedConfig, json::parse(defaults.toJsonText()));
    }
    if (!isConfig && !kept.empty()) {
        ASSERT_TRUE(user);
        EXPECT_EQ(user->token, "tok-in-text");
        const auto savedUser = json::parse(*StorageManager::instance().getString("KUser"));
        for (const auto &[key, value] : keptFields.items())
            EXPECT_EQ(savedUser[key], value) << key;
    } else if (!isConfig) {
        EXPECT_FALSE(user);
    }
    // Only the record that was bad is backed up.
    const char *otherBackup = isConfig ? StorageManager::kUserBackupKey : StorageManager::kConfigBackupKey;
    EXPECT_FALSE(StorageManager::instance().getString(otherBackup));
}

INSTANTIATE_TEST_SUITE_P(Cases, BadStoredText, ::testing::ValuesIn(kBadTexts),
                         [](const auto &info) { return std::string(info.param.name); });

// Answers reads as a store without the entry and writes as a store that is locked.
class TokenlessStore : public CredentialStore
{
public:
    void read(const std::string &, Callback onDone) override { onDone({Status::NotFound, {}, "no entry"}); }
    void write(const std::string &, const std::string &, Callback onDone) override
    {
        onDone({Status::Unavailable, {}, "the collection is locked"});
    }
    void remove(const std::string &, Callback onDone) override { onDone({Status::NotFound, {}, {}}); }
};

struct RestoreCase {
    const char *name;
    bool storeReachable; // false: every request answers Unavailable
    bool tokenStored;
    bool restored;
    bool kUserKept; // false: "" under "KUser" afterwards
};

class AccountRestore : public StoreFixture, public ::testing::WithParamInterface<RestoreCase>
{
};

TEST_P(AccountRestore, OnlyAnAccountWithItsTokenComesBack)
{
    const RestoreCase &c = GetParam();
    const std::string stored = R"({"id":42,"user_name":"李雷"})";
    if (c.tokenStored) {
        ASSERT_TRUE(saveUser(signedInUser("tok-restore")));
    }
    StorageManager::instance().setString(StorageManager::kUserKey, stored);
    int requests = 0;
    if (c.storeReachable)
        newRun();
    else
        newRun(std::make_unique<UnreachableStore>(&requests));

    const auto user = restoreUser();
    EXPECT_EQ(user.has_value(), c.restored);
    if (user) {
        EXPECT_EQ(user->token, "tok-restore");
    }
    EXPECT_EQ(*StorageManager::instance().getString(StorageManager::kUserKey),
              c.kUserKept ? stored : std::string());
    // A store that did not answer this run is not a reason to forget the account on the next one.
    EXPECT_FALSE(UserStore::signInNotRemembered());
}

INSTANTIATE_TEST_SUITE_P(Cases, AccountRestore,
                         ::testing::Values(RestoreCase{"TokenFound", true, true, true, true},
                                           RestoreCase{"TokenNotFound", true, false, false, false},
                                           RestoreCase{"StoreUnavailable", false, false, false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(StoreFixture, FailedTokenWriteKeepsTheSameAccountsEarlierSignIn)
{
    newRun(std::make_unique<TokenlessStore>());
    const std::string stored = R"({"id":42,"user_name":"李雷"})";
    StorageManager::instance().setString(StorageManager::kUserKey, stored);

    // A refresh of the same account whose token write times out: the earlier sign-in stays, with the
    // refreshed fields.
    EXPECT_TRUE(saveUser(signedInUser("tok-new")));
    const auto kept = StorageManager::instance().getString(StorageManager::kUserKey);
    ASSERT_TRUE(kept);
    EXPECT_NE(kept->find(R"("id":42)"), std::string::npos) << *kept;
    EXPECT_NE(kept->find("li@example.com"), std::string::npos) << *kept;
    EXPECT_EQ(kept->find("tok-new"), std::string::npos) << *kept;
    EXPECT_FALSE(UserStore::signInNotRemembered());

    // Another account cannot be stored without its token, and the old one cannot stay (its token would
    // be read for the wrong account after a late write).
    User other = signedInUser("tok-other");
    other.id = 43;
    EXPECT_FALSE(saveUser(other));
    EXPECT_EQ(StorageManager::instance().getString(StorageManager::kUserKey), std::string());
    EXPECT_TRUE(UserStore::signInNotRemembered());
}

} // namespace

namespace
{
// A damaged file can hold what the INI format does not give back as it was: a value it changes on every save,
// a name it lists but cannot find again, a value that reads as nothing. Saves still go through, and what the
// file holds intact is kept: the check that a save read back whole must not take the damage for a short write.
struct DamagedFile
{
    const char *name;
    QByteArray bytes;
    const char *intactKey; // a value of the file that must survive the saves
};

void PrintTo(const DamagedFile &file, std::ostream *out)
{
    *out << file.name;
}

class DamagedFileTest : public StoreFixture, public ::testing::WithParamInterface<DamagedFile>
{
};

TEST_P(DamagedFileTest, SavesGoThroughAndKeepWhatIsIntact)
{
    const QString path = StorageManager::instance().settingsPath();
    resetSingletons();
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(GetParam().bytes);
    }
    newRun();
    const std::string intactKey = GetParam().intactKey;
    const auto intact = StorageManager::instance().getString(intactKey);
    ASSERT_TRUE(intact.has_value());

    EXPECT_TRUE(StorageManager::instance().setString(StorageManager::kConfigKey, R"({"lang":"en"})"));
    newRun();
    EXPECT_EQ(StorageManager::instance().getString(StorageManager::kConfigKey).value_or(""), R"({"lang":"en"})");
    EXPECT_EQ(StorageManager::instance().getString(intactKey), intact);
}

INSTANTIATE_TEST_SUITE_P(
    StoreFixture, DamagedFileTest,
    ::testing::Values(
        // As the fuzz target found it: an account text cut by a run of NUL bytes, which the format changes.
        DamagedFile{"AccountTextWithNulBytes",
                    QByteArray::fromBase64(
                        "W0dlbmVyYWxdCktVc2VyPSJ7XCJpZFwiOjcsXCJkZXZpY2VfaWRcIjpcIjE4MDAwMDAwMDAwMDBcIixcInR5cGVcIjox"
                        "LFwidXNlcl9uYW1fdGltZVwiOlwiMjAyNi0wMS0wMSAwMDowMDowMFwiLFwidG9rZW5cIjpcAAAAAAAAAAAAAAAAAAAA"
                        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAACJhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFh"
                        "YWFhYWFhYWFhYWFhYWFhYWFhXCIsXCJjb250cm9sXCI6MX0iCg=="),
                    StorageManager::kUserKey},
        // A doubled backslash in a name (as the fuzz target found it, in a configuration text that had lost
        // its "=" and become a name): the format lists the name but finds nothing under it.
        DamagedFile{"NameWithDoubledBackslash",
                    QByteArrayLiteral("[General]\nKConfig\\\\lastMode=4\nserialNumber=1800000000000\n"),
                    StorageManager::kSerialNumberKey},
        DamagedFile{"ValueThatReadsAsNothing",
                    QByteArrayLiteral("[General]\nlastMode=@Invalid()\nserialNumber=1800000000000\n"),
                    StorageManager::kSerialNumberKey}),
    [](const ::testing::TestParamInfo<DamagedFile> &info) { return std::string(info.param.name); });
} // namespace
