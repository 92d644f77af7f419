// zelvora-screenshots: pictures of the window and the tray menu of a simulated run, for the documentation.
// The run goes on a manual clock, so a minute of simulated time takes a moment and every picture shows the
// same state. Usage: zelvora-screenshots OUTPUT_FOLDER [--dark] [SCENE_PREFIX...]
// --dark renders the dark look (files end in "-dark"); under QT_SCALE_FACTOR=2 the files end in "-2x".
#include "tools/screenshots/SceneDriver.h"
#include "tools/screenshots/ScreenshotScenes.h"

#include "runner/window/MainWindow.h"
#include "runner/window/TrayMenu.h"
#include "runner/window/WindowRun.h"
#include "tests/fakes/ManualAnimationDriver.h"
#include "tests/fakes/ManualTickTimer.h"

#include "app/core/EventBus.h"
#include "app/core/Global.h"
#include "app/core/LogUtil.h"
#include "app/core/StorageManager.h"
#include "app/ui/HomePage.h"
#include "app/ui/MyApp.h"
#include "app/ui/components/AppStyle.h"
#include "app/ui/components/PopRoute.h"
#include "app/ui/components/Toast.h"
#include "plugin/host/SystemLog.h"
#include "tests/fakes/ManualSimClock.h"
#include "sim/SimulatedWorld.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QDialog>
#include <QVariantAnimation>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>

namespace
{

constexpr std::int64_t kEpoch = 1'800'000'000'000;

struct Session {
    ManualSimClock clock;
    ManualAnimationDriver animations;
    ManualTickTimer *timer = nullptr;
    std::unique_ptr<WindowRun> run;
    std::unique_ptr<QVariantAnimation> keepTicking;

    void drain()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
        // No event loop runs here, so what was deleted later (closed panels) goes now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void runFor(std::int64_t ms)
    {
        // An animation that never ends keeps Qt's animation timer running on this clock: one that starts
        // after the timer fell idle would otherwise see the whole time since then go by in one step.
        if (!keepTicking) {
            keepTicking = std::make_unique<QVariantAnimation>();
            keepTicking->setStartValue(0.0);
            keepTicking->setEndValue(1.0);
            keepTicking->setDuration(1000);
            keepTicking->setLoopCount(-1);
            keepTicking->start();
            drain();
        }
        for (std::int64_t t = 0; t < ms; t += 100) {
            clock.advance(100);
            animations.advanceBy(100);
            run->world()->simulatedRadio().process();
            run->world()->poll();
            drain();
            if (clock.nowMs() % 1500 == 0 && timer && timer->running) {
                timer->fire();
                drain();
            }
        }
    }

    template <class Pred> bool runUntil(Pred pred, std::int64_t limitMs)
    {
        for (std::int64_t t = 0; t < limitMs && !pred(); t += 100) {
            runFor(100);
        }
        return pred();
    }
};

bool wanted(const QString &name, const QStringList &prefixes)
{
    if (prefixes.isEmpty()) {
        return true;
    }
    for (const QString &prefix : prefixes) {
        if (name.startsWith(prefix)) {
            return true;
        }
    }
    return false;
}

// The window as it looks, with the message dialogs open over it (each is a window of its own).
QImage windowWithDialogs(QWidget *window)
{
    QImage image = window->grab().toImage();
    QPainter painter(&image);
    for (QWidget *top : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(top);
        if (!dialog || !dialog->isVisible() || !dialog->parentWidget() || dialog->parentWidget()->window() != window)
            continue;
        painter.drawPixmap(window->mapFromGlobal(dialog->mapToGlobal(QPoint(0, 0))), dialog->grab());
    }
    return image;
}

// A dialog a scene opened is closed before the next scene starts.
void closeDialogs(QWidget *window)
{
    for (QDialog *dialog : window->findChildren<QDialog *>()) {
        if (dialog->isVisible())
            dialog->reject();
    }
}

bool save(const QImage &image, const QDir &out, const QString &name)
{
    const QString path = out.filePath(name + QStringLiteral(".png"));
    if (!image.save(path)) {
        std::fprintf(stderr, "zelvora-screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// The tray icon as panels show it: at 22 and 48 px, on a dark and on a light bar.
QImage trayIconStrip(const QIcon &icon)
{
    QImage strip(2 * (22 + 48 + 24) + 16, 64, QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    int x = 0;
    for (const QColor bar : {QColor(0x30, 0x30, 0x30), QColor(0xEE, 0xEE, 0xEE)}) {
        painter.fillRect(QRect(x, 0, 22 + 48 + 24, 64), bar);
        painter.drawPixmap(x + 8, 21, icon.pixmap(22, 22));
        painter.drawPixmap(x + 8 + 22 + 8, 8, icon.pixmap(48, 48));
        x += 22 + 48 + 24 + 16;
    }
    return strip;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Zelvora"));
    QCoreApplication::setApplicationName(QStringLiteral("Zelvora"));
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: zelvora-screenshots OUTPUT_FOLDER [SCENE_PREFIX...]\n");
        return 2;
    }
    const QDir out(arguments.takeFirst());
    QDir().mkpath(out.path());
    const bool dark = arguments.removeAll(QStringLiteral("--dark")) > 0;
    const QStringList prefixes = arguments;
    const QString variant = QString(dark ? QStringLiteral("-dark") : QString()) +
                            (qEnvironmentVariable("QT_SCALE_FACTOR") == QStringLiteral("2") ? QStringLiteral("-2x")
                                                                                             : QString());

    LogUtil::setSink([](const std::string &) {});
    SystemLog::setSink([](const std::string &) {});
    QApplication::setQuitOnLastWindowClosed(false);
    MyApp::setUpApplication(app);
    PopRoute::setTransitionMs(0);

    int failures = 0;
    for (const bool withUnit : {true, false}) {
        // A private home, so the user's own settings are neither read nor changed.
        QTemporaryDir home;
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           home.filePath(QStringLiteral("config")));
        Global::resetForTests();
        StorageManager::resetForTests();

        Session session;
        RunOptions options;
        options.simulate = true;
        // Nothing listens there: the banner request fails at once and the bundled picture stays.
        options.accountService = QUrl(QStringLiteral("http://127.0.0.1:9"));
        if (withUnit) {
            options.connectName = "ZelvoraSim-3";
            options.mode = 3;
        }
        RunEnvironment env;
        env.simClock = &session.clock;
        env.clock = [&session] { return kEpoch + session.clock.nowMs(); };
        env.makeTimer = [&session] {
            auto timer = std::make_unique<ManualTickTimer>();
            session.timer = timer.get();
            return timer;
        };
        env.bleClock = [&session] { return static_cast<double>(kEpoch + session.clock.nowMs()) / 1000.0; };
        env.wallClock = [&session] { return kEpoch + session.clock.nowMs(); };
        session.run =
            std::make_unique<WindowRun>(options, env, [] { return std::make_unique<ManualTickTimer>(); });
        bool startupFailed = false;
        session.run->start([&startupFailed] { startupFailed = true; });
        for (int i = 0; i < 2000 && !session.timer && !startupFailed; ++i) {
            QCoreApplication::processEvents();
        }
        if (!session.timer) {
            std::fprintf(stderr, "zelvora-screenshots: the start-up did not finish\n");
            return 1;
        }
        // The look a dark desktop asks for (the run has applied the platform's by now).
        AppStyle::setDark(dark);
        if (withUnit) {
            const bool automatic = session.runUntil(
                [] {
                    return !Global::instance().blueConnectName.empty() && Global::instance().fan.mode == 4;
                },
                120000);
            if (!automatic) {
                std::fprintf(stderr,
                             "zelvora-screenshots: the emulated unit did not reach the automatic mode\n");
                ++failures;
            }
        }
        session.runFor(6000);

        const QString unitPart = withUnit ? QStringLiteral("unit") : QStringLiteral("nounit");
        MainWindow *window = session.run->window();
        SceneDriver driver(*session.run, [&session](int ms) { session.runFor(ms); });
        // Scenes change settings to show a screen in a state; each scene starts from these.
        const Config startConfig = Global::instance().config;
        for (const char *language : {"zh", "en"}) {
            Global::instance().config.langCode = language;
            eventBus().fire(LangChangeEvent{});
            for (const ScreenshotScene &scene : screenshotScenes()) {
                const QString name = QString::fromLatin1(scene.name);
                if (!wanted(name, prefixes) || (scene.needsUnit && !withUnit)) {
                    continue;
                }
                // Back to the home page: no dialog, no panel, first tab, nobody signed in.
                closeDialogs(window);
                for (Toast *toast : window->findChildren<Toast *>())
                    toast->hide();
                for (PopRoute *route : window->findChildren<PopRoute *>()) {
                    route->pop();
                }
                Global::instance().user.reset();
                Global::instance().config = startConfig;
                Global::instance().config.langCode = language;
                // Built afresh, so the first tab's page is in the current language too.
                driver.selectTab(1);
                driver.selectTab(0);
                session.run->app()->homePage()->refresh();
                session.drain();
                SceneDriver sceneDriver(*session.run, [&session](int ms) { session.runFor(ms); });
                sceneDriver.setCpuReadable(true);
                scene.setUp(sceneDriver);
                session.runFor(300);
                if (sceneDriver.failed()) {
                    std::fprintf(stderr, "zelvora-screenshots: scene %s: a control was not found\n",
                                 scene.name);
                    ++failures;
                }
                const QString file =
                    QStringLiteral("%1-%2-%3").arg(name, QString::fromLatin1(language), unitPart) + variant;
                failures += save(windowWithDialogs(window), out, file) ? 0 : 1;
            }
        }

        if (wanted(QStringLiteral("tray"), prefixes)) {
            // The menu in each language: the lines and the items follow it at the next status update.
            for (const char *language : {"zh", "en"}) {
                Global::instance().config.langCode = language;
                session.runFor(1600);
                QMenu *menu = session.run->tray()->menu();
                menu->popup(QPoint(0, 0));
                session.drain();
                failures += save(menu->grab().toImage(), out,
                                 QStringLiteral("tray-menu-%1-%2").arg(QString::fromLatin1(language), unitPart) +
                                     variant)
                                ? 0
                                : 1;
                menu->hide();
            }
            const QIcon icon = TrayMenu::iconWithTitle(session.run->tray()->title());
            if (variant.isEmpty()) // the icon strip draws its own panels
                failures += save(trayIconStrip(icon), out, QStringLiteral("tray-icon-") + unitPart) ? 0 : 1;
        }
        session.run.reset();
        session.drain();
    }
    return failures == 0 ? 0 : 1;
}
