/*
 * Opens a path once and makes every check on that open descriptor, then reads the content in
 * chunks up to the limit. The outcome is a state with either the bytes or a reason; a result that
 * starts as Absent is changed only when something else is found.
 */
#include "app/core/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

RegularFile RegularFile::read(const QString &path, qint64 limit, bool followLinks)
{
    RegularFile result;
    // O_NONBLOCK lets the open of a FIFO without a writer return at once instead of waiting.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0) {
        // With O_NOFOLLOW, ELOOP is how open reports a link in the last place of the path.
        if (errno == ELOOP && !followLinks) {
            result.state = NotRegular;
            result.why = QStringLiteral("a symbolic link");
        } else if (errno != ENOENT) {
            result.state = Unreadable;
            result.why = systemError(errno);
        }
        return result;
    }
    struct stat st {};
    // fstat describes the file that was opened, even if the path has been replaced since.
    if (::fstat(fd, &st) != 0) {
        result.state = Unreadable;
        result.why = systemError(errno);
    } else if (!S_ISREG(st.st_mode)) {
        result.state = NotRegular;
        result.why = QStringLiteral("not a regular file");
    } else if (st.st_size > limit) {
        result.state = TooLarge;
        result.why = QStringLiteral("%1 bytes").arg(qint64(st.st_size));
    } else {
        result.state = Read;
        QByteArray chunk(64 * 1024, Qt::Uninitialized);
        for (;;) {
            const ssize_t n = ::read(fd, chunk.data(), std::size_t(chunk.size()));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                // Starting over drops the bytes read so far, so no partial content is returned.
                result = RegularFile{};
                result.state = Unreadable;
                result.why = systemError(errno);
                break;
            }
            if (n == 0)
                break;
            result.bytes.append(chunk.constData(), n);
            // A file that grows while it is read is still not read past the limit.
            if (result.bytes.size() > limit) {
                result = RegularFile{};
                result.state = TooLarge;
                result.why = QStringLiteral("more than %1 bytes").arg(limit);
                break;
            }
        }
    }
    ::close(fd);
    return result;
}
