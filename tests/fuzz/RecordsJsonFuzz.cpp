// Arbitrary text as a stored or downloaded configuration and as an account record. A record that reads
// must write a text that reads back to the same record.
#include "app/core/Config.h"
#include "app/core/User.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "property failed: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);

    std::string error;
    if (auto config = Config::fromJsonText(text, &error)) {
        const std::string stored = config->toJsonText();
        auto again = Config::fromJsonText(stored, &error);
        require(again.has_value(), "a configuration that reads writes a text that reads");
        require(again->toJsonText() == stored, "the stored configuration text is stable");
    } else {
        require(!error.empty(), "a configuration that does not read says why");
    }

    error.clear();
    if (auto user = User::fromJsonText(text, &error)) {
        const std::string stored = user->toJson().dump();
        auto again = User::fromJsonText(stored, &error);
        require(again.has_value(), "an account that reads writes a text that reads");
        require(again->toJson().dump() == stored, "the stored account text is stable");
    } else {
        require(!error.empty(), "an account that does not read says why");
    }
    return 0;
}
