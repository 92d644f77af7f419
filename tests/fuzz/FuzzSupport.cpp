/*
 * Gives fuzz targets an in-memory credential store and a throwaway home folder. The store reads or
 * changes its map at once but reports through a zero-delay timer, so a callback runs only when the
 * caller turns the event loop. The home folder is set through environment variables, so it must be
 * in place before anything works out its paths from them.
 */
#include "tests/fuzz/FuzzSupport.h"

#include <QByteArray>
#include <QDir>
#include <QTimer>

#include <cstdlib>
#include <string>

namespace
{

void answerLater(CredentialStore::Callback onDone, CredentialStore::Outcome outcome)
{
    QTimer::singleShot(0, [onDone = std::move(onDone), outcome = std::move(outcome)] {
        if (onDone)
            onDone(outcome);
    });
}

} // namespace

void MemoryCredentialStore::read(const std::string &key, Callback onDone)
{
    auto it = entries.find(key);
    if (it == entries.end())
        answerLater(std::move(onDone), {Status::NotFound, {}, {}});
    else
        answerLater(std::move(onDone), {Status::Ok, it->second, {}});
}

void MemoryCredentialStore::write(const std::string &key, const std::string &secret, Callback onDone)
{
    entries[key] = secret;
    answerLater(std::move(onDone), {Status::Ok, {}, {}});
}

void MemoryCredentialStore::remove(const std::string &key, Callback onDone)
{
    const bool found = entries.erase(key) > 0;
    answerLater(std::move(onDone), {found ? Status::Ok : Status::NotFound, {}, {}});
}

void useTemporaryHome()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    std::string pattern = QDir::tempPath().toStdString() + "/zelvora-fuzz.XXXXXX";
    const char *dir = mkdtemp(pattern.data());
    if (!dir)
        std::abort();
    // Static so the captureless exit handler can reach it. The handler is registered after
    // construction, so it runs before the string is destroyed.
    static QString created = QString::fromLocal8Bit(dir);
    std::atexit([] { QDir(created).removeRecursively(); });
    const QByteArray base(dir);
    qputenv("XDG_CONFIG_HOME", base + "/config");
    qputenv("XDG_DATA_HOME", base + "/data");
    qputenv("HOME", base);
}
