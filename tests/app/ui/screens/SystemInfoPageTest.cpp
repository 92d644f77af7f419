// The system information panel: model name by hardware version and the firmware text.
#include "app/ui/screens/SystemInfoPage.h"

#include "app/core/EventBus.h"
#include "app/core/Global.h"
#include "app/protocol/StatusDecoder.h"
#include "app/ui/components/SettingTile.h"
#include "tests/app/ui/screens/ScreenTestEnvironment.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace
{

// Needs only the screen environment: the panel's values come from the shared Fan state, which each
// test sets directly or through the decoder.
class SystemInfoPageTest : public ::testing::Test
{
protected:
    void SetUp() override { m_env.open(); }
    void TearDown() override { m_env.close(); }
    ScreenTestEnvironment m_env;
};

TEST_F(SystemInfoPageTest, ModelNameAndFirmwareByHardwareVersion)
{
    // Both firmware fields are set in every case, and the version decides which one shows: 4 gives
    // 2.5, 7 gives 3 printed as "3.0", and the others show "1.0". Versions 0 and 9 have no model
    // name.
    const struct {
        int version;
        const char *model;
        const char *firmware;
    } cases[] = {
        {0, "", "1.0"},        {1, "Kestra1代", "1.0"}, {2, "Kestra2代", "1.0"},
        {4, "Morvane", "2.5"}, {7, "Quillon", "3.0"},   {9, "", "1.0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        Fan &fan = Global::instance().fan;
        fan.version = c.version;
        fan.firmwareVersion1 = 2.5;
        fan.firmwareVersion2 = 3;
        // Built anew after the Fan is filled, because no event is fired here that could tell an
        // open page about the change.
        SystemInfoPage page(&m_env.window());
        EXPECT_EQ(page.findChild<SettingTile *>(QStringLiteral("hardwareVersion"))->titleLabel()->text(),
                  QStringLiteral("硬件版本"));
        EXPECT_EQ(page.findChild<QLabel *>(QStringLiteral("hardwareVersion.value"))->text(),
                  QString::fromUtf8(c.model));
        EXPECT_EQ(page.findChild<QLabel *>(QStringLiteral("firmwareVersion.value"))->text(),
                  QString::fromUtf8(c.firmware));
    }
}

TEST_F(SystemInfoPageTest, ModelNameIsTranslatedAndFollowsTheUnit)
{
    // Set before the page is built, so the name has to appear in English.
    Global::instance().config.langCode = "en";
    Global::instance().fan.version = 0;
    SystemInfoPage page(&m_env.window());
    auto *model = page.findChild<QLabel *>(QStringLiteral("hardwareVersion.value"));
    EXPECT_EQ(model->text(), QString());
    // The unit's first status report names the model while the panel is open; a disconnection clears it.
    StatusDecoder decoder(Global::instance(), eventBus(), UnitLink{});
    // Goes through the real decoder, so the open page has to learn of the new version from what
    // decoding announces.
    decoder.decode(std::vector<int>{0xc0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(model->text(), QStringLiteral("Kestra Gen 1"));
    // The Fan is replaced before the event fires, so a page reading it in response finds the
    // cleared state.
    Global::instance().fan = Fan();
    eventBus().fire(BleDisConnectedEvent{});
    EXPECT_EQ(model->text(), QString());
}

} // namespace
