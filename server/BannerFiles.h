#pragma once

#include "server/HttpResponse.h"

#include <optional>
#include <string>

namespace server
{

// The banner folder, served under /banners/ without signing in. Only plain files directly inside it are
// served: no separators, no hidden files, no links and no folders, so a name cannot reach anything else.
class BannerFiles
{
public:
    explicit BannerFiles(std::string folder);

    const std::string &folder() const { return m_folder; }
    bool exists() const;
    // The file as a reply with its image type; none when the name is not a servable file.
    std::optional<HttpResponse> open(const std::string &name) const;

    static bool isPlainFileName(const std::string &name);
    // By the file name's extension, whatever its case.
    static const char *contentType(const std::string &name);

private:
    std::string m_folder;
};

} // namespace server
