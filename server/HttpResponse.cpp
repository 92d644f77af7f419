/*
 * Builds replies and passes the ownership of an open file along with them. m_fd is -1 while there
 * is nothing to close, and both moves and releaseFile() reset the source to -1, so a descriptor is
 * not closed twice.
 */
#include "server/HttpResponse.h"

#include <unistd.h>

#include <utility>

namespace server
{

namespace
{
constexpr int kOk = 200;
}

HttpResponse HttpResponse::text(int status, const char *contentType, std::string body, int code)
{
    HttpResponse response(status, contentType);
    response.m_body = std::move(body);
    response.m_code = code;
    return response;
}

HttpResponse HttpResponse::file(const char *contentType, int fd, std::uint64_t size)
{
    HttpResponse response(kOk, contentType);
    response.m_fd = fd;
    response.m_fileSize = size;
    return response;
}

HttpResponse::~HttpResponse()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

HttpResponse::HttpResponse(HttpResponse &&other) noexcept
    : m_status(other.m_status), m_contentType(other.m_contentType), m_body(std::move(other.m_body)),
      m_code(other.m_code), m_fd(std::exchange(other.m_fd, -1)), m_fileSize(other.m_fileSize)
{
}

HttpResponse &HttpResponse::operator=(HttpResponse &&other) noexcept
{
    // A self-move would otherwise close the file it is meant to keep. The descriptor held so far
    // is closed before m_fd is overwritten, or it would leak.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_status = other.m_status;
        m_contentType = other.m_contentType;
        m_body = std::move(other.m_body);
        m_code = other.m_code;
        m_fd = std::exchange(other.m_fd, -1);
        m_fileSize = other.m_fileSize;
    }
    return *this;
}

int HttpResponse::releaseFile()
{
    return std::exchange(m_fd, -1);
}

} // namespace server
