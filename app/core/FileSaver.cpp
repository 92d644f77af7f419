#include "app/core/FileSaver.h"

#include "app/core/EventBus.h"
#include "app/core/LogUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

FileSaver::WriteFunction &writeFunction()
{
    static FileSaver::WriteFunction write;
    return write;
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Writes all of `bytes`, or returns the errno of the write that stopped short.
int writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    std::size_t left = std::size_t(bytes.size());
    while (left > 0) {
        const ssize_t n = writeFunction() ? writeFunction()(fd, data, left) : ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC;
        data += n;
        left -= std::size_t(n);
    }
    return 0;
}

} // namespace

bool FileSaver::save(const QString &path, const QByteArray &bytes, QString *error)
{
    auto fail = [&](int code) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, systemError(code));
        return false;
    };
    const QByteArray target = QFile::encodeName(path);
    QByteArray temp = target + ".XXXXXX";
    // mkostemp creates the file 0600 and never opens one that is already there.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    int code = writeAll(fd, bytes);
    // A buffered write that did not fit shows only here, on a full disk or a device that fails late.
    if (code == 0 && ::fsync(fd) != 0)
        code = errno;
    if (::close(fd) != 0 && code == 0)
        code = errno;
    if (code == 0 && ::rename(temp.constData(), target.constData()) != 0)
        code = errno;
    if (code != 0) {
        ::unlink(temp.constData());
        return fail(code);
    }
    // The new name reaches the disk with the folder's own flush.
    const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

bool FileSaver::makeFolder(const QString &path, bool tightenExisting, QString *error)
{
    const bool existed = QFileInfo(path).isDir();
    if (!existed && !QDir().mkpath(path)) {
        if (error)
            *error = QStringLiteral("cannot create the folder %1").arg(path);
        return false;
    }
    if (!existed || tightenExisting)
        ::chmod(QFile::encodeName(path).constData(), S_IRWXU);
    return true;
}

void FileSaver::reportFailure(const std::string &logLine)
{
    LogUtil::info(logLine);
    eventBus().fire(SaveFailedEvent{logLine});
}

void FileSaver::setWriteFunctionForTests(WriteFunction write)
{
    writeFunction() = std::move(write);
}
