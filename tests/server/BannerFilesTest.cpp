// What the banner folder serves: only plain files directly inside it, typed by their extension.
#include "server/BannerFiles.h"
#include "tests/server/TestBackend.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>

namespace server::test
{
namespace
{

// One requested name and the expected outcome; a null contentType turns the case into a refusal.
struct BannerCase {
    const char *name;
    std::string file;        // asked for
    const char *contentType; // nullptr: not served
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BannerCase. Without it, failures would print the struct as raw bytes.
void PrintTo(const BannerCase &banner, std::ostream *out)
{
    *out << banner.name;
}

class BannerFilesTest : public ::testing::TestWithParam<BannerCase>
{
protected:
    // Every refused name except the missing and empty ones stands for something that really exists
    // on disk, so a refusal comes from the rule under test and not from a file that isn't there.
    void SetUp() override
    {
        const auto &folder = m_dir.path();
        std::filesystem::create_directory(folder / "banners");
        write(folder / "banners" / "one.png", "png bytes");
        write(folder / "banners" / "Two.JPEG", "jpeg bytes");
        write(folder / "banners" / "three.bin", "other bytes");
        write(folder / "banners" / ".hidden.png", "hidden");
        write(folder / "banners" / "with space.png", "blank in the name");
        std::filesystem::create_directory(folder / "banners" / "sub");
        write(folder / "banners" / "sub" / "inner.png", "in a subfolder");
        // Sits beside the banners folder, where both "../outside.png" and the escape link lead.
        write(folder / "outside.png", "outside the folder");
        // A directory with an image extension, so the name alone cannot decide.
        std::filesystem::create_directory(folder / "banners" / "folder.png");
        // Its target is itself served, which shows that links are refused wherever they point.
        std::filesystem::create_symlink(folder / "banners" / "one.png", folder / "banners" / "link.png");
        std::filesystem::create_symlink(folder / "outside.png", folder / "banners" / "escape.png");
    }
    static void write(const std::filesystem::path &path, const std::string &text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string bannerDir() const { return (m_dir.path() / "banners").string(); }

private:
    TempDir m_dir;
};

TEST_P(BannerFilesTest, ServesOnlyPlainFilesOfTheFolder)
{
    const auto &param = GetParam();
    const BannerFiles banners(bannerDir());
    ASSERT_TRUE(banners.exists());
    const auto reply = banners.open(param.file);
    if (!param.contentType) {
        EXPECT_FALSE(reply.has_value());
        return;
    }
    ASSERT_TRUE(reply.has_value());
    // The reply carries an open descriptor and a size instead of the bytes, so the content is read
    // back through that descriptor below.
    ASSERT_TRUE(reply->isFile());
    EXPECT_EQ(reply->status(), 200);
    EXPECT_STREQ(reply->contentType(), param.contentType);

    std::ifstream in(std::filesystem::path(bannerDir()) / param.file, std::ios::binary);
    const std::string expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(reply->fileSize(), expected.size());
    // The 16 spare bytes expose a descriptor that yields more than expected: for the 9 bytes of
    // one.png, up to 25 are asked for and exactly 9 must arrive.
    std::string sent(expected.size() + 16, '\0');
    const auto n = ::pread(reply->fileDescriptor(), sent.data(), sent.size(), 0);
    // pread returns -1 on error, which the cast below would turn into an enormous size.
    ASSERT_GE(n, 0);
    sent.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(sent, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, BannerFilesTest,
    ::testing::Values(BannerCase{"Png", "one.png", "image/png"},
                      BannerCase{"ExtensionInCapitals", "Two.JPEG", "image/jpeg"},
                      BannerCase{"UnknownExtension", "three.bin", "application/octet-stream"},
                      BannerCase{"Missing", "none.png", nullptr},
                      BannerCase{"HiddenFile", ".hidden.png", nullptr},
                      BannerCase{"Folder", "folder.png", nullptr},
                      BannerCase{"LinkInsideTheFolder", "link.png", nullptr},
                      BannerCase{"LinkOutOfTheFolder", "escape.png", nullptr},
                      BannerCase{"ParentFolder", "../outside.png", nullptr},
                      BannerCase{"Subfolder", "sub/inner.png", nullptr},
                      BannerCase{"Blank", "with space.png", nullptr}, BannerCase{"Empty", "", nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BannerFilesFolderTest, AMissingFolderIsNoFolderToServe)
{
    TempDir dir;
    EXPECT_TRUE(BannerFiles(dir.path().string()).exists());
    EXPECT_FALSE(BannerFiles((dir.path() / "missing").string()).exists());
    // Opening a file in a missing folder gives an empty result, not an exception.
    EXPECT_FALSE(BannerFiles((dir.path() / "missing").string()).open("one.png").has_value());
}

} // namespace
} // namespace server::test
