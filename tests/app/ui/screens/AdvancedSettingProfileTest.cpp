// The advanced settings' export and import entries on real widgets, the file dialog answered through its
// test seam: what the file holds, what an import changes (and what a refused one leaves), and the dialog
// that never holds the event loop.
#include "app/ui/screens/AdvancedSetting.h"

#include "app/core/AlertPreferences.h"
#include "app/core/EventBus.h"
#include "app/core/Global.h"
#include "app/core/Profile.h"
#include "app/protocol/Const.h"
#include "app/ui/components/SettingTile.h"
#include "tests/app/ui/screens/ScreenDialogs.h"
#include "tests/app/ui/screens/ScreenTestEnvironment.h"

#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

// Presses the export and import tiles of the advanced settings page and compares files, live
// settings, stored settings and notices. chooseNext() stands in for the file dialog and answers at
// once, so the whole export or import is done when press() returns and the tests need no waiting.
// One test leaves the real dialog in place to show that opening it does not block. The
// configuration and the alert preferences are kept apart but travel in one profile, so both are
// checked.
class AdvancedSettingProfileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_env.open();
        // Counts language changes only; other events on the bus are ignored.
        m_events = eventBus().listen([this](const Event &event) {
            if (std::holds_alternative<LangChangeEvent>(event))
                ++m_langChanges;
        });
        m_page = std::make_unique<AdvancedSetting>(&m_env.window());
        m_page->resize(840, 500);
        m_env.window().show();
        m_page->show();
    }
    void TearDown() override
    {
        // The chooser is static and captures this fixture, so it is taken out before the fixture
        // goes. The event listener captures it too and is cancelled for the same reason.
        AdvancedSetting::setFileChooserForTests({});
        m_page.reset();
        m_events.cancel();
        m_env.close();
    }

    // The next file dialog answers `path`; it records whether it was asked for a file to save.
    void chooseNext(const QString &path)
    {
        // Stays in place for later dialogs as well, until it is replaced. An empty path stands for
        // a cancelled dialog.
        AdvancedSetting::setFileChooserForTests(
            [this, path](QWidget *, bool forSaving, std::function<void(const QString &)> chosen) {
                m_askedForSaving = forSaving;
                ++m_asked;
                chosen(path);
            });
    }

    void press(const char *tile)
    {
        auto *entry = m_page->findChild<SettingTile *>(QString::fromLatin1(tile));
        ASSERT_TRUE(entry) << tile;
        QTest::mouseClick(entry, Qt::LeftButton);
    }

    QString file(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    static void writeFile(const QString &path, const std::string &text)
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The QFile destructor closes the file on return, so the text is on disk before the import
        // reads it.
        out.write(QByteArray::fromStdString(text));
    }

    QTemporaryDir m_dir;
    ScreenTestEnvironment m_env;
    std::unique_ptr<AdvancedSetting> m_page;
    Subscription m_events;
    int m_langChanges = 0;
    int m_asked = 0;
    bool m_askedForSaving = false;
};

TEST_F(AdvancedSettingProfileTest, ExportWritesTheWholeConfigurationToTheChosenFile)
{
    EXPECT_EQ(m_page->findChild<SettingTile *>(QStringLiteral("exportProfile"))->titleLabel()->text(),
              QStringLiteral("导出配置"));
    // One value from the configuration and one from the alert preferences, to show that the file
    // holds both.
    Global::instance().config.minRssi = -61;
    AlertPreferences::setWaterThreshold(33);
    chooseNext(file("out.json"));
    press("exportProfile");
    EXPECT_EQ(m_asked, 1);
    EXPECT_TRUE(m_askedForSaving);
    EXPECT_EQ(openDialogMessage(), QStringLiteral("导出成功"));
    pressDialogButton(QStringLiteral("确定"));

    QFile written(file("out.json"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    std::string error;
    // Read back through the profile parser, so the export is also shown to be a file that an
    // import can read.
    const auto profile = Profile::fromText(written.readAll().toStdString(), &error);
    ASSERT_TRUE(profile) << error;
    EXPECT_EQ(profile->config.minRssi, -61);
    EXPECT_EQ(profile->preferences.waterThreshold, 33);
}

TEST_F(AdvancedSettingProfileTest, ImportReplacesTheConfigurationAndInstallsItsCurves)
{
    Profile profile;
    // Starts from the configuration that an empty JSON object gives, then sets only the values the
    // test looks for.
    profile.config = *Config::fromJson(nlohmann::json::object());
    profile.config.minRssi = -58;
    profile.config.langCode = "en";
    profile.config.modeIndex = 2;
    // Ten values, one for each step of the curve.
    profile.config.powerCtl =
        std::make_shared<std::vector<int>>(std::vector<int>{5, 10, 15, 20, 25, 30, 35, 40, 45, 50});
    profile.preferences.waterThreshold = 48;
    writeFile(file("in.json"), profile.toText());

    chooseNext(file("in.json"));
    press("importProfile");
    EXPECT_FALSE(m_askedForSaving);
    // A reference to the live configuration, so the checks see the imported values rather than a
    // copy from before.
    const Config &config = Global::instance().config;
    EXPECT_EQ(config.minRssi, -58);
    // The import also has to reach the stored configuration, not just the one in memory.
    EXPECT_EQ(nlohmann::json::parse(ScreenTestEnvironment::storedConfig()).at("minRssi"), -58);
    EXPECT_EQ(AlertPreferences::waterThreshold(), 48);
    // The controller drives the unit with the imported curve, the very list the configuration holds.
    EXPECT_EQ(Const::shared().powerModeTempers[Const::customRowIndex], config.powerCtl);
    // The page follows the new language at once, and so does the notice.
    EXPECT_EQ(m_langChanges, 1);
    EXPECT_EQ(m_page->findChild<SettingTile *>(QStringLiteral("importProfile"))->titleLabel()->text(),
              QStringLiteral("Import settings"));
    EXPECT_EQ(openDialogMessage(), QStringLiteral("Imported"));
    pressDialogButton(QStringLiteral("OK"));
}

TEST_F(AdvancedSettingProfileTest, ARefusedImportNamesTheFieldAndChangesNothing)
{
    Global::instance().config.minRssi = -70;
    ASSERT_TRUE(Global::instance().saveConfig());
    // Saved first, so that there is a known stored text to compare with after the refusal.
    const std::string before = ScreenTestEnvironment::storedConfig();
    auto json = Profile().toJson();
    // A valid profile with a single value out of range, 9 where 0 to 2 is allowed, so the message
    // can only be about this field.
    json["config"]["fanScheme"] = 9;
    writeFile(file("bad.json"), json.dump());

    chooseNext(file("bad.json"));
    press("importProfile");
    EXPECT_EQ(openDialogMessage(),
              QStringLiteral("导入失败，未做任何更改：%1: config: \"fanScheme\" is 9, outside 0 to 2")
                  .arg(file("bad.json")));
    pressDialogButton(QStringLiteral("确定"));
    EXPECT_EQ(Global::instance().config.minRssi, -70);
    EXPECT_EQ(ScreenTestEnvironment::storedConfig(), before);

    // Cancelled: nothing at all.
    chooseNext(QString());
    press("importProfile");
    EXPECT_TRUE(openDialogMessage().isEmpty());
}

TEST_F(AdvancedSettingProfileTest, TheFileDialogOpensWithoutHoldingTheEventLoop)
{
    // No chooser is set here, so a real QFileDialog opens. If it ran its own event loop, press()
    // would not return and the test would hang.
    press("importProfile");
    // The press has returned with the dialog open.
    auto *dialog = m_env.window().findChild<QFileDialog *>(QStringLiteral("profileFileDialog"));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
    dialog->reject();
    // Lets anything the rejection has queued run before checking that no message follows.
    QCoreApplication::processEvents();
    EXPECT_TRUE(openDialogMessage().isEmpty());
}

} // namespace
