#pragma once

#include <QList>
#include <QPointF>

// The curve the scheme charts draw through their points: a piecewise cubic Hermite curve with
// Fritsch–Carlson tangents. It stays smooth, passes through every point and never leaves the range of the
// two points it joins, so it shows no set-point between two entered values that nobody entered (a plain
// spline dips below a falling step and rises above a flat one).
namespace MonotoneCurve
{

// The tangent (dy/dx) at each of `points` (ordered by x, distinct x).
QList<qreal> tangents(const QList<QPointF> &points);

// The curve's y at x; x outside the points is held at the nearest end's value. No points: 0.
qreal valueAt(const QList<QPointF> &points, qreal x);

// The curve sampled `samplesPerSegment` times per segment, from the first point to the last one, both
// included; the points themselves are among the samples.
QList<QPointF> sampled(const QList<QPointF> &points, int samplesPerSegment = 12);

} // namespace MonotoneCurve
