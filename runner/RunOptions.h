#pragma once

#include "runner/MetricsServer.h"
#include "sim/SimulatedWorld.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <string>

// The zelvora command line.
struct RunOptions {
    bool headless = false;
    bool simulate = false;
    // Window run: start with the window hidden, reachable from the tray.
    bool minimized = false;
    std::optional<std::string> connectName;
    // 0 document, 1 entertainment, 2 expert, 3 automatic (the status menu's numbering).
    std::optional<int> mode;
    std::optional<int> durationSeconds;
    std::optional<QUrl> accountService;
    SimulatedWorldOptions sim;
    // Headless run: serve the current values in the OpenMetrics text format here.
    std::optional<MetricsAddress> metricsListen;
    // --metrics-listen may name an address other than loopback (every interface, a LAN address).
    bool metricsPublic = false;
    // What the run writes: with quiet, a status line when something a user would notice changes and otherwise
    // one a minute, and log lines from info up; with verbose, every status line and every log line. Neither:
    // verbose, unless standard output or error is the journal's stream (JOURNAL_STREAM), where it is quiet.
    bool quiet = false;
    bool verbose = false;
    // Keep the temperature history in this file across runs.
    std::optional<QString> historyFile;

    enum class Outcome { Run, ShowHelp, ShowVersion, Error };
    struct Parsed;

    static Parsed parse(const QStringList &arguments);
    // What both programs do first, once their application object exists: name the application, read the
    // options (help, version and mistakes are answered here), choose quiet or verbose (above) and send
    // console log lines to standard error.
    // Empty when the program ends now, with *exitCode.
    static std::optional<RunOptions> fromCommandLine(int *exitCode);
    // Chooses quiet or verbose for a run whose output is (journal) or is not the journal's stream, and sets the
    // loggers' thresholds and priority prefixes to match.
    static void applyOutput(RunOptions &options, bool journal);
    static std::optional<int> modeFromName(const QString &name);
    // The word --mode takes for a mode number.
    static std::optional<QString> modeName(int mode);
};

struct RunOptions::Parsed {
    Outcome outcome = Outcome::Run;
    RunOptions options;
    QString text; // help, version or error text
};
