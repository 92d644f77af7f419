#pragma once

#include <cstdint>
#include <string>

namespace server
{

// One reply: a body held in memory, or a file sent straight from its open descriptor.
class HttpResponse
{
public:
    // code is the result code the request log shows after the status; none when negative.
    static HttpResponse text(int status, const char *contentType, std::string body, int code = -1);
    // The reply owns fd until releaseFile() hands it on.
    static HttpResponse file(const char *contentType, int fd, std::uint64_t size);

    ~HttpResponse();
    HttpResponse(HttpResponse &&other) noexcept;
    HttpResponse &operator=(HttpResponse &&other) noexcept;
    HttpResponse(const HttpResponse &) = delete;
    HttpResponse &operator=(const HttpResponse &) = delete;

    int status() const { return m_status; }
    // A static string.
    const char *contentType() const { return m_contentType; }
    const std::string &body() const { return m_body; }
    int code() const { return m_code; }
    bool isFile() const { return m_fd >= 0; }
    int fileDescriptor() const { return m_fd; }
    std::uint64_t fileSize() const { return m_fileSize; }
    // For the event loop, which closes the descriptor once the file is sent.
    int releaseFile();

private:
    HttpResponse(int status, const char *contentType) : m_status(status), m_contentType(contentType) {}

    int m_status;
    const char *m_contentType;
    std::string m_body;
    int m_code = -1;
    int m_fd = -1;
    std::uint64_t m_fileSize = 0;
};

} // namespace server
