#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QDialog;
class QWidget;

// The two message dialogs. Both return at once and leave a window-modal dialog open until one of its
// actions closes it. Their buttons carry stable object names: "alter.ok", "alterConfirm.cancel",
// "alterConfirm.ok".

// A notice: title tr("提示"), the message exactly as passed, one action tr("确定").
QDialog *alter(QWidget *context, const QString &message);

// A notice that asks for a signed-in account ("请先登录！"): the message as passed, actions tr("取消")
// ("alterSignIn.cancel", the default) and tr("登录") ("alterSignIn.signIn"), which opens the sign-in panel
// once the dialog has closed. Without a sign-in opener it is alter(context, message).
QDialog *alterSignIn(QWidget *context, const QString &message);
// What opens the sign-in panel (the home page sets it while it lives; empty: none).
void setSignInOpener(std::function<void()> opener);

// The factory-reset confirmation: title tr("提示"), the fixed question "你确认恢复出厂设置?", actions
// tr("取消") (closes; the default button, so Return cancels) and tr("确定") (runs onConfirm, when given, then
// closes).
QDialog *alterConfirm(QWidget *context, std::function<void()> onConfirm);

// Test seam for screens that open dialogs: every dialog is recorded, and a test may have the next one
// answered by itself as soon as it is shown (the dialog is still built and its action runs as if pressed).
namespace DialogTestSeam
{

enum class Answer { Ok, Cancel };

struct Shown {
    QString kind; // "alter", "alterSignIn" or "alterConfirm"
    QString title;
    QString message;
    QStringList actions; // labels in order
};

// Answers the next dialog with the given action.
void answerNext(Answer answer);
// The dialogs shown since the last reset(), oldest first.
const std::vector<Shown> &shown();
// Forgets what was shown and any pending answer.
void reset();

} // namespace DialogTestSeam
