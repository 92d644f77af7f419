// zelvora-headless: the run without a window, for machines without a desktop and the systemd user unit. It
// links no GUI library, so it costs what the control loop costs. `zelvora --headless` (and `zelvora` with no
// display) starts this program in its own place.
#include "runner/ControlClient.h"
#include "runner/HeadlessRun.h"
#include "runner/RunOptions.h"
#include "runner/UnixSignalQuit.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    // `zelvora status` and `zelvora mode` talk to the running instance and end.
    if (ControlClient::isCommand(QCoreApplication::arguments())) {
        // The answer may come before the loop runs (a usage error): the exit waits for the loop.
        ControlClient::run(QCoreApplication::arguments(), [&app](int code) {
            QMetaObject::invokeMethod(
                &app, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
        });
        return app.exec();
    }

    int exitCode = 0;
    const std::optional<RunOptions> chosen = RunOptions::fromCommandLine(&exitCode);
    if (!chosen) {
        return exitCode;
    }
    RunOptions options = *chosen;
    options.headless = true;

    UnixSignalQuit quitOnSignal;
    std::unique_ptr<HeadlessRun> run;
    const auto startRun = [&app, &run, &exitCode, options] {
        if (options.durationSeconds) {
            QTimer::singleShot(*options.durationSeconds * 1000, &app, [] { QCoreApplication::quit(); });
        }
        run = std::make_unique<HeadlessRun>(options, [](const std::string &line) {
            std::fprintf(stdout, "%s\n", line.c_str());
            std::fflush(stdout);
        });
        // A step can fail before the loop runs, when exit() would do nothing: the exit waits for the loop.
        run->start([&exitCode] {
            exitCode = 1;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
        });
    };
    if (options.mode) {
        // A second start with --mode hands the mode to the instance that runs.
        ControlClient::forwardMode(
            *RunOptions::modeName(*options.mode),
            [&exitCode, startRun](ControlClient::Forwarded outcome, const QString &message) {
                if (outcome == ControlClient::Forwarded::NoInstance) {
                    startRun();
                    return;
                }
                if (outcome == ControlClient::Forwarded::Yes) {
                    std::fprintf(stderr, "zelvora: already running; the mode was handed to it.\n");
                } else {
                    std::fprintf(stderr, "zelvora: %s\n", message.toLocal8Bit().constData());
                    exitCode = 1;
                }
                QCoreApplication::exit(exitCode);
            });
    } else {
        startRun();
    }
    const int loopCode = app.exec();
    run.reset();
    return exitCode != 0 ? exitCode : loopCode;
}
