// zelvora: drives a water-cooling unit over Bluetooth LE from the host's CPU temperature.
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
    // Help and version are answered here; every other run without a window is zelvora-headless's, which
    // does not load the GUI libraries this program is linked with.
    const bool informational = hasArgument(argc, argv, {"-h", "--help", "--version"});
    const bool headless = hasArgument(argc, argv, {"--headless"});
    if (!informational && (headless || !displayAvailable())) {
        if (!headless) {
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

    // One window per user: a second start brings the first one's window to the front and ends.
    SingleInstance instance;
    if (!instance.claim()) {
        std::fprintf(stderr, "zelvora: already running; its window was brought to the front.\n");
        return 0;
    }
    auto &gui = static_cast<QApplication &>(*app);
    MyApp::setUpApplication(gui);
    WindowRun run(options);
    QObject::connect(&instance, &SingleInstance::activationRequested, &run, [&run] { run.bringToFront(); });
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/icons/zelvora.png")));
    run.start([&exitCode] {
        exitCode = 1;
        QCoreApplication::exit(1);
    });
    const int loopCode = app->exec();
    return exitCode != 0 ? exitCode : loopCode;
}
