#include "app/ui/components/Dialogs.h"

#include "app/i18n/MyLocalizations.h"
#include "app/ui/components/AppStyle.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

namespace
{

std::function<void()> &signInOpener()
{
    static std::function<void()> opener;
    return opener;
}

struct SeamState {
    std::optional<DialogTestSeam::Answer> next;
    std::vector<DialogTestSeam::Shown> shown;
};

SeamState &seam()
{
    static SeamState state;
    return state;
}

struct Action {
    QString objectName;
    QString label;
    std::function<void()> run; // before the dialog closes
};

// Room around the message and under the buttons, so nothing of the dialog is cut at its edges.
constexpr int kMargin = 20;
constexpr int kButtonGap = 16;

QDialog *showDialog(QWidget *context, const QString &kind, const QString &message,
                    std::vector<Action> actions)
{
    auto *dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(kind);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFont(AppStyle::configuredFont());
    const QString title = i18n::qtr("提示");
    dialog->setWindowTitle(title);

    // The title is the window's; the body holds the message and the buttons, and the dialog is never
    // smaller than they need.
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(kButtonGap);
    column->setSizeConstraint(QLayout::SetMinimumSize);
    auto *messageLabel = new QLabel(message, dialog);
    messageLabel->setObjectName(QStringLiteral("message"));
    messageLabel->setAlignment(Qt::AlignCenter);
    messageLabel->setWordWrap(true);
    messageLabel->setTextFormat(Qt::PlainText);
    messageLabel->setMinimumWidth(260);
    column->addWidget(messageLabel);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    DialogTestSeam::Shown record{kind, title, message, {}};
    std::vector<QPushButton *> buttons;
    for (auto &action : actions) {
        auto *button = new QPushButton(action.label, dialog);
        button->setObjectName(action.objectName);
        record.actions << action.label;
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, run = action.run] {
            if (run) {
                run();
            }
            dialog->close();
        });
        row->addWidget(button);
        buttons.push_back(button);
    }
    column->addLayout(row);
    // The first action is the one that changes nothing: it is the default and takes the focus, so a
    // Return meant for the page underneath (or a held key repeating) cannot confirm anything.
    if (!buttons.empty()) {
        buttons.front()->setDefault(true);
    }

    SeamState &state = seam();
    state.shown.push_back(record);
    dialog->open();
    if (state.next) {
        const auto answer = *state.next;
        state.next.reset();
        // Ok is the last action, Cancel the first.
        QPushButton *button = answer == DialogTestSeam::Answer::Ok ? buttons.back() : buttons.front();
        button->click();
    }
    return dialog;
}

} // namespace

QDialog *alter(QWidget *context, const QString &message)
{
    return showDialog(context, QStringLiteral("alter"), message,
                      {{QStringLiteral("alter.ok"), i18n::qtr("确定"), {}}});
}

QDialog *alterSignIn(QWidget *context, const QString &message)
{
    if (!signInOpener())
        return alter(context, message);
    // The panel opens once the dialog has gone, so the focus goes to the panel and stays there.
    const auto open = [] {
        QMetaObject::invokeMethod(
            qApp,
            [] {
                if (signInOpener())
                    signInOpener()();
            },
            Qt::QueuedConnection);
    };
    return showDialog(context, QStringLiteral("alterSignIn"), message,
                      {{QStringLiteral("alterSignIn.cancel"), i18n::qtr("取消"), {}},
                       {QStringLiteral("alterSignIn.signIn"), i18n::qtr("登录"), open}});
}

void setSignInOpener(std::function<void()> opener)
{
    signInOpener() = std::move(opener);
}

QDialog *alterConfirm(QWidget *context, std::function<void()> onConfirm)
{
    // The question is shown as it is in every language.
    return showDialog(context, QStringLiteral("alterConfirm"), i18n::qtr("你确认恢复出厂设置?"),
                      {{QStringLiteral("alterConfirm.cancel"), i18n::qtr("取消"), {}},
                       {QStringLiteral("alterConfirm.ok"), i18n::qtr("确定"), std::move(onConfirm)}});
}

void DialogTestSeam::answerNext(Answer answer)
{
    seam().next = answer;
}

const std::vector<DialogTestSeam::Shown> &DialogTestSeam::shown()
{
    return seam().shown;
}

void DialogTestSeam::reset()
{
    seam() = SeamState{};
}
