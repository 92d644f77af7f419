#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Strict, typed reads of JSON members for the record parsers. A missing or null member is "no value"; a
// member of the wrong type sets the error (first one wins), is added to badKeys and also reads as no value,
// so a caller may either refuse the whole object or keep reading with that field's default.
namespace JsonRead
{

struct Reader {
    const nlohmann::json &map;
    std::string error;
    std::vector<std::string> badKeys;

    bool failed() const { return !error.empty(); }

    const nlohmann::json *member(const char *key)
    {
        auto it = map.find(key);
        if (it == map.end() || it->is_null())
            return nullptr;
        return &*it;
    }

    void fail(const char *key, const char *expected)
    {
        if (error.empty())
            error = std::string("\"") + key + "\" is not " + expected;
        if (std::find(badKeys.begin(), badKeys.end(), key) == badKeys.end())
            badKeys.emplace_back(key);
    }

    template <typename Int> static std::optional<Int> asInt(const nlohmann::json &value)
    {
        if (value.is_number_unsigned()) {
            auto v = value.get<std::uint64_t>();
            if (v > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
                return std::nullopt;
            return static_cast<Int>(v);
        }
        if (value.is_number_integer()) {
            auto v = value.get<std::int64_t>();
            if (v < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
                v > static_cast<std::int64_t>(std::numeric_limits<Int>::max()))
                return std::nullopt;
            return static_cast<Int>(v);
        }
        return std::nullopt;
    }

    template <typename Int = int> std::optional<Int> integer(const char *key)
    {
        const auto *value = member(key);
        if (!value)
            return std::nullopt;
        auto result = asInt<Int>(*value);
        if (!result)
            fail(key, "an integer");
        return result;
    }

    std::optional<bool> boolean(const char *key)
    {
        const auto *value = member(key);
        if (!value)
            return std::nullopt;
        if (!value->is_boolean()) {
            fail(key, "true or false");
            return std::nullopt;
        }
        return value->get<bool>();
    }

    std::optional<std::string> text(const char *key)
    {
        const auto *value = member(key);
        if (!value)
            return std::nullopt;
        if (!value->is_string()) {
            fail(key, "a text");
            return std::nullopt;
        }
        return value->get<std::string>();
    }
};

} // namespace JsonRead
