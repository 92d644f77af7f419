// Arbitrary bytes as the history file a run finds at start-up, read the way the recorder reads it: the
// size checked before reading, the inflation capped, samples dated after now left out. Whatever loads must
// fit the ring, save within the largest file size and read back unchanged.
#include "app/core/HistoryFile.h"
#include "app/core/TemperatureHistory.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{

constexpr std::int64_t kNow = 1'800'000'000'000;

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "property failed: %s\n", what);
        std::abort();
    }
}

const QString &historyPath()
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("history.bin"));
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    {
        QFile file(historyPath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    // Full rings, as the application's: made once, the ring never grows.
    static TemperatureHistory history;
    static TemperatureHistory back;
    history.clear();
    const HistoryFile::Outcome outcome = HistoryFile::load(historyPath(), history, kNow);
    if (outcome.status != HistoryFile::Status::Loaded) {
        require(history.size() == 0, "a file that does not load changes nothing");
        return 0;
    }
    for (std::size_t i = 0; i < history.size(); ++i)
        require(history.at(i).time <= kNow, "no sample dated after now");
    const QByteArray saved = history.serialize();
    require(std::size_t(saved.size()) <= TemperatureHistory::kMaxFileBytes, "a saved history fits the size cap");
    back.clear();
    require(back.restore(saved, kNow), "a saved history reads back");
    require(back.size() == history.size() && back.serialize() == saved, "and reads back unchanged");
    return 0;
}
