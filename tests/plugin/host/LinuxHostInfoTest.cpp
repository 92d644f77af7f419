/*
 * Builds a small file tree in a temporary directory and hands it to LinuxHostInfo as its root, so
 * the expected answers do not depend on the machine. Several tests create the object first and
 * write files afterwards, which also shows that the getters look at the files on each call.
 */
#include "plugin/host/LinuxHostInfo.h"

#include "ZelvoraVersion.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{

namespace fs = std::filesystem;

// A fake root with only the files a case writes.
class LinuxHostInfoTest : public ::testing::Test
{
protected:
    void write(const std::string &relative, const std::string &content)
    {
        // `relative` must not begin with a slash: appending an absolute path would drop the
        // temporary root.
        const fs::path path = root() / relative;
        fs::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the content is there for the
        // next getter; writing a path again replaces its old content.
        std::ofstream(path, std::ios::binary) << content;
    }
    fs::path root() const { return fs::path(m_dir.path().toStdString()); }

    QTemporaryDir m_dir;
};

TEST_F(LinuxHostInfoTest, CpuBrandIsTheFirstModelNameLineUntrimmed)
{
    // The "model" line comes before "model name" and must not match; the second processor's name
    // must not win.
    write("proc/cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel\t\t: 158\n"
                          "model name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz  \nstepping\t: 10\n\n"
                          "processor\t: 1\nmodel name\t: Other\n");
    LinuxHostInfo info(root());
    EXPECT_EQ(info.cpuBrand(), "model name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz  \n");
}

TEST_F(LinuxHostInfoTest, CpuBrandWithoutModelNameOrFileIsEmpty)
{
    LinuxHostInfo info(root());
    EXPECT_EQ(info.cpuBrand(), "");
    // The last line has no newline, so the search also has to end cleanly at the end of the file.
    write("proc/cpuinfo", "processor\t: 0\nmodel\t\t: 158\nCPU part\t: 0xd08");
    EXPECT_EQ(info.cpuBrand(), "");
}

TEST_F(LinuxHostInfoTest, PlatformVersionNamesLinuxDistributionAndKernel)
{
    LinuxHostInfo info(root());
    // With neither file present only the prefix is left, with its trailing space.
    EXPECT_EQ(info.platformVersion(), "Linux ");

    write("proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
    EXPECT_EQ(info.platformVersion(), "Linux 6.1.0-18-amd64");

    write("usr/lib/os-release", "PRETTY_NAME=Fallback\n");
    EXPECT_EQ(info.platformVersion(), "Linux Fallback 6.1.0-18-amd64");

    // Both os-release files exist now, and the one in etc wins over "Fallback".
    write("etc/os-release",
          "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
    EXPECT_EQ(info.platformVersion(), "Linux Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64");
}

TEST(LinuxHostInfo, PrettyNameUndoesShellQuoting)
{
    // Only the outer single quotes go, the inner pair stays; inside double quotes a backslash is
    // dropped before a quote or a dollar sign.
    EXPECT_EQ(LinuxHostInfo::prettyName("PRETTY_NAME='It''s'\n"), "It''s");
    EXPECT_EQ(LinuxHostInfo::prettyName("PRETTY_NAME=\"A \\\"B\\\" \\$C\"\n"), "A \"B\" $C");
    EXPECT_EQ(LinuxHostInfo::prettyName("PRETTY_NAME=Bare\n"), "Bare");
    EXPECT_EQ(LinuxHostInfo::prettyName("NAME=x\n"), "");
}

TEST_F(LinuxHostInfoTest, SerialNumberIsTheFileUnparsedOrEmpty)
{
    LinuxHostInfo info(root());
    EXPECT_EQ(info.serialNumber(), "");
    write("sys/class/dmi/id/product_serial", "PF2ABC12\n");
    EXPECT_EQ(info.serialNumber(), "PF2ABC12\n");
    // A shell would make these meaningful; a plain read keeps them as text.
    write("sys/class/dmi/id/product_serial", "$(id) `id`; |\n");
    EXPECT_EQ(info.serialNumber(), "$(id) `id`; |\n");
}

TEST_F(LinuxHostInfoTest, VersionsComeFromTheBuild)
{
    LinuxHostInfo info(root());
    EXPECT_EQ(info.version(), std::string(zelvora::kVersion));
    EXPECT_EQ(info.buildVersion(), std::string(zelvora::kBuildVersion));
    // The comparisons above would also hold if both sides were empty.
    EXPECT_FALSE(info.version()->empty());
}

} // namespace
