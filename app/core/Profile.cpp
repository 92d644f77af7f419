/*
 * Turns a profile into JSON text and back. Reading runs from fromText through fromJson to
 * readPreferences, and the first check that fails ends it with a message and no profile. Values
 * are checked for their kind before they are converted, and for their range after that.
 */
#include "app/core/Profile.h"

#include "app/core/Alert.h"
#include "app/core/AlertPreferences.h"
#include "app/core/JsonRead.h"

namespace
{

// Always returns false, so a bool check can refuse in one statement; the functions that return an
// optional ignore the result and return nullopt themselves.
bool refuse(std::string *error, std::string message)
{
    if (error)
        *error = std::move(message);
    return false;
}

bool knownAlert(const std::string &name)
{
    for (const Alert alert : kAlerts) {
        if (name == alertName(alert))
            return true;
    }
    return false;
}

bool readPreferences(const nlohmann::json &json, Profile::Preferences *out, std::string *error)
{
    if (!json.is_object())
        return refuse(error, "\"preferences\" is not an object");
    JsonRead::Reader in{json, {}, {}};
    if (const auto *alerts = in.member("alerts")) {
        if (!alerts->is_object())
            return refuse(error, "\"preferences.alerts\" is not an object");
        for (auto it = alerts->begin(); it != alerts->end(); ++it) {
            // The kind is checked before the name, so even an unknown alert makes the file refused
            // when its value is not true or false.
            if (!it->is_boolean())
                return refuse(error, "\"preferences.alerts." + it.key() + "\" is not true or false");
            // A switch of an alert this version does not know (a newer version's) is left out.
            if (knownAlert(it.key()))
                out->alerts[it.key()] = it->get<bool>();
        }
    }
    out->waterThreshold = in.integer("waterThreshold");
    out->standbyOnSleep = in.boolean("standbyOnSleep");
    // One check covers the fields read through `in`; it comes before the range test, which needs a
    // value that was read properly.
    if (in.failed())
        return refuse(error, "preferences: " + in.error);
    // Both bounds are allowed values. A threshold the file does not give stays empty and is not
    // tested.
    if (out->waterThreshold && (*out->waterThreshold < AlertPreferences::kMinWaterThreshold ||
                                *out->waterThreshold > AlertPreferences::kMaxWaterThreshold))
        return refuse(error, "preferences: \"waterThreshold\" is " + std::to_string(*out->waterThreshold) +
                                 ", outside " + std::to_string(AlertPreferences::kMinWaterThreshold) + " to " +
                                 std::to_string(AlertPreferences::kMaxWaterThreshold));
    return true;
}

} // namespace

nlohmann::ordered_json Profile::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["format"] = kFormat;
    json["version"] = kVersion;
    json["saved"] = saved;
    json["config"] = config.toJson();
    nlohmann::ordered_json prefs = nlohmann::ordered_json::object();
    nlohmann::ordered_json alerts = nlohmann::ordered_json::object();
    for (const auto &[name, on] : preferences.alerts)
        alerts[name] = on;
    prefs["alerts"] = alerts;
    // An unset option is left out instead of written as null, so it reads back as unset.
    if (preferences.waterThreshold)
        prefs["waterThreshold"] = *preferences.waterThreshold;
    if (preferences.standbyOnSleep)
        prefs["standbyOnSleep"] = *preferences.standbyOnSleep;
    json["preferences"] = prefs;
    return json;
}

std::string Profile::toText() const
{
    // With `replace`, a string that is not valid UTF-8 is written with replacement characters; the
    // default handler would throw. The `false` keeps non-ASCII text as it is instead of escaping
    // it.
    return toJson().dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::optional<Profile> Profile::fromText(const std::string &text, std::string *error)
{
    // Tested before parsing, so an oversized text costs no parse. 262144 bytes still pass, 262145
    // do not.
    if (std::int64_t(text.size()) > kMaxBytes) {
        refuse(error, "not a Zelvora profile: larger than " + std::to_string(kMaxBytes) + " bytes");
        return std::nullopt;
    }
    // The last argument turns exceptions off: a syntax error gives a discarded value, tested next.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) {
        refuse(error, "not a Zelvora profile: not valid JSON (damaged or cut short)");
        return std::nullopt;
    }
    return fromJson(json, error);
}

std::optional<Profile> Profile::fromJson(const nlohmann::json &json, std::string *error)
{
    if (!json.is_object()) {
        refuse(error, "not a Zelvora profile: not a JSON object");
        return std::nullopt;
    }
    const auto format = json.find("format");
    // The order matters: the iterator must be valid before it is followed, and get<std::string>()
    // throws on a value that is not a string.
    if (format == json.end() || !format->is_string() || format->get<std::string>() != kFormat) {
        refuse(error, std::string("not a Zelvora profile: \"format\" is not \"") + kFormat + "\"");
        return std::nullopt;
    }
    const auto version = json.find("version");
    const auto number = version == json.end() ? std::nullopt : JsonRead::Reader::asInt<int>(*version);
    if (!number || *number != kVersion) {
        // The value is shown as the file has it: a 2 is reported as 2, an absent field as
        // "missing".
        refuse(error, "\"version\" is " + (version == json.end() ? std::string("missing") : version->dump()) +
                          "; this Zelvora reads version " + std::to_string(kVersion));
        return std::nullopt;
    }
    Profile profile;
    // The date is informative, so a missing or odd one leaves `saved` empty and does not refuse
    // the file.
    if (const auto saved = json.find("saved"); saved != json.end() && saved->is_string())
        profile.saved = saved->get<std::string>();

    const auto config = json.find("config");
    if (config == json.end() || !config->is_object()) {
        refuse(error, "\"config\" is missing or not an object");
        return std::nullopt;
    }
    std::string why;
    auto read = Config::fromJson(*config, &why);
    if (!read) {
        refuse(error, "config: " + why);
        return std::nullopt;
    }
    // rangeError answers with a message when something is out of range, so here a value means
    // failure and an empty optional means success.
    if (auto outside = Config::rangeError(*read)) {
        refuse(error, "config: " + *outside);
        return std::nullopt;
    }
    profile.config = std::move(*read);

    // Missing or null preferences are accepted and leave all of them unset.
    if (const auto prefs = json.find("preferences"); prefs != json.end() && !prefs->is_null()) {
        if (!readPreferences(*prefs, &profile.preferences, error))
            return std::nullopt;
    }
    return profile;
}

bool Profile::sameSettings(const Profile &other) const
{
    // As a reader of the file has them: a Config that never passed through the reader has no temperature
    // differences yet, and reads back with the stored defaults.
    const auto asRead = [](const Config &c) { return Config::fromStoredJson(c.toJson()).toJson(); };
    // The preferences are compared as they stand, so an unset option differs from one that holds
    // the default value.
    return asRead(config) == asRead(other.config) && preferences == other.preferences;
}
