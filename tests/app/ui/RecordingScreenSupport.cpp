// The screens' way to the shared components, recorded: dialogs are kept in a stack that the test answers,
// panels are shown as plain children of the window.
#include "app/ui/screens/ScreenSupport.h"
#include "tests/app/ui/ScreenDialogs.h"

#include <QHBoxLayout>
#include <QToolButton>

#include <vector>

namespace
{

// Keeps dialogs as entries on one static stack instead of running them: showAlert and showConfirm
// push and return at once. A test reads the top message and answers it with pressDialogButton. The
// stack lasts as long as the process, so a dialog left unanswered is still there for a later test.
struct Dialog {
    QString message;
    std::function<void()> onConfirm;
};

std::vector<Dialog> &dialogs()
{
    static std::vector<Dialog> stack;
    return stack;
}

} // namespace

namespace ui
{

QWidget *makeHeaderBand(int height, QWidget *parent, QWidget *trailing)
{
    auto *band = new QWidget(parent);
    band->setFixedHeight(height);
    auto *row = new QHBoxLayout(band);
    row->setContentsMargins(0, 0, 0, 0);
    // The stretch takes the free width and so pushes the trailing widget, if there is one, to the
    // far end.
    row->addStretch(1);
    if (trailing)
        row->addWidget(trailing);
    return band;
}

void pushPanel(QWidget *context, QWidget *page)
{
    // Changing the parent hides a widget, so show() has to come after it.
    page->setParent(context->window());
    page->show();
}

void closePanel(QWidget *content)
{
    // The panel is hidden but not deleted, so its "closed" property can still be read.
    content->hide();
    content->setProperty("closed", true);
}

QToolButton *makeReturnButton(QWidget *page)
{
    auto *button = new QToolButton(page);
    QObject::connect(button, &QToolButton::clicked, page, [page] { closePanel(page); });
    return button;
}

void openRegisterPanel(QWidget *current)
{
    closePanel(current);
}

void openLoginPanel(QWidget *current)
{
    closePanel(current);
}

void showAlert(QWidget *, const QString &message)
{
    dialogs().push_back({message, {}});
}

void showConfirm(QWidget *, std::function<void()> onConfirm)
{
    dialogs().push_back({QStringLiteral("你确认恢复出厂设置?"), std::move(onConfirm)});
}

} // namespace ui

QString openDialogMessage()
{
    return dialogs().empty() ? QString() : dialogs().back().message;
}

void pressDialogButton(const QString &label)
{
    if (dialogs().empty())
        return;
    // The entry is copied and removed before its callback runs, so a dialog opened by the callback
    // stays on top of the stack. A label other than "确定" just dismisses.
    Dialog dialog = dialogs().back();
    dialogs().pop_back();
    if (label == QStringLiteral("确定") && dialog.onConfirm)
        dialog.onConfirm();
}
