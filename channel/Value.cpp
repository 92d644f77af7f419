/*
 * Stores, reads, compares and prints dynamically typed values. The map is a vector of entries
 * searched from the front, and set() goes through find() before it appends, so no key is held
 * twice; map equality relies on that. The checked accessors hand the matching ifX() pointer to
 * typed(), which copies the content out or builds an error. Comparison and printing recurse
 * through lists and maps as deep as the value is nested.
 */
#include "channel/Value.h"

#include <cmath>
#include <cstdio>

namespace channel
{

// Going through set() keeps keys unique. A key given twice keeps its first place and takes its
// last value: {{"a", 1}, {"b", 2}, {"a", 3}} becomes {"a": 3, "b": 2}.
ValueMap::ValueMap(std::initializer_list<Entry> entries)
{
    m_entries.reserve(entries.size());
    for (const auto &e : entries) {
        set(e.first, e.second);
    }
}

void ValueMap::set(std::string key, Value value)
{
    if (Value *existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    // Appending may reallocate the vector, so a pointer obtained from find() must not be used
    // after a new key is set.
    m_entries.emplace_back(std::move(key), std::move(value));
}

const Value *ValueMap::find(std::string_view key) const
{
    for (const auto &e : m_entries) {
        if (e.first == key) {
            return &e.second;
        }
    }
    return nullptr;
}

Value *ValueMap::find(std::string_view key)
{
    for (auto &e : m_entries) {
        if (e.first == key) {
            return &e.second;
        }
    }
    return nullptr;
}

bool ValueMap::remove(std::string_view key)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->first == key) {
            // Later entries move forward by one: their order stays, but pointers to them from
            // find() no longer hold.
            m_entries.erase(it);
            return true;
        }
    }
    return false;
}

// Keys are unique on both sides, so with equal sizes it is enough to find this map's entries in
// the other one. Each lookup is a linear scan, so the cost grows with the square of the size.
bool ValueMap::operator==(const ValueMap &other) const
{
    if (size() != other.size()) {
        return false;
    }
    // Equality ignores order: two maps with the same entries are the same map.
    for (const auto &e : m_entries) {
        const Value *v = other.find(e.first);
        if (!v || !(*v == e.second)) {
            return false;
        }
    }
    return true;
}

namespace
{

// `p` is null when the value holds another type; the error then reads, for instance, "expected
// int, got text".
template <class T> Result<T> typed(const T *p, Value::Type actual, Value::Type wanted)
{
    if (p) {
        return *p;
    }
    return Result<T>::failure(std::string("expected ") + Value::typeName(wanted) + ", got " +
                              Value::typeName(actual));
}

// Escapes only quotes and backslashes. Line breaks pass through unchanged, so the output can span
// several lines.
void appendQuoted(std::string &out, const std::string &s)
{
    out += '"';
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
}

void appendDebug(std::string &out, const Value &v)
{
    switch (v.type()) {
    case Value::Type::Null:
        out += "null";
        break;
    case Value::Type::Bool:
        out += *v.ifBool() ? "true" : "false";
        break;
    case Value::Type::Int:
        out += std::to_string(*v.ifInt());
        break;
    case Value::Type::Double: {
        char buf[32];
        // 17 significant digits tell any two doubles apart: 0.1 prints as 0.10000000000000001. A
        // whole number such as 2.0 prints as 2, just like an integer.
        std::snprintf(buf, sizeof buf, "%.17g", *v.ifDouble());
        out += buf;
        break;
    }
    case Value::Type::String:
        appendQuoted(out, *v.ifString());
        break;
    case Value::Type::Bytes: {
        out += "bytes[";
        bool first = true;
        for (auto b : *v.ifBytes()) {
            if (!first) {
                out += ", ";
            }
            first = false;
            out += std::to_string(b);
        }
        out += ']';
        break;
    }
    case Value::Type::List: {
        out += '[';
        bool first = true;
        for (const auto &e : *v.ifList()) {
            if (!first) {
                out += ", ";
            }
            first = false;
            appendDebug(out, e);
        }
        out += ']';
        break;
    }
    case Value::Type::Map: {
        out += '{';
        bool first = true;
        for (const auto &[k, e] : *v.ifMap()) {
            if (!first) {
                out += ", ";
            }
            first = false;
            appendQuoted(out, k);
            out += ": ";
            appendDebug(out, e);
        }
        out += '}';
        break;
    }
    }
}

} // namespace

Result<bool> Value::toBool() const
{
    return typed(ifBool(), type(), Type::Bool);
}

Result<std::int64_t> Value::toInt() const
{
    return typed(ifInt(), type(), Type::Int);
}

Result<double> Value::toDouble() const
{
    // Integers beyond 2^53 in magnitude may be rounded by this conversion.
    if (const auto *i = ifInt()) {
        return static_cast<double>(*i);
    }
    return typed(ifDouble(), type(), Type::Double);
}

Result<std::string> Value::toString() const
{
    return typed(ifString(), type(), Type::String);
}

Result<Bytes> Value::toBytes() const
{
    return typed(ifBytes(), type(), Type::Bytes);
}

Result<ValueList> Value::toList() const
{
    return typed(ifList(), type(), Type::List);
}

Result<ValueMap> Value::toMap() const
{
    return typed(ifMap(), type(), Type::Map);
}

// The pointer leads into this value's own map and lives no longer than the entry it points to.
const Value *Value::find(std::string_view key) const
{
    const ValueMap *m = ifMap();
    return m ? m->find(key) : nullptr;
}

const char *Value::typeName(Type t)
{
    switch (t) {
    case Type::Null:
        return "null";
    case Type::Bool:
        return "bool";
    case Type::Int:
        return "int";
    case Type::Double:
        return "double";
    case Type::String:
        return "text";
    case Type::Bytes:
        return "bytes";
    case Type::List:
        return "list";
    case Type::Map:
        return "map";
    }
    // Reached only when `t` was cast from a number that matches no enumerator.
    return "?";
}

std::string Value::debugString() const
{
    std::string out;
    appendDebug(out, *this);
    return out;
}

bool Value::operator==(const Value &other) const
{
    if (type() != other.type()) {
        return false;
    }
    if (const double *d = ifDouble()) {
        // NaN equals NaN here: a value compares equal to its own round trip.
        const double o = *other.ifDouble();
        return *d == o || (std::isnan(*d) && std::isnan(o));
    }
    // Lists and maps compare their elements through this same operator, so the NaN rule holds at
    // every depth.
    return m_data == other.m_data;
}

} // namespace channel
