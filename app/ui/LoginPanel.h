#pragma once

class QWidget;

// Size of the login panel the home page lays, centred, over the window.
inline constexpr int kLoginPanelWidth = 420;
inline constexpr int kLoginPanelHeight = 520;

// Builds the content of the login panel (parent: the route's white container). The panel closes itself with
// PopRoute::popFrom(this); the home page redraws when it has closed.
QWidget *createLoginPanel(QWidget *parent);
