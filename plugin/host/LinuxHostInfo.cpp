/*
 * Answers questions about the host by reading small system files below a root folder, and takes
 * the version texts from build constants. A file that cannot be read becomes an empty text or a
 * missing part, so callers get no error. Nothing is cached here, so each query for file-based data
 * reads again.
 */
#include "plugin/host/LinuxHostInfo.h"

#include "ZelvoraVersion.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace
{

std::optional<std::string> readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // Read until the end of the stream and not by file size, because files under /proc report a
    // size of 0.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    return text;
}

std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Undoes the shell-style quoting os-release allows: "...", '...' or bare, with \-escapes inside double
// quotes.
std::string unquote(const std::string &value)
{
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
        return value.substr(1, value.size() - 2);
    }
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        std::string out;
        for (std::size_t i = 1; i + 1 < value.size(); ++i) {
            // The bound keeps a backslash right before the closing quote as plain text. Inside the
            // quotes, a\"b becomes a"b.
            if (value[i] == '\\' && i + 2 < value.size()) {
                ++i;
            }
            out += value[i];
        }
        return out;
    }
    return value;
}

} // namespace

// The paths joined to the root carry no leading slash, since an absolute right-hand side would
// replace the root.
LinuxHostInfo::LinuxHostInfo(std::filesystem::path root) : m_root(std::move(root)) {}

std::string LinuxHostInfo::cpuBrand()
{
    const auto text = readFile(m_root / "proc/cpuinfo");
    if (!text) {
        return {};
    }
    std::size_t start = 0;
    while (start < text->size()) {
        std::size_t end = text->find('\n', start);
        // One past the line break, so the returned line includes it; a last line without a break
        // ends at the end of the text.
        end = end == std::string::npos ? text->size() : end + 1;
        const std::string line = text->substr(start, end - start);
        const auto colon = line.find(':');
        if (colon != std::string::npos && trimmed(line.substr(0, colon)) == "model name") {
            return line;
        }
        start = end;
    }
    return {};
}

std::string LinuxHostInfo::platformVersion()
{
    auto osRelease = readFile(m_root / "etc/os-release");
    if (!osRelease) {
        // Tried only when the first file cannot be read, not when it merely lacks a name.
        osRelease = readFile(m_root / "usr/lib/os-release");
    }
    const std::string pretty = osRelease ? prettyName(*osRelease) : std::string();
    const std::string kernel =
        trimmed(readFile(m_root / "proc/sys/kernel/osrelease").value_or(std::string()));

    std::string text = "Linux ";
    text += pretty;
    if (!pretty.empty() && !kernel.empty()) {
        text += ' ';
    }
    text += kernel;
    return text;
}

std::string LinuxHostInfo::serialNumber()
{
    return readFile(m_root / "sys/class/dmi/id/product_serial").value_or(std::string());
}

std::optional<std::string> LinuxHostInfo::version()
{
    return std::string(zelvora::kVersion);
}

std::optional<std::string> LinuxHostInfo::buildVersion()
{
    return std::string(zelvora::kBuildVersion);
}

std::string LinuxHostInfo::prettyName(const std::string &osRelease)
{
    std::istringstream in(osRelease);
    std::string line;
    std::string pretty;
    while (std::getline(in, line)) {
        line = trimmed(line);
        static const std::string key = "PRETTY_NAME=";
        if (line.compare(0, key.size(), key) == 0) {
            // No early exit, so the last assignment wins, as it would in a shell.
            pretty = unquote(line.substr(key.size()));
        }
    }
    return pretty;
}
