#pragma once

#include <optional>
#include <string>

struct Algorithm;

// Builds the text of every command the application writes to the cooling unit (layouts in
// docs/protocol.md). Commands whose variable byte cannot be written as one byte are refused (empty result)
// rather than emitted as malformed text.
class Commands
{
public:
    // Mode numbers of the 0x81-0x83 family: frame byte 0 is 0x80 + type.
    static constexpr int documentType = 1;
    static constexpr int entertainmentType = 2;
    static constexpr int expertType = 3;

    static bool fitsByte(int value) { return value >= 0 && value <= 0xff; }

    static std::string powerReadCommand();
    // type 1 to 3; any other type gives no command.
    static std::optional<std::string> algorithmReadCommand(int type);
    static std::optional<std::string> algorithmWriteCommand(int type, const Algorithm &algorithm);
    // mode 0 document, 1 entertainment, 2 expert; the difference must fit one byte.
    static std::optional<std::string> legacyModeCommand(int mode, int difference);
    // type 1 to 3; the difference must fit one byte.
    static std::optional<std::string> modeDiffCommand(int type, int difference);
    // The 20-byte automatic-mode frame. Each variable byte is limited to 0-255 before it is written, so an
    // out-of-range value never wraps into a different one (-5 % becomes 0, not 251).
    static std::string autoModeCommand(int type, int value, int water, int fan);
    static std::string standbyCommand();
    static std::string factoryResetCommand();
};
