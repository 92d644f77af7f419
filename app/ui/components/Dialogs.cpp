#include "app/ui/components/Dialogs.h"

#include "app/i18n/MyLocalizations.h"
#include "app/ui/components/AppStyle.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

namespace
{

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

constexpr int kTitleGap = 10;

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

    auto *column = new QVBoxLayout(dialog);
    auto *titleLabel = new QLabel(title, dialog);
    titleLabel->setObjectName(QStringLiteral("title"));
    QFont titleFont = dialog->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setBold(true);
    titleLabel->setFont(titleFont);
    column->addWidget(titleLabel);
    column->addSpacing(kTitleGap);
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
