/*
 * Opens a banner by name and hands it on as an HTTP file reply. The name's characters are checked
 * first, then the file is opened, and its kind and size are read from the open descriptor, so that
 * they describe the very file being sent. On success the descriptor goes to the reply.
 */
#include "server/BannerFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

namespace server
{

BannerFiles::BannerFiles(std::string folder) : m_folder(std::move(folder))
{
}

bool BannerFiles::exists() const
{
    return std::filesystem::is_directory(m_folder);
}

std::optional<HttpResponse> BannerFiles::open(const std::string &name) const
{
    if (!isPlainFileName(name))
        return std::nullopt;
    const auto path = std::filesystem::path(m_folder) / name;
    // O_NOFOLLOW refuses a link as the file itself; the folder's own path may still contain links.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {
    };
    // Opening a folder for reading succeeds, hence the test for a regular file. No reply has the
    // descriptor yet, so it is closed here.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    return HttpResponse::file(contentType(name), fd, static_cast<std::uint64_t>(info.st_size));
}

bool BannerFiles::isPlainFileName(const std::string &name)
{
    // The leading dot rules out "." and ".." along with hidden files.
    if (name.empty() || name.size() > 255 || name.front() == '.')
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    });
}

const char *BannerFiles::contentType(const std::string &name)
{
    static const std::map<std::string, const char *> types = {
        {".png", "image/png"}, {".jpg", "image/jpeg"},  {".jpeg", "image/jpeg"},
        {".gif", "image/gif"}, {".webp", "image/webp"},
    };
    // The last dot decides: "a.b.PNG" is looked up as ".png".
    const auto dot = name.rfind('.');
    if (dot != std::string::npos) {
        std::string ext = name.substr(dot);
        for (auto &c : ext)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (const auto it = types.find(ext); it != types.end())
            return it->second;
    }
    return "application/octet-stream";
}

} // namespace server
