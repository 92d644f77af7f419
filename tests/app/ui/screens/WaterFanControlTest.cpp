// The pump and fan panel's buttons: "返回" closes and undoes what was tried (the unit runs, and the settings
// hold, what they did before), "保存" stores the selected custom curves and closes.
#include "app/ui/screens/WaterFanControl.h"

#include "app/ui/charts/WaterFanPowerLineChart.h"
#include "app/ui/components/MyTextField.h"
#include "app/ui/components/PopRoute.h"
#include "tests/app/ui/UiTestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QXYSeries>

namespace
{

class WaterFanControlTest : public UiTest
{
};

TEST_F(WaterFanControlTest, BackAndSave)
{
    struct Case {
        const char *button;
        int saves;
        bool pumpStored;
        int scheme;    // the pump scheme afterwards
        int stepValue; // the custom pump curve's fourth value afterwards
    };
    for (const Case c : {Case{"backButton", 0, false, 0, -1}, Case{"saveButton", 1, true, 2, 100}}) {
        Global::resetForTests();
        Const tables;
        const int before = (*tables.tempDiffModeWaterPower[2])[3];
        const int expectedStep = c.stepValue < 0 ? before : c.stepValue;
        int saves = 0;
        QWidget window;
        window.resize(840, 720);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QPointer<WaterFanControl> panel = new WaterFanControl(tables, [&saves] { ++saves; });
        Util::push(&window, panel);
        drain();

        emit panel->findChild<QComboBox *>("pump.scheme")->activated(2);
        auto *field = panel->findChild<MyTextField *>("pump.value.3");
        ASSERT_TRUE(field->isEnabled());
        EXPECT_FALSE(panel->findChild<MyTextField *>("fan.value.3")->isEnabled());
        field->lineEdit()->setFocus(Qt::OtherFocusReason);
        field->lineEdit()->selectAll();
        QTest::keyClicks(field->lineEdit(), QStringLiteral("150"));
        QTest::keyClick(field->lineEdit(), Qt::Key_Tab);
        EXPECT_EQ(field->text(), "100");
        EXPECT_EQ(panel->chart()->dataSeries()[0]->points()[3], QPointF(40, 100));

        panel->findChild<QPushButton *>(c.button)->click();
        drain();
        EXPECT_TRUE(panel.isNull()) << c.button << " closes the panel";
        EXPECT_EQ(saves, c.saves);
        EXPECT_EQ(Global::instance().config.waterScheme, c.scheme) << c.button;
        EXPECT_EQ((*tables.tempDiffModeWaterPower[2])[3], expectedStep) << c.button;
        EXPECT_EQ(bool(Global::instance().config.waterPowerCtl), c.pumpStored);
        EXPECT_FALSE(Global::instance().config.fanPowerCtl);
    }
}

} // namespace
