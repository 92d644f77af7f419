#pragma once

#include <functional>
#include <string>

namespace server
{

// Where the service's lines go: request lines, the listening notice and the account service's own errors,
// each after the UTC time it was written.
class ServiceLog
{
public:
    // stderr when sink is unset.
    explicit ServiceLog(std::function<void(const std::string &)> sink);

    void write(const std::string &line) const;
    // Text the client chose (a path, a method), cut short and with anything that could forge or break a log
    // line escaped.
    static std::string printable(const std::string &text);

private:
    std::function<void(const std::string &)> m_sink;
};

} // namespace server
