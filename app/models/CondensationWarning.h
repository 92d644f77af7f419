#pragma once

#include <QString>

struct Config;
struct Fan;

// The condensation warning for a status record ("凝露风险 露点 16.7℃", translated), or empty when no plate
// is at risk. The status strip shows it, and the tray's tool tip carries the same text.
QString condensationWarning(const Fan &fan, const Config &config);
