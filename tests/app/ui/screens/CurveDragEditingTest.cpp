// The custom curve edited on its chart: a point dragged by the mouse or moved by the arrow keys takes whole
// values within its field's range, the fields follow and still edit the chart, and every point is a
// control screen readers can name and read.
#include "app/ui/charts/CurvePointHandle.h"
#include "app/ui/charts/LineChartBase.h"
#include "app/ui/charts/TemperatureDifferenceLineChart.h"
#include "app/ui/charts/WaterFanPowerLineChart.h"
#include "app/ui/components/MyTextField.h"
#include "app/ui/components/PopRoute.h"
#include "app/ui/screens/TemperatureSetting.h"
#include "app/ui/screens/WaterFanControl.h"
#include "tests/app/ui/UiTestSupport.h"

#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QXYSeries>

#include <functional>

namespace
{

class CurveDragEditingTest : public UiTest
{
protected:
    std::unique_ptr<TemperatureSetting> openCurve(int controlType, int scheme)
    {
        Global::instance().fan.version = 3;
        Global::instance().config.isAdvanced = true;
        Global::instance().config.modeIndex = controlType;
        Global::instance().config.schemeIndex = scheme;
        AutoModeSettingsModel::Hooks hooks;
        hooks.logPrint = [](const std::string &) {};
        hooks.newFanAutoSettingFan = [](double) {};
        hooks.saveConfig = [] {};
        hooks.loadUserInfo = [](std::function<void()>) {};
        auto page = std::make_unique<TemperatureSetting>(hooks, tables, nullptr);
        page->resize(840, 440);
        page->show();
        QApplication::setActiveWindow(page.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(page.get()));
        drain();
        return page;
    }

    // Where the plotted value (x, y) of curve `curve` stands in the chart's own coordinates.
    static QPoint at(LineChartBase *chart, int curve, double x, double y)
    {
        const QPointF inChart = chart->qchart()->mapToPosition(QPointF(x, y), chart->dataSeries()[curve]);
        return chart->mapFromScene(chart->qchart()->mapToScene(inChart));
    }

    // Drags the handle to the chart point `to` in a few steps, as a hand does.
    static void drag(LineChartBase *chart, CurvePointHandle *handle, QPoint to)
    {
        QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
        const QPoint from = handle->mapTo(chart, handle->rect().center());
        for (int i = 1; i <= 4; ++i) {
            const QPoint step = from + (to - from) * i / 4;
            QTest::mouseMove(handle, handle->mapFrom(chart, step));
        }
        QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFrom(chart, to));
        drain();
    }

    static QString fieldText(QWidget &page, const QString &name)
    {
        return page.findChild<MyTextField *>(name)->text();
    }

    Const tables;
};

TEST_F(CurveDragEditingTest, DraggingAPointOfTheTemperatureCurveSetsItsFieldAndTheTable)
{
    auto page = openCurve(1, 2);
    LineChartBase *chart = page->chart();
    ASSERT_NE(chart, nullptr);
    const QList<CurvePointHandle *> points = chart->pointHandles(0);
    ASSERT_EQ(points.size(), 10);
    for (CurvePointHandle *point : points) {
        EXPECT_TRUE(point->isEditable());
        EXPECT_EQ(point->focusPolicy(), Qt::StrongFocus);
    }

    // Point 3 (40 °C) to 33.3: snaps to 33.
    drag(chart, points[3], at(chart, 0, 40, 33.3));
    EXPECT_EQ((*tables.tempModeTempers[2])[3], 33);
    EXPECT_EQ(fieldText(*page, "value.3"), "33");
    EXPECT_EQ(chart->dataSeries()[0]->points()[3], QPointF(40, 33));
    EXPECT_EQ(chart->pointHandles(0)[3]->value(), 33);
    // The dot stands at its new value.
    const QPoint dot = chart->pointHandles(0)[3]->centre();
    EXPECT_LE((dot - at(chart, 0, 40, 33)).manhattanLength(), 2);

    // Far above the plot: no higher than the field takes (40); far below: no lower than 0.
    drag(chart, chart->pointHandles(0)[6], at(chart, 0, 70, 60));
    EXPECT_EQ((*tables.tempModeTempers[2])[6], 40);
    EXPECT_EQ(fieldText(*page, "value.6"), "40");
    drag(chart, chart->pointHandles(0)[7], at(chart, 0, 80, -20));
    EXPECT_EQ((*tables.tempModeTempers[2])[7], 0);

    // The field still edits the chart, and the point follows it.
    auto *field = page->findChild<MyTextField *>("value.8");
    field->lineEdit()->setFocus(Qt::OtherFocusReason);
    field->lineEdit()->selectAll();
    QTest::keyClicks(field->lineEdit(), QStringLiteral("12"));
    QTest::keyClick(field->lineEdit(), Qt::Key_Tab);
    EXPECT_EQ(chart->pointHandles(0)[8]->value(), 12);
    EXPECT_EQ(chart->dataSeries()[0]->points()[8], QPointF(90, 12));
}

TEST_F(CurveDragEditingTest, ArrowKeysMoveTheFocusedPointAndLeftRightGoToItsNeighbours)
{
    auto page = openCurve(1, 2);
    LineChartBase *chart = page->chart();
    CurvePointHandle *point = chart->pointHandles(0)[4];
    const int before = point->value();
    point->setFocus(Qt::TabFocusReason);
    QTest::keyClick(point, Qt::Key_Up);
    EXPECT_EQ((*tables.tempModeTempers[2])[4], before + 1);
    EXPECT_EQ(fieldText(*page, "value.4"), QString::number(before + 1));
    QTest::keyClick(point, Qt::Key_PageDown);
    EXPECT_EQ((*tables.tempModeTempers[2])[4], before + 1 - 5);
    QTest::keyClick(point, Qt::Key_End);
    EXPECT_EQ((*tables.tempModeTempers[2])[4], 40) << "End: the top of the range";

    QTest::keyClick(point, Qt::Key_Right);
    EXPECT_TRUE(chart->pointHandles(0)[5]->hasFocus());
    QTest::keyClick(chart->pointHandles(0)[5], Qt::Key_Left);
    EXPECT_TRUE(chart->pointHandles(0)[4]->hasFocus());
    QTest::keyClick(chart->pointHandles(0)[0], Qt::Key_Left);
    EXPECT_TRUE(chart->pointHandles(0)[4]->hasFocus()) << "nothing left of the first point";
}

// The difference chart draws ambient minus value: Up lifts the point, so the value goes down, and a drag
// stays within what the field takes and the chart shows (0 to the ambient, at most 40).
TEST_F(CurveDragEditingTest, OnTheDifferenceChartUpLiftsThePoint)
{
    auto page = openCurve(0, 2);
    auto *chart = qobject_cast<TemperatureDifferenceLineChart *>(page->chart());
    ASSERT_NE(chart, nullptr);
    ASSERT_EQ(chart->ambient(), 30);
    CurvePointHandle *point = chart->pointHandles(0)[5];
    const int before = (*tables.tempDiffModeTempers[2])[5];
    const double yBefore = chart->dataSeries()[0]->points()[5].y();
    point->setFocus(Qt::TabFocusReason);
    QTest::keyClick(point, Qt::Key_Up);
    EXPECT_EQ((*tables.tempDiffModeTempers[2])[5], before - 1);
    EXPECT_EQ(chart->dataSeries()[0]->points()[5].y(), yBefore + 1);

    drag(chart, chart->pointHandles(0)[2], at(chart, 0, 30, -15));
    EXPECT_EQ((*tables.tempDiffModeTempers[2])[2], 30) << "no lower than the plot's 0 °C: a difference of 30";
    drag(chart, chart->pointHandles(0)[2], at(chart, 0, 30, 44));
    EXPECT_EQ((*tables.tempDiffModeTempers[2])[2], 0) << "no difference below 0";
    EXPECT_EQ(fieldText(*page, "value.2"), "0");
}

TEST_F(CurveDragEditingTest, OnlyTheCustomSchemeCanBeEditedOnTheChart)
{
    auto page = openCurve(1, 0);
    LineChartBase *chart = page->chart();
    const std::vector<int> safe = *tables.tempModeTempers[0];
    for (CurvePointHandle *point : chart->pointHandles(0)) {
        EXPECT_FALSE(point->isEditable());
        EXPECT_EQ(point->focusPolicy(), Qt::NoFocus);
        EXPECT_TRUE(point->testAttribute(Qt::WA_TransparentForMouseEvents));
    }
    CurvePointHandle *point = chart->pointHandles(0)[3];
    QTest::keyClick(point, Qt::Key_Up);
    EXPECT_EQ(*tables.tempModeTempers[0], safe);

    emit page->findChild<QComboBox *>("scheme")->activated(2);
    EXPECT_TRUE(chart->pointHandles(0)[3]->isEditable());
}

TEST_F(CurveDragEditingTest, PumpAndFanPointsEditTheirOwnCurve)
{
    QWidget window;
    window.resize(840, 720);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QPointer<WaterFanControl> panel = new WaterFanControl(tables, [] {});
    Util::push(&window, panel);
    drain();
    emit panel->findChild<QComboBox *>("fan.scheme")->activated(2);
    drain();
    LineChartBase *chart = panel->chart();
    for (CurvePointHandle *point : chart->pointHandles(0))
        EXPECT_FALSE(point->isEditable()) << "the pump's safe scheme";
    ASSERT_TRUE(chart->pointHandles(1)[2]->isEditable());

    drag(chart, chart->pointHandles(1)[2], at(chart, 1, 30, 70.4));
    EXPECT_EQ((*tables.tempDiffModeFanPower[2])[2], 70);
    EXPECT_EQ(panel->findChild<MyTextField *>("fan.value.2")->text(), "70");
    drag(chart, chart->pointHandles(1)[2], at(chart, 1, 30, 130));
    EXPECT_EQ((*tables.tempDiffModeFanPower[2])[2], 100) << "a power is at most 100";
}

// Screen readers see each point as a slider with the curve's title and its step as name, and its value.
TEST_F(CurveDragEditingTest, PointsAreSlidersForScreenReaders)
{
    auto page = openCurve(1, 2);
    CurvePointHandle *point = page->chart()->pointHandles(0)[3];
    QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(point);
    ASSERT_NE(a11y, nullptr);
    EXPECT_EQ(a11y->role(), QAccessible::Slider);
    EXPECT_EQ(a11y->text(QAccessible::Name), QStringLiteral("设定温度, 电脑温度 40℃"));
    EXPECT_TRUE(a11y->state().focusable);
    // Reached from the page the way a screen reader walks the tree, not only when asked for by object.
    const std::function<bool(QAccessibleInterface *, int)> reaches = [&](QAccessibleInterface *node, int depth) {
        if (!node || depth > 12)
            return false;
        if (node->object() == point)
            return true;
        for (int i = 0; i < node->childCount(); ++i) {
            if (reaches(node->child(i), depth + 1))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(reaches(QAccessible::queryAccessibleInterface(page.get()), 0));
    ASSERT_NE(a11y->valueInterface(), nullptr);
    EXPECT_EQ(a11y->valueInterface()->currentValue().toInt(), (*tables.tempModeTempers[2])[3]);
    EXPECT_EQ(a11y->valueInterface()->maximumValue().toInt(), 40);
    point->setFocus(Qt::TabFocusReason);
    QTest::keyClick(point, Qt::Key_Down);
    EXPECT_EQ(a11y->valueInterface()->currentValue().toInt(), (*tables.tempModeTempers[2])[3]);
    // A screen reader setting the value edits the curve as a key would.
    a11y->valueInterface()->setCurrentValue(17);
    EXPECT_EQ((*tables.tempModeTempers[2])[3], 17);
    EXPECT_EQ(page->findChild<MyTextField *>("value.3")->text(), "17");

    setLanguage("en");
    eventBus().fire(LangChangeEvent{});
    EXPECT_EQ(QAccessible::queryAccessibleInterface(page->chart()->pointHandles(0)[3])->text(QAccessible::Name),
              QStringLiteral("Set temperature, Computer temperature 40℃"));
}

} // namespace
