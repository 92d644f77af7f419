/*
 * Hands out a LoginPage as the login panel's whole content.
 */
#include "app/ui/LoginPanel.h"

#include "app/ui/screens/LoginPage.h"

#include <QWidget>

QWidget *createLoginPanel(QWidget *parent)
{
    return new LoginPage(parent);
}
