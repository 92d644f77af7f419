/*
 * Compares a "DEVICE:INODE" text with the files behind the process's own output descriptors. Both
 * numbers must parse completely and match.
 */
#include "runner/JournalStream.h"

#include <charconv>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

bool readNumber(std::string_view text, unsigned long long &out)
{
    if (text.empty()) {
        return false;
    }
    // Requiring the end to be reached rejects trailing characters: "12x" fails although 12 was
    // read. A number too large for the type fails through the error code.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

namespace JournalStream
{

bool names(std::string_view value, unsigned long long device, unsigned long long inode)
{
    const auto colon = value.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    unsigned long long d = 0;
    unsigned long long i = 0;
    return readNumber(value.substr(0, colon), d) && readNumber(value.substr(colon + 1), i) && d == device &&
           i == inode;
}

bool isOurOutput(const char *value)
{
    if (!value) {
        return false;
    }
    // One matching stream is enough; a closed descriptor fails fstat and is passed over.
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && names(value, st.st_dev, st.st_ino)) {
            return true;
        }
    }
    return false;
}

} // namespace JournalStream
