#include "app/Startup.h"

#include <memory>

#include <QCoreApplication>

#include "app/core/EventBus.h"
#include "app/core/Global.h"
#include "app/core/LogUtil.h"
#include "app/core/ProfileStore.h"
#include "app/core/StorageManager.h"
#include "app/core/UserStore.h"
#include "app/i18n/MyLocalizations.h"
#include "app/protocol/Const.h"

namespace
{

// Walks the steps; shared so that the asynchronous replies keep it alive.
struct Sequence : std::enable_shared_from_this<Sequence> {
    StartupHooks hooks;
    std::function<void(const StartupOutcome &)> onFinished;
    bool uiStarted = false;

    void finish(StartupOutcome outcome)
    {
        if (!outcome.ok)
            LogUtil::info("start-up stopped at step " + std::to_string(outcome.failedStep) + ": " +
                          outcome.error);
        if (onFinished)
            onFinished(outcome);
    }

    void fail(int step, std::string error) { finish({false, step, std::move(error)}); }

    void start()
    {
        if (!QCoreApplication::instance()) {
            fail(1, "no application object");
            return;
        }
        std::string error;
        if (!StorageManager::instance().init(&error)) {
            fail(2, error);
            return;
        }
        if (!MyLocalizations::instance().init(&error)) {
            fail(3, error);
            return;
        }
        // A stored configuration that cannot be used is logged and the defaults stay; not a failure. A lost
        // one comes back from the newest good backup; one read whole is backed up.
        bool unreadable = false;
        const bool loaded = loadConfig(&unreadable);
        ProfileStore().atStartup(loaded, unreadable);
        // The controller may run as soon as a unit connects: the user's curves must be in place by then.
        Const::shared().installCustomRows(Global::instance().config);

        // The credential store may be locked or wait for the user: nothing waits for it. The account
        // arrives when the store answers; if the interface is up by then, it is told.
        auto self = shared_from_this();
        auto afterUser = [self]() {
            if (self->uiStarted && Global::instance().user)
                eventBus().fire(LoginOrLogoutEvent{});
        };
        if (hooks.loadUser)
            hooks.loadUser(afterUser);
        else
            UserStore::restore(afterUser);
        identify();
    }

    // Steps 6 to 9.
    void identify()
    {
        auto self = shared_from_this();
        ask(6, hooks.getPlatformVersion, &Global::platform, [self]() {
            Global::instance().serialNumber = StorageManager::instance().serialNumber();
            self->ask(8, self->hooks.getVersion, &Global::softVersion, [self]() {
                self->ask(9, self->hooks.getBuildVersion, &Global::softBuildVersion,
                          [self]() { self->logAndStartUi(); });
            });
        });
    }

    template <typename Field>
    void ask(int step, const StartupHooks::TextQuery &query, Field Global::*field, std::function<void()> next)
    {
        if (!query) {
            next();
            return;
        }
        query([self = shared_from_this(), step, field, next](std::optional<std::string> text) {
            if (!text) {
                self->fail(step, "the plug-in query failed");
                return;
            }
            Global::instance().*field = std::move(*text);
            next();
        });
    }

    void logAndStartUi()
    {
        const auto &global = Global::instance();
        const std::string line = "serialNumber " + global.serialNumber + " platform " + global.platform;
        if (hooks.logPrint)
            hooks.logPrint(line);
        else
            LogUtil::info(line);
        if (hooks.startUi)
            hooks.startUi();
        uiStarted = true;
        finish({true, 0, {}});
    }
};

} // namespace

void runStartup(StartupHooks hooks, std::function<void(const StartupOutcome &)> onFinished)
{
    auto sequence = std::make_shared<Sequence>();
    sequence->hooks = std::move(hooks);
    sequence->onFinished = std::move(onFinished);
    sequence->start();
}
