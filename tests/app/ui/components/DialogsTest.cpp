// The two dialogs: texts, order of actions, the confirmation running before the dialog goes, the test seam.
#include "app/ui/components/Dialogs.h"

#include "tests/app/ui/UiTestSupport.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace
{

// Opens the message dialogs over a small window, presses their buttons by object name and checks
// what ran and whether the dialog went away. Dialogs are held in QPointers, which turn null on
// deletion, so a test presses, calls drain() and then looks at the pointer. The parameterised test
// covers texts and actions from a table of DialogCase rows; the others cover the font, the Return
// key, the recorded answers of the test seam and the sign-in notice. The language, the font and
// the sign-in opener are shared state and must be set before the dialog that uses them is made.
struct DialogCase {
    const char *name;
    const char *language;
    bool confirm;      // alterConfirm, otherwise alter("设备已断开")
    const char *press; // object name of the button pressed
    QString expectTitle;
    QString expectMessage;
    QStringList expectActions;
    bool expectConfirmRan;
};

class DialogCases : public UiTest, public ::testing::WithParamInterface<DialogCase>
{
};

TEST_P(DialogCases, ShowsItsTextsAndClosesOnItsActions)
{
    const DialogCase &c = GetParam();
    setLanguage(c.language);
    QWidget window;
    window.show();
    bool ran = false;
    bool dialogOpenWhenRan = false;
    QPointer<QDialog> dialog;
    if (c.confirm) {
        // The callback captures dialog by reference. It is assigned when alterConfirm returns and
        // the callback runs later, on the click, so it sees the finished dialog and can tell
        // whether it is still visible.
        dialog = alterConfirm(&window, [&] {
            ran = true;
            dialogOpenWhenRan = dialog && dialog->isVisible();
        });
    } else {
        dialog = alter(&window, QStringLiteral("设备已断开"));
    }
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isModal() || dialog->windowModality() != Qt::NonModal);
    EXPECT_EQ(dialog->windowTitle(), c.expectTitle);
    // The title is the window's alone: the body does not say it again.
    for (const QLabel *label : dialog->findChildren<QLabel *>())
        EXPECT_NE(label->text(), c.expectTitle) << "the body repeats the title";
    // Nothing is cut at the bottom: the buttons stand inside the dialog with its margin below them.
    dialog->adjustSize();
    // Lets pending layout work finish, since the geometry checks below read the buttons' final
    // places.
    QCoreApplication::processEvents();
    EXPECT_GE(dialog->height(), dialog->sizeHint().height());
    // Asks for 16 pixels under each button: one whose bottom edge is at 84 needs a dialog at least
    // 100 high.
    for (const QPushButton *button : dialog->findChildren<QPushButton *>())
        EXPECT_LE(button->geometry().bottom() + 16, dialog->height()) << button->objectName().toStdString();
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("message"))->text(), c.expectMessage);
    QStringList actions;
    for (auto *button : dialog->findChildren<QPushButton *>()) {
        actions << button->text();
    }
    // The lists are compared in the order findChildren returns the buttons, so "取消" before "确定" is
    // part of the check, not just the two texts.
    EXPECT_EQ(actions, c.expectActions);

    dialog->findChild<QPushButton *>(QString::fromLatin1(c.press))->click();
    EXPECT_EQ(ran, c.expectConfirmRan);
    EXPECT_EQ(dialogOpenWhenRan, c.expectConfirmRan) << "the action runs before the dialog goes";
    // The null check waits for this, so the dialog may be deleted on a later turn of the event
    // loop than the click.
    drain();
    EXPECT_FALSE(dialog) << "closed and gone";
}

// The alter rows expect the passed message unchanged in both languages, while the alterConfirm
// rows expect a question the dialog supplies itself, which follows the language. The two
// "alterConfirm.ok" rows are the ones that expect the action to have run.
INSTANTIATE_TEST_SUITE_P(
    Dialog, DialogCases,
    ::testing::Values(
        DialogCase{"AlterZh", "zh", false, "alter.ok", "提示", "设备已断开", {"确定"}, false},
        DialogCase{
            "AlterEnKeepsTheMessageAsPassed", "en", false, "alter.ok", "Notice", "设备已断开", {"OK"}, false},
        DialogCase{"ConfirmOk",
                   "zh",
                   true,
                   "alterConfirm.ok",
                   "提示",
                   "你确认恢复出厂设置?",
                   {"取消", "确定"},
                   true},
        DialogCase{"ConfirmCancelRunsNothing",
                   "zh",
                   true,
                   "alterConfirm.cancel",
                   "提示",
                   "你确认恢复出厂设置?",
                   {"取消", "确定"},
                   false},
        DialogCase{"ConfirmEnQuestionInEnglish",
                   "en",
                   true,
                   "alterConfirm.ok",
                   "Notice",
                   "Restore the unit's factory settings?",
                   {"Cancel", "OK"},
                   true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(UiTest, DialogsUseTheConfiguredFontAndAConfirmWithoutActionJustCloses)
{
    // Set before the dialog is made. The check below reads the family the dialog asks for, not the
    // one the system resolves it to, so the font need not be installed.
    Global::instance().config.fontCode = "Noto Sans CJK SC";
    QWidget window;
    window.show();
    // The action is empty, so OK has to close the dialog without calling it.
    QPointer<QDialog> dialog = alterConfirm(&window, {});
    EXPECT_EQ(dialog->font().families().value(0), QStringLiteral("Noto Sans CJK SC"));
    dialog->findChild<QPushButton *>(QStringLiteral("alterConfirm.ok"))->click();
    drain();
    EXPECT_FALSE(dialog);
}

// Return is what a user presses to open the entry; it, or the same key held down and repeating, must reach
// "取消" and never the factory reset.
TEST_F(UiTest, ReturnInTheConfirmationCancelsIt)
{
    QWidget window;
    window.show();
    int confirmed = 0;
    QPointer<QDialog> dialog = alterConfirm(&window, [&confirmed] { ++confirmed; });
    auto *cancel = dialog->findChild<QPushButton *>(QStringLiteral("alterConfirm.cancel"));
    auto *ok = dialog->findChild<QPushButton *>(QStringLiteral("alterConfirm.ok"));
    EXPECT_TRUE(cancel->isDefault());
    EXPECT_FALSE(ok->isDefault());
    EXPECT_NE(dialog->focusWidget(), ok);
    // The key goes to the focused child if there is one and to the dialog itself otherwise,
    // because focusWidget() may be null.
    QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog.data(), Qt::Key_Return);
    drain();
    EXPECT_EQ(confirmed, 0);
    EXPECT_FALSE(dialog) << "Return closed it as 取消 does";

    // The second round sends the keypad's Enter straight to the dialog, past any focused button.
    // The count is shared by both rounds and must still be 0.
    dialog = alterConfirm(&window, [&confirmed] { ++confirmed; });
    QTest::keyClick(dialog.data(), Qt::Key_Enter);
    drain();
    EXPECT_EQ(confirmed, 0);
    EXPECT_FALSE(dialog);
}

TEST_F(UiTest, TestSeamRecordsAndAnswersTheNextDialog)
{
    QWidget window;
    window.show();
    int confirmed = 0;
    // An answer is queued before the dialog it is meant for. The result is read right after
    // alterConfirm returns, with no drain(), so the answer has to take effect inside that call.
    DialogTestSeam::answerNext(DialogTestSeam::Answer::Cancel);
    alterConfirm(&window, [&confirmed] { ++confirmed; });
    EXPECT_EQ(confirmed, 0);
    DialogTestSeam::answerNext(DialogTestSeam::Answer::Ok);
    alterConfirm(&window, [&confirmed] { ++confirmed; });
    EXPECT_EQ(confirmed, 1);
    QPointer<QDialog> open = alter(&window, QStringLiteral("上传成功")); // no pending answer: stays open
    // Answered and open dialogs are both recorded, in order of opening: 0 is the cancelled
    // confirmation, 1 the accepted one, 2 the notice still open.
    ASSERT_EQ(DialogTestSeam::shown().size(), 3u);
    EXPECT_EQ(DialogTestSeam::shown()[2].kind, QStringLiteral("alter"));
    EXPECT_EQ(DialogTestSeam::shown()[2].message, QStringLiteral("上传成功"));
    EXPECT_EQ(DialogTestSeam::shown()[0].actions, (QStringList{"取消", "确定"}));
    drain();
    EXPECT_TRUE(open && open->isVisible());
}

// The notice asking for an account offers the sign-in panel, which opens once the notice has gone; with no
// panel to open it is the plain notice.
TEST_F(UiTest, SignInNoticeOffersTheSignInPanel)
{
    for (const char *lang : {"zh", "en"}) {
        setLanguage(lang);
        QWidget window;
        window.show();
        // No opener is set at this point, so the notice must carry the plain dialog's object name
        // and its single OK button.
        QPointer<QDialog> plain = alterSignIn(&window, QStringLiteral("请先登录！"));
        EXPECT_EQ(plain->objectName(), QStringLiteral("alter"));
        plain->findChild<QPushButton *>(QStringLiteral("alter.ok"))->click();

        bool dialogGoneWhenOpened = false;
        int opened = 0;
        QPointer<QDialog> dialog;
        setSignInOpener([&] {
            ++opened;
            // Counts as gone when it is deleted or merely hidden, since deletion may come later
            // than closing.
            dialogGoneWhenOpened = !dialog || !dialog->isVisible();
        });
        dialog = alterSignIn(&window, QStringLiteral("请先登录！"));
        auto *cancel = dialog->findChild<QPushButton *>(QStringLiteral("alterSignIn.cancel"));
        auto *signIn = dialog->findChild<QPushButton *>(QStringLiteral("alterSignIn.signIn"));
        ASSERT_TRUE(cancel && signIn);
        EXPECT_TRUE(cancel->isDefault());
        EXPECT_EQ(signIn->text(), i18n::qtr("登录"));
        EXPECT_EQ(cancel->text(), i18n::qtr("取消"));
        signIn->click();
        drain();
        EXPECT_EQ(opened, 1);
        EXPECT_TRUE(dialogGoneWhenOpened);
        EXPECT_FALSE(dialog);

        dialog = alterSignIn(&window, QStringLiteral("请先登录！"));
        dialog->findChild<QPushButton *>(QStringLiteral("alterSignIn.cancel"))->click();
        drain();
        EXPECT_EQ(opened, 1) << "取消 opens nothing";
        // The opener captures locals of this loop pass by reference, so it must be cleared before
        // they go out of scope. The next language also needs it cleared, as its first check
        // expects the plain notice.
        setSignInOpener({});
    }
}

} // namespace
