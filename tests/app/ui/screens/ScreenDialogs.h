#pragma once

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

// The message dialog a test sees on top: its message ("" when none is open), and pressing one of its
// buttons by label ("确定", "取消").
inline QDialog *openDialog()
{
    QDialog *top = nullptr;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QDialog *>(window); dialog && dialog->isVisible())
            top = dialog;
        for (QDialog *dialog : window->findChildren<QDialog *>()) {
            if (dialog->isVisible())
                top = dialog;
        }
    }
    return top;
}

inline QString openDialogMessage()
{
    QDialog *dialog = openDialog();
    if (!dialog)
        return {};
    auto *message = dialog->findChild<QLabel *>(QStringLiteral("message"));
    return message ? message->text() : QString();
}

inline void pressDialogButton(const QString &label)
{
    QDialog *dialog = openDialog();
    if (!dialog)
        return;
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        if (button->text() == label) {
            button->click();
            break;
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
