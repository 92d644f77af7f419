#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The configuration text saved as generation `generation` of the kill-mid-save loop: a JSON object large
// enough that a save takes a while, whose length and content both depend on the generation, so any torn,
// truncated or mixed write is told apart from every whole one.
namespace SavePayload
{

inline std::string forGeneration(std::int64_t generation)
{
    const std::size_t fill = 200'000 + static_cast<std::size_t>(generation % 97) * 13;
    std::string text = "{\"generation\":" + std::to_string(generation) + ",\"fill\":\"";
    text.reserve(text.size() + fill + 2);
    for (std::size_t i = 0; i < fill; ++i)
        text.push_back(static_cast<char>('a' + (i + static_cast<std::size_t>(generation)) % 26));
    text += "\"}";
    return text;
}

// The generation a whole payload was saved as; nullopt for anything else.
inline std::optional<std::int64_t> generationOf(const std::string &text)
{
    const std::string prefix = "{\"generation\":";
    if (text.rfind(prefix, 0) != 0)
        return std::nullopt;
    const auto end = text.find(',', prefix.size());
    if (end == std::string::npos)
        return std::nullopt;
    std::int64_t generation = 0;
    try {
        generation = std::stoll(text.substr(prefix.size(), end - prefix.size()));
    } catch (...) {
        return std::nullopt;
    }
    if (generation < 0 || text != forGeneration(generation))
        return std::nullopt;
    return generation;
}

} // namespace SavePayload
