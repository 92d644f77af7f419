// The pump and fan panel's buttons: "返回" closes and undoes what was tried (the unit runs, and the settings
// hold, what they did before), "保存" stores the selected custom curves and closes.
#include "app/ui/screens/WaterFanControl.h"

#include "app/ui/charts/WaterFanPowerLineChart.h"
#include "app/ui/components/MyTextField.h"
#include "app/ui/components/PopRoute.h"
#include "app/ui/components/Toast.h"
#include "tests/app/ui/UiTestSupport.h"

#include <QComboBox>
#include <QLabel>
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
        // "保存" confirms over the window the panel has left; "返回" says nothing.
        const Toast *toast = Toast::current(&window);
        EXPECT_EQ(toast ? toast->text() : QString(), c.saves ? QStringLiteral("已保存") : QString()) << c.button;
    }
}

// A value refused on leaving its field says why under its row, and "保存" does not save the old value in its
// place: the panel stays open, the refused field focused, until the field holds a whole number.
TEST_F(WaterFanControlTest, RefusedValueSaysWhyAndIsNotSavedOver)
{
    Const tables;
    int saves = 0;
    QWidget window;
    window.resize(840, 720);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QPointer<WaterFanControl> panel = new WaterFanControl(tables, [&saves] { ++saves; });
    Util::push(&window, panel);
    drain();
    emit panel->findChild<QComboBox *>("fan.scheme")->activated(2);
    auto *field = panel->findChild<MyTextField *>("fan.value.2");
    field->lineEdit()->setFocus(Qt::OtherFocusReason);
    field->lineEdit()->selectAll();
    QTest::keyClicks(field->lineEdit(), QStringLiteral("4.5"));
    QTest::keyClick(field->lineEdit(), Qt::Key_Tab);
    auto *refusal = panel->findChild<QLabel *>("fan.refusal");
    ASSERT_NE(refusal, nullptr);
    EXPECT_TRUE(refusal->isVisible());
    EXPECT_EQ(refusal->text(), QStringLiteral("“4.5”不是整数，请输入整数"));
    EXPECT_EQ(field->lineEdit()->accessibleDescription(), refusal->text());
    EXPECT_FALSE(panel->findChild<QLabel *>("pump.refusal")->isVisible());

    panel->findChild<QPushButton *>("saveButton")->click();
    drain();
    ASSERT_FALSE(panel.isNull());
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(field->text(), "4.5");
    EXPECT_TRUE(field->lineEdit()->hasFocus());

    field->lineEdit()->selectAll();
    QTest::keyClicks(field->lineEdit(), QStringLiteral("45"));
    EXPECT_FALSE(refusal->isVisible());
    QTest::keyClick(field->lineEdit(), Qt::Key_Tab);
    panel->findChild<QPushButton *>("saveButton")->click();
    drain();
    EXPECT_TRUE(panel.isNull());
    EXPECT_EQ(saves, 1);
    EXPECT_EQ((*tables.tempDiffModeFanPower[2])[2], 45);
}

} // namespace
