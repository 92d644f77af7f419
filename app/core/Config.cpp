/*
 * Converts the configuration to and from JSON and checks its numeric ranges. Both readers share
 * readConfig, which goes through all the fields and leaves problems in the Reader; fromJson then
 * rejects the whole object, while fromStoredJson keeps what could be read. Types are checked while
 * reading, ranges separately through rangeRules(), so a parsed Config can still hold a number
 * outside its range until rangeError or adoptDownloaded looks at it.
 */
#include "app/core/Config.h"

#include "app/core/JsonRead.h"

namespace
{

template <typename T> nlohmann::ordered_json orNull(const std::optional<T> &value)
{
    // Both branches build the JSON type explicitly because a conditional expression needs one
    // common type.
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json rowOrNull(const Config::Row &row)
{
    return row ? nlohmann::ordered_json(*row) : nlohmann::ordered_json(nullptr);
}

// Null means either no row or an unusable one; only the second is reported to the reader. One bad
// element discards the whole row: [10, 20, "x"] gives null, not a row of two. Each good row is a
// new vector, shared with no other Config yet.
Config::Row readRow(JsonRead::Reader &reader, const char *key)
{
    const auto *value = reader.member(key);
    if (!value)
        return nullptr;
    if (!value->is_array()) {
        reader.fail(key, "a list of integers");
        return nullptr;
    }
    auto row = std::make_shared<std::vector<int>>();
    row->reserve(value->size());
    for (const auto &element : *value) {
        auto number = JsonRead::Reader::asInt<int>(element);
        if (!number) {
            reader.fail(key, "a list of integers");
            return nullptr;
        }
        row->push_back(*number);
    }
    return row;
}

} // namespace

namespace
{

// Does not stop at a bad field, so one pass can collect several bad keys. The fallbacks here are
// the stored defaults, not the member initialisers: from {} the result has
// startTemperatureOfDocMode unset instead of 0, docModeDifference 0 instead of unset, and
// modeIndex -1 instead of 0.
Config readConfig(JsonRead::Reader &in)
{
    Config c;

    c.isAdvanced = false;
    c.manualControlIsAdvanced = false;
    c.minRssi = -100;

    c.startTemperatureOfDocMode = in.integer("startTemperatureOfDocMode");
    c.endTemperatureOfDocMode = in.integer("endTemperatureOfDocMode");
    c.docModeDifference = in.integer("docModeDifference").value_or(0);

    c.startTemperatureOfEntertainmentMode = in.integer("startTemperatureOfEntertainmentMode");
    c.endTemperatureOfEntertainmentMode = in.integer("endTemperatureOfEntertainmentMode");
    c.entertainmentModeDifference = in.integer("entertainmentModeDifference").value_or(3);

    c.startTemperatureOfExpertMode = in.integer("startTemperatureOfExpertMode");
    c.expertModeDifference = in.integer("expertModeDifference").value_or(7);

    c.blueAutoConnect = in.boolean("blueAutoConnect");
    c.autoModeRestart = in.boolean("autoModeRestart").value_or(false);
    if (auto rssi = in.integer("minRssi"))
        c.minRssi = *rssi;

    c.lastMode = in.integer("lastMode");
    c.blueAutoConnectName = in.text("blueAutoConnectName");
    c.fanMode = in.integer("fanMode");
    c.modeIndex = in.integer("modeIndex").value_or(-1);
    c.schemeIndex = in.integer("schemeIndex").value_or(0);
    c.fanScheme = in.integer("fanScheme").value_or(0);
    c.waterScheme = in.integer("waterScheme").value_or(0);
    c.langCode = in.text("langCode").value_or("zh");
    c.fontCode = in.text("fontCode").value_or("");

    c.diffCtl = readRow(in, "diffCtl");
    c.temperCtl = readRow(in, "temperCtl");
    c.powerCtl = readRow(in, "powerCtl");
    c.fanPowerCtl = readRow(in, "fanPowerCtl");
    c.waterPowerCtl = readRow(in, "waterPowerCtl");

    if (auto advanced = in.boolean("isAdvanced"))
        c.isAdvanced = *advanced;
    if (auto advanced = in.boolean("manualControlIsAdvanced"))
        c.manualControlIsAdvanced = *advanced;
    c.indoorHumidity = in.integer("indoorHumidity").value_or(Config::kDefaultIndoorHumidity);
    c.condensationGuard = in.boolean("condensationGuard").value_or(false);
    return c;
}

} // namespace

// ordered_json keeps insertion order, so the order of these assignments is the order of the stored
// text; moving a line changes the text.
nlohmann::ordered_json Config::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["startTemperatureOfDocMode"] = orNull(startTemperatureOfDocMode);
    json["endTemperatureOfDocMode"] = orNull(endTemperatureOfDocMode);
    json["docModeDifference"] = orNull(docModeDifference);
    json["startTemperatureOfEntertainmentMode"] = orNull(startTemperatureOfEntertainmentMode);
    json["endTemperatureOfEntertainmentMode"] = orNull(endTemperatureOfEntertainmentMode);
    json["entertainmentModeDifference"] = orNull(entertainmentModeDifference);
    json["startTemperatureOfExpertMode"] = orNull(startTemperatureOfExpertMode);
    json["expertModeDifference"] = orNull(expertModeDifference);
    json["blueAutoConnect"] = orNull(blueAutoConnect);
    json["autoModeRestart"] = autoModeRestart;
    json["lastMode"] = orNull(lastMode);
    json["minRssi"] = minRssi;
    json["blueAutoConnectName"] = orNull(blueAutoConnectName);
    json["fanMode"] = orNull(fanMode);
    json["modeIndex"] = modeIndex;
    json["schemeIndex"] = schemeIndex;
    // An unset value does not survive a round trip: it is written as "zh" and read back as "zh".
    json["langCode"] = langCode.value_or("zh");
    json["fontCode"] = fontCode.value_or("");
    json["diffCtl"] = rowOrNull(diffCtl);
    json["temperCtl"] = rowOrNull(temperCtl);
    json["powerCtl"] = rowOrNull(powerCtl);
    json["fanPowerCtl"] = rowOrNull(fanPowerCtl);
    json["waterPowerCtl"] = rowOrNull(waterPowerCtl);
    json["isAdvanced"] = isAdvanced;
    json["manualControlIsAdvanced"] = manualControlIsAdvanced;
    json["waterScheme"] = waterScheme;
    json["fanScheme"] = fanScheme;
    // Leaving the key out loses nothing, because readConfig fills a missing one with the same
    // default. The two must stay equal.
    if (indoorHumidity != kDefaultIndoorHumidity)
        json["indoorHumidity"] = indoorHumidity;
    if (condensationGuard)
        json["condensationGuard"] = condensationGuard;
    return json;
}

std::string Config::toJsonText() const
{
    // With the library's default strict handler, dump would throw on invalid UTF-8. The indent of
    // -1 gives the single-line form.
    return toJson().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<Config> Config::fromJson(const nlohmann::json &map, std::string *error)
{
    if (!map.is_object()) {
        if (error)
            *error = "not a JSON object";
        return std::nullopt;
    }
    JsonRead::Reader in{map, {}, {}};
    Config c = readConfig(in);
    if (in.failed()) {
        if (error)
            *error = in.error;
        return std::nullopt;
    }
    return c;
}

// A value that is not an object is read as an empty one, so the caller still gets a Config made of
// stored defaults. `badKeys` is overwritten, not appended to.
Config Config::fromStoredJson(const nlohmann::json &map, std::vector<std::string> *badKeys)
{
    // A named const object makes both branches of the conditional below lvalues of one type, so
    // `map` is passed on without being copied.
    static const nlohmann::json empty = nlohmann::json::object();
    JsonRead::Reader in{map.is_object() ? map : empty, {}, {}};
    Config c = readConfig(in);
    if (badKeys)
        *badKeys = in.badKeys;
    return c;
}

std::optional<Config> Config::fromJsonText(const std::string &text, std::string *error)
{
    // The last argument turns exceptions off: a syntax error comes back as a discarded value,
    // tested next.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) {
        if (error)
            *error = "not valid JSON";
        return std::nullopt;
    }
    return fromJson(json, error);
}

bool Config::minRssiInRange(int value)
{
    return value >= kWeakestMinRssi && value <= kStrongestMinRssi;
}

// Member pointers let the checks loop over the fields without naming them, so a new rule here
// reaches both rangeError and adoptDownloaded. Limits are inclusive, and rows count from 0, so
// three rows give 0 to 2.
const std::vector<Config::RangeRule> &Config::rangeRules()
{
    // In the stored text's order.
    static const std::vector<RangeRule> rules = {
        {"minRssi", &Config::minRssi, kWeakestMinRssi, kStrongestMinRssi},
        {"modeIndex", &Config::modeIndex, kLowestModeIndex, kHighestModeIndex},
        {"schemeIndex", &Config::schemeIndex, 0, kSchemeRows - 1},
        {"waterScheme", &Config::waterScheme, 0, kSchemeRows - 1},
        {"fanScheme", &Config::fanScheme, 0, kSchemeRows - 1},
        {"indoorHumidity", &Config::indoorHumidity, kLowestIndoorHumidity, kHighestIndoorHumidity},
    };
    return rules;
}

std::optional<std::string> Config::rangeError(const Config &config)
{
    for (const RangeRule &rule : rangeRules()) {
        const int value = config.*rule.field;
        if (value < rule.lowest || value > rule.highest)
            return std::string("\"") + rule.key + "\" is " + std::to_string(value) + ", outside " +
                   std::to_string(rule.lowest) + " to " + std::to_string(rule.highest);
    }
    return std::nullopt;
}

// `downloaded` is a by-value copy that is edited and returned; `current` is only read. The scheme
// rows stay the downloaded ones, and the result shares their vectors with the caller's object if
// that was copied in.
Config Config::adoptDownloaded(const Config &current, Config downloaded, std::vector<std::string> *refused)
{
    // Another computer's remembered unit and automatic mode are not this one's.
    downloaded.blueAutoConnectName = current.blueAutoConnectName;
    // These three are replaced without being listed in `refused`, which names range failures only.
    downloaded.lastMode = current.lastMode;
    downloaded.autoModeRestart = current.autoModeRestart;

    std::vector<std::string> keys;
    for (const RangeRule &rule : rangeRules()) {
        int &field = downloaded.*rule.field;
        if (field < rule.lowest || field > rule.highest) {
            // With a downloaded minRssi of 5 and a current one of -80, the result keeps -80 and
            // "minRssi" is added to the keys.
            field = current.*rule.field;
            keys.emplace_back(rule.key);
        }
    }
    // Assigned even when no field was refused, so a list left over from an earlier call is
    // cleared.
    if (refused)
        *refused = std::move(keys);
    return downloaded;
}
