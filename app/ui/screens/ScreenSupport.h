#pragma once

#include <QString>

#include <functional>

class QToolButton;
class QWidget;

// How the screens of this folder reach the shared components: header bands, panels over the home page and
// the message dialogs. Kept in one place so each screen reads as what it does.
namespace ui
{

// A CustomAppBar of the given preferred height showing `trailing` (may be null) at its right end.
QWidget *makeHeaderBand(int height, QWidget *parent, QWidget *trailing = nullptr);

// Opens `page` as a secondary panel over the window of `context` (Util::push); the panel owns the page.
void pushPanel(QWidget *context, QWidget *page);
// Closes the panel (PopRoute) that holds `content`; nothing when it is in none.
void closePanel(QWidget *content);
// The floating return button of a secondary panel, at its bottom right; pressing it closes the panel.
QToolButton *makeReturnButton(QWidget *page);

// Replace the panel holding `current` by the registration or the login form.
void openRegisterPanel(QWidget *current);
void openLoginPanel(QWidget *current);

// The message dialog (alter) and the factory-reset confirmation (alterConfirm).
void showAlert(QWidget *context, const QString &message);
void showConfirm(QWidget *context, std::function<void()> onConfirm);

} // namespace ui
