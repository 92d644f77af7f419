/*
 * Carries out the config subcommands on the command line. run() checks the arguments and, for
 * export, import and restore, gives toInstanceOrStored() two ways to finish: one for the answer of
 * a running instance, one that works on the stored settings when there is none. Listing the
 * backups reads the stored settings directly. The result goes to `done` as an exit code: 0 for
 * success, 1 for a failure, 2 for wrong usage. The caller needs a running event loop, since
 * finish() answers through it.
 */
#include "runner/ProfileCommand.h"

#include "runner/ControlClient.h"

#include "app/core/FileSaver.h"
#include "app/core/Global.h"
#include "app/core/ProfileStore.h"
#include "app/core/StorageManager.h"

#include <QByteArray>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>

namespace
{

using Done = std::function<void(int exitCode)>;

void printOut(const std::string &text)
{
    std::fputs(text.c_str(), stdout);
    // Flushed at once, because stdout is buffered when it goes to a pipe or a file.
    std::fflush(stdout);
}

void printError(const std::string &text)
{
    std::fprintf(stderr, "zelvora: %s\n", text.c_str());
    std::fflush(stderr);
}

// Answers on the event loop, as the bus's answers come.
void finish(const Done &done, int code)
{
    // The zero timer fires only after run() has returned to the event loop. `done` is captured by
    // value because it has to outlive this call.
    QTimer::singleShot(0, [done, code] { done(code); });
}

// Returns the exit code for wrong usage, so that a caller can pass it straight to finish().
int usage()
{
    printError("config takes export FILE, import FILE, backups or restore N\nTry 'zelvora --help'.");
    return 2;
}

// No instance runs: the stored settings are opened as a run opens them.
bool openStoredSettings()
{
    std::string error;
    if (!StorageManager::instance().init(&error)) {
        printError("the settings cannot be opened: " + error);
        return false;
    }
    loadConfig();
    return true;
}

// Asks the instance; without one, runs `stored` on the stored settings (its exit code).
void toInstanceOrStored(const QString &method, const QVariantList &arguments,
                        std::function<int(const QVariantList &answer)> answered, std::function<int()> stored,
                        Done done)
{
    // The callbacks are moved into the lambda because the answer may come after this function has
    // returned.
    ControlClient::callInstance(
        method, arguments,
        [answered = std::move(answered), stored = std::move(stored), done = std::move(done)](
            ControlClient::Forwarded outcome, const QVariantList &answer, const QString &message) {
            if (outcome == ControlClient::Forwarded::Yes) {
                done(answered(answer));
            } else if (outcome == ControlClient::Forwarded::NoInstance) {
                // The stored settings are opened only here, so this process leaves them alone
                // while an instance answers.
                done(openStoredSettings() ? stored() : 1);
            } else {
                // Any other outcome is an error and does not fall back to the stored settings, as
                // an instance may be there and using them.
                printError(message.toStdString());
                done(1);
            }
        });
}

} // namespace

namespace ProfileCommand
{

void run(const QStringList &arguments, std::function<void(int exitCode)> done)
{
    // value(0) gives an empty string when there are no arguments; that matches no action and ends
    // in the usage message.
    const QString action = arguments.value(0);
    if (action == QLatin1String("backups") && arguments.size() == 1) {
        if (!openStoredSettings()) {
            finish(done, 1);
            return;
        }
        const auto backups = ProfileStore().backups();
        printOut(backups.empty() ? std::string("no backups in ") + ProfileStore().backupFolder().toStdString() + "\n"
                                 : ProfileStore::listText(backups));
        finish(done, 0);
        return;
    }
    if (arguments.size() != 2) {
        finish(done, usage());
        return;
    }
    const QString operand = arguments.at(1);
    const std::string file = operand.toStdString();
    if (action == QLatin1String("export")) {
        toInstanceOrStored(
            QStringLiteral("ExportProfile"), {},
            [operand, file](const QVariantList &answer) {
                QString why;
                // A missing answer turns into an empty text as well. It is tested before save() is
                // called, so an existing file is not replaced by an empty one.
                const QByteArray text = answer.value(0).toString().toUtf8();
                if (text.isEmpty() || !FileSaver::save(operand, text, &why)) {
                    printError(file + " not written: " +
                               (text.isEmpty() ? std::string("the instance sent no profile") : why.toStdString()));
                    return 1;
                }
                printOut("the running configuration is exported to " + file + "\n");
                return 0;
            },
            [operand, file] {
                std::string why;
                if (!ProfileStore().exportTo(operand, &why)) {
                    printError(why);
                    return 1;
                }
                printOut("the stored configuration is exported to " + file + "\n");
                return 0;
            },
            std::move(done));
        return;
    }
    if (action == QLatin1String("import")) {
        std::string why;
        // The file is read before an instance is looked for, so an unreadable one changes nothing
        // on either way.
        const auto profile = ProfileStore::readFile(operand, &why);
        if (!profile) {
            printError(why + "; nothing was changed");
            finish(done, 1);
            return;
        }
        // The instance is sent the profile's text, not the file name, so it needs no access to the
        // file and a relative path keeps its meaning.
        toInstanceOrStored(
            QStringLiteral("ImportProfile"), {QString::fromStdString(profile->toText())},
            [file](const QVariantList &) {
                printOut(file + " is imported into the running instance; the configuration before it is backup 1\n");
                return 0;
            },
            [profile, file] {
                // `profile` was captured by value, so it is still there when this runs after run()
                // has returned.
                std::string why;
                if (!ProfileStore().adopt(*profile, &why)) {
                    printError(why);
                    return 1;
                }
                printOut(file + " is imported into the stored settings; the configuration before it is backup 1\n");
                return 0;
            },
            std::move(done));
        return;
    }
    if (action == QLatin1String("restore")) {
        bool ok = false;
        const int number = operand.toInt(&ok, 10);
        // Backups count from 1, so "0" and "-1" are refused like "abc" or "2x", as wrong usage
        // with code 2. No upper limit is checked here.
        if (!ok || number < 1) {
            printError("restore takes the number of a backup (see 'zelvora config backups'), not \"" + file + "\"");
            finish(done, 2);
            return;
        }
        toInstanceOrStored(
            QStringLiteral("RestoreBackup"), {number},
            [file](const QVariantList &) {
                printOut("backup " + file + " is restored into the running instance\n");
                return 0;
            },
            [number, file] {
                // `number` goes to the store, while the messages show the operand as it was typed.
                std::string why;
                if (!ProfileStore().restore(number, &why)) {
                    printError(why);
                    return 1;
                }
                printOut("backup " + file + " is restored into the stored settings\n");
                return 0;
            },
            std::move(done));
        return;
    }
    // Reached by an unknown action with one operand, and by "backups" with an operand it does not
    // take.
    finish(done, usage());
}

} // namespace ProfileCommand
