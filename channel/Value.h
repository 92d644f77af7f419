#pragma once

#include "Result.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace channel
{

class Value;

// Text-keyed map that keeps insertion order (the order keys were first set).
class ValueMap
{
public:
    using Entry = std::pair<std::string, Value>;

    ValueMap() = default;
    ValueMap(std::initializer_list<Entry> entries);

    // Replaces the value of an existing key in place, or appends a new key.
    void set(std::string key, Value value);
    const Value *find(std::string_view key) const;
    Value *find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    bool remove(std::string_view key);

    // Defined after Value: the entries' members need the complete type.
    std::size_t size() const;
    bool empty() const;
    void reserve(std::size_t n);
    std::vector<Entry>::const_iterator begin() const;
    std::vector<Entry>::const_iterator end() const;

    bool operator==(const ValueMap &other) const;

private:
    std::vector<Entry> m_entries;
};

using ValueList = std::vector<Value>;
using Bytes = std::vector<std::uint8_t>;

// One value that can cross a method channel: null, bool, 64-bit integer, double, UTF-8 text,
// byte list, list, or text-keyed map.
class Value
{
public:
    enum class Type { Null, Bool, Int, Double, String, Bytes, List, Map };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : m_data(b) {}
    template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    Value(I i) : m_data(static_cast<std::int64_t>(i))
    {
    }
    Value(double d) : m_data(d) {}
    Value(const char *s) : m_data(std::string(s)) {}
    Value(std::string s) : m_data(std::move(s)) {}
    Value(std::string_view s) : m_data(std::string(s)) {}
    Value(Bytes b) : m_data(std::move(b)) {}
    Value(ValueList l) : m_data(std::move(l)) {}
    Value(ValueMap m) : m_data(std::move(m)) {}

    Type type() const { return static_cast<Type>(m_data.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInt() const { return type() == Type::Int; }
    bool isDouble() const { return type() == Type::Double; }
    bool isString() const { return type() == Type::String; }
    bool isBytes() const { return type() == Type::Bytes; }
    bool isList() const { return type() == Type::List; }
    bool isMap() const { return type() == Type::Map; }

    // Checked accessors: a value of another type gives an error naming both types.
    Result<bool> toBool() const;
    Result<std::int64_t> toInt() const;
    // Accepts integers too (the codec keeps them apart, callers often do not care).
    Result<double> toDouble() const;
    Result<std::string> toString() const;
    Result<Bytes> toBytes() const;
    Result<ValueList> toList() const;
    Result<ValueMap> toMap() const;

    // Non-copying access; nullptr when the value is of another type.
    const bool *ifBool() const { return std::get_if<bool>(&m_data); }
    const std::int64_t *ifInt() const { return std::get_if<std::int64_t>(&m_data); }
    const double *ifDouble() const { return std::get_if<double>(&m_data); }
    const std::string *ifString() const { return std::get_if<std::string>(&m_data); }
    const Bytes *ifBytes() const { return std::get_if<Bytes>(&m_data); }
    const ValueList *ifList() const { return std::get_if<ValueList>(&m_data); }
    const ValueMap *ifMap() const { return std::get_if<ValueMap>(&m_data); }
    ValueList *ifList() { return std::get_if<ValueList>(&m_data); }
    ValueMap *ifMap() { return std::get_if<ValueMap>(&m_data); }

    // Map member lookup; nullptr when this is not a map or has no such key.
    const Value *find(std::string_view key) const;

    static const char *typeName(Type t);
    const char *typeName() const { return typeName(type()); }

    // Readable form for logs and test failures, e.g. {"name": "A", "rssi": -40}.
    std::string debugString() const;

    bool operator==(const Value &other) const;

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Bytes, ValueList, ValueMap> m_data;
};

inline std::size_t ValueMap::size() const
{
    return m_entries.size();
}

inline bool ValueMap::empty() const
{
    return m_entries.empty();
}

inline void ValueMap::reserve(std::size_t n)
{
    m_entries.reserve(n);
}

inline std::vector<ValueMap::Entry>::const_iterator ValueMap::begin() const
{
    return m_entries.begin();
}

inline std::vector<ValueMap::Entry>::const_iterator ValueMap::end() const
{
    return m_entries.end();
}

} // namespace channel
