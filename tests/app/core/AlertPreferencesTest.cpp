// The alerts' switches and water threshold in the preferences store: what a stored text reads as (a damaged
// or hand-edited value falls back to the default or the nearest accepted one), and that they last into the
// next run without entering the configuration record.
#include "app/core/AlertPreferences.h"

#include "app/core/StorageManager.h"
#include "tests/app/core/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace
{

using coretest::StoreFixture;

class AlertPreferencesTest : public StoreFixture
{
};

TEST_F(AlertPreferencesTest, StoredTextsReadAsTheSettingsAccept)
{
    struct Case {
        std::optional<std::string> stored;
        int threshold;
    };
    for (const Case &c :
         {Case{std::nullopt, 40}, Case{"35", 35}, Case{"20", 20}, Case{"60", 60}, Case{"61", 60},
          Case{"5", 20}, Case{"-3", 20}, Case{"abc", 40}, Case{"45x", 40}, Case{"", 40}}) {
        SCOPED_TRACE(c.stored.value_or("(none)"));
        if (c.stored) {
            ASSERT_TRUE(
                StorageManager::instance().setString(AlertPreferences::kWaterThresholdKey, *c.stored));
        }
        EXPECT_EQ(AlertPreferences::waterThreshold(), c.threshold);
    }

    struct SwitchCase {
        std::optional<std::string> stored;
        bool on;
    };
    for (const SwitchCase &c : {SwitchCase{std::nullopt, true}, SwitchCase{"false", false},
                                SwitchCase{"true", true}, SwitchCase{"0", true}}) {
        SCOPED_TRACE(c.stored.value_or("(none)"));
        if (c.stored) {
            ASSERT_TRUE(StorageManager::instance().setString("alert.water-hot", *c.stored));
        }
        EXPECT_EQ(AlertPreferences::enabled(Alert::WaterHot), c.on);
    }
}

TEST_F(AlertPreferencesTest, ChoicesLastIntoTheNextRunOutsideTheConfiguration)
{
    AlertPreferences::setEnabled(Alert::UnitLost, false);
    AlertPreferences::setEnabled(Alert::UnitSilent, false);
    AlertPreferences::setWaterThreshold(75);
    newRun();
    const AlertMonitor::Switches switches = AlertPreferences::switches();
    for (const Alert alert : kAlerts) {
        EXPECT_EQ(switches.on(alert), alert != Alert::UnitLost && alert != Alert::UnitSilent)
            << alertName(alert);
    }
    EXPECT_EQ(switches.waterThreshold, 60.0) << "clamped when set";
    const auto config = StorageManager::instance().getString(StorageManager::kConfigKey).value_or("");
    EXPECT_EQ(config.find("alert"), std::string::npos);
}

} // namespace
