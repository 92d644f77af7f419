/*
 * Checks how Config turns JSON into settings and back, and what a downloaded configuration may
 * change. Two reads are compared: fromJson refuses the whole object when one field has the wrong
 * type, while fromStoredJson gives just that field its stored default and reports its key. Results
 * are mostly judged through toJson or toJsonText, so reading and writing are tested together. The
 * remaining tests cover the exact text of a fresh Config, rows shared between copies, and the
 * field ranges and machine-bound values that adoptDownloaded keeps to.
 */
#include "app/core/Config.h"

#include <gtest/gtest.h>

namespace
{

using nlohmann::json;

struct FromJsonCase {
    const char *name;
    const char *input;
    // Keys of toJson(fromJson(input)) that must hold exactly these values.
    const char *expected;
};

// Stored defaults, null handling and the three serialisation exceptions, read back through toJson.
const FromJsonCase kFromJsonCases[] = {
    {"EmptyObjectTakesStoredDefaults", "{}",
     R"({"docModeDifference":0,"entertainmentModeDifference":3,"expertModeDifference":7,"modeIndex":-1,
         "minRssi":-100,"autoModeRestart":false,"langCode":"zh","fontCode":"","schemeIndex":0,"waterScheme":0,
         "fanScheme":0,"isAdvanced":false,"manualControlIsAdvanced":false,
         "startTemperatureOfDocMode":null,"endTemperatureOfDocMode":null,
         "startTemperatureOfEntertainmentMode":null,"endTemperatureOfEntertainmentMode":null,
         "startTemperatureOfExpertMode":null,"blueAutoConnect":null,"lastMode":null,"fanMode":null,
         "blueAutoConnectName":null,"diffCtl":null,"temperCtl":null,"powerCtl":null,"fanPowerCtl":null,
         "waterPowerCtl":null})"},
    {"NullsTakeStoredDefaults",
     R"({"minRssi":null,"modeIndex":null,"docModeDifference":null,"autoModeRestart":null,"langCode":null,
         "fontCode":null,"isAdvanced":null,"diffCtl":null})",
     R"({"minRssi":-100,"modeIndex":-1,"docModeDifference":0,"autoModeRestart":false,"langCode":"zh",
         "fontCode":"","isAdvanced":false,"diffCtl":null})"},
    {"StoredValuesWin",
     R"({"startTemperatureOfDocMode":5,"endTemperatureOfDocMode":55,"docModeDifference":2,
         "entertainmentModeDifference":4,"expertModeDifference":9,"blueAutoConnect":false,"autoModeRestart":true,
         "lastMode":4,"minRssi":-70,"blueAutoConnectName":"Kestra-01","fanMode":2,"modeIndex":2,"schemeIndex":2,
         "waterScheme":1,"fanScheme":2,"langCode":"en","fontCode":"kuaile","isAdvanced":true,
         "manualControlIsAdvanced":true})",
     R"({"startTemperatureOfDocMode":5,"endTemperatureOfDocMode":55,"docModeDifference":2,
         "entertainmentModeDifference":4,"expertModeDifference":9,"blueAutoConnect":false,"autoModeRestart":true,
         "lastMode":4,"minRssi":-70,"blueAutoConnectName":"Kestra-01","fanMode":2,"modeIndex":2,"schemeIndex":2,
         "waterScheme":1,"fanScheme":2,"langCode":"en","fontCode":"kuaile","isAdvanced":true,
         "manualControlIsAdvanced":true})"},
    {"CustomRowsAreRead",
     R"({"diffCtl":[0,0,2,5,7,8,9,9,9,9],"temperCtl":[],"powerCtl":[1,2],"fanPowerCtl":[100],
         "waterPowerCtl":[-3,0]})",
     R"({"diffCtl":[0,0,2,5,7,8,9,9,9,9],"temperCtl":[],"powerCtl":[1,2],"fanPowerCtl":[100],
         "waterPowerCtl":[-3,0]})"},
    {"UnknownKeysAreIgnored", R"({"somethingNew":[1,"x"],"minRssi":-80})", R"({"minRssi":-80})"},
};

class ConfigFromJson : public ::testing::TestWithParam<FromJsonCase>
{
};

// Walks the expected keys only, so a key left out of the expectation is not checked. An expected
// null still needs the key to be written: leaving it out of the output fails.
TEST_P(ConfigFromJson, ReadsBackAsExpected)
{
    std::string error;
    auto config = Config::fromJson(json::parse(GetParam().input), &error);
    ASSERT_TRUE(config) << error;
    const auto written = config->toJson();
    const auto expected = json::parse(GetParam().expected);
    for (const auto &[key, value] : expected.items()) {
        // Has to stop the test before the next line, since operator[] on a const json with an
        // absent key is undefined.
        ASSERT_TRUE(written.contains(key)) << key;
        EXPECT_EQ(json(written[key]), value) << key;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigFromJson, ::testing::ValuesIn(kFromJsonCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Each input holds a single wrong field, because the stored read is expected to report exactly
// this one key.
struct RejectCase {
    const char *name;
    const char *input;
    const char *key; // named in the error
};

// 4294967296 is 2^32: cut to 32 bits it would become 0 and pass as an ordinary index, so the range
// has to be checked before narrowing. In a row one bad element, even a null, spoils the whole row,
// although null in place of a row is accepted.
const RejectCase kRejectCases[] = {
    {"TextForInteger", R"({"minRssi":"-70"})", "minRssi"},
    {"FractionForInteger", R"({"docModeDifference":2.5})", "docModeDifference"},
    {"IntegerBeyondInt", R"({"modeIndex":4294967296})", "modeIndex"},
    {"NumberForBoolean", R"({"blueAutoConnect":1})", "blueAutoConnect"},
    {"NumberForText", R"({"langCode":1})", "langCode"},
    {"ObjectForRow", R"({"diffCtl":{"0":1}})", "diffCtl"},
    {"TextInRow", R"({"fanPowerCtl":[1,"2",3]})", "fanPowerCtl"},
    {"NullInRow", R"({"waterPowerCtl":[1,null]})", "waterPowerCtl"},
};

class ConfigRejects : public ::testing::TestWithParam<RejectCase>
{
};

TEST_P(ConfigRejects, WrongTypeMakesTheWholeObjectUnusableButTheStoredReadKeepsTheRest)
{
    std::string error;
    EXPECT_FALSE(Config::fromJson(json::parse(GetParam().input), &error));
    EXPECT_NE(error.find(std::string("\"") + GetParam().key + "\""), std::string::npos) << error;

    // Read as the stored text: only that field takes its stored default, a good one beside it stays.
    auto input = json::parse(GetParam().input);
    // These good values differ from the stored defaults, 2 against 0 and "en" against "zh";
    // otherwise a field that survived could not be told from one that was reset. A langCode
    // already in the input stays, because in that case it is the bad field under test.
    input["fanScheme"] = 2;
    input["langCode"] = input.contains("langCode") ? input["langCode"] : json("en");
    std::vector<std::string> badKeys;
    const auto written = Config::fromStoredJson(input, &badKeys).toJson();
    EXPECT_EQ(badKeys, std::vector<std::string>{GetParam().key});
    // The defaults come from reading an empty object, not from Config(), whose in-memory values
    // differ: modeIndex is -1 here and 0 there.
    const auto defaults = Config::fromJson(json::object())->toJson();
    EXPECT_EQ(written[GetParam().key], defaults[GetParam().key]);
    EXPECT_EQ(written["fanScheme"], 2);
    if (std::string(GetParam().key) != "langCode") {
        EXPECT_EQ(written["langCode"], "en");
    }
}

TEST(ConfigStored, EveryBadFieldIsNamedAndTextThatIsNoObjectKeepsTheStoredDefaults)
{
    std::vector<std::string> badKeys;
    // 60.0 is a whole number but written as a fraction, and is refused for an integer field.
    const auto config = Config::fromStoredJson(
        json::parse(R"({"minRssi":"-70","modeIndex":60.0,"diffCtl":[1,2.5],"schemeIndex":1})"), &badKeys);
    // json sorts its keys, which would put diffCtl first; the expected order is therefore the one
    // in which Config reads its fields, not that of the text.
    EXPECT_EQ(badKeys, (std::vector<std::string>{"minRssi", "modeIndex", "diffCtl"}));
    EXPECT_EQ(config.minRssi, -100);
    EXPECT_EQ(config.modeIndex, -1);
    EXPECT_FALSE(config.diffCtl);
    EXPECT_EQ(config.schemeIndex, 1);

    EXPECT_EQ(Config::fromStoredJson(json::array({1, 2}), &badKeys).toJsonText(),
              Config::fromJson(json::object())->toJsonText());
    // The vector still held three names from the first read, so the call has to clear it rather
    // than only append.
    EXPECT_TRUE(badKeys.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigRejects, ::testing::ValuesIn(kRejectCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Compares the raw text, so key order and the choice between null, 0 and an empty string all
// count, and a newly written field needs its place here. Unlike a read of {}, a fresh Config has
// the mode temperatures 0, 60 and 80 filled in.
TEST(ConfigText, FreshConfigSerialisesInTheStoredKeyOrder)
{
    // In-memory defaults: no differences yet, fontCode written as "" although unset.
    EXPECT_EQ(
        Config().toJsonText(),
        R"({"startTemperatureOfDocMode":0,"endTemperatureOfDocMode":60,"docModeDifference":null,)"
        R"("startTemperatureOfEntertainmentMode":60,"endTemperatureOfEntertainmentMode":80,)"
        R"("entertainmentModeDifference":null,"startTemperatureOfExpertMode":80,"expertModeDifference":null,)"
        R"("blueAutoConnect":true,"autoModeRestart":false,"lastMode":null,"minRssi":-100,)"
        R"("blueAutoConnectName":"","fanMode":0,"modeIndex":0,"schemeIndex":0,"langCode":"zh",)"
        R"("fontCode":"","diffCtl":null,"temperCtl":null,"powerCtl":null,"fanPowerCtl":null,)"
        R"("waterPowerCtl":null,"isAdvanced":false,"manualControlIsAdvanced":false,"waterScheme":0,)"
        R"("fanScheme":0})");
}

TEST(ConfigText, UnsetLanguageIsWrittenAsChinese)
{
    Config config;
    config.langCode.reset();
    EXPECT_EQ(config.toJson()["langCode"], "zh");
}

TEST(ConfigText, StoredTextReadsBackToTheSameText)
{
    Config config;
    config.docModeDifference = 4;
    // An explicit 0 has to survive: written as null it would read back as the stored default 3.
    config.entertainmentModeDifference = 0;
    config.expertModeDifference = 12;
    config.lastMode = 3;
    config.fontCode = std::string("kuaile"); // not from a char array: GCC 12 -Wmaybe-uninitialized
    config.temperCtl =
        std::make_shared<std::vector<int>>(std::vector<int>{30, 30, 27, 26, 25, 24, 23, 22, 21, 20});
    auto back = Config::fromJsonText(config.toJsonText());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toJsonText(), config.toJsonText());
}

TEST(ConfigText, BytesThatAreNotUtf8AreReplacedInsteadOfThrowing)
{
    // A unit's name as the radio reported it, cut in the middle of a character.
    Config config;
    // e4 b8 starts a three-byte character whose last byte is missing, and ff never occurs in
    // UTF-8. Each of the two spots becomes one replacement character, ef bf bd, so the cut pair
    // gives one mark and not two.
    config.blueAutoConnectName = std::string("Kestra\xe4\xb8-01\xff");
    std::string text;
    // nlohmann's dump throws on invalid UTF-8 by default, so the writer has to ask for
    // replacement.
    ASSERT_NO_THROW(text = config.toJsonText());
    const auto back = Config::fromJsonText(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(back->blueAutoConnectName, "Kestra\xef\xbf\xbd-01\xef\xbf\xbd");
}

TEST(ConfigText, TextThatIsNotAnObjectIsRejected)
{
    for (const char *text : {"", "{", "[1,2]", "null", "\"KConfig\""}) {
        std::string error;
        EXPECT_FALSE(Config::fromJsonText(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

// A Row is a shared_ptr, so copying a Config copies the pointer: config, copy and installed all
// hold one vector, and setting element 1 from 2 to 40 shows in each. Parsing allocates its own,
// with equal content {1, 40, 3} at another address. Code that needs an independent row has to
// clone the vector.
TEST(ConfigRows, CopiesShareTheRowAndParsingBuildsANewOne)
{
    Config config;
    config.diffCtl = std::make_shared<std::vector<int>>(std::vector<int>{1, 2, 3});
    Config copy = config;
    // A table that installs the row holds the same vector: an edit through it is an edit of the Config.
    Config::Row installed = copy.diffCtl;
    (*installed)[1] = 40;
    EXPECT_EQ(config.diffCtl->at(1), 40);

    auto parsed = Config::fromJsonText(config.toJsonText());
    ASSERT_TRUE(parsed && parsed->diffCtl);
    EXPECT_NE(parsed->diffCtl.get(), config.diffCtl.get());
    EXPECT_EQ(*parsed->diffCtl, *config.diffCtl);
}

} // namespace

namespace
{

struct DownloadedField {
    const char *key;
    int Config::*field;
    int value;
    bool refused;
};

class AdoptDownloaded : public ::testing::TestWithParam<DownloadedField>
{
};

TEST_P(AdoptDownloaded, TakesAFieldWithinItsRangeAndKeepsTheCurrentValueOutside)
{
    const DownloadedField &c = GetParam();
    Config current;
    current.minRssi = -70;
    current.modeIndex = 0;
    current.schemeIndex = 1;
    current.waterScheme = 1;
    current.fanScheme = 1;
    Config downloaded = current;
    downloaded.*c.field = c.value;
    std::vector<std::string> refused;
    const Config adopted = Config::adoptDownloaded(current, downloaded, &refused);
    // A refused value gives back the current one, not a default: schemeIndex 3 is refused and
    // leaves 1, where a fresh Config has 0.
    EXPECT_EQ(adopted.*c.field, c.refused ? current.*c.field : c.value);
    EXPECT_EQ(refused, c.refused ? std::vector<std::string>{c.key} : std::vector<std::string>{});
}

// The cases stand on the last accepted and first refused values: minRssi -100 to 0, modeIndex -1
// to 2, indoorHumidity 1 to 100. For the schemes 0 and 2 are the accepted edges, with 3 refused
// for schemeIndex and fanScheme and -1 for waterScheme.
INSTANTIATE_TEST_SUITE_P(
    Edges, AdoptDownloaded,
    ::testing::Values(DownloadedField{"minRssi", &Config::minRssi, -100, false},
                      DownloadedField{"minRssi", &Config::minRssi, 0, false},
                      DownloadedField{"minRssi", &Config::minRssi, -101, true},
                      DownloadedField{"minRssi", &Config::minRssi, 1, true},
                      DownloadedField{"modeIndex", &Config::modeIndex, -1, false},
                      DownloadedField{"modeIndex", &Config::modeIndex, 2, false},
                      DownloadedField{"modeIndex", &Config::modeIndex, -2, true},
                      DownloadedField{"modeIndex", &Config::modeIndex, 3, true},
                      DownloadedField{"schemeIndex", &Config::schemeIndex, 0, false},
                      DownloadedField{"schemeIndex", &Config::schemeIndex, 2, false},
                      DownloadedField{"schemeIndex", &Config::schemeIndex, 3, true},
                      DownloadedField{"waterScheme", &Config::waterScheme, -1, true},
                      DownloadedField{"waterScheme", &Config::waterScheme, 2, false},
                      DownloadedField{"fanScheme", &Config::fanScheme, 3, true},
                      DownloadedField{"fanScheme", &Config::fanScheme, 0, false},
                      DownloadedField{"indoorHumidity", &Config::indoorHumidity, 0, true},
                      DownloadedField{"indoorHumidity", &Config::indoorHumidity, 1, false},
                      DownloadedField{"indoorHumidity", &Config::indoorHumidity, 100, false},
                      DownloadedField{"indoorHumidity", &Config::indoorHumidity, 101, true}),
    [](const auto &info) {
        // gtest names can't hold a minus sign, so -101 becomes minRssi_minus101 and stays distinct
        // from a positive value.
        const std::string value = info.param.value < 0 ? "minus" + std::to_string(-info.param.value)
                                                       : std::to_string(info.param.value);
        return std::string(info.param.key) + "_" + value;
    });

// The unit name, last mode and automatic restart stay as they are here whatever the download says;
// langCode does change, which shows that the download was taken and not simply dropped.
TEST(AdoptDownloadedMachine, KeepsThisComputersUnitAndAutomaticMode)
{
    Config current;
    current.blueAutoConnectName = "ZelvoraSim-0";
    current.lastMode = 3;
    current.autoModeRestart = true;
    Config downloaded;
    downloaded.blueAutoConnectName = "Elsewhere";
    downloaded.lastMode = 4;
    downloaded.autoModeRestart = false;
    downloaded.langCode = "en";
    const Config adopted = Config::adoptDownloaded(current, downloaded);
    EXPECT_EQ(adopted.blueAutoConnectName, "ZelvoraSim-0");
    EXPECT_EQ(adopted.lastMode, 3);
    EXPECT_TRUE(adopted.autoModeRestart);
    EXPECT_EQ(adopted.langCode, "en");
}

} // namespace
