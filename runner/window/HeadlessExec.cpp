/*
 * Finds the running executable's path, looks for the headless program relative to it, and replaces
 * the process image with that program. Each step that fails ends execHeadless() with a message; on
 * success it does not return.
 */
#include "runner/window/HeadlessExec.h"

#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace
{

constexpr const char *kProgram = "zelvora-headless";

std::string ownExecutable()
{
#ifdef __APPLE__
    char path[PATH_MAX];
    std::uint32_t size = sizeof path;
    if (_NSGetExecutablePath(path, &size) != 0) {
        return {};
    }
    char resolved[PATH_MAX];
    // Symbolic links are resolved so that the search starts from the real file's folder; if that
    // fails, the unresolved path serves.
    return realpath(path, resolved) ? std::string(resolved) : std::string(path);
#else
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return {};
    }
    // readlink() writes no terminating null, so the string is built from the returned length.
    return std::string(path, static_cast<std::size_t>(length));
#endif
}

bool isExecutableFile(const std::string &path)
{
    struct stat info {};
    // Directories can pass the X_OK check as well, so the path must also be a regular file.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

} // namespace

namespace HeadlessExec
{

std::string findHeadlessProgram(const std::string &self)
{
    const auto slash = self.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    const std::string folder = self.substr(0, slash);
    // The first match wins: for /usr/bin/zelvora, /usr/bin/zelvora-headless is tried before
    // /usr/bin/../libexec/zelvora/zelvora-headless.
    for (const std::string &candidate :
         {folder + "/" + kProgram, folder + "/../libexec/zelvora/" + kProgram}) {
        if (isExecutableFile(candidate)) {
            return candidate;
        }
    }
    return {};
}

std::string execHeadless(int argc, char **argv)
{
    const std::string self = ownExecutable();
    if (self.empty()) {
        return std::string("cannot tell where this program is: ") + std::strerror(errno);
    }
    const std::string program = findHeadlessProgram(self);
    if (program.empty()) {
        return std::string(kProgram) + " is not installed beside " + self;
    }
    std::vector<char *> arguments;
    arguments.push_back(const_cast<char *>(kProgram));
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        headless = headless || std::string_view(argv[i]) == "--headless";
        arguments.push_back(argv[i]);
    }
    // execv() takes pointers to non-const char, so the added flag lives in a writable array.
    static char headlessFlag[] = "--headless";
    if (!headless) {
        arguments.push_back(headlessFlag);
    }
    // execv() finds the end of the arguments by this null pointer.
    arguments.push_back(nullptr);
    execv(program.c_str(), arguments.data());
    return program + ": " + std::strerror(errno);
}

} // namespace HeadlessExec
