/*
 * Turns the argument list into settings, then runs the service or one administration command.
 * parse() only sorts the arguments into options, flags and words. run() checks the numbers and
 * addresses among them, initialises Crypto and opens the storage, in that order, so a bad setting
 * ends the program before the database is touched. The first word picks the command, and no word
 * at all leads to serve(). Exit status 2 stands for refused input, 1 for a failure or an account
 * that is missing or already taken, 0 for success.
 */
#include "server/CommandLine.h"

#include "server/ClientAddress.h"
#include "server/Crypto.h"
#include "server/Service.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>

#include <termios.h>
#include <unistd.h>

namespace server
{

namespace
{

// What parse() makes of the command line. A repeated option keeps its last value; words keep their
// order, so the first is the command and the rest are its arguments.
struct Arguments {
    std::map<std::string, std::string> options;
    std::vector<std::string> flags;
    std::vector<std::string> words;
};

// Options that take a value; everything else starting with "--" is a flag.
const char *const kValueOptions[] = {"--listen",
                                     "--db",
                                     "--cert",
                                     "--key",
                                     "--banner-dir",
                                     "--token-days",
                                     "--threads",
                                     "--max-body",
                                     "--attempts-per-address",
                                     "--failures-per-account",
                                     "--connections-per-address",
                                     "--max-connections",
                                     "--request-timeout",
                                     "--stop-grace",
                                     "--trusted-proxy",
                                     "--client-address-header",
                                     "--email",
                                     "--name",
                                     "--phone"};
// parse() looks here before it looks at kValueOptions, and drops a value attached to a flag:
// "--help=x" counts as "--help".
const char *const kFlags[] = {"--help", "--control"};

// Options may stand before, between or after the words, as "--name value" or "--name=value".
// "grant --db=a.db bob" gives the words grant and bob and the option --db with a.db. On failure
// error is set and nullopt returned.
std::optional<Arguments> parse(const std::vector<std::string> &args, std::string &error)
{
    Arguments parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto &arg = args[i];
        // rfind with position 0 looks at the start of the text only, so this is a prefix test. A
        // lone "--" and anything with a single dash count as words.
        if (arg.rfind("--", 0) != 0 || arg == "--") {
            parsed.words.push_back(arg);
            continue;
        }
        std::string name = arg;
        std::optional<std::string> value;
        // Only the first "=" splits, so "--name=a=b" has the value "a=b". "--name=" gives an empty
        // value, which is not the same as a missing one.
        if (const auto eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        if (std::find(std::begin(kFlags), std::end(kFlags), name) != std::end(kFlags)) {
            parsed.flags.push_back(name);
            continue;
        }
        if (std::find(std::begin(kValueOptions), std::end(kValueOptions), name) == std::end(kValueOptions)) {
            error = "unknown option " + name;
            return std::nullopt;
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                error = name + " needs a value";
                return std::nullopt;
            }
            // Takes the next argument whatever it looks like, even one starting with "--", and
            // moves i past it so that the loop does not read it again.
            value = args[++i];
        }
        parsed.options[name] = *value;
    }
    return parsed;
}

// Reads a decimal number from min to max, both included. The whole text must be used up: "10x"
// stops after 2 of its 3 characters and is refused. Leading spaces and a sign are let through by
// stol.
std::optional<long> number(const std::string &text, long min, long max)
{
    if (text.empty() || text.size() > 12)
        return std::nullopt;
    std::size_t used = 0;
    long value = 0;
    // stol throws when it finds no digits or the value does not fit a long; both become nullopt,
    // so callers handle one kind of refusal.
    try {
        value = std::stol(text, &used);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    if (used != text.size() || value < min || value > max)
        return std::nullopt;
    return value;
}

// "HOST:PORT" or "[IPv6]:PORT".
bool parseListen(const std::string &text, std::string &host, int &port)
{
    std::string portText;
    // An IPv6 host has colons of its own, so the brackets mark its end: "[::1]:8080" has "]:" at
    // 4, which gives the host "::1" and the port text "8080".
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find("]:");
        if (close == std::string::npos)
            return false;
        host = text.substr(1, close - 1);
        portText = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string::npos)
            return false;
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
    }
    // An empty port text fails in number(), while port 0 passes. port is written only on success;
    // host may already have changed when false is returned.
    const auto value = number(portText, 0, 65535);
    if (host.empty() || !value)
        return false;
    port = static_cast<int>(*value);
    return true;
}

// Reads the password from standard input without echoing it when that is a terminal.
std::string readPassword(std::istream &in, std::ostream &err)
{
    // Any stream other than std::cin is read without a prompt and without touching the terminal,
    // even when descriptor 0 is one.
    const bool terminal = &in == &std::cin && isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        err << "Password: " << std::flush;
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string password;
    std::getline(in, password);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        // The Enter key was not echoed either, so the line break is written here.
        err << "\n";
    }
    // getline removes only the "\n"; a line ending in "\r\n" would otherwise leave the "\r" as
    // part of the password.
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    return password;
}

// Whatever can be judged without the password is checked first, so nobody types one for an account
// that would be refused anyway. Returns 2 when the input breaks a rule, 1 when the account clashes
// with another or hashing fails; a StorageError passes through to run().
int createUser(Storage &storage, const Arguments &args, bool control, std::istream &in, std::ostream &out,
               std::ostream &err)
{
    const auto option = [&](const char *name) {
        const auto it = args.options.find(name);
        return it == args.options.end() ? std::string() : it->second;
    };
    const auto email = option("--email");
    const auto name = option("--name");
    const auto phone = option("--phone");
    // The rules of registration, so that no account exists that the service itself would have refused.
    const auto refuse = [&](Message why) {
        err << "create-user refused: " << Messages::text(why, Language::English) << "\n";
        return 2;
    };
    if (!AccountService::isEmail(email)) {
        err << "create-user needs --email with a valid e-mail address\n";
        return 2;
    }
    // The password is not known yet, so a fixed text goes in its place for this first pass; the
    // real one goes through the same check below.
    if (const auto why = AccountService::checkNewAccount(name, email, phone, "(read next)"))
        return refuse(*why);
    // passwordHash and createTime are set further down, once the password has been accepted and
    // hashed.
    NewUser user{name, phone, email, {}, {}, control ? 1 : 0};
    if (const auto clash = storage.findClash(user); clash != IdentifierClash::None) {
        err << "create-user refused: " << Messages::text(AccountService::clashMessage(clash), Language::English)
            << "\n";
        return 1;
    }
    const auto password = readPassword(in, err);
    if (password.empty()) {
        err << "the password (read from standard input) must not be empty\n";
        return 2;
    }
    if (const auto why = AccountService::checkNewAccount(name, email, phone, password))
        return refuse(*why);
    const auto hash = Crypto::hashPassword(password, PasswordCost::interactive());
    if (!hash) {
        err << "cannot hash the password\n";
        return 1;
    }
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    user.passwordHash = *hash;
    user.createTime = AccountService::formatTime(now);
    // A registration at a running service can take the name, e-mail or phone between findClash()
    // and this call, so an empty result is still reported as a clash.
    const auto id = storage.createUser(user);
    if (!id) {
        err << "an account already uses that name, e-mail or phone\n";
        return 1;
    }
    out << "created user " << *id << "\n";
    return 0;
}

// Starts the service, waits in sigwait for SIGINT or SIGTERM, then stops it. The log function
// holds logMutex by reference, so the mutex is declared before service and is destroyed after it.
int serve(Storage &storage, ServiceOptions options, std::ostream &err)
{
    std::mutex logMutex;
    options.log = [&](const std::string &line) {
        std::lock_guard lock(logMutex);
        err << line << std::endl;
    };
    // Block the stop signals in every thread (the pool inherits this mask) and take them here with sigwait,
    // so shutdown runs as ordinary code: stop accepting, finish requests under way, close the database.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigset_t previous;
    // Has to come before service exists: a thread takes the mask its creator has at that moment,
    // and one with these signals unblocked could receive SIGTERM in place of the sigwait below.
    // previous keeps the caller's mask, which is put back on both paths that return.
    pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
    // A client that hangs up mid-reply (TLS writes do not use MSG_NOSIGNAL) must not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    Service service(storage, std::move(options));
    std::string error;
    if (!service.start(&error)) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        err << "zelvora-account-service: " << error << std::endl;
        return 1;
    }
    int signal = 0;
    sigwait(&stopSignals, &signal);
    {
        std::lock_guard lock(logMutex);
        err << "stopping on " << (signal == SIGINT ? "SIGINT" : "SIGTERM") << std::endl;
    }
    if (!service.stop()) {
        // Calls stuck in a database that does not answer still hold its connections: end the process
        // here rather than wait for them.
        {
            std::lock_guard lock(logMutex);
            err << "stopped while requests were still waiting for the database" << std::endl;
        }
        // std::_Exit runs no destructors, so neither service nor storage is torn down under the
        // stuck calls. It need not flush stdio either, hence the fflush; err was already flushed
        // by std::endl.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return 0;
}

} // namespace

// The defaults here are plain text: a changed fallback in run() has to be repeated, such as 262144
// for the 256 * 1024 of --max-body. The raw string ends at the first closing parenthesis followed
// by a double quote, so the text must not contain that pair.
std::string CommandLine::usage()
{
    return R"(Usage: zelvora-account-service [OPTIONS] [COMMAND [ARGS]]

Serves the Zelvora account service until SIGINT or SIGTERM, or runs one administration command.

Options:
  --listen HOST:PORT          address to listen on (default 127.0.0.1:8080; [::1]:8080 for IPv6)
  --db PATH|URL               SQLite file, created on first start (default zelvora-accounts.db), or a
                              postgresql:// URL (keep its password in PGPASSWORD or ~/.pgpass)
  --cert FILE --key FILE      serve HTTPS with this certificate chain and private key (PEM); without them
                              only a loopback address may be used
  --banner-dir DIR            serve the files of DIR under /banners/
  --token-days N              lifetime of a sign-in token in days (default 30)
  --attempts-per-address N    sign-in and registration attempts per client address and minute (default 30)
  --failures-per-account N    failed sign-ins per account and 15 minutes (default 10)
  --threads N                 threads that run requests; connections themselves need none (default 16)
  --max-connections N         connections open at once (default 4000)
  --connections-per-address N connections open at once from one client address, 0 for no limit
                              (default 64; behind a reverse proxy every connection comes from the proxy)
  --request-timeout SECONDS   time a request may take to arrive, from the connection's start or the
                              previous reply on it (default 10)
  --stop-grace SECONDS        on SIGINT/SIGTERM, time requests under way get to finish (default 10)
  --trusted-proxy ADDRESS[,ADDRESS...]
                              reverse proxies whose client-address header is believed (default none)
  --client-address-header NAME
                              the header those proxies put the client's address in (default
                              X-Forwarded-For; its last address is used)
  --max-body BYTES            largest request body accepted (default 262144)
  --help                      show this text

Commands:
  create-user --email E [--name N] [--phone P] [--control]
                              create an account; its password is read from standard input
  grant ACCOUNT               give the advanced right ("control" 1) to the account with this user name,
                              e-mail or phone
  revoke ACCOUNT              take the advanced right away
  revoke-tokens ACCOUNT       sign the account out everywhere: every token it holds stops working
  disable ACCOUNT             disable the account: it cannot sign in and its tokens stop working
  enable ACCOUNT              enable a disabled account again
  set-banners [ADDRESS...]    replace the banner image list (http:// or https:// addresses, in order);
                              no address clears it
)";
}

// The settings are checked for administration commands too: "--threads 0 grant bob" returns 2 and
// leaves the account alone.
int CommandLine::run(const std::vector<std::string> &argv, std::istream &in, std::ostream &out,
                     std::ostream &err)
{
    std::string error;
    const auto args = parse(argv, error);
    if (!args) {
        err << "zelvora-account-service: " << error << "\n" << usage();
        return 2;
    }
    const auto hasFlag = [&](const char *flag) {
        return std::find(args->flags.begin(), args->flags.end(), flag) != args->flags.end();
    };
    // Comes before the values are checked, so the help appears even beside a bad --listen; an
    // unknown option has already failed in parse().
    if (hasFlag("--help")) {
        out << usage();
        return 0;
    }
    const auto option = [&](const char *name, const std::string &fallback) {
        const auto it = args->options.find(name);
        return it == args->options.end() ? fallback : it->second;
    };

    ServiceOptions options;
    options.account.passwordCost = PasswordCost::interactive();
    if (!parseListen(option("--listen", "127.0.0.1:8080"), options.host, options.port)) {
        err << "zelvora-account-service: --listen wants HOST:PORT\n";
        return 2;
    }
    options.certFile = option("--cert", "");
    options.keyFile = option("--key", "");
    options.bannerDir = option("--banner-dir", "");
    struct NumberOption {
        const char *name;
        long min, max, fallback;
    };
    // Each name must also be in kValueOptions, or parse() refuses the option. The upper limits
    // keep the casts below in range: the largest, 1000000000, fits a 32-bit int. 64L << 20 is
    // 67108864 bytes, or 64 MiB.
    const NumberOption numbers[] = {
        {"--token-days", 1, 3650, 30},
        {"--threads", 1, 1024, 16},
        {"--max-connections", 1, 1000000, 4000},
        {"--connections-per-address", 0, 1000000, 64},
        {"--request-timeout", 1, 3600, 10},
        {"--stop-grace", 1, 3600, 10},
        {"--max-body", 1024, 64L << 20, 256 * 1024},
        {"--attempts-per-address", 1, 1000000000, 30},
        {"--failures-per-account", 1, 1000000000, 10},
    };
    std::map<std::string, long> values;
    // A fallback goes through number() as text, just like a given value, so it must lie within the
    // limits of its own row.
    for (const auto &n : numbers) {
        const auto text = option(n.name, std::to_string(n.fallback));
        const auto value = number(text, n.min, n.max);
        if (!value) {
            err << "zelvora-account-service: " << n.name << " wants a number from " << n.min << " to "
                << n.max << "\n";
            return 2;
        }
        values[n.name] = *value;
    }
    // operator[] yields 0 for a name that is not in the map, without an error, so the names used
    // here must match the table exactly. 30 days become 720 hours.
    options.account.tokenLifetime = std::chrono::hours(24) * values["--token-days"];
    options.threads = static_cast<int>(values["--threads"]);
    options.maxBodyBytes = static_cast<std::size_t>(values["--max-body"]);
    options.account.attemptsPerAddress = static_cast<int>(values["--attempts-per-address"]);
    options.account.failuresPerAccount = static_cast<int>(values["--failures-per-account"]);
    options.maxConnections = static_cast<int>(values["--max-connections"]);
    options.connectionsPerAddress = static_cast<int>(values["--connections-per-address"]);
    options.requestTimeout = std::chrono::seconds(values["--request-timeout"]);
    options.stopGrace = std::chrono::seconds(values["--stop-grace"]);
    for (std::string rest = option("--trusted-proxy", ""); !rest.empty();) {
        const auto comma = rest.find(',');
        const auto proxy = ClientAddress::normalise(rest.substr(0, comma));
        if (proxy.empty()) {
            err << "zelvora-account-service: --trusted-proxy wants numeric addresses separated by commas\n";
            return 2;
        }
        options.trustedProxies.push_back(proxy);
        rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
    }
    options.clientAddressHeader = option("--client-address-header", "X-Forwarded-For");

    // Has to precede both serve() and createUser(), which depend on libsodium being ready.
    if (!Crypto::init()) {
        err << "zelvora-account-service: libsodium cannot be initialised\n";
        return 1;
    }
    try {
        // storage belongs to this block and so outlives the Service built in serve(). A
        // StorageError from opening it or from a command ends in the catch below with status 1.
        auto storage = openStorage(option("--db", "zelvora-accounts.db"));
        if (args->words.empty())
            return serve(*storage, std::move(options), err);

        const auto &command = args->words.front();
        const std::vector<std::string> rest(args->words.begin() + 1, args->words.end());
        // Apart from set-banners, each command also checks its number of words; a known command
        // with too many or too few falls through to the usage error at the end.
        if (command == "create-user" && rest.empty())
            return createUser(*storage, *args, hasFlag("--control"), in, out, err);
        if ((command == "grant" || command == "revoke") && rest.size() == 1) {
            if (!storage->setControl(rest.front(), command == "grant" ? 1 : 0)) {
                err << "no account has the name, e-mail or phone " << rest.front() << "\n";
                return 1;
            }
            out << (command == "grant" ? "granted the advanced right to " : "revoked the advanced right of ")
                << rest.front() << "\n";
            return 0;
        }
        if ((command == "revoke-tokens" || command == "disable" || command == "enable") && rest.size() == 1) {
            // The calls below want the account's id, so the name, e-mail or phone is looked up
            // first.
            const auto user = storage->findUserByLogin(rest.front());
            if (!user) {
                err << "no account has the name, e-mail or phone " << rest.front() << "\n";
                return 1;
            }
            if (command == "revoke-tokens") {
                const auto count = storage->revokeTokens(user->id);
                out << "revoked " << count << " tokens of " << rest.front() << "\n";
            } else {
                storage->setStatus(user->id, command == "disable" ? 1 : 0);
                out << (command == "disable" ? "disabled " : "enabled ") << rest.front() << "\n";
            }
            return 0;
        }
        if (command == "set-banners") {
            // All addresses are checked before setBanners() runs, so one bad address leaves the
            // stored list as it was. With no address the loop does nothing and an empty list is
            // stored.
            for (const auto &address : rest) {
                // The prefixes match in lower case only. An address of 2048 characters passes and
                // one of 2049 does not. The 8 below is the length of the character set and must
                // change with it.
                const bool web = address.rfind("https://", 0) == 0 || address.rfind("http://", 0) == 0;
                if (!web || address.size() > 2048 ||
                    address.find_first_of(std::string(" \t\r\n\"<>\\", 8)) != std::string::npos) {
                    err << "not an http:// or https:// address: " << address << "\n";
                    return 2;
                }
            }
            storage->setBanners(rest);
            out << "banner list set (" << rest.size() << " images)\n";
            return 0;
        }
        err << "zelvora-account-service: unknown command or wrong arguments: " << command << "\n" << usage();
        return 2;
    } catch (const StorageError &e) {
        err << "zelvora-account-service: " << e.what() << "\n";
        return 1;
    }
}

} // namespace server
