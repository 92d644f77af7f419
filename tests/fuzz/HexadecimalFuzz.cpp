// Arbitrary command texts through the plug-in's hex-to-bytes conversion, checked against the rule it
// documents: digits pair up within runs, an odd run ends in a lone digit, nothing else counts.
#include "plugin/host/Hexadecimal.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace
{

std::vector<std::uint8_t> expected(std::string_view text)
{
    std::vector<std::uint8_t> out;
    std::vector<int> run;
    auto flush = [&] {
        for (std::size_t i = 0; i + 1 < run.size(); i += 2)
            out.push_back(static_cast<std::uint8_t>(run[i] * 16 + run[i + 1]));
        if (run.size() % 2 == 1)
            out.push_back(static_cast<std::uint8_t>(run.back()));
        run.clear();
    };
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            const int v = std::isdigit(static_cast<unsigned char>(c))
                              ? c - '0'
                              : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
            run.push_back(v);
        } else {
            flush();
        }
    }
    flush();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const auto bytes = hexadecimal(text);
    const auto want = expected(text);
    if (want.empty() ? bytes.has_value() : (!bytes || *bytes != want)) {
        std::fprintf(stderr, "hexadecimal() disagrees with the documented rule\n");
        std::abort();
    }
    return 0;
}
