// JOURNAL_STREAM counts only when it names this process's own standard output or error.
#include "runner/JournalStream.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Checks how a JOURNAL_STREAM value of the form device:inode is matched: first as plain text
// against given numbers, then against a live descriptor, by putting a pipe on standard error and
// asking about that pipe's own numbers.
TEST(JournalStream, NamesOnlyTheStreamWithThisDeviceAndInode)
{
    struct Case {
        const char *value;
        bool names;
    };
    for (const Case &c : {Case{"2049:123456", true}, Case{"2049:123457", false}, Case{"2048:123456", false},
                          Case{"2049", false}, Case{":123456", false}, Case{"2049:", false},
                          Case{"2049:123456x", false}, Case{"-1:123456", false}, Case{"", false}}) {
        EXPECT_EQ(JournalStream::names(c.value, 2049, 123456), c.names) << c.value;
    }
}

TEST(JournalStream, IsOurOutputWhenStandardErrorIsTheNamedFile)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const int savedErr = ::dup(STDERR_FILENO);
    ASSERT_GE(::dup2(pipeFds[1], STDERR_FILENO), 0);
    struct stat st {};
    ASSERT_EQ(::fstat(pipeFds[1], &st), 0);
    const std::string ours = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    // The device stays right and the inode is one off, so only the inode comparison can reject
    // this value.
    const std::string other = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino + 1);

    // The answers are taken while the pipe stands in for standard error and judged only after the
    // old one is back; asked later, the first would be compared with the wrong stream.
    const bool named = JournalStream::isOurOutput(ours.c_str());
    const bool otherNamed = JournalStream::isOurOutput(other.c_str());
    const bool unset = JournalStream::isOurOutput(nullptr);

    ::dup2(savedErr, STDERR_FILENO);
    ::close(savedErr);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    EXPECT_TRUE(named);
    EXPECT_FALSE(otherNamed) << "a JOURNAL_STREAM inherited with other output";
    EXPECT_FALSE(unset);
}

} // namespace
