/*
 * Converts an account to and from JSON with one shared field reader, so the strict and the lenient
 * entry points look for the same keys and differ only in what they do with a bad value. The strict
 * path rejects the whole record, while the lenient one returns what could be read and hands out
 * the bad keys. Text is parsed first and then takes the strict path.
 */
#include "app/core/User.h"

#include "app/core/JsonRead.h"

namespace
{

template <typename T> nlohmann::ordered_json orNull(const std::optional<T> &value)
{
    // Both branches are spelled as ordered_json because the conditional needs one common type.
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

User readUser(JsonRead::Reader &in)
{
    User u;
    u.id = in.integer<std::int64_t>("id");
    u.deviceId = in.text("device_id");
    u.type = in.integer("type");
    u.userName = in.text("user_name");
    u.phone = in.text("phone");
    u.email = in.text("email");
    u.status = in.integer("status");
    u.createTime = in.text("create_time");
    u.token = in.text("token");
    u.control = in.integer("control");
    return u;
}

} // namespace

nlohmann::ordered_json User::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["id"] = orNull(id);
    json["device_id"] = orNull(deviceId);
    json["type"] = orNull(type);
    json["user_name"] = orNull(userName);
    json["phone"] = orNull(phone);
    json["email"] = orNull(email);
    json["status"] = orNull(status);
    json["create_time"] = orNull(createTime);
    json["token"] = orNull(token);
    json["control"] = orNull(control);
    return json;
}

std::optional<User> User::fromJson(const nlohmann::json &map, std::string *error)
{
    if (!map.is_object()) {
        if (error)
            *error = "not a JSON object";
        return std::nullopt;
    }
    JsonRead::Reader in{map, {}, {}};
    User u = readUser(in);
    if (in.failed()) {
        if (error)
            *error = in.error;
        return std::nullopt;
    }
    return u;
}

std::optional<User> User::fromJsonText(const std::string &text, std::string *error)
{
    // The false argument turns parser exceptions off: malformed text comes back as a discarded
    // value, tested next.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) {
        if (error)
            *error = "not valid JSON";
        return std::nullopt;
    }
    return fromJson(json, error);
}

User User::fromStoredJson(const nlohmann::json &map, std::vector<std::string> *badKeys)
{
    // Stands in for stored JSON that is not an object, so every field then comes out absent.
    static const nlohmann::json empty = nlohmann::json::object();
    JsonRead::Reader in{map.is_object() ? map : empty, {}, {}};
    User u = readUser(in);
    if (badKeys)
        *badKeys = in.badKeys;
    return u;
}
