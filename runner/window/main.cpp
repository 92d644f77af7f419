// zelvora: drives a water-cooling unit over Bluetooth LE from the host's CPU temperature.
#include "runner/ControlClient.h"
#include "runner/RunOptions.h"
#include "runner/UnixSignalQuit.h"
#include "runner/window/HeadlessExec.h"
#include "runner/window/SingleInstance.h"
#include "runner/window/WindowRun.h"

#include "app/ui/MyApp.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace
{

bool hasArgument(int argc, char **argv, std::initializer_list<const char *> names)
{
    for (int i = 1; i < argc; ++i) {
        for (const char *name : names) {
            if (std::string_view(argv[i]) == name) {
                return true;
            }
        }
    }
    return false;
}

// Whether a window can be shown at all: a chosen Qt platform, an X or Wayland display, or macOS.
bool displayAvailable()
{
#ifdef Q_OS_MACOS
    return true;
#else
    for (const char *variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char *value = std::getenv(variable);
        if (value && *value) {
            return true;
        }
    }
    return false;
#endif
}

} // namespace

int main(int argc, char **argv)
{
    // Help and version are answered here. Every other run without a window is zelvora-headless's, which
    // does not load the GUI libraries this program is linked with, and so are `zelvora status` and
    // `zelvora mode`, which only talk to the running instance.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const bool command = ControlClient::isCommand(arguments);
    const bool informational = !command && hasArgument(argc, argv, {"-h", "--help", "--version"});
    const bool headless = hasArgument(argc, argv, {"--headless"});
    if (command || (!informational && (headless || !displayAvailable()))) {
        if (!headless && !command) {
            std::fprintf(stderr, "zelvora: no display found; running headless.\n");
        }
        const std::string failure = HeadlessExec::execHeadless(argc, argv);
        std::fprintf(stderr, "zelvora: cannot start the headless run: %s\n", failure.c_str());
        return 1;
    }

    // Help and version need no display: a plain application object answers them.
    std::unique_ptr<QCoreApplication> app;
    if (informational) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        app = std::make_unique<QApplication>(argc, argv);
    }
    int exitCode = 0;
    const std::optional<RunOptions> chosen = RunOptions::fromCommandLine(&exitCode);
    if (!chosen || informational) {
        return exitCode;
    }

    const RunOptions options = *chosen;
    UnixSignalQuit quitOnSignal;
    if (options.durationSeconds) {
        QTimer::singleShot(*options.durationSeconds * 1000, app.get(), [] { QCoreApplication::quit(); });
    }

    // One window per user: a second start brings the first one's window to the front and ends. Returns the
    // exit code when this process is not the one to run.
    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<WindowRun> run;
    const auto startWindow = [&app, &instance, &run, &exitCode, options]() -> std::optional<int> {
        instance = std::make_unique<SingleInstance>();
        if (!instance->claim()) {
            std::fprintf(stderr, "zelvora: already running; its window was brought to the front.\n");
            return 0;
        }
        MyApp::setUpApplication(static_cast<QApplication &>(*app));
        run = std::make_unique<WindowRun>(options);
        WindowRun *window = run.get();
        QObject::connect(instance.get(), &SingleInstance::activationRequested, window,
                         [window] { window->bringToFront(); });
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/icons/zelvora.png")));
        // A step can fail before the loop runs, when exit() would do nothing: the exit waits for the loop.
        run->start([&exitCode] {
            exitCode = 1;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
        });
        return std::nullopt;
    };
    if (options.mode) {
        // A second start with --mode hands the mode to the instance that runs (windowed or headless).
        ControlClient::forwardMode(
            *RunOptions::modeName(*options.mode),
            [&exitCode, startWindow](ControlClient::Forwarded outcome, const QString &message) {
                std::optional<int> code;
                if (outcome == ControlClient::Forwarded::NoInstance) {
                    code = startWindow();
                } else if (outcome == ControlClient::Forwarded::Yes) {
                    std::fprintf(stderr, "zelvora: already running; the mode was handed to it.\n");
                    code = 0;
                } else {
                    std::fprintf(stderr, "zelvora: %s\n", message.toLocal8Bit().constData());
                    code = exitCode = 1;
                }
                if (code) {
                    QCoreApplication::exit(*code);
                }
            });
    } else if (const std::optional<int> code = startWindow()) {
        return *code;
    }
    const int loopCode = app->exec();
    run.reset();
    instance.reset();
    return exitCode != 0 ? exitCode : loopCode;
}
