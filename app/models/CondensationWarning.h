#pragma once

#include <QString>

struct Config;
struct Fan;

// The condensation warning for a status record ("凝露风险 露点 16.7℃", translated), or empty when no plate
// is at risk. The status strip shows it, and the tray's tool tip carries the same text.
QString condensationWarning(const Fan &fan, const Config &config);

// The same warning as the status strip's cell names it, shorter ("凝露风险 16.7℃", translated); empty when no
// plate is at risk.
QString condensationCellText(const Fan &fan, const Config &config);
