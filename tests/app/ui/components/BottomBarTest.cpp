// The status strip reads Global's status record on every redraw and redraws on UpdateBottomBarEvent only.
#include "app/ui/components/BottomBar.h"
#include "app/models/CondensationWarning.h"

#include "app/core/EventBus.h"
#include "tests/app/ui/UiTestSupport.h"

#include <QLabel>
#include <QToolButton>

namespace
{

// A status record and the strip it must produce. The cells are listed from left to right with
// label and value joined by a space, as cellText() returns them.
struct StripCase {
    const char *name;
    const char *language;
    Fan fan;
    std::array<const char *, BottomBar::kCells> cells;
    const char *mode;
};

// The base record that the other builders change in one point. Its values all differ, so two
// swapped cells would be noticed, and one plate is below zero to cover the sign.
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
    // The flags, not the numbers, decide whether a value counts as a reading: without its flag a
    // cell shows a dash whatever the record holds.
    fan.reported = {true, true, true};
    return fan;
}

// No unit, the host's CPU read.
Fan noUnit()
{
    Fan fan;
    // The CPU temperature comes from the host and has no flag, so it is shown even when no unit
    // has reported.
    fan.cpuTemp = 75.9;
    return fan;
}

// A unit that has so far sent only the old protocol's status: plates, ambient and water, no powers.
Fan legacyStatusOnly()
{
    Fan fan = connectedFan();
    // The powers stay in the record as 55 and 70. The strip must still show dashes, because the
    // flag is off.
    fan.reported.powers = false;
    return fan;
}

// A strip across an 840 px window, shown and laid out with Global's record.
BottomBar *stripIn(QWidget &window)
{
    window.resize(840, 30);
    // The window owns the strip, so the returned pointer is good for as long as the caller's
    // window lives.
    auto *bar = new BottomBar(&window);
    bar->setGeometry(0, 0, 840, 30);
    window.show();
    bar->refresh();
    // Cell sizes are final once the pending layout events have run; measuring earlier would read
    // stale widths.
    QApplication::processEvents();
    return bar;
}

// 61.25 must keep both decimals, while a whole 45 still gets one: the text is the shortest that
// gives the number, with at least one decimal.
Fan fractionalCpu()
{
    Fan fan = connectedFan();
    fan.cpuTemp = 61.25;
    return fan;
}

// Clears the optional instead of writing 0, which would be shown as a temperature.
Fan unreadableCpu()
{
    Fan fan = connectedFan();
    fan.cpuTemp.reset();
    return fan;
}

// UiTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class BottomBarCases : public UiTest, public ::testing::WithParamInterface<StripCase>
{
};

TEST_P(BottomBarCases, ShowsRecordWithTranslatedLabels)
{
    const StripCase &c = GetParam();
    // Language and record are set before the strip is built and shown, so no event is needed for
    // it to show them.
    setLanguage(c.language);
    Global::instance().fan = c.fan;
    BottomBar bar;
    bar.resize(840, 30);
    bar.show();
    for (int i = 0; i < BottomBar::kCells; ++i) {
        // c.cells holds character pointers; with a std::string on the left the comparison is by
        // content, not by address.
        EXPECT_EQ(bar.cellText(i).toStdString(), c.cells[static_cast<std::size_t>(i)]) << "cell " << i;
    }
    EXPECT_EQ(bar.modeText().toStdString(), c.mode);
}

INSTANTIATE_TEST_SUITE_P(Strip, BottomBarCases,
                         ::testing::Values(// Nothing reported is no reading: a dash, not 0; the CPU is read all the same.
                                           StripCase{"NoUnitShowsTheCpuAndDashes",
                                                     "zh",
                                                     noUnit(),
                                                     {"左冷凌板 —", "右冷凌板 —", "环境温度 —", "水温 —",
                                                      "风扇功率 —", "水泵功率 —", "CPU温度 75.9"},
                                                     "设备未连接"},
                                           StripCase{"PowersNotYetReported",
                                                     "zh",
                                                     legacyStatusOnly(),
                                                     {"左冷凌板 12", "右冷凌板 -3", "环境温度 30", "水温 28",
                                                      "风扇功率 —", "水泵功率 —", "CPU温度 45.0"},
                                                     "自动模式"},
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
                                           // No reading is not 0 °C.
                                           StripCase{"UnreadableCpuShowsADash",
                                                     "zh",
                                                     unreadableCpu(),
                                                     {"左冷凌板 12", "右冷凌板 -3", "环境温度 30", "水温 28",
                                                      "风扇功率 55", "水泵功率 70", "CPU温度 —"},
                                                     "自动模式"},
                                           StripCase{"English",
                                                     "en",
                                                     connectedFan(),
                                                     {"Left plate 12", "Right plate -3", "Ambient 30",
                                                      "Water 28", "Fan 55", "Pump 70", "CPU 45.0"},
                                                     "Automatic mode"}),
                         [](const auto &info) { return std::string(info.param.name); });

// One combination of reading and cooling state. An empty cpuTemp calls for a note, and fullCooling
// then makes it the longer one; an empty note means that none is shown.
struct CpuNoteCase {
    const char *name;
    const char *language;
    std::optional<double> cpuTemp;
    bool fullCooling;
    const char *note; // the status menu's note, on the CPU cell
};

class BottomBarCpuNote : public UiTest, public ::testing::WithParamInterface<CpuNoteCase>
{
};

TEST_P(BottomBarCpuNote, CarriesTheStatusMenusNoteWhileThereIsNoReading)
{
    const CpuNoteCase &c = GetParam();
    setLanguage(c.language);
    // Starts from a connected unit, so the missing CPU reading is the one thing that can bring up
    // the note.
    Fan fan = connectedFan();
    fan.cpuTemp = c.cpuTemp;
    fan.fullCooling = c.fullCooling;
    Global::instance().fan = fan;
    BottomBar bar;
    bar.resize(840, 30);
    bar.show();
    EXPECT_EQ(bar.cpuNoteText().toStdString(), c.note);
    // The cells are numbered from 0, so cell6 is the last of the seven, the CPU cell.
    const auto *cell = bar.findChild<QLabel *>(QStringLiteral("bottomBar.cell6"));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->accessibleDescription().toStdString(), c.note) << "read out by a screen reader";
}

INSTANTIATE_TEST_SUITE_P(
    Strip, BottomBarCpuNote,
    ::testing::Values(CpuNoteCase{"NoReading", "zh", std::nullopt, false, "无CPU温度读数"},
                      CpuNoteCase{"FullCooling", "zh", std::nullopt, true, "无CPU温度读数,全力制冷"},
                      CpuNoteCase{"FullCoolingEnglish", "en", std::nullopt, true,
                                  "No CPU temperature, full cooling"},
                      CpuNoteCase{"AReadingHasNoNote", "zh", 45.0, false, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// Each step changes the record first and then checks whether the strip has followed, so a redraw
// at the wrong moment shows up as a new number.
TEST_F(UiTest, BottomBarRedrawsOnlyOnItsEventAndOnlyWhileShown)
{
    BottomBar bar;
    bar.resize(840, 30);
    bar.show();
    ASSERT_EQ(bar.cellText(2), QStringLiteral("环境温度 —"));

    Global::instance().fan.envTemp = 31;
    // The value alone is not enough: while this flag is off, the cell would stay a dash even after
    // the right event.
    Global::instance().fan.reported.ambientAndWater = true;
    eventBus().fire(FanDataReadEvent{});
    eventBus().fire(TemperChangeEvent{});
    EXPECT_EQ(bar.cellText(2), QStringLiteral("环境温度 —")) << "other events are ignored";

    eventBus().fire(UpdateBottomBarEvent{});
    EXPECT_EQ(bar.cellText(2), QStringLiteral("环境温度 31"));

    bar.hide();
    Global::instance().fan.envTemp = 32;
    eventBus().fire(UpdateBottomBarEvent{});
    EXPECT_EQ(bar.cellText(2), QStringLiteral("环境温度 31")) << "a hidden strip does not listen";
    // Unlike the scheme charts, which wait for the next event, the strip reads the record as it is
    // shown, so 32 appears although its event went by unheard.
    bar.show();
    EXPECT_EQ(bar.cellText(2), QStringLiteral("环境温度 32")) << "shown again, it reads the record afresh";
}

TEST_F(UiTest, BottomBarCellsShareTheWidthAndTheModeKeepsItsOwn)
{
    setLanguage("en");
    Global::instance().fan = connectedFan();
    QWidget window;
    BottomBar *bar = stripIn(window);
    auto *first = bar->findChild<QLabel *>(QStringLiteral("bottomBar.cell0"));
    auto *mode = bar->findChild<QLabel *>(QStringLiteral("bottomBar.mode"));
    ASSERT_TRUE(first && mode);
    for (int i = 1; i < BottomBar::kCells; ++i) {
        auto *cell = bar->findChild<QLabel *>(QStringLiteral("bottomBar.cell%1").arg(i));
        // One pixel of play, because the width doesn't have to divide evenly among the cells.
        EXPECT_NEAR(cell->width(), first->width(), 1) << "cell " << i;
    }
    // The mode cell must be at least as wide as its text; the equal share applies to the seven
    // value cells.
    EXPECT_GE(mode->width(), mode->fontMetrics().horizontalAdvance(mode->text()));
    EXPECT_EQ(first->x(), BottomBar::kGap);
    // The history button closes the row, right after the mode name.
    auto *history = bar->findChild<QToolButton *>(QStringLiteral("bottomBar.history"));
    ASSERT_TRUE(history);
    // QRect::right() is the last column inside the rectangle, x + width - 1, so the neighbour that
    // touches it starts one further on.
    EXPECT_EQ(mode->geometry().right() + 1, history->x());
    // In an 840 px strip the last column is 839; the button ends kGap before it.
    EXPECT_EQ(history->geometry().right(), 840 - 1 - BottomBar::kGap);
}

} // namespace

namespace
{

// Plate temperatures and room humidity with the texts they lead to. One plate at or below the dew
// point plus 1 °C is enough: at 60 % a plate at 22 warns and one at 23 does not. At 30 % the limit
// is 11.5, so a plate at 12 is still above it.
struct WarningCase {
    const char *name;
    const char *language;
    int left, right, humidity;
    const char *warning; // the cell; "" when none is shown
    const char *full;    // the tray's line
};

class BottomBarWarning : public UiTest, public ::testing::WithParamInterface<WarningCase>
{
};

TEST_P(BottomBarWarning, ShowsTheColouredCellWhileAPlateIsNearTheDewPoint)
{
    const WarningCase &c = GetParam();
    setLanguage(c.language);
    Fan fan = connectedFan(); // ambient 30 °C
    fan.letftPanelTemp = c.left;
    fan.rightPanelTemp = c.right;
    Global::instance().fan = fan;
    // Humidity comes from the configuration, not from the unit's record, so the check needs both.
    Global::instance().config.indoorHumidity = c.humidity;
    BottomBar bar;
    bar.resize(840, 30);
    bar.show();
    EXPECT_EQ(bar.warningText().toStdString(), c.warning);
    EXPECT_EQ(condensationWarning(fan, Global::instance().config).toStdString(), c.full);
    // The cell's text and the tray's line come from one check.
    EXPECT_EQ(condensationCellText(fan, Global::instance().config).toStdString(), c.warning);
    auto *cell = bar.findChild<QLabel *>(QStringLiteral("bottomBar.condensation"));
    // The label exists in all cases and is merely hidden when there is nothing to warn of, so a
    // null pointer is a failure even where no warning is expected.
    ASSERT_NE(cell, nullptr);
    // isVisible() is true just when the parent is shown as well, so this relies on the show()
    // above. The std::string makes it a comparison of text, not of pointers.
    EXPECT_EQ(cell->isVisible(), std::string(c.warning) != "");
    if (cell->isVisible()) {
        // The short text fits the cell; the tooltip carries the longer line, the same one the tray
        // gets.
        EXPECT_EQ(cell->toolTip().toStdString(), c.full);
    }
    // The seven cells read as before.
    EXPECT_EQ(bar.cellText(2), c.language == std::string("zh") ? QStringLiteral("环境温度 30")
                                                               : QStringLiteral("Ambient 30"));
}

// 30 °C at 60 %: dew point 21.4, warning from 22.4 down; at 30 %: dew point 10.5.
INSTANTIATE_TEST_SUITE_P(Strip, BottomBarWarning,
                         ::testing::Values(WarningCase{"ColdLeftPlate", "zh", 12, 25, 60, "凝露风险 21.4℃",
                                                       "凝露风险 露点 21.4℃"},
                                           WarningCase{"RightPlateAtTheMargin", "zh", 25, 22, 60,
                                                       "凝露风险 21.4℃", "凝露风险 露点 21.4℃"},
                                           WarningCase{"PlatesAboveTheMargin", "zh", 23, 25, 60, "", ""},
                                           WarningCase{"DryRoom", "zh", 12, 15, 30, "", ""},
                                           WarningCase{"English", "en", 12, 25, 60, "Condensation risk 21.4℃",
                                                       "Condensation risk Dew point 21.4℃"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(UiTest, BottomBarWarnsOfNothingWithoutAUnitAndItsHistoryButtonAsksForThePanel)
{
    Fan fan = connectedFan();
    // A mode of -1 alone stands for no unit here: the plates and their flags keep the values of a
    // connected one, and the warning must still stay away.
    fan.mode = -1;
    Global::instance().fan = fan;
    BottomBar bar;
    bar.resize(840, 30);
    bar.show();
    EXPECT_TRUE(bar.warningText().isEmpty());

    auto *history = bar.findChild<QToolButton *>(QStringLiteral("bottomBar.history"));
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->accessibleName(), QStringLiteral("历史曲线"));
    int requests = 0;
    QObject::connect(&bar, &BottomBar::historyRequested, [&requests] { ++requests; });
    // click() emits before it returns, so the count can be checked on the next line without
    // running events.
    history->click();
    EXPECT_EQ(requests, 1);
}

} // namespace

namespace
{

TEST_F(UiTest, BottomBarCellsNeverWrapNorRunIntoTheNextCell)
{
    // With and without the warning cell (which narrows the others), in both languages: a cell reads on one
    // line, or its label above its value, every line within the cell, and the whole text within its height.
    for (const char *language : {"zh", "en"}) {
        for (const bool warning : {false, true}) {
            setLanguage(language);
            Fan fan = connectedFan();
            // With 30 °C and 60 % the warning starts at 22.4 and below, so 12 brings it up and 25
            // does not. The right plate stays at 25, so the left one decides.
            fan.letftPanelTemp = warning ? 12 : 25; // near the dew point or not
            fan.rightPanelTemp = 25;
            fan.cpuTemp = 100.25;                    // the longest CPU text
            Global::instance().fan = fan;
            Global::instance().config.indoorHumidity = 60;
            // A new window for each combination; it takes its strip with it at the end of the
            // round.
            QWidget window;
            BottomBar *bar = stripIn(window);
            // Makes sure the warning cell is really there or really absent, as otherwise the
            // widths below would be measured on the wrong layout.
            ASSERT_EQ(bar->warningText().isEmpty(), !warning) << language;
            const std::string where = std::string(language) + (warning ? " with warning" : "");
            for (int i = 0; i < BottomBar::kCells; ++i) {
                auto *cell = bar->findChild<QLabel *>(QStringLiteral("bottomBar.cell%1").arg(i));
                // With word wrap off, a line break in a cell can come from its text alone, which
                // is what the split below counts on.
                EXPECT_FALSE(cell->wordWrap());
                // Measured with the cell's own font, which may differ from the strip's where room
                // is short.
                const QFontMetricsF metrics(cell->font());
                const QStringList lines = cell->text().split(QLatin1Char('\n'));
                EXPECT_LE(lines.size(), 2) << where << " cell " << i;
                // Putting the space back must give the full text, so a shortened or elided cell
                // fails here as well.
                EXPECT_EQ(lines.join(QLatin1Char(' ')), bar->cellText(i)) << "only the label's space may break";
                for (const QString &line : lines) {
                    EXPECT_LE(metrics.horizontalAdvance(line), cell->contentsRect().width())
                        << where << " cell " << i << " line " << line.toStdString();
                }
                // One pixel of tolerance, because the font height is fractional and the cell's
                // height is a whole number.
                EXPECT_LE(metrics.height() * lines.size(), cell->contentsRect().height() + 1)
                    << where << " cell " << i;
                // The roomiest combination, where neither a line break nor a different font is
                // accepted. The other three may use both, within the limits checked above.
                if (std::string(language) == "zh" && !warning) {
                    EXPECT_EQ(lines.size(), 1) << "cell " << i << ": room enough, one line as ever";
                    EXPECT_EQ(cell->font(), bar->font()) << "cell " << i << ": room enough, the strip's own font";
                }
            }
        }
    }
}

} // namespace
