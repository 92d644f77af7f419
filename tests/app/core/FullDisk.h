#pragma once

#include "app/core/FileSaver.h"

#include <cerrno>
#include <cstddef>

#include <unistd.h>

namespace coretest
{

// While it lives, every save sees a disk with `room` bytes left: writes fill it, a write that does not fit
// goes in part, and the next one fails with ENOSPC, as write(2) does on a full file system.
class FullDisk
{
public:
    explicit FullDisk(std::size_t room) : m_room(room)
    {
        FileSaver::setWriteFunctionForTests([this](int fd, const void *data, std::size_t size) -> ssize_t {
            if (m_room == 0) {
                errno = ENOSPC;
                return -1;
            }
            const std::size_t n = size < m_room ? size : m_room;
            m_room -= n;
            return ::write(fd, data, n);
        });
    }
    ~FullDisk() { FileSaver::setWriteFunctionForTests({}); }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

private:
    std::size_t m_room;
};

} // namespace coretest
