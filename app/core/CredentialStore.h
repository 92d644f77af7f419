#pragma once

#include <functional>
#include <string>

// The operating system's protected store for secrets (the sign-in token). Every operation is asynchronous
// and reports exactly once, on the Qt event loop, also when the store is missing or locked.
class CredentialStore
{
public:
    enum class Status {
        Ok,
        NotFound,    // read/remove: no entry under the key
        Unavailable, // no store reachable, access denied, or it did not answer in time
    };

    struct Outcome {
        Status status = Status::Unavailable;
        std::string secret; // read only
        std::string error;  // why it failed; never contains the secret
    };

    using Callback = std::function<void(const Outcome &)>;

    virtual ~CredentialStore() = default;

    virtual void read(const std::string &key, Callback onDone) = 0;
    virtual void write(const std::string &key, const std::string &secret, Callback onDone) = 0;
    virtual void remove(const std::string &key, Callback onDone) = 0;
};
