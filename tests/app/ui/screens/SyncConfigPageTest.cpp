// The configuration sync panel against the reference account service over real HTTP, and against a
// service that is down or too slow.
#include "app/ui/screens/SyncConfigPage.h"

#include "app/account/Request.h"
#include "app/core/Global.h"
#include "app/ui/screens/AdvancedSetting.h"
#include "app/ui/components/SettingTile.h"
#include "app/ui/components/ToggleSwitch.h"
#include "tests/app/ui/screens/ReferenceService.h"
#include "tests/app/ui/screens/ScreenDialogs.h"
#include "tests/app/ui/screens/ScreenTestEnvironment.h"
#include "tests/fakes/ScriptableHttpServer.h"

#include <QProgressBar>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace
{

// The service is not started in SetUp, because the failure test supplies servers of its own.
// TearDown can still call stop(), which does nothing to a service that was never created.
class SyncConfigPageTest : public ::testing::Test
{
protected:
    void SetUp() override { m_env.open(); }
    void TearDown() override
    {
        // The page sits in the environment's window, so it is destroyed before close() destroys
        // that window.
        m_page.reset();
        m_service.stop();
        m_env.close();
    }

    // Called by each test after it has prepared the configuration. The page stays owned by the
    // fixture, and the returned reference lasts until TearDown.
    SyncConfigPage &build()
    {
        m_page = std::make_unique<SyncConfigPage>(&m_env.window());
        m_page->resize(840, 570);
        m_env.window().show();
        m_page->show();
        return *m_page;
    }

    SettingTile *entry(const char *name)
    {
        return m_page->findChild<SettingTile *>(QString::fromLatin1(name));
    }
    QProgressBar *busy(const char *name)
    {
        // The bar's object name is derived from the entry's: "upload" leads to "upload.busy".
        return m_page->findChild<QProgressBar *>(QString::fromLatin1(name) + QStringLiteral(".busy"));
    }

    // Presses an entry and waits for the message dialog; the busy bar shows meanwhile.
    QString press(const char *name)
    {
        QTest::mouseClick(entry(name), Qt::LeftButton);
        // Checked before the event loop turns again, so the bar has to appear within the click
        // itself and not with the reply.
        EXPECT_TRUE(busy(name)->isVisible());
        EXPECT_TRUE(waitUntil([] { return !openDialogMessage().isEmpty(); }, 15s));
        EXPECT_FALSE(busy(name)->isVisible());
        // Copied before the button is pressed, since closing the dialog takes its label away.
        const QString message = openDialogMessage();
        pressDialogButton(QStringLiteral("确定"));
        return message;
    }

    ScreenTestEnvironment m_env;
    ReferenceService m_service;
    std::unique_ptr<SyncConfigPage> m_page;
};

// Uploads false and -70, then changes the local values to true and -90 and saves them. The
// download must bring back false and -70 in memory while the stored text keeps the later save.
TEST_F(SyncConfigPageTest, DownloadRestoresTheUploadedConfigurationInMemoryOnly)
{
    m_service.start();
    ReferenceService::registerAccount("li", "li.wei@example.com", "correct horse");
    ReferenceService::signIn("li", "correct horse");

    Config &config = Global::instance().config;
    config.blueAutoConnect = false;
    config.minRssi = -70;
    build();
    EXPECT_EQ(entry("upload")->titleLabel()->text(), QStringLiteral("上传配置"));
    EXPECT_EQ(entry("upload")->subtitleLabel()->text(), QStringLiteral("注意：会覆盖云端配置"));
    EXPECT_EQ(entry("download")->subtitleLabel()->text(), QStringLiteral("注意：下载配置会覆盖已有设置"));
    EXPECT_EQ(press("upload"), QStringLiteral("上传成功"));

    // Changed and saved locally after the upload.
    Global::instance().config.blueAutoConnect = true;
    Global::instance().config.minRssi = -90;
    Global::instance().saveConfig();
    // Taken after the local save, so it holds true and -90; any write by the download would make
    // the comparison below fail.
    const std::string storedBefore = ScreenTestEnvironment::storedConfig();

    EXPECT_EQ(press("download"), QStringLiteral("同步成功"));
    EXPECT_EQ(Global::instance().config.blueAutoConnect, false);
    EXPECT_EQ(Global::instance().config.minRssi, -70);
    // Not saved by the download.
    EXPECT_EQ(ScreenTestEnvironment::storedConfig(), storedBefore);

    // The settings page built next shows the downloaded value.
    AdvancedSetting settings(&m_env.window());
    EXPECT_FALSE(settings.findChild<ToggleSwitch *>(QStringLiteral("blueAutoConnect.switch"))->isChecked());
}

// Runs upload and download against three kinds of broken service. Each press must give the message
// for its cause and leave both the configuration in memory and the stored text as they were.
TEST_F(SyncConfigPageTest, FailuresSayWhatFailedAndChangeNothing)
{
    // A port nobody listens on, and a service that answers after the time limit.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();
    ScriptableHttpServer slow;
    ASSERT_TRUE(slow.listen());
    // The late reply is well formed and carries false, whereas the configuration holds true. If it
    // were applied despite the time limit, the comparison with configBefore would show it.
    const QByteArray late = R"({"code":0,"data":"{\"blueAutoConnect\":false}"})";
    slow.setReply("/m/api/download_config", {200, late, 3000ms, {}});
    slow.setReply("/m/api/upload_config", {200, R"({"code":0})", 3000ms, {}});
    // A service that answers with something other than its envelope.
    ScriptableHttpServer odd;
    ASSERT_TRUE(odd.listen());
    // One body is valid JSON but not an object, the other is not JSON at all; both must lead to
    // the same message.
    odd.setReply("/m/api/download_config", {200, "null", 0ms, {}});
    odd.setReply("/m/api/upload_config", {200, "<html>busy</html>", 0ms, {}});

    const struct {
        const char *what;
        QString address;
        const char *entry;
        QString message;
    } cases[] = {
        {"down", QStringLiteral("http://127.0.0.1:%1").arg(closedPort), "download",
         QStringLiteral("账号服务拒绝了连接，请稍后再试")},
        {"down", QStringLiteral("http://127.0.0.1:%1").arg(closedPort), "upload",
         QStringLiteral("账号服务拒绝了连接，请稍后再试")},
        {"slow", slow.baseAddress(), "download", QStringLiteral("账号服务在300毫秒内没有回复")},
        {"slow", slow.baseAddress(), "upload", QStringLiteral("账号服务在300毫秒内没有回复")},
        {"odd", odd.baseAddress(), "download", QStringLiteral("账号服务的回复无法识别")},
        {"odd", odd.baseAddress(), "upload", QStringLiteral("账号服务的回复无法识别")},
    };
    Global::instance().config.blueAutoConnect = true;
    Global::instance().saveConfig();
    const std::string configBefore = Global::instance().config.toJsonText();
    const std::string storedBefore = ScreenTestEnvironment::storedConfig();
    // One page serves all six cases in turn, so each press also shows that the entry works again
    // after the failure before it.
    build();
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + c.entry);
        Request::instance().setBaseAddress(QUrl(c.address));
        // Ten times shorter than the slow server's 3000 ms delay. The expected message names this
        // limit, so the two numbers have to change together.
        Request::instance().setDeadline(300ms);
        const QString message = press(c.entry);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(Global::instance().config.toJsonText(), configBefore);
        EXPECT_EQ(ScreenTestEnvironment::storedConfig(), storedBefore);
    }
    // Request is shared by the whole process; without this, later tests would keep the 300 ms
    // limit.
    Request::instance().setDeadline(Request::defaultDeadline);
}

} // namespace
