// Banner pictures over a real HTTP client against a scripted server on 127.0.0.1: a picture that failed is
// asked for again at a later reload once the back-off has passed; an address the transport rule refuses is
// never asked for and is logged once.
#include "app/ui/BannerCarousel.h"

#include "app/core/LogUtil.h"
#include "tests/app/ui/UiTestSupport.h"
#include "tests/fakes/ManualTickTimer.h"
#include "tests/fakes/ScriptableHttpServer.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

#include <string>
#include <vector>

namespace
{

// Takes the banner carousel through successive reloads and checks its loaded and failed signals,
// the requests the scripted server received and the captured log lines. Replies arrive through the
// real event loop and are waited for with signal spies, while the back-off runs on a clock value
// that the tests move by hand. The picture cache is cleared by a static call before and after each
// test, so no test starts with another's pictures. The small PNG built here is the one decodable
// body the server hands out.
QByteArray pngPicture()
{
    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class BannerCarouselTest : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        BannerCarousel::clearCacheForTests();
        ASSERT_TRUE(server.listen());
        LogUtil::setSink([this](const std::string &line) { log.push_back(line); });
        // The clock callback reads the member at the moment it is called, so a test that changes
        // now moves the time for the carousel it already has.
        banner = std::make_unique<BannerCarousel>(nullptr, std::make_unique<ManualTickTimer>(), nullptr,
                                                  [this] { return now; });
    }

    void TearDown() override
    {
        // The carousel goes first because its clock callback points into this fixture. The log
        // sink is then emptied because it also captures this, which is gone once the test ends.
        banner.reset();
        LogUtil::setSink({});
        BannerCarousel::clearCacheForTests();
        UiTest::TearDown();
    }

    QString address(const char *path) const { return server.baseAddress() + QString::fromLatin1(path); }

    std::size_t asked(const QByteArray &path) const { return server.receivedFor(path).size(); }

    // Counts lines that contain the text, so a line holding it twice still counts once.
    std::size_t logLinesWith(const std::string &text) const
    {
        std::size_t n = 0;
        for (const std::string &line : log)
            n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

    ScriptableHttpServer server;
    std::vector<std::string> log;
    std::int64_t now = 1'000;
    std::unique_ptr<BannerCarousel> banner;
};

TEST_F(BannerCarouselTest, NetworkStackIsMadeForTheFirstPictureFetched)
{
    // This address is refused, so even after the queued events have run there must be no network
    // manager. The loopback address used below is plain HTTP too, but it is allowed.
    banner->setImages({QStringLiteral("http://banners.example.com/a.png")});
    QTest::qWait(0);
    EXPECT_TRUE(banner->findChildren<QNetworkAccessManager *>().isEmpty())
        << "no banner, or only refused ones: no network stack";

    server.setReply("/ok.png", {200, pngPicture()});
    QSignalSpy loaded(banner.get(), &BannerCarousel::pictureLoaded);
    banner->setImages({address("/ok.png")});
    ASSERT_TRUE(loaded.wait(5000));
    EXPECT_EQ(banner->findChildren<QNetworkAccessManager *>().size(), 1);
}

TEST_F(BannerCarouselTest, AFailedPictureIsAskedForAgainAtALaterReloadAfterTheBackOff)
{
    server.setReply("/banners/a.png", {503, "down"});
    QSignalSpy failed(banner.get(), &BannerCarousel::pictureFailed);
    QSignalSpy loaded(banner.get(), &BannerCarousel::pictureLoaded);
    const QString a = address("/banners/a.png");

    banner->setImages({a});
    ASSERT_TRUE(failed.wait(5000));
    EXPECT_EQ(asked("/banners/a.png"), 1u);
    EXPECT_TRUE(banner->picture(0).isNull());

    // A reload within the back-off does not ask again; a second picture of the same reload shows when
    // the reload has run its course.
    server.setReply("/banners/a.png", {200, pngPicture()});
    server.setReply("/banners/s.png", {200, pngPicture()});
    // The clock stands still unless moved, so the failure happened at 1000 and this reload comes
    // one millisecond before the back-off is over.
    now += BannerCarousel::kRetryAfterMs - 1;
    banner->setImages({a, address("/banners/s.png")});
    ASSERT_TRUE(loaded.wait(5000));
    // The signal's first argument is the slide's index, and 1 is s.png. Taking the entry out
    // leaves the spy empty, so the next check reads a new signal.
    EXPECT_EQ(loaded.takeFirst().at(0).toInt(), 1);
    EXPECT_EQ(asked("/banners/a.png"), 1u);
    EXPECT_TRUE(banner->picture(0).isNull());

    // The next reload after it does, and the picture shows.
    now += 1;
    // Exactly kRetryAfterMs has now passed since the failure, which is already enough for a new
    // request.
    banner->setImages({a, address("/banners/s.png")});
    ASSERT_TRUE(loaded.wait(5000));
    EXPECT_EQ(loaded.takeFirst().at(0).toInt(), 0);
    EXPECT_EQ(asked("/banners/a.png"), 2u);
    EXPECT_FALSE(banner->picture(0).isNull());

    // Loaded pictures are kept: no third request.
    server.setReply("/banners/t.png", {200, pngPicture()});
    // Moving on by a whole back-off shows that the count stays at 2 because the picture is kept,
    // not because it is too early to ask. The new t.png is there to signal that the reload has
    // run.
    now += BannerCarousel::kRetryAfterMs;
    banner->setImages({a, address("/banners/t.png")});
    ASSERT_TRUE(loaded.wait(5000));
    EXPECT_EQ(asked("/banners/a.png"), 2u);
    EXPECT_EQ(asked("/banners/s.png"), 1u);
}

TEST_F(BannerCarouselTest, AnUndecodablePictureIsRetriedToo)
{
    // The request itself succeeds with status 200; it is the decoding that fails, and that goes
    // through the same signal and back-off as a failed request.
    server.setReply("/b.png", {200, "not a picture"});
    QSignalSpy failed(banner.get(), &BannerCarousel::pictureFailed);
    banner->setImages({address("/b.png")});
    ASSERT_TRUE(failed.wait(5000));
    now += BannerCarousel::kRetryAfterMs;
    banner->setImages({address("/b.png")});
    ASSERT_TRUE(failed.wait(5000));
    EXPECT_EQ(asked("/b.png"), 2u);
}

// The name becomes part of the generated test's name, so it must be unique and made of letters,
// digits or underscores.
struct RefusedCase {
    const char *name;
    const char *address;
};

class RefusedBanner : public BannerCarouselTest, public ::testing::WithParamInterface<RefusedCase>
{
};

TEST_P(RefusedBanner, IsNeverAskedForAndLoggedOnce)
{
    const QString refused = QString::fromLatin1(GetParam().address);
    const QStringList images{refused, address("/ok.png")};
    server.setReply("/ok.png", {200, pngPicture()});
    QSignalSpy loaded(banner.get(), &BannerCarousel::pictureLoaded);
    banner->setImages(images);
    ASSERT_TRUE(loaded.wait(5000));
    // The refused address still takes up slide 0, so the allowed picture reports index 1.
    EXPECT_EQ(loaded.takeFirst().at(0).toInt(), 1);
    // Each extra reload comes a full back-off later, when an address treated as merely failed
    // would be asked for again.
    for (int reload = 0; reload < 2; ++reload) {
        now += BannerCarousel::kRetryAfterMs;
        banner->setImages(images);
    }
    QTest::qWait(0);
    EXPECT_TRUE(banner->picture(0).isNull());
    EXPECT_EQ(logLinesWith("banner picture"), 1u) << "one line for the refused address, at its first reload";
    EXPECT_EQ(server.received().size(), 1u) << "only the allowed picture was asked for";
}

INSTANTIATE_TEST_SUITE_P(
    Banners, RefusedBanner,
    ::testing::Values(RefusedCase{"PlainHttpToAnotherComputer", "http://banners.example.com/a.png"},
                      RefusedCase{"AnotherScheme", "ftp://banners.example.com/a.png"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
