// Arbitrary requests to the account service, in process: the path, the body, the "token" and
// "Accept-Language" headers and the caller's address, against an SQLite database holding one account with
// a valid sign-in. Every request must be answered with a JSON envelope whose "code" matches the reply.
#include "server/AccountService.h"
#include "server/Crypto.h"
#include "server/Messages.h"
#include "server/Storage.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace server;

namespace
{

// Aborting, rather than returning a failure, is what makes libFuzzer treat the input as a crash
// and keep it.
void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "property failed: %s\n", what);
        std::abort();
    }
}

struct Rig {
    // Declared before service, which is built on *storage, so member order would tear the service
    // down first.
    std::unique_ptr<Storage> storage;
    std::unique_ptr<AccountService> service;
    std::string token;
    // Seconds. Initialised before the constructor body runs, which derives the token's expiry from
    // it; the service reads it through the clock callback.
    std::int64_t now = 1'800'000'000;

    Rig()
    {
        if (!Crypto::init())
            std::abort();
        storage = openStorage(":memory:");
        NewUser user;
        user.userName = "alice";
        user.email = "alice@example.com";
        user.phone = "13800000000";
        user.passwordHash = *Crypto::hashPassword("secret-1", PasswordCost::minimum());
        user.createTime = "2026-01-01 00:00:00";
        user.control = 1;
        const auto id = storage->createUser(user);
        // The plain token stays here to be sent in requests; the database receives only its
        // digest.
        token = Crypto::newToken();
        storage->addToken(Crypto::tokenDigest(token), *id, now + 3600);

        AccountSettings settings;
        settings.passwordCost = PasswordCost::minimum();
        settings.concurrentHashes = 1;
        // Captures this, so a Rig must not be copied or moved once built; rig() keeps the single
        // one at a fixed heap address.
        settings.clock = [this] { return now; };
        settings.log = [](const std::string &) {};
        service = std::make_unique<AccountService>(*storage, settings);
    }
};

Rig &rig()
{
    // Built on the first input and never deleted, so whatever a request changes in the database is
    // still there for the next one.
    static auto *r = new Rig();
    return *r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Rig &r = rig();
    FuzzedDataProvider in(data, size);
    const auto &paths = AccountService::paths();

    ApiRequest request;
    // The range is inclusive: with 10 paths, 0 to 9 pick a known path and 10 falls through to free
    // text.
    const auto pathChoice = in.ConsumeIntegralInRange<std::size_t>(0, paths.size());
    request.path = pathChoice < paths.size() ? paths[pathChoice] : in.ConsumeRandomLengthString(32);
    // 0 sends no token, 1 the valid one, 2 and 3 arbitrary text.
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        break;
    case 1:
        request.token = r.token;
        break;
    default:
        request.token = in.ConsumeRandomLengthString(80);
        break;
    }
    request.acceptLanguage = in.ConsumeRandomLengthString(40);
    request.remoteAddress = "10.0.0." + std::to_string(in.ConsumeIntegral<std::uint8_t>());
    r.now += in.ConsumeIntegralInRange(0, 120);
    // Has to come last, since it takes all the input that is left.
    request.body = in.ConsumeRemainingBytesAsString();

    const ApiReply reply = r.service->handle(request);
    // With exceptions off, malformed text gives a discarded value, which is not an object and so
    // fails the next check.
    const auto envelope = nlohmann::json::parse(reply.body, nullptr, false);
    require(envelope.is_object(), "the reply is a JSON object");
    const auto code = envelope.find("code");
    require(code != envelope.end() && code->is_number_integer(), "the reply has an integer code");
    require(code->get<int>() == static_cast<int>(reply.code), "the envelope's code is the reply's");
    if (reply.code != ResultCode::Ok) {
        const auto msg = envelope.find("msg");
        require(msg != envelope.end() && msg->is_string(), "a failure carries a message");
    }
    return 0;
}
