#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The signed-in account as the account service returns it ("data" of the login and user-info replies).
// Every field may be absent (JSON null). The token is persisted apart from the rest (UserStore).
struct User {
    std::optional<std::int64_t> id;
    std::optional<std::string> deviceId;
    std::optional<int> type;
    std::optional<std::string> userName;
    std::optional<std::string> phone;
    std::optional<std::string> email;
    std::optional<int> status;
    std::optional<std::string> createTime;
    std::optional<std::string> token;
    std::optional<int> control;

    bool hasToken() const { return token.has_value() && !token->empty(); }

    // The ten keys "id", "device_id", "type", "user_name", "phone", "email", "status", "create_time",
    // "token", "control" in this order; absent fields are null.
    nlohmann::ordered_json toJson() const;

    // Reads the same keys; a missing or null key gives an absent field, unknown keys are ignored. A value of
    // the wrong type makes the result empty and names the key in `error`.
    static std::optional<User> fromJson(const nlohmann::json &map, std::string *error = nullptr);
    static std::optional<User> fromJsonText(const std::string &text, std::string *error = nullptr);

    // The reading for the stored text: a field of the wrong kind is left absent and the others are kept;
    // `badKeys` receives the keys that were dropped.
    static User fromStoredJson(const nlohmann::json &map, std::vector<std::string> *badKeys = nullptr);
};
