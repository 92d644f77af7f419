#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

// The command line's way to a running instance, over its control interface on the session bus:
// `zelvora status [--json]`, `zelvora mode MODE`, and a second start with --mode that hands the mode over.
// Everything is asynchronous: the caller runs the event loop and is told when the answer is in.
namespace ControlClient
{

// How long a command waits for the running instance's answer before it says the instance does not answer.
constexpr int kReplyTimeoutMs = 5000;
// Tests wait less; 0 sets it back.
void setReplyTimeoutForTests(int ms);

// Text from the bus made safe to print on a terminal: control characters (escape sequences among them)
// become \xNN; line breaks stay.
QString terminalSafe(const QString &text);

// Whether the arguments (the program's, its name first) are one of the commands for a running instance.
bool isCommand(const QStringList &arguments);

// Runs that command; done(exit code) once it has printed its answer: 0 done, 1 no instance, refused or no
// answer within kReplyTimeoutMs, 2 a usage error.
void run(const QStringList &arguments, std::function<void(int exitCode)> done);

enum class Forwarded { Yes, NoInstance, Refused };
// Asks a running instance to switch to `mode` (a word --mode takes). message: the refusal's text, or what
// the instance did; safe to print either way.
void forwardMode(const QString &mode, std::function<void(Forwarded outcome, const QString &message)> done);

// Calls `method` of the running instance's control interface with `arguments`. done: the outcome, the reply's
// arguments when it was answered, and the refusal's (or the missing instance's) text.
void callInstance(const QString &method, const QVariantList &arguments,
                  std::function<void(Forwarded outcome, const QVariantList &answer, const QString &message)> done);

// The status as `status --json` prints it: the properties (GetAll's answer) under their names with the
// first letter lower-cased; a CPU temperature that is not a number is null.
QByteArray statusJson(const QVariantMap &properties);

} // namespace ControlClient
