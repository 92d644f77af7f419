// A loading button ignores presses and shows its indicator while the flag is set.
#include "app/ui/components/LoadingButton.h"

#include "tests/fakes/ManualAnimationDriver.h"
#include "tests/app/ui/UiTestSupport.h"

#include <QTest>

namespace
{

struct PressCase {
    const char *name;
    std::vector<bool> flags; // loading flag before each press
    int expectRuns;
};

class LoadingPress : public UiTest, public ::testing::WithParamInterface<PressCase>
{
};

TEST_P(LoadingPress, RunsTheActionOnlyWhileNotLoading)
{
    int runs = 0;
    LoadingButton button(QStringLiteral("保存"), [&runs] { ++runs; });
    button.resize(120, 40);
    button.show();
    for (bool loading : GetParam().flags) {
        button.setLoading(loading);
        QTest::mouseClick(&button, Qt::LeftButton);
        button.click(); // keyboard and programmatic presses too
    }
    EXPECT_EQ(runs, GetParam().expectRuns);
}

INSTANTIATE_TEST_SUITE_P(Loading, LoadingPress,
                         ::testing::Values(PressCase{"Idle", {false}, 2}, PressCase{"Loading", {true}, 0},
                                           PressCase{"LoadingThenIdle", {true, false}, 2},
                                           PressCase{"IdleThenLoading", {false, true}, 2},
                                           PressCase{"LoadingTwice", {true, true}, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(UiTest, LoadingButtonSwapsLabelForIndicatorOverItsTransition)
{
    ManualAnimationDriver clock;
    LoadingButton button(QStringLiteral("登录"), {});
    button.resize(200, 40);
    button.show();
    EXPECT_EQ(button.indicatorShare(), 0.0);
    EXPECT_TRUE(button.isEnabled());

    button.setLoading(true);
    EXPECT_FALSE(button.isEnabled());
    drain(); // animations start a couple of turns of the loop later
    clock.advanceBy(100);
    EXPECT_GT(button.indicatorShare(), 0.0);
    EXPECT_LT(button.indicatorShare(), 1.0) << "half-way through the 200 ms transition";
    clock.advanceBy(100);
    EXPECT_EQ(button.indicatorShare(), 1.0);

    // The indicator is white on the button: some pixels of the middle are white, the label's are gone.
    const QImage picture = button.grab().toImage();
    int white = 0;
    for (int x = 90; x < 110; ++x) {
        for (int y = 10; y < 30; ++y) {
            white += picture.pixelColor(x, y).lightness() > 240 ? 1 : 0;
        }
    }
    EXPECT_GT(white, 0);

    button.setLoading(false);
    EXPECT_TRUE(button.isEnabled());
    drain();
    clock.advanceBy(200);
    EXPECT_EQ(button.indicatorShare(), 0.0);
    EXPECT_EQ(button.label(), QStringLiteral("登录"));
}

} // namespace
