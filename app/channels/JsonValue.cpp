/*
 * Converts recursively in both directions by a switch on the source's type; lists and maps convert
 * their elements through the same function. The round trip is not exact for bytes: they become a
 * JSON array of numbers, which toValue reads back as a list.
 */
#include "app/channels/JsonValue.h"

namespace JsonValue
{

channel::Value toValue(const nlohmann::ordered_json &json)
{
    using J = nlohmann::ordered_json;
    switch (json.type()) {
    case J::value_t::null:
    // discarded is the library's marker for a parse that failed without an exception; it becomes
    // null like a real null.
    case J::value_t::discarded:
        return {};
    case J::value_t::boolean:
        return json.get<bool>();
    case J::value_t::number_integer:
        return json.get<std::int64_t>();
    case J::value_t::number_unsigned:
        // The JSON parser stores non-negative integers as unsigned, so a parsed 5 comes through
        // here and ends up in the same signed type as -5.
        return static_cast<std::int64_t>(json.get<std::uint64_t>());
    case J::value_t::number_float:
        return json.get<double>();
    case J::value_t::string:
        return json.get<std::string>();
    case J::value_t::binary: {
        const auto &b = json.get_binary();
        return channel::Bytes(b.begin(), b.end());
    }
    case J::value_t::array: {
        channel::ValueList list;
        list.reserve(json.size());
        for (const auto &e : json) {
            list.push_back(toValue(e));
        }
        return list;
    }
    case J::value_t::object: {
        channel::ValueMap map;
        map.reserve(json.size());
        for (const auto &[k, v] : json.items()) {
            map.set(k, toValue(v));
        }
        return map;
    }
    }
    return {};
}

nlohmann::ordered_json fromValue(const channel::Value &value)
{
    using T = channel::Value::Type;
    switch (value.type()) {
    case T::Null:
        return nullptr;
    case T::Bool:
        // The dereferences here and below rely on each accessor yielding a pointer when type()
        // names its type.
        return *value.ifBool();
    case T::Int:
        return *value.ifInt();
    case T::Double:
        return *value.ifDouble();
    case T::String:
        return *value.ifString();
    case T::Bytes: {
        auto arr = nlohmann::ordered_json::array();
        for (auto b : *value.ifBytes()) {
            arr.push_back(b);
        }
        return arr;
    }
    case T::List: {
        auto arr = nlohmann::ordered_json::array();
        for (const auto &e : *value.ifList()) {
            arr.push_back(fromValue(e));
        }
        return arr;
    }
    case T::Map: {
        auto obj = nlohmann::ordered_json::object();
        for (const auto &[k, v] : *value.ifMap()) {
            // ordered_json appends a key it does not have yet, which keeps the map's order.
            obj[k] = fromValue(v);
        }
        return obj;
    }
    }
    return nullptr;
}

} // namespace JsonValue
