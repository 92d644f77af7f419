/*
 * Checks how translation keys become texts and whether the bundled tables are complete. The
 * fixture resets the shared Global and MyLocalizations instances around each test and gathers log
 * lines in m_log, so a test can demand silence or one exact line. The lookup tests install small
 * hand-made tables and choose a language through Global's config, while the coverage test loads
 * the bundled tables with init. A further test scans the app's sources for literal keys that the
 * tables lack. Tables have to be set or loaded before a lookup, otherwise keys come back
 * unchanged.
 */
#include "app/i18n/MyLocalizations.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/StatusRecord.h"
#include "app/unit/Fan.h"
#include "app/core/Global.h"
#include "app/core/LogUtil.h"
#include "app/i18n/TranslationKeys.h"

namespace
{

class Localization : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Global::resetForTests();
        MyLocalizations::resetForTests();
        m_debugWas = LogUtil::debug();
        LogUtil::setDebug(true);
        LogUtil::setSink([this](const std::string &line) { m_log.push_back(line); });
    }
    void TearDown() override
    {
        // The sink's lambda holds this fixture's address, so it is removed before the fixture
        // dies; a later log line would otherwise write into a destroyed vector.
        LogUtil::setSink({});
        LogUtil::setDebug(m_debugWas);
        MyLocalizations::resetForTests();
        Global::resetForTests();
    }

    std::vector<std::string> m_log;
    bool m_debugWas = false;
};

struct LookupCase {
    const char *name;
    std::optional<std::string> langCode;
    const char *key;
    const char *expected;
    // True demands exactly one log line naming the key, false an empty log.
    bool logged;
};

// Codes shorter than two characters end up at zh. A language without a table gives the key back
// silently, while a key missing from an existing table is also logged. The old code iw has to find
// the table stored under he.
const LookupCase kLookupCases[] = {
    {"English", "en", "登录", "Sign in", false},
    {"Chinese", "zh", "登录", "登录(zh)", false},
    {"UnsetFallsBackToChinese", std::nullopt, "登录", "登录(zh)", false},
    {"EmptyFallsBackToChinese", "", "登录", "登录(zh)", false},
    {"OneCharacterFallsBackToChinese", "e", "登录", "登录(zh)", false},
    {"NoTableReturnsKeySilently", "fr", "登录", "登录", false},
    {"MissingKeyIsShownAndLogged", "en", "文档模式", "文档模式", true},
    {"DeprecatedSubtagIsNormalised", "iw", "登录", "כניסה", false},
};

class Lookup : public Localization, public ::testing::WithParamInterface<LookupCase>
{
};

TEST_P(Lookup, FollowsTheConfiguredLanguage)
{
    auto &localizations = MyLocalizations::instance();
    localizations.setTable("zh", {{"登录", "登录(zh)"}, {"文档模式", "文档模式(zh)"}});
    // 文档模式 is left out here but present in zh: an English miss yields the bare key, not the
    // Chinese table's text.
    localizations.setTable("en", {{"登录", "Sign in"}});
    localizations.setTable("he", {{"登录", "כניסה"}});
    Global::instance().config.langCode = GetParam().langCode;

    EXPECT_EQ(i18n::tr(GetParam().key), GetParam().expected);
    if (GetParam().logged)
        EXPECT_EQ(m_log, std::vector<std::string>{std::string("log   v  not find ") + GetParam().key});
    else
        EXPECT_TRUE(m_log.empty());
}

// The case name becomes part of the test name, so it must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, Lookup, ::testing::ValuesIn(kLookupCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Localization, BeforeInitEveryKeyComesBackUnchanged)
{
    Global::instance().config.langCode = "en";
    EXPECT_EQ(i18n::tr("登录"), "登录");
    EXPECT_EQ(i18n::qtr("退出"), QStringLiteral("退出"));
    EXPECT_TRUE(m_log.empty());
}

// Decodes UTF-8 and reports the first CJK or full-width character, if any.
std::optional<char32_t> firstChinese(const std::string &text)
{
    // Comparing whole code points lets the range from 0x20000 match directly; in UTF-16 those
    // characters would be surrogate pairs.
    for (char32_t c : QString::fromStdString(text).toUcs4()) {
        if ((c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
            (c >= 0x20000 && c <= 0x2FFFF))
            return c;
    }
    return std::nullopt;
}

TEST_F(Localization, BundledTablesCoverEveryKeyAndEnglishIsFreeOfChinese)
{
    std::string error;
    ASSERT_TRUE(MyLocalizations::instance().init(&error)) << error;
    const auto *zh = MyLocalizations::instance().table("zh");
    const auto *en = MyLocalizations::instance().table("en");
    ASSERT_TRUE(zh && en);
    for (auto key : i18n::kTranslationKeys) {
        const std::string k(key);
        ASSERT_TRUE(zh->count(k)) << "zh lacks " << k;
        ASSERT_TRUE(en->count(k)) << "en lacks " << k;
        // Only the empty key may have an empty translation: an empty text for 登录 compares true
        // with false and fails.
        EXPECT_EQ(zh->at(k).empty(), k.empty()) << k;
        EXPECT_EQ(en->at(k).empty(), k.empty()) << k;
    }
    // Walks the whole English table, so entries outside kTranslationKeys are checked too.
    for (const auto &[key, value] : *en)
        EXPECT_FALSE(firstChinese(value)) << key << " -> " << value;

    Global::instance().config.langCode = "en";
    EXPECT_EQ(i18n::tr("水泵风扇功率详细设置>>"), "Pump and fan power settings >>");
    // The core's records translate through the same tables once they exist.
    EXPECT_EQ(statusMenuRecord(Fan())["modeName"], "No unit connected");
    EXPECT_TRUE(m_log.empty());
}

TEST_F(Localization, EveryLiteralPassedToTrInTheSourcesIsAKey)
{
    const QByteArray root = qgetenv("ZELVORA_SOURCE_DIR");
    if (root.isEmpty())
        GTEST_SKIP() << "ZELVORA_SOURCE_DIR is not set";
    const std::set<std::string> keys(i18n::kTranslationKeys.begin(), i18n::kTranslationKeys.end());
    // i18n::tr("…") and i18n::qtr("…"), also when written after a using-declaration.
    const QRegularExpression call(QStringLiteral(R"re(\bq?tr\(\s*"((?:[^"\\]|\\.)*)"\s*\))re"));
    QDirIterator it(QString::fromUtf8(root) + "/app", {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    int scanned = 0;
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        if (!text.contains(QStringLiteral("i18n")))
            continue; // QObject::tr users are not ours
        ++scanned;
        for (auto match = call.globalMatch(text); match.hasNext();) {
            // The capture is raw source text: an escape stays a backslash plus a letter and is
            // compared in that form.
            const std::string key = match.next().captured(1).toStdString();
            EXPECT_TRUE(keys.count(key))
                << file.fileName().toStdString() << " uses a key missing from the tables: " << key;
        }
    }
    // A wrong root makes the iterator find nothing, and the test would then pass without having
    // checked a single call.
    EXPECT_GT(scanned, 0);
}

TEST(LocalizationDelegate, SupportsChineseAndEnglishOnly)
{
    MyLocalizationsDelegate delegate;
    EXPECT_TRUE(delegate.isSupported("en"));
    EXPECT_TRUE(delegate.isSupported("zh"));
    EXPECT_FALSE(delegate.isSupported("fr"));
    EXPECT_FALSE(delegate.shouldReload());
    EXPECT_EQ(&delegate.load(), &MyLocalizations::instance());
    // This test runs without the fixture, so it has to reset the singleton itself to keep its
    // state from later tests.
    MyLocalizations::resetForTests();
}

} // namespace
