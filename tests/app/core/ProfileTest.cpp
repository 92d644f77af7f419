// The profile file's rules: what is refused, with which message, and what a good file gives back.
#include "app/core/Profile.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// A good file with one member of the config or the preferences replaced (JSON text), or the whole file.
std::string goodText()
{
    Profile profile;
    // Read from an empty object instead of default-constructed, so the config holds what reading
    // fills in, and a refusal in the table comes from the member that was replaced.
    profile.config = *Config::fromJson(nlohmann::json::object());
    profile.preferences.alerts = {{"unit-lost", false}, {"water-hot", true}};
    profile.preferences.waterThreshold = 45;
    profile.preferences.standbyOnSleep = true;
    profile.saved = "2026-12-18T06:00:00Z";
    return profile.toText();
}

std::string withMember(const char *section, const char *key, const char *valueJson)
{
    // ordered_json keeps the members in the order of the file, so the changed text differs from
    // the good one in the replaced value alone.
    auto json = nlohmann::ordered_json::parse(goodText());
    // The value is parsed as JSON, so the caller picks its type: 5 gives a number, while a 5
    // inside JSON quotes gives a string. Text that is not valid JSON throws here.
    auto value = nlohmann::ordered_json::parse(valueJson);
    // An empty section name means a member at the top level of the file.
    if (section[0] == '\0')
        json[key] = value;
    else
        json[section][key] = value;
    return json.dump();
}

// The message is compared whole, so a change of wording in Profile has to be made here too.
struct BadFile {
    const char *name;
    std::string text;
    const char *message;
};

class RefusedProfile : public ::testing::TestWithParam<BadFile>
{
};

TEST_P(RefusedProfile, IsRefusedWithAMessageNamingWhatIsWrong)
{
    std::string error;
    EXPECT_FALSE(Profile::fromText(GetParam().text, &error).has_value());
    EXPECT_EQ(error, GetParam().message);
}

// The rows follow the order of the checks: size and JSON syntax, then format and version, then the
// members. TooLarge is one byte over the limit and holds only spaces, which would not parse
// either, so its message shows that size comes first. ABareConfig is good JSON but lacks the
// format mark. For ranges the nearest value outside is often used: -101 for a minimum of -100, 3
// for a maximum of 2, 61 for 60. A number in quotes is refused, not converted.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedProfile,
    ::testing::Values(
        BadFile{"NotJson", "KConfig=1", "not a Zelvora profile: not valid JSON (damaged or cut short)"},
        BadFile{"CutShort", goodText().substr(0, 200),
                "not a Zelvora profile: not valid JSON (damaged or cut short)"},
        BadFile{"AList", "[1,2]", "not a Zelvora profile: not a JSON object"},
        BadFile{"ABareConfig", R"({"minRssi":-70,"langCode":"en"})",
                "not a Zelvora profile: \"format\" is not \"zelvora-profile\""},
        BadFile{"AnotherFormat", withMember("", "format", R"("other-profile")"),
                "not a Zelvora profile: \"format\" is not \"zelvora-profile\""},
        BadFile{"ANewerVersion", withMember("", "version", "2"),
                "\"version\" is 2; this Zelvora reads version 1"},
        BadFile{"AVersionAsText", withMember("", "version", R"("1")"),
                "\"version\" is \"1\"; this Zelvora reads version 1"},
        BadFile{"TooLarge", std::string(std::size_t(Profile::kMaxBytes) + 1, ' '),
                "not a Zelvora profile: larger than 262144 bytes"},
        BadFile{"NoConfig", withMember("", "config", "null"), "\"config\" is missing or not an object"},
        BadFile{"ConfigText", withMember("config", "minRssi", R"("-70")"),
                "config: \"minRssi\" is not an integer"},
        BadFile{"ConfigFraction", withMember("config", "schemeIndex", "1.5"),
                "config: \"schemeIndex\" is not an integer"},
        BadFile{"RowElement", withMember("config", "diffCtl", R"([1,2,"3"])"),
                "config: \"diffCtl\" is not a list of integers"},
        BadFile{"MinRssiAboveZero", withMember("config", "minRssi", "5"),
                "config: \"minRssi\" is 5, outside -100 to 0"},
        BadFile{"MinRssiBelow", withMember("config", "minRssi", "-101"),
                "config: \"minRssi\" is -101, outside -100 to 0"},
        BadFile{"ModeIndex", withMember("config", "modeIndex", "3"),
                "config: \"modeIndex\" is 3, outside -1 to 2"},
        BadFile{"SchemeIndex", withMember("config", "schemeIndex", "-1"),
                "config: \"schemeIndex\" is -1, outside 0 to 2"},
        BadFile{"WaterScheme", withMember("config", "waterScheme", "3"),
                "config: \"waterScheme\" is 3, outside 0 to 2"},
        BadFile{"FanScheme", withMember("config", "fanScheme", "7"),
                "config: \"fanScheme\" is 7, outside 0 to 2"},
        BadFile{"Humidity", withMember("config", "indoorHumidity", "0"),
                "config: \"indoorHumidity\" is 0, outside 1 to 100"},
        BadFile{"PreferencesList", withMember("", "preferences", "[]"), "\"preferences\" is not an object"},
        BadFile{"AlertsText", withMember("preferences", "alerts", R"("all")"),
                "\"preferences.alerts\" is not an object"},
        BadFile{"AlertSwitch", withMember("preferences", "alerts", R"({"unit-lost":1})"),
                "\"preferences.alerts.unit-lost\" is not true or false"},
        BadFile{"ThresholdHigh", withMember("preferences", "waterThreshold", "61"),
                "preferences: \"waterThreshold\" is 61, outside 20 to 60"},
        BadFile{"ThresholdText", withMember("preferences", "waterThreshold", R"("40")"),
                "preferences: \"waterThreshold\" is not an integer"},
        BadFile{"Standby", withMember("preferences", "standbyOnSleep", R"("yes")"),
                "preferences: \"standbyOnSleep\" is not true or false"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Profile, AGoodFileGivesBackWhatWasWritten)
{
    // The saved date is left unset here; the comparison further down is about settings.
    Profile profile;
    profile.config = *Config::fromJson(nlohmann::json::object());
    profile.config.minRssi = -72;
    profile.config.modeIndex = 2;
    profile.config.langCode = "en";
    profile.config.blueAutoConnectName = "ZelvoraSim-3";
    profile.config.diffCtl = std::make_shared<std::vector<int>>(std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    profile.config.indoorHumidity = 35;
    profile.preferences.alerts = {{"unit-lost", false}, {"condensation", true}};
    profile.preferences.waterThreshold = 50;
    profile.preferences.standbyOnSleep = true;

    const std::string text = profile.toText();
    const auto json = nlohmann::ordered_json::parse(text);
    // The first key shows the order in the file because ordered_json keeps it. The plain json type
    // sorts its keys and would put config first.
    EXPECT_EQ(json.begin().key(), "format");
    EXPECT_EQ(json["format"], "zelvora-profile");
    EXPECT_EQ(json["version"], 1);
    // The config member is the stored record's own form.
    EXPECT_EQ(json["config"], profile.config.toJson());

    std::string error;
    const auto read = Profile::fromText(text, &error);
    ASSERT_TRUE(read) << error;
    // sameSettings() is the comparison under test as well, so the texts and the list are also
    // compared directly below.
    EXPECT_TRUE(read->sameSettings(profile));
    EXPECT_EQ(read->config.toJsonText(), profile.config.toJsonText());
    // Compared by content: diffCtl is a shared pointer, and two pointers to separate lists are
    // unequal even when the lists match.
    EXPECT_EQ(*read->config.diffCtl, *profile.config.diffCtl);
}

TEST(Profile, PreferencesAFileDoesNotNameAreLeftOutAndANewerAlertIsIgnored)
{
    auto json = nlohmann::ordered_json::parse(goodText());
    // This replaces the whole preferences object, so the water threshold and the standby switch
    // that goodText() wrote are gone from the file.
    json["preferences"] = {{"alerts", {{"unit-lost", false}, {"some-newer-alert", true}}}};
    const auto read = Profile::fromText(json.dump());
    ASSERT_TRUE(read);
    // An alert this program does not know is dropped without an error, so a file from a newer
    // program can still be read. A known alert with a wrong type is refused, as the AlertSwitch
    // row shows.
    EXPECT_EQ(read->preferences.alerts, (std::map<std::string, bool>{{"unit-lost", false}}));
    // Missing members come back unset, not as false or a default number, so a caller can tell a
    // preference the file does not name from one it switches off.
    EXPECT_FALSE(read->preferences.waterThreshold);
    EXPECT_FALSE(read->preferences.standbyOnSleep);

    // A file without any preferences is still good; it is refused only when the member is there
    // and is not an object.
    json.erase("preferences");
    ASSERT_TRUE(Profile::fromText(json.dump()));
}

} // namespace
