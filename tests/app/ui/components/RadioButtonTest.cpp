// The selector shows its owner's index, reports presses, and lays its buttons out from the option count.
#include "app/ui/components/RadioButton.h"

#include "tests/app/ui/UiTestSupport.h"

#include <QPushButton>
#include <QTest>

namespace
{

// Checks a row of option buttons in three respects: its layout for different option counts, its
// answer to presses, and the font size its texts get. The layout cases share one parameterised
// body, which compares the selector's models with its real buttons index by index. The press tests
// click a button and read the models straight afterwards, since QTest delivers a click before it
// returns. An index set later by the owner overrides what a press has shown.
struct LayoutCase {
    const char *name;
    QStringList options;
    int selected;
    std::vector<bool> expectSelected;
    int expectWidth;
};

class RadioLayout : public UiTest, public ::testing::WithParamInterface<LayoutCase>
{
};

// An index outside the options, such as -1 or 2 of two, leaves every button unselected. With the
// empty list the loop body never runs, so expectWidth is not read and button(0) must be null.
TEST_P(RadioLayout, DrawsOneButtonPerOptionWithTheOwnersSelection)
{
    const LayoutCase &c = GetParam();
    RadioButton radio(c.options, c.selected, {});
    EXPECT_EQ(radio.width(), 400);
    ASSERT_EQ(radio.models().size(), c.expectSelected.size());
    // Starts at -1 so that a first button at x 0 passes. QRect::right() is x + width - 1, so a
    // button may begin on the very next pixel, and the last pixel of a 400 row is 399.
    int previousRight = -1;
    for (std::size_t i = 0; i < c.expectSelected.size(); ++i) {
        EXPECT_EQ(radio.models()[i].isSelected, c.expectSelected[i]) << "option " << i;
        EXPECT_EQ(radio.models()[i].buttonText, c.options[static_cast<int>(i)]);
        QPushButton *button = radio.button(static_cast<int>(i));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->objectName(), QStringLiteral("option%1").arg(i));
        EXPECT_EQ(button->property(AppStyle::kSelectedProperty).toBool(), c.expectSelected[i]);
        EXPECT_EQ(button->size(), QSize(c.expectWidth, 34));
        EXPECT_GT(button->x(), previousRight) << "buttons do not overlap";
        previousRight = button->geometry().right();
    }
    EXPECT_LE(previousRight, 399) << "every button inside the 400 row";
    EXPECT_EQ(radio.button(static_cast<int>(c.expectSelected.size())), nullptr);
}

// The widths fit (392 - 4 * (n - 1)) / n, rounded down: 392 for one option, 194 for two, 384 / 3 =
// 128 for three, 376 / 5 = 75 for five. GoogleTest needs the case names unique and alphanumeric,
// as they become part of the test names.
INSTANTIATE_TEST_SUITE_P(
    Radio, RadioLayout,
    ::testing::Values(LayoutCase{"EmptyList", {}, 0, {}, 0},
                      LayoutCase{"NothingSelected", {"温差", "温度", "功率"}, -1, {false, false, false}, 128},
                      LayoutCase{"IndexPastTheEnd", {"温差", "温度"}, 2, {false, false}, 194},
                      LayoutCase{"SecondOfThree", {"温差", "温度", "功率"}, 1, {false, true, false}, 128},
                      LayoutCase{"Single", {"自定义"}, 0, {true}, 392},
                      LayoutCase{
                          "Five", {"a", "b", "c", "d", "e"}, 4, {false, false, false, false, true}, 75}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(UiTest, RadioPressShowsAtOnceCallsBackAndTheOwnersIndexWins)
{
    std::vector<int> picked;
    RadioButton radio({"安全方案", "暴力方案", "自定义"}, 0, [&picked](int i) { picked.push_back(i); });
    radio.show();

    QTest::mouseClick(radio.button(2), Qt::LeftButton);
    // A list holding the single index 2, so a callback that ran twice for one press would fail
    // here.
    EXPECT_EQ(picked, std::vector<int>{2});
    EXPECT_TRUE(radio.models()[2].isSelected) << "the press shows before the owner redraws";
    EXPECT_FALSE(radio.models()[0].isSelected);

    // An owner that refuses the choice redraws with its own index.
    radio.setSelectedIndex(0);
    EXPECT_TRUE(radio.models()[0].isSelected);
    EXPECT_FALSE(radio.models()[2].isSelected);
    EXPECT_TRUE(radio.button(0)->property(AppStyle::kSelectedProperty).toBool());
    EXPECT_FALSE(radio.button(2)->property(AppStyle::kSelectedProperty).toBool());

    // Fewer options after a language change or a new list: the extra button goes.
    radio.refresh({"Safe", "Strong"}, 1);
    EXPECT_EQ(radio.button(1)->text(), QStringLiteral("Strong"));
    EXPECT_EQ(radio.button(2), nullptr);
}

TEST_F(UiTest, RadioWithoutOptionsOrCallbackNeverCalls)
{
    int calls = 0;
    RadioButton empty({}, 0, [&calls](int) { ++calls; });
    empty.show();
    // The middle of the 400 by 34 row, which stays that size without options.
    QTest::mouseClick(&empty, Qt::LeftButton, {}, QPoint(200, 17));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(empty.size(), QSize(400, 34));

    RadioButton noCallback({"a", "b"}, 0, {});
    QTest::mouseClick(noCallback.button(1), Qt::LeftButton);
    EXPECT_TRUE(noCallback.models()[1].isSelected);
}

TEST_F(UiTest, RadioTextsShowWholeAtTheStyleSizeOrSmaller)
{
    // The English control types are far wider than a third of the row at the style's 18 px.
    RadioButton radio({"Temperature difference control", "Temperature control", "Power control"}, 0, {});
    radio.show();
    QCoreApplication::processEvents();
    const QStringList shortOnes = {"温差控制", "温度控制", "功率控制"};
    RadioButton chinese(shortOnes, 0, {});
    chinese.show();
    QCoreApplication::processEvents();

    for (int i = 0; i < 3; ++i) {
        const QFont font = chinese.textFont(i);
        EXPECT_EQ(font.pixelSize(), 18) << "a text that fits keeps the style's size";
    }
    for (int i = 0; i < 3; ++i) {
        QPushButton *button = radio.button(i);
        const QFont font = radio.textFont(i);
        EXPECT_LE(font.pixelSize(), 18);
        EXPECT_GE(font.pixelSize(), 9);
        const QRect box = button->rect().adjusted(4, 0, -4, 0);
        // Measures the wrapped text in the button less 4 px at each side, 120 px for a 128 px
        // button. Word wrap does not split a long word, which the width check catches; the height
        // check catches too many lines.
        const QRect needed =
            QFontMetrics(font).boundingRect(box, Qt::AlignCenter | Qt::TextWordWrap, button->text());
        EXPECT_LE(needed.width(), box.width()) << button->text().toStdString();
        EXPECT_LE(needed.height(), box.height()) << button->text().toStdString();
    }
    // The loop above also accepts 18, so this is the check that shrinking took place.
    EXPECT_LT(radio.textFont(0).pixelSize(), 18) << "the longest text is made smaller";
}

} // namespace
