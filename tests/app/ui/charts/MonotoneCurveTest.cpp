// The curve the scheme charts draw: smooth, through every entered point, and never beyond the two points a
// segment joins (no set-point that nobody entered).
#include "app/ui/charts/MonotoneCurve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{

struct CurveCase {
    std::string name;
    QList<QPointF> points;
};

void PrintTo(const CurveCase &c, std::ostream *out)
{
    *out << c.name;
}

class MonotoneCurveTest : public ::testing::TestWithParam<CurveCase>
{
};

constexpr int kSamples = 12;
constexpr double kEps = 1e-9;

TEST_P(MonotoneCurveTest, PassesThroughThePointsAndStaysWithinEachSegment)
{
    const QList<QPointF> &points = GetParam().points;
    const QList<QPointF> sampled = MonotoneCurve::sampled(points, kSamples);
    ASSERT_EQ(sampled.size(), (points.size() - 1) * kSamples + 1);
    for (qsizetype i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(sampled[i * kSamples].x(), points[i].x(), kEps) << "point " << i;
        EXPECT_NEAR(sampled[i * kSamples].y(), points[i].y(), kEps) << "point " << i;
        EXPECT_NEAR(MonotoneCurve::valueAt(points, points[i].x()), points[i].y(), kEps) << "point " << i;
    }
    for (qsizetype i = 0; i + 1 < points.size(); ++i) {
        const double low = std::min(points[i].y(), points[i + 1].y());
        const double high = std::max(points[i].y(), points[i + 1].y());
        const bool rising = points[i + 1].y() >= points[i].y();
        for (int s = 0; s <= kSamples; ++s) {
            const QPointF &p = sampled[i * kSamples + s];
            EXPECT_GE(p.y(), low - kEps) << "segment " << i << " sample " << s;
            EXPECT_LE(p.y(), high + kEps) << "segment " << i << " sample " << s;
            if (s > 0) {
                const double step = p.y() - sampled[i * kSamples + s - 1].y();
                EXPECT_TRUE(rising ? step >= -kEps : step <= kEps) << "segment " << i << " sample " << s;
            }
            // Between the samples as well.
            const double x = points[i].x() + (points[i + 1].x() - points[i].x()) * (s + 0.5) / (kSamples + 1);
            const double y = MonotoneCurve::valueAt(points, x);
            EXPECT_GE(y, low - kEps) << "x " << x;
            EXPECT_LE(y, high + kEps) << "x " << x;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Curves, MonotoneCurveTest,
    ::testing::Values(
        // A set-point that drops from 90 to 45 and stays: a spline dips to about 38 after the drop.
        CurveCase{"DropFrom90To45", {{10, 90}, {20, 90}, {30, 90}, {40, 45}, {50, 45}, {60, 45}, {70, 45}}},
        CurveCase{"PumpRiseThenFlat", {{10, 0}, {20, 35}, {30, 42}, {40, 42}, {50, 42}, {60, 42}, {100, 48}}},
        CurveCase{"Peak", {{10, 10}, {20, 30}, {30, 10}}},
        CurveCase{"Zigzag", {{10, 0}, {20, 40}, {30, 0}, {40, 40}, {50, 0}}},
        CurveCase{"SteepThenShallow", {{10, 0}, {20, 100}, {30, 101}, {40, 102}, {50, 103}}},
        CurveCase{"Falling", {{10, 25}, {20, 24}, {30, 23}, {40, 21}, {50, 16}, {60, 5}}},
        CurveCase{"TwoPoints", {{10, 5}, {100, 50}}}),
    [](const auto &info) { return info.param.name; });

TEST(MonotoneCurveShapeTest, StraightWhereThePointsAreInALineAndHeldBeyondTheEnds)
{
    const QList<QPointF> line{{10, 5}, {20, 10}, {30, 15}, {40, 20}};
    for (double x : {12.5, 25.0, 37.0})
        EXPECT_NEAR(MonotoneCurve::valueAt(line, x), x / 2, kEps) << x;
    EXPECT_EQ(MonotoneCurve::valueAt(line, 0), 5);
    EXPECT_EQ(MonotoneCurve::valueAt(line, 105), 20);
    EXPECT_EQ(MonotoneCurve::valueAt({}, 50), 0);
    // Fewer than two points: nothing to join.
    EXPECT_EQ(MonotoneCurve::sampled({{10, 3}}), (QList<QPointF>{{10, 3}}));
    // Still curved: between a rise and a flat stretch the curve bends, it is not a polyline.
    const QList<QPointF> bend{{10, 0}, {20, 35}, {30, 42}, {40, 42}};
    EXPECT_GT(MonotoneCurve::valueAt(bend, 25), 38.5 + 0.5);
}

} // namespace
