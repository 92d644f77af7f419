// What a save and the start-up's tightening may change: only a regular file or folder of the running user,
// only by taking group and other bits away, never through a symbolic link. A settings file that is a link
// stays one, and the file it leads to gets the new content, written beside that file.
#include "app/core/FileSaver.h"

#include "tests/app/core/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Reads the mode with lstat, so a symbolic link would report its own bits and not those of the
// file it leads to; a test that cares about a linked file passes the target's path. A failed lstat
// gives 0, which is none of the modes expected here, so a missing file makes the comparison fail.
unsigned modeOf(const QString &path)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // The mask drops the file type from st_mode and keeps the permission, set-ID and sticky bits,
    // so the result compares directly with a literal such as 0600.
    return info.st_mode & 07777;
}

// chmod follows symbolic links, so the tests hand it the real file or folder. A failed ASSERT
// leaves only this helper: the calling test goes on, with the failure recorded.
void setMode(const QString &path, unsigned mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

class FileSaverTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString at(const QString &name) const { return m_dir.filePath(name); }
    QStringList entries(const QString &folder) const
    {
        // Hidden brings in dot files, and System brings in FIFOs and broken links, so a temporary
        // file left behind by a save would show up in the comparison.
        return QDir(at(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                          QDir::Name);
    }

    QTemporaryDir m_dir;
};

// The name becomes part of the test's name, where GoogleTest accepts only letters, digits and
// underscores.
struct TightenCase {
    const char *name;
    enum Kind { File, Folder, LinkToFile, Fifo } kind;
    unsigned before;
    unsigned after; // of the file, folder or link target
};

class Tighten : public FileSaverTest, public ::testing::WithParamInterface<TightenCase>
{
};

// For a link, the mode is set and read on the target while tighten() gets the link's path, so an
// unchanged target shows that the call did not go through the link. For the other kinds, target
// and path are the same item.
TEST_P(Tighten, TakesOnlyGroupAndOtherBitsOffWhatIsOursAndNeverFollowsALink)
{
    const TightenCase &c = GetParam();
    const QString path = at(QStringLiteral("item"));
    QString target = path;
    switch (c.kind) {
    case TightenCase::File:
        coretest::writeFileContents(path, "x");
        break;
    case TightenCase::Folder:
        ASSERT_TRUE(QDir().mkpath(path));
        break;
    case TightenCase::LinkToFile:
        target = at(QStringLiteral("dotfiles/Zelvora.ini"));
        coretest::writeFileContents(target, "x");
        ASSERT_TRUE(QFile::link(target, path));
        break;
    case TightenCase::Fifo:
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        break;
    }
    // chmod ignores the umask, unlike the calls that created the item, so the starting mode is
    // exact on any machine.
    setMode(target, c.before);
    FileSaver::tighten(path);
    EXPECT_EQ(modeOf(target), c.after);
    setMode(target, 0700);
}

// Where tighten() acts, the mode afterwards is the one before with its low six bits cleared: 0644
// gives 0600 and 0555 gives 0500. Owner bits are never added, so 0444 gives 0400 and not 0600. The
// LinkedFile and Fifo rows expect no change although they have bits to lose.
INSTANTIATE_TEST_SUITE_P(
    Cases, Tighten,
    ::testing::Values(TightenCase{"OpenFile", TightenCase::File, 0644, 0600},
                      TightenCase{"ReadOnlyFile", TightenCase::File, 0444, 0400},
                      TightenCase{"OpenFolder", TightenCase::Folder, 0755, 0700},
                      TightenCase{"ReadOnlyFolder", TightenCase::Folder, 0500, 0500},
                      TightenCase{"ReadOnlyOpenFolder", TightenCase::Folder, 0555, 0500},
                      TightenCase{"LinkedFile", TightenCase::LinkToFile, 0644, 0644},
                      TightenCase{"Fifo", TightenCase::Fifo, 0644, 0644}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FileSaverTest, AFolderMadeReadOnlyStaysSo)
{
    const QString folder = at(QStringLiteral("config"));
    ASSERT_TRUE(QDir().mkpath(folder));
    setMode(folder, 0500);
    // At 0500 there are no group or other bits to take away. What counts is that an existing
    // folder is a success, and that the owner's missing write bit is not given back.
    EXPECT_TRUE(FileSaver::makeFolder(folder, true));
    EXPECT_EQ(modeOf(folder), 0500u);
    setMode(folder, 0700);
}

TEST_F(FileSaverTest, ASaveThroughALinkKeepsTheLinkAndReplacesItsTargetBesideIt)
{
    const QString target = at(QStringLiteral("dotfiles/zelvora/Zelvora.ini"));
    coretest::writeFileContents(target, "[General]\nold=1\n");
    // The group and other bits are there on purpose: a file saved by its own path would come out
    // as 0600, so 0644 afterwards shows that a link's target is treated differently.
    setMode(target, 0644);
    ASSERT_TRUE(QDir().mkpath(at(QStringLiteral("config"))));
    const QString path = at(QStringLiteral("config/Zelvora.ini"));
    // A relative link, as dotfile managers make them.
    ASSERT_TRUE(QFile::link(QStringLiteral("../dotfiles/zelvora/Zelvora.ini"), path));

    QString error;
    ASSERT_TRUE(FileSaver::save(path, "[General]\nnew=1\n", &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    EXPECT_EQ(coretest::fileContents(target), "[General]\nnew=1\n");
    EXPECT_EQ(modeOf(target), 0644u) << "the user's own file keeps the mode the user gave it";
    // One entry in each folder means that no temporary file stayed behind, beside the link or
    // beside the target.
    EXPECT_EQ(entries(QStringLiteral("config")), QStringList{QStringLiteral("Zelvora.ini")});
    EXPECT_EQ(entries(QStringLiteral("dotfiles/zelvora")), QStringList{QStringLiteral("Zelvora.ini")});
}

TEST_F(FileSaverTest, ALinkToWhatIsNotARegularFileIsRefusedAndLeftAlone)
{
    const QString fifo = at(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString path = at(QStringLiteral("Zelvora.ini"));
    ASSERT_TRUE(QFile::link(fifo, path));

    QString error;
    EXPECT_FALSE(FileSaver::save(path, "[General]\n", &error));
    EXPECT_NE(error.indexOf(QStringLiteral("not a regular file")), -1) << error.toStdString();
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    EXPECT_EQ(modeOf(fifo), 0644u);
    EXPECT_EQ(entries(QString()), (QStringList{QStringLiteral("Zelvora.ini"), QStringLiteral("fifo")}));
}

TEST_F(FileSaverTest, AReplacedFileKeepsItsModeLessGroupAndOtherBits)
{
    const QString path = at(QStringLiteral("Zelvora.ini"));
    // The second pair saves over a file its owner may not write. Putting a new file in its place
    // needs write access to the folder, not to the old file.
    for (const auto &[before, after] : {std::pair{0644u, 0600u}, std::pair{0400u, 0400u}}) {
        coretest::writeFileContents(path, "old");
        setMode(path, before);
        ASSERT_TRUE(FileSaver::save(path, "new"));
        EXPECT_EQ(coretest::fileContents(path), "new");
        EXPECT_EQ(modeOf(path), after) << before;
        // The next round writes the old content into this same file, which a mode of 0400 would
        // refuse to an ordinary user.
        setMode(path, 0600);
    }
    QFile::remove(path);
    ASSERT_TRUE(FileSaver::save(path, "new"));
    EXPECT_EQ(modeOf(path), 0600u) << "a new file is the user's alone";
}

} // namespace
