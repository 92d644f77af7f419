#include "SystemLog.h"

#include <syslog.h>

namespace
{

SystemLog::Sink &sink()
{
    static SystemLog::Sink s;
    return s;
}

} // namespace

namespace SystemLog
{

void write(std::string_view line)
{
    std::string text(line);
    if (sink()) {
        sink()(text);
        return;
    }
    syslog(LOG_INFO, "%s", text.c_str());
}

void setSink(Sink s)
{
    sink() = std::move(s);
}

} // namespace SystemLog
