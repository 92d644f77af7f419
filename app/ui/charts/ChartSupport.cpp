/*
 * Turns axis values into label texts, and the shared fan record into the marker or the note that
 * replaces it. A value without a label gives an empty string, so the axis stays bare there.
 */
#include "app/ui/charts/ChartSupport.h"

#include "app/core/Global.h"
#include "app/core/Util.h"
#include "app/i18n/MyLocalizations.h"

QString ChartSupport::temperatureLeftLabel(int v)
{
    if (v == 44)
        return i18n::qtr("冷凌板") + QLatin1Char('\n') + i18n::qtr("温度");
    // Negative tens are labelled too, since -10 % 10 is 0.
    if (v % 10 == 0)
        return QString::number(v);
    return {};
}

QString ChartSupport::temperatureRightLabel(int v)
{
    if (v == 0)
        return i18n::qtr("电脑温度");
    if (v == 15)
        return i18n::qtr("设定温度");
    return {};
}

QString ChartSupport::powerLeftLabel(int v, const QString &title)
{
    if (v == 0 || v == 50 || v == 100)
        return QString::number(v);
    if (v == 105)
        return title;
    return {};
}

QString ChartSupport::powerRightLabel(int v)
{
    if (v == 0)
        return QStringLiteral("\n\n") + i18n::qtr("电脑温度");
    return {};
}

QList<QPointF> ChartSupport::markerPoints()
{
    const Fan &fan = Global::instance().fan;
    // Must come before cpuTemp is dereferenced below.
    if (!fan.cpuTemp)
        return {};
    const QPointF at(*fan.cpuTemp, fan.panelTemp);
    return {at, at};
}

QString ChartSupport::markerNote()
{
    const std::string note = Util::cpuNote(Global::instance().fan);
    return note.empty() ? QString() : i18n::qtr(note);
}

QString ChartSupport::degreesText(const QString &title, double y, bool blank)
{
    // With blank set, title "T" and y 23.04 give "T 23.0℃".
    return title + (blank ? QStringLiteral(" ") : QString()) + QString::number(y, 'f', 1) +
           QStringLiteral("℃");
}
