/*
 * Reads a stored history into a TemperatureHistory and renames a file that turns out to hold none.
 * The path is opened once and the type, owner and size checks use that descriptor, so they
 * describe the same file that is then read, even if the path is replaced meanwhile. The outcome
 * starts as Missing, and becomes Loaded only after restore has accepted the bytes.
 */
#include "app/core/HistoryFile.h"

#include "app/core/TemperatureHistory.h"

#include <QByteArray>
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

// Closes the descriptor on every way out.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        // A failed open leaves fd at -1, and then there is nothing to close.
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

} // namespace

HistoryFile::Outcome HistoryFile::load(const QString &path, TemperatureHistory &history, std::int64_t now)
{
    Outcome outcome;
    Descriptor file;
    file.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file.fd < 0) {
        // errno is copied at once, because later calls that build the reason may overwrite it.
        const int code = errno;
        if (code == ENOENT) {
            return outcome;
        }
        outcome.status = Status::Refused;
        // O_NOFOLLOW makes open fail with ELOOP when the last part of the path is a link; links
        // among the parent folders are still followed.
        outcome.reason = code == ELOOP ? QStringLiteral("is a symbolic link") : systemError(code);
        return outcome;
    }
    struct stat info = {};
    if (::fstat(file.fd, &info) != 0) {
        outcome.status = Status::Refused;
        outcome.reason = systemError(errno);
        return outcome;
    }
    if (!S_ISREG(info.st_mode)) {
        outcome.status = Status::Refused;
        outcome.reason = QStringLiteral("is not a regular file");
        return outcome;
    }
    if (info.st_uid != ::geteuid()) {
        outcome.status = Status::Refused;
        outcome.reason = QStringLiteral("belongs to another user");
        return outcome;
    }
    // Set once here, so the early returns below only have to fill in the reason.
    outcome.status = Status::NotHistory;
    if (std::uint64_t(info.st_size) > TemperatureHistory::kMaxFileBytes) {
        outcome.reason = QStringLiteral("is larger than any history file");
        return outcome;
    }
    // Read at most one byte more than a history file can hold: the file may grow while it is read.
    QByteArray bytes(qsizetype(TemperatureHistory::kMaxFileBytes + 1), Qt::Uninitialized);
    qsizetype got = 0;
    // One read may deliver less than was asked for, so the loop goes on until end of file or a
    // full buffer.
    while (got < bytes.size()) {
        const ssize_t n = ::read(file.fd, bytes.data() + got, std::size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            outcome.reason = systemError(errno);
            return outcome;
        }
        if (n == 0) {
            break;
        }
        got += n;
    }
    // Reached when the file grew after fstat: exactly kMaxFileBytes bytes still pass, and the one
    // extra byte shows that there is more.
    if (std::size_t(got) > TemperatureHistory::kMaxFileBytes) {
        outcome.reason = QStringLiteral("is larger than any history file");
        return outcome;
    }
    bytes.truncate(got);
    if (!history.restore(bytes, now, &outcome.dropped)) {
        outcome.reason = QStringLiteral("is not a history file");
        return outcome;
    }
    outcome.status = Status::Loaded;
    outcome.reason.clear();
    return outcome;
}

bool HistoryFile::moveAside(const QString &path, QString *aside)
{
    *aside = path + QStringLiteral(".unreadable");
    // rename(2) replaces an older copy in one step and moves a link itself, never what it points at.
    return ::rename(QFile::encodeName(path).constData(), QFile::encodeName(*aside).constData()) == 0;
}
