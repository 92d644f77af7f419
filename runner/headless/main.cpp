// zelvora-headless: the run without a window, for machines without a desktop and the systemd user unit. It
// links no GUI library, so it costs what the control loop costs. `zelvora --headless` (and `zelvora` with no
// display) starts this program in its own place.
#include "runner/HeadlessRun.h"
#include "runner/RunOptions.h"
#include "runner/UnixSignalQuit.h"

#include "app/core/LogUtil.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Zelvora"));
    QCoreApplication::setApplicationName(QStringLiteral("Zelvora"));

    const auto parsed = RunOptions::parse(QCoreApplication::arguments());
    switch (parsed.outcome) {
    case RunOptions::Outcome::ShowHelp:
    case RunOptions::Outcome::ShowVersion:
        std::fputs(parsed.text.toLocal8Bit().constData(), stdout);
        return 0;
    case RunOptions::Outcome::Error:
        std::fprintf(stderr, "zelvora: %s\nTry 'zelvora --help'.\n", parsed.text.toLocal8Bit().constData());
        return 2;
    case RunOptions::Outcome::Run:
        break;
    }

    // Console lines go to standard error, one flushed line at a time, so a reader of both streams sees them
    // in the order they happened.
    LogUtil::setSink([](const std::string &line) {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    });

    RunOptions options = parsed.options;
    options.headless = true;

    UnixSignalQuit quitOnSignal;
    int exitCode = 0;
    if (options.durationSeconds) {
        QTimer::singleShot(*options.durationSeconds * 1000, &app, [] { QCoreApplication::quit(); });
    }
    HeadlessRun run(options, [](const std::string &line) {
        std::fprintf(stdout, "%s\n", line.c_str());
        std::fflush(stdout);
    });
    run.start([&exitCode] {
        exitCode = 1;
        QCoreApplication::exit(1);
    });
    const int loopCode = app.exec();
    return exitCode != 0 ? exitCode : loopCode;
}
