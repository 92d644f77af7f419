/*
 * Filters, builds and writes console log lines. The public writers pass their level, marker and
 * text to emit, which drops what is below the threshold, puts the line together and hands it to
 * the sink or, without one, to standard output. The switches and the sink are process-wide state
 * shared by every caller.
 */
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

LogUtil::Level g_threshold = LogUtil::Level::Debug;
bool g_prefix = false;

// A function-local static is constructed on first use, so the sink can be set or read while other
// static objects are still being initialised.
LogUtil::Sink &sink()
{
    static LogUtil::Sink s;
    return s;
}

// sd-daemon's priority prefixes: LOG_DEBUG 7, LOG_INFO 6, LOG_WARNING 4, LOG_ERR 3.
const char *priorityPrefix(LogUtil::Level level)
{
    switch (level) {
    case LogUtil::Level::Debug:
        return "<7>";
    case LogUtil::Level::Info:
        return "<6>";
    case LogUtil::Level::Warning:
        return "<4>";
    case LogUtil::Level::Error:
        return "<3>";
    }
    return "<6>";
}

void emit(LogUtil::Level level, const char *marker, std::string_view message)
{
    if (!LogUtil::shows(level)) {
        return;
    }
    // For example, info("ready") builds "log   info  ready".
    std::string line = kTag;
    line += marker;
    line += message;
    // A sink gets the line without a newline; only standard output has one added.
    if (const auto &s = sink()) {
        s(LogUtil::consoleText(level, line));
        return;
    }
    line = LogUtil::consoleText(level, line);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

} // namespace

void LogUtil::info(std::string_view message)
{
    emit(Level::Info, "  info  ", message);
}

void LogUtil::v(std::string_view message)
{
    // A `v` line has to pass two gates: this switch, then the threshold in emit at Debug level.
    if (g_debug)
        emit(Level::Debug, "  v  ", message);
}

void LogUtil::debug(std::string_view message)
{
    emit(Level::Debug, "  info  ", message);
}

void LogUtil::warning(std::string_view message)
{
    emit(Level::Warning, "  info  ", message);
}

void LogUtil::error(std::string_view message)
{
    emit(Level::Error, "  info  ", message);
}

void LogUtil::setDebug(bool on)
{
    g_debug = on;
}

bool LogUtil::debug()
{
    return g_debug;
}

void LogUtil::setThreshold(Level level)
{
    g_threshold = level;
}

LogUtil::Level LogUtil::threshold()
{
    return g_threshold;
}

void LogUtil::setPriorityPrefix(bool on)
{
    g_prefix = on;
}

std::string LogUtil::consoleText(Level level, std::string_view line)
{
    if (!g_prefix) {
        return std::string(line);
    }
    std::string out = priorityPrefix(level);
    out += line;
    return out;
}

void LogUtil::setSink(Sink s)
{
    sink() = std::move(s);
}
