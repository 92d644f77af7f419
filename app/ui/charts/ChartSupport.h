#pragma once

#include <QList>
#include <QPointF>
#include <QString>

// Label rules and the present-state marker shared by the scheme charts.
namespace ChartSupport
{

// Left axis of the temperature charts: multiples of 10 as numbers, 44 the title (plate temperature on two
// lines).
QString temperatureLeftLabel(int v);
// Right axis of the temperature chart: 0 the x axis title, 15 the set-point title.
QString temperatureRightLabel(int v);
// Left axis of the power charts: 0, 50 and 100 as numbers, 105 the given title.
QString powerLeftLabel(int v, const QString &title);
// Right axis of the power charts: the x axis title at 0, two lines down.
QString powerRightLabel(int v);
// Two identical points (CPU temperature, plate temperature) from the status record: one thick dot. None
// while there is no CPU reading: the dot would stand at a temperature nobody measured.
QList<QPointF> markerPoints();
// What stands in for the marker while there is no CPU reading: the status menu's note, translated; empty
// while there is a reading.
QString markerNote();
// "设定温度 23.0℃" and friends: a title, an optional blank, y with one decimal and "℃".
QString degreesText(const QString &title, double y, bool blank);

} // namespace ChartSupport
