#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace channel
{

// A value or the reason there is none. Used by the checked accessors of Value and by the codec,
// so a wrong type or a malformed message is a reported error, never a crash or a silent default.
template <class T> class Result
{
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}

    static Result failure(std::string message) { return Result(Error{std::move(message)}); }

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T &value() const &
    {
        assert(ok());
        return std::get<0>(m_state);
    }
    T &&value() &&
    {
        assert(ok());
        return std::get<0>(std::move(m_state));
    }
    T valueOr(T fallback) const { return ok() ? std::get<0>(m_state) : std::move(fallback); }

    // Empty when ok().
    std::string error() const { return ok() ? std::string() : std::get<1>(m_state).message; }

private:
    struct Error {
        std::string message;
    };
    explicit Result(Error e) : m_state(std::in_place_index<1>, std::move(e)) {}

    std::variant<T, Error> m_state;
};

} // namespace channel
