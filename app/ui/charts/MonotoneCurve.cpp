/*
 * Computes a cubic curve through ordered points without overshooting the two points each piece
 * joins. tangents() picks one slope per point, and both valueAt() and sampled() pass these slopes
 * to hermite(), so a single value and a drawn line agree. Nothing is kept between calls. Segment
 * widths are used as divisors, so two neighbouring points must not share an x.
 */
#include "app/ui/charts/MonotoneCurve.h"

#include <algorithm>
#include <cmath>

namespace
{

// The cubic Hermite segment from a to b with tangents ma, mb at parameter t in [0, 1].
qreal hermite(const QPointF &a, const QPointF &b, qreal ma, qreal mb, qreal t)
{
    const qreal h = b.x() - a.x();
    const qreal t2 = t * t;
    const qreal t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * a.y() + (t3 - 2 * t2 + t) * h * ma + (-2 * t3 + 3 * t2) * b.y() +
           (t3 - t2) * h * mb;
}

} // namespace

QList<qreal> MonotoneCurve::tangents(const QList<QPointF> &points)
{
    const qsizetype n = points.size();
    QList<qreal> m(n, 0);
    if (n < 2)
        return m;
    QList<qreal> slope(n - 1);
    for (qsizetype i = 0; i + 1 < n; ++i)
        slope[i] = (points[i + 1].y() - points[i].y()) / (points[i + 1].x() - points[i].x());
    m[0] = slope[0];
    m[n - 1] = slope[n - 2];
    // Neighbouring slopes 2 and 4 give the tangent 3; slopes 2 and -1 give 0.
    for (qsizetype i = 1; i + 1 < n; ++i)
        // A point between a rise and a fall (or next to a flat stretch) is a turning point: flat there.
        m[i] = slope[i - 1] * slope[i] <= 0 ? 0 : (slope[i - 1] + slope[i]) / 2;
    // Runs left to right because a tangent lowered here is the input of the next segment. Tangents
    // only shrink, so a segment already handled stays monotone.
    for (qsizetype i = 0; i + 1 < n; ++i) {
        if (slope[i] == 0) {
            m[i] = 0;
            m[i + 1] = 0;
            continue;
        }
        const qreal a = m[i] / slope[i];
        const qreal b = m[i + 1] / slope[i];
        // Tangents inside the circle of radius 3 keep the segment monotone.
        const qreal r = a * a + b * b;
        // With slope 1 and tangents 5 and 1, r is 26 and tau about 0.59, so the tangents become
        // about 2.94 and 0.59.
        if (r > 9) {
            const qreal tau = 3 / std::sqrt(r);
            m[i] = tau * a * slope[i];
            m[i + 1] = tau * b * slope[i];
        }
    }
    return m;
}

qreal MonotoneCurve::valueAt(const QList<QPointF> &points, qreal x)
{
    if (points.isEmpty())
        return 0;
    if (x <= points.first().x())
        return points.first().y();
    if (x >= points.last().x())
        return points.last().y();
    const QList<qreal> m = tangents(points);
    const auto after = std::upper_bound(points.begin(), points.end(), x,
                                        [](qreal value, const QPointF &p) { return value < p.x(); });
    // The two early returns leave x strictly between the first and last point, so both i and i + 1
    // are valid indices.
    const qsizetype i = std::distance(points.begin(), after) - 1;
    const QPointF &a = points[i];
    const QPointF &b = points[i + 1];
    return hermite(a, b, m[i], m[i + 1], (x - a.x()) / (b.x() - a.x()));
}

QList<QPointF> MonotoneCurve::sampled(const QList<QPointF> &points, int samplesPerSegment)
{
    if (points.size() < 2 || samplesPerSegment < 1)
        return points;
    const QList<qreal> m = tangents(points);
    QList<QPointF> out;
    out.reserve((points.size() - 1) * samplesPerSegment + 1);
    for (qsizetype i = 0; i + 1 < points.size(); ++i) {
        const QPointF &a = points[i];
        const QPointF &b = points[i + 1];
        for (int s = 0; s < samplesPerSegment; ++s) {
            const qreal t = qreal(s) / samplesPerSegment;
            out.append(QPointF(a.x() + t * (b.x() - a.x()), hermite(a, b, m[i], m[i + 1], t)));
        }
    }
    // The loops stop short of t = 1, so an inner point appears once, as the start of its next
    // segment, and the last one is added here. Three points at 12 samples give 25.
    out.append(points.last());
    return out;
}
