#pragma once

#include <functional>
#include <optional>
#include <string>

// The application's start-up sequence, run once by the runner on the Qt event loop after the application
// object exists: storage, localization, configuration, account, the identification texts from the plug-in,
// one plug-in log line, then the user interface. Each step waits for the one before; a step that fails ends
// the sequence there and the user interface is not started.
//
// The parts that live elsewhere come in as hooks. A hook left empty skips its step (the Global fields it
// would set keep their defaults), except loadUser, which then restores the stored account only.
struct StartupHooks {
    using Done = std::function<void()>;
    // Reply of a plug-in query: the text, or empty when the call failed.
    using TextReply = std::function<void(std::optional<std::string> text)>;
    using TextQuery = std::function<void(TextReply reply)>;

    // Step 5: restore the stored account into Global (the account refresh then runs on in the background);
    // call done once the stored account is in place. The sequence does not wait for it (the credential
    // store may be locked); an account that arrives after the interface started fires LoginOrLogoutEvent.
    std::function<void(Done done)> loadUser;
    // Steps 6, 8, 9: "getPlatformVersion", "getVersion" and the build version (which reads Global.platform).
    TextQuery getPlatformVersion;
    TextQuery getVersion;
    TextQuery getBuildVersion;
    // Step 10: the plug-in log. Empty: the line goes to the console log instead.
    std::function<void(const std::string &line)> logPrint;
    // Step 11: show the root view.
    std::function<void()> startUi;
};

struct StartupOutcome {
    bool ok = false;
    int failedStep = 0; // the sequence's step number when !ok
    std::string error;
};

// Starts the sequence; onFinished runs once, after step 11 or at the failing step.
void runStartup(StartupHooks hooks, std::function<void(const StartupOutcome &)> onFinished = {});
