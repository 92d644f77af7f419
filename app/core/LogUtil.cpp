#include "app/core/LogUtil.h"

#include <cstdio>

namespace
{

constexpr const char *kTag = "log ";

#ifdef NDEBUG
bool g_debug = false;
#else
bool g_debug = true;
#endif

LogUtil::Sink &sink()
{
    static LogUtil::Sink s;
    return s;
}

void emit(const char *marker, std::string_view message)
{
    std::string line = kTag;
    line += marker;
    line += message;
    if (const auto &s = sink()) {
        s(line);
        return;
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

} // namespace

void LogUtil::info(std::string_view message)
{
    emit("  info  ", message);
}

void LogUtil::v(std::string_view message)
{
    if (g_debug)
        emit("  v  ", message);
}

void LogUtil::setDebug(bool on)
{
    g_debug = on;
}

bool LogUtil::debug()
{
    return g_debug;
}

void LogUtil::setSink(Sink s)
{
    sink() = std::move(s);
}
