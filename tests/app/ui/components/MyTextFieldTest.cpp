// The text field reports every edit and every loss of focus, changed or not.
#include "app/ui/components/MyTextField.h"

#include "tests/app/ui/UiTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace
{

// Drives a MyTextField in a real window next to a second line edit and records what its two
// callbacks report. A FocusCase row gives the starting text, the keys typed and one way of leaving
// the field; the test then compares the recorded changes and finished texts with the expected
// lists, including their order and number. A second test checks the label, the placeholder, the
// alignment and that setText is not reported as an edit.
enum class Leave { TabAway, ClickOther, Enter, Disable };

struct FocusCase {
    const char *name;
    const char *initial;
    const char *typed; // "" types nothing
    Leave leave;
    std::vector<QString> expectChanges;
    std::vector<QString> expectFinished;
};

class FocusCases : public UiTest, public ::testing::WithParamInterface<FocusCase>
{
};

TEST_P(FocusCases, ReportsEditsAndEveryLossOfFocus)
{
    const FocusCase &c = GetParam();
    std::vector<QString> changes;
    std::vector<QString> finished;
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *field = new MyTextField(
        {QStringLiteral("制冷值"), QStringLiteral("0～100")},
        [&changes](const QString &t) { changes.push_back(t); },
        [&finished](const QString &t) { finished.push_back(t); }, &window);
    auto *other = new QLineEdit(&window);
    other->setObjectName(QStringLiteral("other"));
    column->addWidget(field);
    column->addWidget(other);
    // The change callback is already attached here, yet no row expects the starting text among its
    // changes.
    field->setText(QString::fromUtf8(c.initial));
    window.show();
    QApplication::setActiveWindow(&window);
    // A widget gets the keyboard focus only in the active window; without this wait the focus
    // checks below could fail by timing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // The reason matters: a line edit that gets focus by Tab selects its text, and typing would
    // then replace it instead of adding to it.
    field->lineEdit()->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(field->lineEdit()->hasFocus());
    // Keys arrive one at a time, so "57" typed after "2" gives two changes, "25" and then "257".
    QTest::keyClicks(field->lineEdit(), QString::fromUtf8(c.typed));
    switch (c.leave) {
    case Leave::TabAway:
        QTest::keyClick(field->lineEdit(), Qt::Key_Tab);
        break;
    case Leave::ClickOther:
        other->setFocus(Qt::MouseFocusReason);
        break;
    case Leave::Enter:
        // Return has to give up the focus as well as end the edit, and the two together must
        // report the text once, not twice.
        QTest::keyClick(field->lineEdit(), Qt::Key_Return);
        break;
    case Leave::Disable:
        // A disabled widget cannot keep the focus, so this is a loss of focus without any user
        // action on the field.
        field->setEnabled(false);
        break;
    }
    EXPECT_FALSE(field->lineEdit()->hasFocus());
    EXPECT_EQ(changes, c.expectChanges);
    EXPECT_EQ(finished, c.expectFinished);
}

// Rows that type nothing expect no change but still one finished report, and "EmptyUnchanged"
// expects that report to hold an empty string rather than to be left out.
INSTANTIATE_TEST_SUITE_P(
    Field, FocusCases,
    ::testing::Values(FocusCase{"UnchangedTabAway", "25", "", Leave::TabAway, {}, {"25"}},
                      FocusCase{"UnchangedClickElsewhere", "25", "", Leave::ClickOther, {}, {"25"}},
                      FocusCase{"EmptyUnchanged", "", "", Leave::TabAway, {}, {""}},
                      FocusCase{"TypedThenTab", "2", "57", Leave::TabAway, {"25", "257"}, {"257"}},
                      FocusCase{"EnterEndsEditing", "", "8", Leave::Enter, {"8"}, {"8"}},
                      FocusCase{"DisabledWhileFocused", "40", "", Leave::Disable, {}, {"40"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(UiTest, TextFieldCentresItsTextAndShowsItsDecoration)
{
    MyTextField field({QStringLiteral("用户名"), QStringLiteral("请输入用户名、手机号或邮箱"),
                       QColor(Qt::gray), QColor(Qt::blue), QColor(Qt::lightGray)},
                      {}, {});
    auto *label = field.findChild<QLabel *>(QStringLiteral("label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("用户名"));
    EXPECT_EQ(field.lineEdit()->placeholderText(), QStringLiteral("请输入用户名、手机号或邮箱"));
    // The mask drops the vertical flags, which the alignment may also hold.
    EXPECT_EQ(field.lineEdit()->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    EXPECT_EQ(field.lineEdit()->accessibleName(), QStringLiteral("用户名"));

    // A programmatic change is not an edit.
    int changes = 0;
    // Attached before setText, so a wrongly reported change would be counted.
    field.setOnChanged([&changes](const QString &) { ++changes; });
    field.setText(QStringLiteral("abc"));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(field.text(), QStringLiteral("abc"));

    // Without a label the field is only the edit box.
    MyTextField bare;
    // The label exists even when it has no text and is merely hidden, so the lookup does not give
    // null.
    EXPECT_TRUE(bare.findChild<QLabel *>(QStringLiteral("label"))->isHidden());
}

} // namespace
