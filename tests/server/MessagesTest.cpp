/*
 * Checks how a language is chosen from an Accept-Language header and that messages have text in
 * both languages. The header cases are a table run through one parameterised test. Chinese is the
 * answer whenever the header names neither language usably.
 */
#include "server/Messages.h"

#include <gtest/gtest.h>

namespace server
{
namespace
{

struct LanguageCase {
    const char *name;
    const char *header;
    Language expected;
};

class LanguageForTest : public ::testing::TestWithParam<LanguageCase>
{
};

TEST_P(LanguageForTest, PicksTheBestQualityOfChineseOrEnglish)
{
    EXPECT_EQ(Messages::languageFor(GetParam().header), GetParam().expected);
}

// In "zh;q=0.3, EN-gb;q=0.7" English wins by 0.7 to 0.3, whatever its letter case or region. A
// quality of 0 rules a language out, and "eng" does not count as "en".
INSTANTIATE_TEST_SUITE_P(
    Headers, LanguageForTest,
    ::testing::Values(LanguageCase{"Missing", "", Language::Chinese},
                      LanguageCase{"English", "en", Language::English},
                      LanguageCase{"EnglishRegion", "en-US,en;q=0.9", Language::English},
                      LanguageCase{"ChineseFirst", "zh-CN,zh;q=0.9,en;q=0.8", Language::Chinese},
                      LanguageCase{"EnglishPreferredByQuality", "zh;q=0.3, EN-gb;q=0.7", Language::English},
                      LanguageCase{"OtherLanguagesSkipped", "fr-FR, de;q=0.9, en;q=0.5", Language::English},
                      LanguageCase{"OnlyOthers", "fr, de", Language::Chinese},
                      LanguageCase{"TagPrefixIsNotEnough", "eng, zh-Hant;q=0.1", Language::Chinese},
                      LanguageCase{"RefusedEnglish", "en;q=0", Language::Chinese},
                      LanguageCase{"Garbage", ";;,,q=,=;", Language::Chinese}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MessagesTest, EveryMessageHasBothTexts)
{
    // Relies on LoginOk being the first enumerator and HeadersTooLarge the last, so a message
    // added outside them needs new bounds here.
    for (int m = static_cast<int>(Message::LoginOk); m <= static_cast<int>(Message::HeadersTooLarge); ++m) {
        SCOPED_TRACE(m);
        EXPECT_STRNE(Messages::text(static_cast<Message>(m), Language::Chinese), "");
        EXPECT_STRNE(Messages::text(static_cast<Message>(m), Language::English), "");
    }
}

} // namespace
} // namespace server
