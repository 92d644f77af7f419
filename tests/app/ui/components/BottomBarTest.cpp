// The status strip reads Global's status record on every redraw and redraws on UpdateBottomBarEvent only.
#include "app/ui/components/BottomBar.h"

#include "app/core/EventBus.h"
#include "tests/app/ui/UiTestSupport.h"

#include <QLabel>

namespace
{

struct StripCase {
    const char *name;
    const char *language;
    Fan fan;
    std::array<const char *, BottomBar::kCells> cells;
    const char *mode;
};

Fan connectedFan()
{
    Fan fan;
    fan.version = 1;
    fan.mode = 4;
    fan.lastMode = 4;
    fan.letftPanelTemp = 12;
    fan.rightPanelTemp = -3;
    fan.envTemp = 30;
    fan.hotTemp = 28;
    fan.fanPower = 55;
    fan.waterPower = 70;
    fan.cpuTemp = 45.0;
    return fan;
}

Fan fractionalCpu()
{
    Fan fan = connectedFan();
    fan.cpuTemp = 61.25;
    return fan;
}

Fan unreadableCpu()
{
    Fan fan = connectedFan();
    fan.cpuTemp.reset();
    return fan;
}

class BottomBarCases : public UiTest, public ::testing::WithParamInterface<StripCase>
{
};

TEST_P(BottomBarCases, ShowsRecordWithTranslatedLabels)
{
    const StripCase &c = GetParam();
    setLanguage(c.language);
    Global::instance().fan = c.fan;
    BottomBar bar;
    bar.resize(840, 30);
    bar.show();
    for (int i = 0; i < BottomBar::kCells; ++i) {
        EXPECT_EQ(bar.cellText(i).toStdString(), c.cells[static_cast<std::size_t>(i)]) << "cell " << i;
    }
    EXPECT_EQ(bar.modeText().toStdString(), c.mode);
}

INSTANTIATE_TEST_SUITE_P(Strip, BottomBarCases,
                         ::testing::Values(StripCase{"AtStartZeros",
                                                     "zh",
                                                     Fan{},
                                                     {"左冷凌板 0", "右冷凌板 0", "环境温度 0", "水温 0",
                                                      "风扇功率 0", "水泵功率 0", "CPU温度 0.0"},
                                                     "设备未连接"},
                                           StripCase{"ConnectedWholeCpuKeepsOneDecimal",
                                                     "zh",
                                                     connectedFan(),
                                                     {"左冷凌板 12", "右冷凌板 -3", "环境温度 30", "水温 28",
                                                      "风扇功率 55", "水泵功率 70", "CPU温度 45.0"},
                                                     "自动模式"},
                                           StripCase{"ShortestCpuText",
                                                     "zh",
                                                     fractionalCpu(),
                                                     {"左冷凌板 12", "右冷凌板 -3", "环境温度 30", "水温 28",
                                                      "风扇功率 55", "水泵功率 70", "CPU温度 61.25"},
                                                     "自动模式"},
                                           StripCase{"UnreadableCpuShowsZero",
                                                     "zh",
                                                     unreadableCpu(),
                                                     {"左冷凌板 12", "右冷凌板 -3", "环境温度 30", "水温 28",
                                                      "风扇功率 55", "水泵功率 70", "CPU温度 0.0"},
                                                     "自动模式"},
                                           StripCase{"English",
                                                     "en",
                                                     connectedFan(),
                                                     {"Left cold plate 12", "Right cold plate -3",
                                                      "Ambient temperature 30", "Water temperature 28",
                                                      "Fan power 55", "Pump power 70",
                                                      "CPU temperature 45.0"},
                                                     "Automatic mode"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(UiTest, BottomBarRedrawsOnlyOnItsEventAndOnlyWhileShown)
{
    BottomBar bar;
    bar.resize(840, 30);
    bar.show();
    ASSERT_EQ(bar.cellText(2), QStringLiteral("环境温度 0"));

    Global::instance().fan.envTemp = 31;
    eventBus().fire(FanDataReadEvent{});
    eventBus().fire(TemperChangeEvent{});
    EXPECT_EQ(bar.cellText(2), QStringLiteral("环境温度 0")) << "other events are ignored";

    eventBus().fire(UpdateBottomBarEvent{});
    EXPECT_EQ(bar.cellText(2), QStringLiteral("环境温度 31"));

    bar.hide();
    Global::instance().fan.envTemp = 32;
    eventBus().fire(UpdateBottomBarEvent{});
    EXPECT_EQ(bar.cellText(2), QStringLiteral("环境温度 31")) << "a hidden strip does not listen";
    bar.show();
    EXPECT_EQ(bar.cellText(2), QStringLiteral("环境温度 32")) << "shown again, it reads the record afresh";
}

TEST_F(UiTest, BottomBarCellsShareTheWidthAndTheModeKeepsItsOwn)
{
    setLanguage("en");
    Global::instance().fan = connectedFan();
    QWidget window;
    window.resize(840, 30);
    auto *bar = new BottomBar(&window);
    bar->setGeometry(0, 0, 840, 30);
    window.show();
    bar->refresh();
    QApplication::processEvents();
    auto *first = bar->findChild<QLabel *>(QStringLiteral("bottomBar.cell0"));
    auto *mode = bar->findChild<QLabel *>(QStringLiteral("bottomBar.mode"));
    ASSERT_TRUE(first && mode);
    for (int i = 1; i < BottomBar::kCells; ++i) {
        auto *cell = bar->findChild<QLabel *>(QStringLiteral("bottomBar.cell%1").arg(i));
        EXPECT_NEAR(cell->width(), first->width(), 1) << "cell " << i;
    }
    EXPECT_GE(mode->width(), mode->fontMetrics().horizontalAdvance(mode->text()));
    EXPECT_EQ(first->x(), BottomBar::kGap);
    EXPECT_EQ(mode->geometry().right(), 840 - 1 - BottomBar::kGap);
}

} // namespace
