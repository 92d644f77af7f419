// zelvora-headless: the run without a window, for machines without a desktop and the systemd user unit. It
// links no GUI library, so it costs what the control loop costs. `zelvora --headless` (and `zelvora` with no
// display) starts this program in its own place.
#include "runner/HeadlessRun.h"
#include "runner/RunOptions.h"
#include "runner/UnixSignalQuit.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int exitCode = 0;
    const std::optional<RunOptions> chosen = RunOptions::fromCommandLine(&exitCode);
    if (!chosen) {
        return exitCode;
    }

    RunOptions options = *chosen;
    options.headless = true;

    UnixSignalQuit quitOnSignal;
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
