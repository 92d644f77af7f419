/*
 * Feeds sequences of temperatures through a BandHysteresis and checks which band each reading ends
 * in. apply turns a reading into the temperature to look up and bandOf turns that into a band
 * number, so the two are checked as a pair. The object remembers its band between calls, which
 * makes the order of the readings part of each case. A separate test shows that reset clears this
 * memory.
 */
#include "app/protocol/BandHysteresis.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{

constexpr double kNoReading = std::numeric_limits<double>::quiet_NaN();

// The scheme tables' edges, and the simple mode's three bands as their starts.
constexpr std::array<double, 10> kSchemeEdges{10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
constexpr std::array<double, 2> kSimpleEdges{60, 80};

struct SequenceCase {
    const char *name;
    std::vector<double> edges;
    double degrees;
    std::vector<double> temperatures;
    std::vector<int> bands; // the band looked up for each temperature; -1 for no reading
};

class BandHysteresisTest : public ::testing::TestWithParam<SequenceCase>
{
};

TEST_P(BandHysteresisTest, ChoosesTheBandsOfASequence)
{
    const SequenceCase &c = GetParam();
    ASSERT_EQ(c.temperatures.size(), c.bands.size());
    BandHysteresis hysteresis;
    std::vector<int> chosen;
    for (double t : c.temperatures) {
        const double lookedUp = hysteresis.apply(t, c.edges, c.degrees);
        // A missing reading comes back from apply as NaN and is recorded as -1. That cannot be
        // mistaken for a band, as bands count from 0, the one below the first edge.
        chosen.push_back(std::isnan(lookedUp) ? -1 : static_cast<int>(BandHysteresis::bandOf(lookedUp, c.edges)));
    }
    EXPECT_EQ(chosen, c.bands);
}

const std::vector<double> kScheme(kSchemeEdges.begin(), kSchemeEdges.end());
const std::vector<double> kSimple(kSimpleEdges.begin(), kSimpleEdges.end());

// On a fall the held band is kept until the reading is at or below its lower edge minus the
// degrees: with 2 degrees, band 6 holds at 58.1 and is left at 58.0. A rise counts as soon as the
// edge is reached. Once left, the reading's own band applies, so 65 followed by 49.5 gives 4,
// although 49.5 is less than 2 below the edge at 50.
INSTANTIATE_TEST_SUITE_P(
    Sequences, BandHysteresisTest,
    ::testing::Values(
        // Without hysteresis every reading picks its own band, as the controller always did.
        SequenceCase{"NoneFlipsOnTheEdge", kScheme, 0, {59.5, 60.5, 59.5, 60.5, 59.9}, {5, 6, 5, 6, 5}},
        SequenceCase{"HoveringOnAnEdgeKeepsOneBand", kScheme, 2, {59.5, 60.5, 59.5, 60.5, 58.1, 59.9}, {5, 6, 6, 6, 6, 6}},
        SequenceCase{"DownOnceBelowTheEdgeByTheDegrees", kScheme, 2, {61, 58.5, 58.1, 58.0, 59.9, 60}, {6, 6, 6, 5, 5, 6}},
        SequenceCase{"SlowClimb", kScheme, 2, {55, 57.5, 60, 62.5, 65, 67.5, 70, 72.5}, {5, 5, 6, 6, 6, 6, 7, 7}},
        SequenceCase{"FastFallCrossesSeveralBands", kScheme, 2, {75, 41, 39}, {7, 4, 4}},
        SequenceCase{"JumpUpOverSeveralBands", kScheme, 3, {35, 85, 78}, {3, 8, 8}},
        SequenceCase{"AFallJustUnderTheNextEdgeDownLandsInThatBand", kScheme, 2, {65, 49.5, 48.5}, {6, 4, 4}},
        SequenceCase{"NoReadingInBetweenForgetsTheBand", kScheme, 2, {61, kNoReading, 59}, {6, -1, 5}},
        SequenceCase{"BelowTheFirstEdge", kScheme, 2, {12, 9, 7.9}, {1, 1, 0}},
        SequenceCase{"SimpleModeBands", kSimple, 5, {59, 60, 56, 55, 80, 76, 74.9}, {0, 1, 1, 0, 2, 2, 1}},
        SequenceCase{"DegreesAreBoundedToTen", kScheme, 50, {61, 50.5, 49.9}, {6, 6, 4}},
        SequenceCase{"NegativeDegreesAreNone", kScheme, -3, {61, 59.9}, {6, 5}}),
    [](const ::testing::TestParamInfo<SequenceCase> &info) { return std::string(info.param.name); });

TEST(BandHysteresisResetTest, AChangeOfTablesStartsWithoutMemory)
{
    BandHysteresis hysteresis;
    EXPECT_EQ(hysteresis.apply(61, kScheme, 2), 61);
    // 59 lies within 2 degrees of the edge at 60, so the answer is that edge, which still looks up
    // band 6.
    EXPECT_EQ(hysteresis.apply(59, kScheme, 2), 60);
    hysteresis.reset();
    EXPECT_EQ(hysteresis.band(), std::nullopt);
    EXPECT_EQ(hysteresis.apply(59, kScheme, 2), 59);
    EXPECT_EQ(hysteresis.band(), 5u);
}

} // namespace
