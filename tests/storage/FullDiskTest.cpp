// Saves on a real, nearly full file system: a small tmpfs in a mount namespace of a child process (as root,
// or as a user where user namespaces are allowed; skipped elsewhere). Whatever each save reports must be
// true of the file: saved means the new content, not saved means the old content, never an empty or torn
// file reported as saved.
#include "app/core/Autostart.h"
#include "app/core/TemperatureHistory.h"
#include "tests/app/core/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{


// The file system is mounted with the old files in place, filled up but for one page, and the child saves;
// then the files are copied out of the mount for the test to read.
constexpr const char *kScript = R"(set -e
R=$1
mount -t tmpfs -o size=64k tmpfs "$R/c" || exit 77
mkdir -p "$R/c/Zelvora" "$R/c/autostart" "$R/c/state"
cp "$R/old/Zelvora.ini" "$R/c/Zelvora/Zelvora.ini"
cp "$R/old/zelvora.desktop" "$R/c/autostart/zelvora.desktop"
cp "$R/old/history.bin" "$R/c/state/history.bin"
dd if=/dev/zero of="$R/c/fill" bs=4096 2>/dev/null || true
truncate -s -4096 "$R/c/fill"
XDG_CONFIG_HOME="$R/c" XDG_DATA_HOME="$R/d" "$2" "$R/c/state/history.bin" > "$R/out.txt"
mkdir -p "$R/new"
cp "$R/c/Zelvora/Zelvora.ini" "$R/c/autostart/zelvora.desktop" "$R/c/state/history.bin" "$R/new/"
)";

TEST(FullDiskTest, EverySaveTellsTheTruthAboutItsFile)
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        GTEST_SKIP() << "no unshare";
    const QStringList namespaces = ::geteuid() == 0 ? QStringList{QStringLiteral("-m")}
                                                    : QStringList{QStringLiteral("-r"), QStringLiteral("-m")};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("c")) && QDir(dir.path()).mkpath(QStringLiteral("old")));
    const QByteArray oldSettings("[General]\nserialNumber=1797000000000\n");
    const QByteArray oldEntry("[Desktop Entry]\nExec=zelvora\n");
    TemperatureHistory oldHistory(8);
    oldHistory.add(HistorySample{});
    coretest::writeFileContents(dir.filePath(QStringLiteral("old/Zelvora.ini")), oldSettings);
    coretest::writeFileContents(dir.filePath(QStringLiteral("old/zelvora.desktop")), oldEntry);
    coretest::writeFileContents(dir.filePath(QStringLiteral("old/history.bin")), oldHistory.serialize());

    QProcess child;
    child.start(unshare, namespaces + QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                                                  QString::fromLatin1(kScript), QStringLiteral("sh"), dir.path(),
                                                  QStringLiteral(ZELVORA_SAVE_ONCE)});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray errors = child.readAllStandardError();
    if (child.exitCode() == 77 || (child.exitCode() != 0 && errors.contains("unshare")))
        GTEST_SKIP() << "no mount namespace here: " << errors.toStdString();
    ASSERT_EQ(child.exitCode(), 0) << errors.toStdString();

    const QByteArray out = coretest::fileContents(dir.filePath(QStringLiteral("out.txt")));
    struct Save {
        const char *kind;
        QString file;
        QByteArray before;
        QByteArray after;
    };
    const std::vector<Save> saves = {
        {"settings", QStringLiteral("Zelvora.ini"), oldSettings, {}},
        {"autostart", QStringLiteral("zelvora.desktop"), oldEntry, Autostart::entryText()},
        {"history", QStringLiteral("history.bin"), oldHistory.serialize(), {}},
    };
    int failed = 0;
    for (const Save &save : saves) {
        const QByteArray now = coretest::fileContents(dir.filePath(QStringLiteral("new/") + save.file));
        if (out.contains(QByteArray(save.kind) + " 0")) {
            ++failed;
            EXPECT_EQ(now, save.before) << save.kind << ": not saved, so the old file must stay";
            continue;
        }
        ASSERT_TRUE(out.contains(QByteArray(save.kind) + " 1")) << out.toStdString();
        if (std::string(save.kind) == "settings") {
            EXPECT_TRUE(now.contains("serialNumber=1797000000000")) << now.toStdString();
            EXPECT_TRUE(now.contains("minRssi")) << now.toStdString();
        } else if (std::string(save.kind) == "history") {
            TemperatureHistory back;
            EXPECT_TRUE(back.restore(now)) << "saved, so it must read back";
            EXPECT_EQ(back.size(), 4001u);
        } else {
            EXPECT_EQ(now, save.after) << save.kind;
        }
    }
    EXPECT_GE(failed, 1) << "one page is not room for all three: " << out.toStdString();
}

} // namespace
