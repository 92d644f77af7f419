#pragma once

#include <QString>

// The message dialog on top, as a test sees it: its message ("" when none is open), and pressing one of its
// buttons by label ("确定", "取消").
QString openDialogMessage();
void pressDialogButton(const QString &label);
