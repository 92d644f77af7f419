#include "app/core/FileSaver.h"

#include "app/core/EventBus.h"
#include "app/core/LogUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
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

QString FileSaver::saveTarget(const QString &path, QString *error)
{
    // The same bound on a chain of links as the kernel's.
    constexpr int kMaxLinks = 40;
    QString current = QFileInfo(path).absoluteFilePath();
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        const QByteArray native = QFile::encodeName(current);
        struct stat st {};
        if (::lstat(native.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        char link[PATH_MAX];
        const ssize_t length = ::readlink(native.constData(), link, sizeof link - 1);
        if (length <= 0)
            break;
        const QString next = QFile::decodeName(QByteArray(link, int(length)));
        current = QDir::cleanPath(QDir::isAbsolutePath(next) ? next
                                                             : QFileInfo(current).absolutePath() + u'/' + next);
    }
    if (error)
        *error = QStringLiteral("cannot write %1: %2").arg(path, systemError(ELOOP));
    return {};
}

bool FileSaver::save(const QString &path, const QByteArray &bytes, QString *error)
{
    QString target = saveTarget(path, error);
    if (target.isEmpty())
        return false;
    auto fail = [&](int code) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(target, systemError(code));
        return false;
    };
    const QByteArray native = QFile::encodeName(target);
    // The file that is there keeps its owner and its mode, less group and other bits when it is ours and not
    // reached through a link; a new one is the user's alone. Only a regular file is ever replaced.
    mode_t mode = S_IRUSR | S_IWUSR;
    bool keepOwner = false;
    struct stat old {};
    if (::stat(native.constData(), &old) == 0) {
        if (!S_ISREG(old.st_mode)) {
            if (error)
                *error = QStringLiteral("cannot write %1: not a regular file").arg(target);
            return false;
        }
        mode = old.st_mode & 07777;
        // A file reached through a link is the user's own arrangement: its mode stays as it is.
        const bool throughLink = target != QFileInfo(path).absoluteFilePath();
        if (old.st_uid != ::geteuid())
            keepOwner = true;
        else if (!throughLink)
            mode &= ~mode_t(077);
    } else if (errno != ENOENT) {
        return fail(errno);
    }
    QByteArray temp = native + ".XXXXXX";
    // mkostemp creates the file 0600 and never opens one that is already there.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    int code = writeAll(fd, bytes);
    // A buffered write that did not fit shows only here, on a full disk or a device that fails late.
    if (code == 0 && ::fsync(fd) != 0)
        code = errno;
    // Someone else's file (a run under sudo on the user's home) stays theirs; only root can give it back,
    // and a run that cannot keeps its own.
    if (code == 0 && keepOwner && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Not root: the new file is ours, as any replacement by rename makes it.
    }
    if (code == 0 && ::fchmod(fd, mode) != 0)
        code = errno;
    if (::close(fd) != 0 && code == 0)
        code = errno;
    if (code == 0 && ::rename(temp.constData(), native.constData()) != 0)
        code = errno;
    if (code != 0) {
        ::unlink(temp.constData());
        return fail(code);
    }
    // The new name reaches the disk with the folder's own flush.
    const int folder = ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(),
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
        tighten(path);
    return true;
}

void FileSaver::tighten(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) != 0)
        ::fchmod(fd, st.st_mode & 07700);
    ::close(fd);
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
