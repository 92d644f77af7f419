#include "app/ui/LoginPanel.h"

#include <QWidget>

QWidget *createLoginPanel(QWidget *parent)
{
    // An empty panel until the login page is there.
    auto *panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("loginPanel"));
    return panel;
}
