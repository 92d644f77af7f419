#include "runner/HeadlessRun.h"

#include "runner/StatusLines.h"

#include "app/supervisor/ConnectionSupervisor.h"

HeadlessRun::HeadlessRun(RunOptions options, LineSink printLine, HeadlessEnvironment environment,
                         QObject *parent)
    : QObject(parent), m_printLine(std::move(printLine)), m_core(std::move(options), std::move(environment))
{
}

HeadlessRun::~HeadlessRun() = default;

void HeadlessRun::start(std::function<void()> onStartupFailed)
{
    m_core.start(
        [this](const StatusLines &lines) {
            if (m_printLine) {
                m_printLine(lines.joined());
            }
        },
        [this] {
            m_core.makeSupervisor().init();
            m_core.watchSleep();
        },
        std::move(onStartupFailed));
}
