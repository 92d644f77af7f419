/*
 * Turns the command line into a RunOptions value and sets up logging to match. fromCommandLine()
 * is the entry: it has parse() check the arguments, prints help, version or an error and returns
 * nothing for those, and for a real run goes on to applyOutput() and the log sink. parse() itself
 * prints nothing and does not exit; it reports through Parsed, stopping at the first problem it
 * meets. The mode words and their numbers come from one table, which modeFromName() and modeName()
 * read in opposite directions.
 */
#include "runner/RunOptions.h"

#include "app/account/Request.h"
#include "app/core/LogUtil.h"
#include "app/unit/Modes.h"
#include "plugin/host/SystemLog.h"
#include "runner/JournalStream.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

#include "ZelvoraVersion.h"

namespace
{

// The words --mode takes, in the status menu's numbering.
constexpr const auto &kModeWords = unit::kMenuModeWords;

} // namespace

// The position of the word in the table is the mode's number. The comparison is exact, case
// included, so a word in different capitals gives no mode.
std::optional<int> RunOptions::modeFromName(const QString &name)
{
    for (int mode = 0; mode < static_cast<int>(unit::kMenuModeCount); ++mode) {
        if (name == QLatin1String(kModeWords[static_cast<std::size_t>(mode)])) {
            return mode;
        }
    }
    return std::nullopt;
}

std::optional<QString> RunOptions::modeName(int mode)
{
    // The number is checked before it is used as an index, so one outside the menu's range gives
    // no name instead of a read past the table.
    if (!unit::menuMode(mode)) {
        return std::nullopt;
    }
    return QString::fromLatin1(kModeWords[static_cast<std::size_t>(mode)]);
}

// The order of the checks decides what the user sees: parser errors first, then help, version,
// stray words, and last the options one by one. Each failure returns at once with `text` filled,
// so `options` may be half filled then and is meant to be read only when the outcome is Run.
RunOptions::Parsed RunOptions::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Zelvora drives a water-cooling unit over Bluetooth LE from the CPU temperature.\n"
                       "Without --headless it opens its window and a status menu in the system tray.\n"
                       "\n"
                       "Commands for the running instance (over its D-Bus interface org.zelvora.Zelvora1):\n"
                       "  zelvora status [--json]  Print its status line, or the status as a JSON object.\n"
                       "  zelvora mode MODE        Switch its mode: doc, entertainment, expert or auto.\n"
                       "                           Prints what was done; exits 1 with the reason when nothing\n"
                       "                           was sent (no unit connected, the mode's temperature\n"
                       "                           difference unset, another switch a moment ago).\n"
                       "Both give up with exit status 1 when the instance does not answer within 5 s.\n"
                       "A second start with --mode MODE hands the mode to the running instance and ends.\n"
                       "\n"
                       "Profiles (to the running instance, or to the stored settings when none runs):\n"
                       "  zelvora config export FILE  Write the whole configuration to FILE.\n"
                       "  zelvora config import FILE  Check FILE whole and make it the configuration.\n"
                       "  zelvora config backups      List the dated backups (number, date, size).\n"
                       "  zelvora config restore N    Bring backup N back."));

    // Help and version are ordinary options here, because QCommandLineParser::parse() does not act
    // on them; they are looked up with isSet() further down.
    const QCommandLineOption help(QStringList{"h", "help"}, QStringLiteral("Show this help."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version."));
    const QCommandLineOption headless(
        QStringLiteral("headless"),
        QStringLiteral("Run without a window: print one status line (the status menu's title and six lines, "
                       "joined by \" | \") to standard output for every update."));
    const QCommandLineOption simulate(
        QStringLiteral("simulate"),
        QStringLiteral(
            "Use the built-in simulated radio with the emulated units ZelvoraSim-3 and ZelvoraSim-0, "
            "and a simulated CPU temperature that sweeps 30-95 °C over a few minutes."));
    const QCommandLineOption connect(
        QStringLiteral("connect"),
        QStringLiteral("Remember the unit NAME and turn automatic connection on, as the device list does."),
        QStringLiteral("NAME"));
    const QCommandLineOption mode(
        QStringLiteral("mode"),
        QStringLiteral("Choose a mode from the status menu once the connected unit has reported its status: "
                       "doc, entertainment, expert or auto."),
        QStringLiteral("MODE"));
    const QCommandLineOption duration(
        QStringLiteral("duration"), QStringLiteral("Quit cleanly after SECONDS."), QStringLiteral("SECONDS"));
    const QCommandLineOption account(
        QStringLiteral("account-service"),
        QStringLiteral("Base address of the account service for this run (https://, "
                       "or http:// to this computer only)."),
        QStringLiteral("URL"));
    const QCommandLineOption minimized(
        QStringLiteral("minimized"),
        QStringLiteral("Start with the window hidden; the tray menu's \"Show main window\" (\"显示主窗口\" in "
                       "Chinese) shows it."));
    const QCommandLineOption metricsListen(
        QStringLiteral("metrics-listen"),
        QStringLiteral("Headless run: serve the current values in the OpenMetrics text format at "
                       "http://ADDRESS:PORT/metrics (ADDRESS defaults to 127.0.0.1; [::1]:PORT for IPv6). "
                       "An address other than loopback needs --metrics-public as well."),
        QStringLiteral("ADDRESS:PORT"));
    const QCommandLineOption metricsPublic(
        QStringLiteral("metrics-public"),
        QStringLiteral("Let --metrics-listen serve on an address other than loopback (0.0.0.0:PORT: every "
                       "interface). Anyone who can reach it reads the values; there is no sign-in."));
    const QCommandLineOption historyFile(
        QStringLiteral("history-file"),
        QStringLiteral("Keep the last 24 hours of temperatures in FILE, so a restart keeps the history."),
        QStringLiteral("FILE"));
    parser.addOptions({help, version, headless, simulate, connect, mode, duration, account, minimized});
    const QCommandLineOption quiet(
        QStringLiteral("quiet"),
        QStringLiteral("Headless run: print a status line only when the mode, the connection, an alert or a "
                       "temperature (by a whole degree) changes, and otherwise once a minute; log warnings, "
                       "errors and events (info), not the diagnostic lines (debug). The default when standard "
                       "output or error is the journal (JOURNAL_STREAM)."));
    const QCommandLineOption verbose(
        QStringLiteral("verbose"),
        QStringLiteral("Print every status line and every log line, the diagnostic ones (debug) included. The "
                       "default on a terminal or a pipe."));
    parser.addOptions({metricsListen, metricsPublic, historyFile, quiet, verbose});
    // The simulation adds its own options here and reads them back in fromParser() near the end,
    // so their names and checks stay in one place. They have to be registered before parse() runs,
    // or they would be rejected as unknown.
    SimulatedWorld::addOptions(parser);

    Parsed parsed;
    // parse() is used rather than process(), which would print and end the program itself. It
    // takes the first entry of the list as the program name, so a caller passing its own list must
    // include one.
    if (!parser.parse(arguments)) {
        parsed.outcome = Outcome::Error;
        parsed.text = parser.errorText();
        return parsed;
    }
    // Tested before the stray words and the option values, so "--help stray" or "--help --duration
    // 0" still shows the help. An unknown option next to --help is an error all the same, since
    // the parser has already failed above. With both --help and --version, help wins.
    if (parser.isSet(help)) {
        parsed.outcome = Outcome::ShowHelp;
        parsed.text = parser.helpText();
        return parsed;
    }
    if (parser.isSet(version)) {
        parsed.outcome = Outcome::ShowVersion;
        parsed.text =
            QStringLiteral("zelvora %1 (build %2)\n").arg(zelvora::kVersion, zelvora::kBuildVersion);
        return parsed;
    }
    // No positional word is accepted here, the command words in the help text included. For
    // example, "zelvora headless" without the dashes ends with "unexpected argument: headless"
    // instead of opening the window.
    if (!parser.positionalArguments().isEmpty()) {
        parsed.outcome = Outcome::Error;
        parsed.text = QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first());
        return parsed;
    }

    RunOptions &o = parsed.options;
    o.headless = parser.isSet(headless);
    o.simulate = parser.isSet(simulate);
    o.minimized = parser.isSet(minimized);
    if (parser.isSet(connect)) {
        const QString name = parser.value(connect);
        // The parser accepts an empty value, as in --connect "", so it is refused here. RunCore
        // would otherwise store an empty name as the remembered unit and turn automatic connection
        // on for it.
        if (name.isEmpty()) {
            parsed.outcome = Outcome::Error;
            parsed.text = QStringLiteral("--connect needs a unit name");
            return parsed;
        }
        o.connectName = name.toStdString();
    }
    if (parser.isSet(mode)) {
        // An unknown word gives an empty optional, the same as no --mode at all, so it has to be
        // caught here or the run would start and silently ignore the choice.
        o.mode = modeFromName(parser.value(mode));
        if (!o.mode) {
            parsed.outcome = Outcome::Error;
            parsed.text = QStringLiteral("--mode takes doc, entertainment, expert or auto, not \"%1\"")
                              .arg(parser.value(mode));
            return parsed;
        }
    }
    if (parser.isSet(duration)) {
        bool ok = false;
        const int seconds = parser.value(duration).toInt(&ok);
        // toInt() clears `ok` for text that is not a whole number or does not fit an int: "90"
        // gives 90, while "1.5" and "10s" fail. "0" converts, so the second test is what refuses
        // it.
        if (!ok || seconds <= 0) {
            parsed.outcome = Outcome::Error;
            parsed.text = QStringLiteral("--duration takes a whole number of seconds above 0");
            return parsed;
        }
        o.durationSeconds = seconds;
    }
    if (parser.isSet(account)) {
        const QUrl url(parser.value(account), QUrl::StrictMode);
        // A valid URL is not enough, because a bare "example.com" parses as a relative path with
        // no host. The host test catches that common slip.
        if (!url.isValid() || url.host().isEmpty()) {
            parsed.outcome = Outcome::Error;
            parsed.text = QStringLiteral("--account-service needs an address such as https://example.com");
            return parsed;
        }
        // Refused now with the words the first request would use, rather than once the run is under way.
        if (const QString refusal = Request::refusalFor(url); !refusal.isEmpty()) {
            parsed.outcome = Outcome::Error;
            parsed.text = QStringLiteral("--account-service: %1").arg(refusal);
            return parsed;
        }
        o.accountService = url;
    }
    if (parser.isSet(metricsListen)) {
        QString why;
        // parse() gives either an address or, through `why`, the reason there is none; the reason
        // goes into the message unchanged.
        o.metricsListen = MetricsAddress::parse(parser.value(metricsListen), &why);
        if (!o.metricsListen) {
            parsed.outcome = Outcome::Error;
            parsed.text = QStringLiteral("--metrics-listen: %1").arg(why);
            return parsed;
        }
        o.metricsPublic = parser.isSet(metricsPublic);
        if (!o.metricsListen->address.isLoopback() && !o.metricsPublic) {
            parsed.outcome = Outcome::Error;
            parsed.text = QStringLiteral("--metrics-listen: %1 is reachable from other computers; add "
                                         "--metrics-public to serve there, or use a loopback address")
                              .arg(o.metricsListen->address.toString());
            return parsed;
        }
    } else if (parser.isSet(metricsPublic)) {
        // Alone, the option would have no effect, so it is refused rather than ignored.
        parsed.outcome = Outcome::Error;
        parsed.text = QStringLiteral("--metrics-public goes with --metrics-listen ADDRESS:PORT");
        return parsed;
    }
    if (parser.isSet(historyFile)) {
        // RunCore passes an empty string to the history recorder when no file was given, so an
        // empty name could not be told from a missing option later.
        if (parser.value(historyFile).isEmpty()) {
            parsed.outcome = Outcome::Error;
            parsed.text = QStringLiteral("--history-file needs a file name");
            return parsed;
        }
        o.historyFile = parser.value(historyFile);
    }
    o.quiet = parser.isSet(quiet);
    o.verbose = parser.isSet(verbose);
    // Compares what the user typed. applyOutput() may still turn `quiet` on afterwards, but only
    // when `verbose` is off, so the two are not both set after it either.
    if (o.quiet && o.verbose) {
        parsed.outcome = Outcome::Error;
        parsed.text = QStringLiteral("--quiet and --verbose exclude each other");
        return parsed;
    }
    QString simError;
    // Runs whether or not --simulate is given, so a bad simulation value stops an ordinary run
    // too.
    auto sim = SimulatedWorld::fromParser(parser, &simError);
    if (!sim) {
        parsed.outcome = Outcome::Error;
        parsed.text = simError;
        return parsed;
    }
    o.sim = *sim;
    return parsed;
}

// Settles how much is printed from three inputs. Under the journal without --verbose the run
// becomes quiet: level Info, with priority prefixes. Under the journal with --verbose it logs from
// Debug without prefixes. Elsewhere only --quiet lowers the output to Info, and no prefixes are
// written, since nothing there would read them.
void RunOptions::applyOutput(RunOptions &options, bool journal)
{
    if (journal && !options.verbose) {
        // Written back into the options, not just used here, so whoever prints the status lines
        // later sees the same decision as the log.
        options.quiet = true;
    }
    // The two logs have separate thresholds; both are set from the same flag so that they stay at
    // the same level.
    LogUtil::setThreshold(options.quiet ? LogUtil::Level::Info : LogUtil::Level::Debug);
    SystemLog::setThreshold(options.quiet ? SystemLog::Priority::Info : SystemLog::Priority::Debug);
    // journald reads each line's priority from its prefix; a verbose run under it writes what it always did.
    LogUtil::setPriorityPrefix(journal && options.quiet);
}

// Needs the QCoreApplication to exist, because the arguments are read from it. *exitCode is
// written only when nothing is returned: 0 after help or version, 2 after a usage error. For a run
// it is left as it was, so the caller must test the returned optional first.
std::optional<RunOptions> RunOptions::fromCommandLine(int *exitCode)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Zelvora"));
    QCoreApplication::setApplicationName(QStringLiteral("Zelvora"));
    const Parsed parsed = parse(QCoreApplication::arguments());
    switch (parsed.outcome) {
    case Outcome::ShowHelp:
    case Outcome::ShowVersion:
        // Text that was asked for goes to standard output, so it can be piped; errors go to
        // standard error with a hint at --help.
        std::fputs(parsed.text.toLocal8Bit().constData(), stdout);
        *exitCode = 0;
        return std::nullopt;
    case Outcome::Error:
        std::fprintf(stderr, "zelvora: %s\nTry 'zelvora --help'.\n", parsed.text.toLocal8Bit().constData());
        *exitCode = 2;
        return std::nullopt;
    case Outcome::Run:
        break;
    }
    RunOptions options = parsed.options;
    // Reached only for a real run, so help, version and errors leave the log settings alone.
    applyOutput(options, JournalStream::isOurOutput(std::getenv("JOURNAL_STREAM")));
    // Console lines go to standard error, one flushed line at a time, so a reader of both streams sees them
    // in the order they happened.
    LogUtil::setSink([](const std::string &line) {
        std::fprintf(stderr, "%s\n", line.c_str());
        // Standard error may be redirected to something buffered, so each line is flushed as it is
        // written.
        std::fflush(stderr);
    });
    return options;
}
