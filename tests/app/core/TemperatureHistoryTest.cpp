// The temperature history: a ring of fixed size with time look-ups, its CSV and file forms, and the recorder
// that fills it on every tick and keeps it in a file.
#include "app/core/TemperatureHistory.h"

#include "app/core/EventBus.h"
#include "app/core/Global.h"
#include "app/core/HistoryRecorder.h"
#include "app/core/LogUtil.h"
#include "tests/app/core/FullDisk.h"
#include "tests/app/core/TestFiles.h"
#include "tests/fakes/FreshProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The unit is milliseconds: a tick of 1500 after this instant reads 08:00:01.500Z in the CSV
// expectations below.
constexpr std::int64_t kT0 = 1'800'000'000'000; // 2027-01-15T08:00:00Z

// Sets the time and the CPU temperature alone; the other fields keep the defaults of
// HistorySample, so a test that needs more sets them on the returned copy.
HistorySample sampleAt(std::int64_t time, float cpu)
{
    HistorySample s;
    s.time = time;
    s.cpuTemp = cpu;
    return s;
}

// Reads through at(), where index 0 is the oldest sample, so comparing the result checks order as
// well as content. It suits samples with a reading only: a NaN never equals itself and would fail
// such a comparison.
std::vector<float> cpuTemps(const TemperatureHistory &history)
{
    std::vector<float> out;
    for (std::size_t i = 0; i < history.size(); ++i) {
        out.push_back(history.at(i).cpuTemp);
    }
    return out;
}

TEST(TemperatureHistory, holdsTwentyFourHoursOfTicksInAFixedRing)
{
    // One tick every 1.5 s: 57600 * 1.5 s = 86400 s, a whole day.
    EXPECT_EQ(TemperatureHistory::kCapacity, 57600u);
    TemperatureHistory history;
    // Taken before the first sample, so the equality after the loop shows that the room is
    // reserved at construction and that neither filling nor wrapping adds to it.
    const std::size_t before = history.memoryBytes();
    for (std::size_t i = 0; i < TemperatureHistory::kCapacity + 10; ++i) {
        history.add(sampleAt(kT0 + std::int64_t(i) * 1500, float(i % 100)));
    }
    EXPECT_EQ(history.size(), TemperatureHistory::kCapacity);
    EXPECT_EQ(history.memoryBytes(), before) << "the ring never grows";
    // The ten oldest went; the oldest kept is tick 10.
    EXPECT_EQ(history.at(0).time, kT0 + 10 * 1500);
    // The loop's last i is kCapacity + 9, so the newest sample carries that tick's time.
    EXPECT_EQ(history.at(history.size() - 1).time,
              kT0 + std::int64_t(TemperatureHistory::kCapacity + 9) * 1500);
}

TEST(TemperatureHistory, wrapsAndFindsTimesAcrossTheSeam)
{
    // Six samples go into four places, so 0 and 1 are overwritten and index 0 now means sample 2.
    TemperatureHistory history(4);
    for (int i = 0; i < 6; ++i) {
        history.add(sampleAt(kT0 + i * 1000, float(i)));
    }
    EXPECT_EQ(cpuTemps(history), (std::vector<float>{2, 3, 4, 5}));
    struct Case {
        std::int64_t time;
        std::size_t index;
    };
    // The times kept are kT0 + 2000 to kT0 + 5000. A time before all of them gives 0, an exact hit
    // gives that sample, and one millisecond later (2001) gives the next. Past the newest (5001)
    // the answer is 4, which is size() and means that there is none; callers must not pass it to
    // at().
    for (const Case c : {Case{kT0, 0}, Case{kT0 + 2000, 0}, Case{kT0 + 2001, 1}, Case{kT0 + 4000, 2},
                         Case{kT0 + 5000, 3}, Case{kT0 + 5001, 4}}) {
        EXPECT_EQ(history.firstAtOrAfter(c.time), c.index) << c.time - kT0;
    }
    history.clear();
    EXPECT_EQ(history.size(), 0u);
    EXPECT_EQ(history.firstAtOrAfter(kT0), 0u);
}

// The ring fills its reserved room as samples come; a clear at any fill level, before or after the first
// wrap, starts it over in order.
TEST(TemperatureHistory, clearedAtAnyFillLevelRefillsInOrder)
{
    // With four places, 0 is an empty ring, 1 to 3 partly filled, 4 exactly full, 5 to 8 past the
    // first wrap, and 9 past the second. Each leaves the write position somewhere else when the
    // clear comes.
    for (int before = 0; before <= 9; ++before) {
        TemperatureHistory history(4);
        EXPECT_EQ(history.capacity(), 4u);
        for (int i = 0; i < before; ++i) {
            // Values from 100 up cannot be taken for the 0 to 5 added after the clear, so a
            // leftover sample would show in the comparison.
            history.add(sampleAt(kT0 + i * 1000, float(100 + i)));
        }
        history.clear();
        std::vector<float> expected;
        for (int i = 0; i < 6; ++i) {
            // The times carry on from where the first batch stopped, so they keep rising across
            // the clear.
            history.add(sampleAt(kT0 + (before + i) * 1000, float(i)));
            expected.push_back(float(i));
            // The vector is a plain model of the ring: once it has five entries the oldest goes.
            // Comparing after every single add catches a wrong order at the moment of the wrap,
            // not just at the end.
            if (expected.size() > 4) {
                expected.erase(expected.begin());
            }
            ASSERT_EQ(cpuTemps(history), expected)
                << before << " samples before the clear, " << i + 1 << " after";
        }
    }
}

TEST(TemperatureHistory, takesTheStatusRecordAndClampsWhatDoesNotFit)
{
    Fan fan;
    fan.cpuTemp = 61.25;
    fan.envTemp = 24;
    fan.hotTemp = 31;
    fan.letftPanelTemp = 15;
    fan.rightPanelTemp = -3;
    fan.panelTemp = 16;
    fan.waterPower = 70;
    fan.fanPower = 300; // more than the byte holds
    fan.power = 1.234;
    fan.mode = 4;
    const HistorySample s = HistorySample::fromFan(fan, kT0);
    EXPECT_EQ(s.time, kT0);
    EXPECT_FLOAT_EQ(s.cpuTemp, 61.25f);
    EXPECT_EQ(s.envTemp, 24);
    EXPECT_EQ(s.hotTemp, 31);
    EXPECT_EQ(s.leftPanelTemp, 15);
    EXPECT_EQ(s.rightPanelTemp, -3);
    EXPECT_EQ(s.panelTemp, 16);
    EXPECT_EQ(s.waterPower, 70);
    // 300 is held at 255, the top of the unsigned byte. A bare cast would have kept the low eight
    // bits and recorded 44.
    EXPECT_EQ(s.fanPower, 255);
    EXPECT_FLOAT_EQ(s.power, 1.234f);
    EXPECT_EQ(s.mode, 4);

    // The status fields are optional, and an empty one needs a mark that no reading can be
    // confused with: NaN for the temperature, -1 for the mode. NaN has to be tested with isnan, as
    // it compares unequal to everything.
    fan.cpuTemp.reset();
    fan.mode.reset();
    const HistorySample none = HistorySample::fromFan(fan, kT0);
    EXPECT_TRUE(std::isnan(none.cpuTemp)) << "a gap, not a CPU at 0 °C";
    EXPECT_EQ(none.mode, -1);
}

TEST(TemperatureHistory, aTickWithoutACpuReadingIsAGapInTheCsvAndTheFile)
{
    TemperatureHistory history(8);
    Fan fan;
    fan.cpuTemp = 45.5;
    fan.envTemp = 25;
    history.add(HistorySample::fromFan(fan, kT0));
    fan.cpuTemp.reset();
    // Only the CPU reading is taken away. In the second line the field after the time is therefore
    // empty while the ambient 25 stays in its own column; the fields never set print as 0, and the
    // mode as -1.
    history.add(HistorySample::fromFan(fan, kT0 + 1500));
    EXPECT_EQ(history.toCsv(),
              "time,cpu_temp,ambient_temp,water_temp,left_plate_temp,right_plate_temp,plate_temp,pump_power,"
              "fan_power,total_power,mode\n"
              "2027-01-15T08:00:00.000Z,45.5,25,0,0,0,0,0,0,0.000,-1\n"
              "2027-01-15T08:00:01.500Z,,25,0,0,0,0,0,0,0.000,-1\n");

    TemperatureHistory back(8);
    ASSERT_TRUE(back.restore(history.serialize()));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back.at(0).cpuTemp, 45.5f);
    EXPECT_TRUE(std::isnan(back.at(1).cpuTemp));
    // Both samples hold NaN here, which plain float comparison calls unequal. The line passes only
    // while the equality of HistorySample treats two gaps as the same.
    EXPECT_EQ(back.at(1), history.at(1));
}

TEST(TemperatureHistory, csvHasAHeaderAndOneLinePerSampleFromTheGivenTime)
{
    TemperatureHistory history(8);
    Fan fan;
    fan.cpuTemp = 45.5;
    fan.envTemp = 25;
    fan.hotTemp = 30;
    fan.letftPanelTemp = 18;
    fan.rightPanelTemp = 19;
    fan.panelTemp = 18;
    fan.waterPower = 42;
    fan.fanPower = 45;
    fan.power = 0.5;
    fan.mode = 4;
    history.add(HistorySample::fromFan(fan, kT0));
    fan.cpuTemp = 50.0;
    history.add(HistorySample::fromFan(fan, kT0 + 1500));
    EXPECT_EQ(history.toCsv(),
              "time,cpu_temp,ambient_temp,water_temp,left_plate_temp,right_plate_temp,plate_temp,pump_power,"
              "fan_power,total_power,mode\n"
              "2027-01-15T08:00:00.000Z,45.5,25,30,18,19,18,42,45,0.500,4\n"
              "2027-01-15T08:00:01.500Z,50.0,25,30,18,19,18,42,45,0.500,4\n");
    // One millisecond past the first sample leaves that one out, so two line ends remain: the
    // header and the second sample.
    const std::string tail = history.toCsv(kT0 + 1);
    EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 2);
    EXPECT_NE(tail.find("08:00:01.500Z"), std::string::npos);
}

TEST(TemperatureHistory, fileFormRoundTripsAndRejectsOtherData)
{
    // Twenty samples into sixteen places: the file is written from a ring that has wrapped and
    // holds samples 4 to 19. Negative plate temperatures check that the sign survives the file.
    TemperatureHistory history(16);
    for (int i = 0; i < 20; ++i) {
        HistorySample s = sampleAt(kT0 + i * 1500, 30.0f + float(i) / 4);
        s.envTemp = std::int16_t(20 + i);
        s.rightPanelTemp = std::int16_t(-i);
        s.fanPower = std::uint8_t(i * 5);
        s.mode = std::int8_t(i % 5);
        history.add(s);
    }
    const QByteArray file = history.serialize();

    TemperatureHistory back(16);
    ASSERT_TRUE(back.restore(file));
    ASSERT_EQ(back.size(), history.size());
    for (std::size_t i = 0; i < history.size(); ++i) {
        EXPECT_EQ(back.at(i), history.at(i)) << i;
    }

    // A smaller ring keeps the newest samples.
    TemperatureHistory small(5);
    // The file holds 16 samples and this ring 5, so the first 11 are dropped: index 0 here is
    // index 11 of the full history, and index 4 is index 15.
    ASSERT_TRUE(small.restore(file));
    EXPECT_EQ(small.size(), 5u);
    EXPECT_EQ(small.at(0), history.at(11));
    EXPECT_EQ(small.at(4), history.at(15));

    // Not a history file, or one cut short: nothing changes.
    for (const QByteArray &bad : {QByteArray("not a history"), qCompress(QByteArray("ZHIS and more")),
                                  file.left(file.size() / 2), QByteArray()}) {
        // The second entry is a sound compressed stream with the wrong content, so inflating
        // without an error is not enough to be accepted. The sixteen samples restored earlier must
        // still be there after each refusal.
        EXPECT_FALSE(back.restore(bad));
        EXPECT_EQ(back.size(), 16u);
    }
    // Cutting the raw bytes and compressing them again gives an intact stream around an incomplete
    // history. Only a check of the inflated length against its content can notice the seven
    // missing bytes.
    QByteArray truncated = qUncompress(file);
    truncated.chop(7);
    EXPECT_FALSE(back.restore(qCompress(truncated)));
    EXPECT_EQ(back.at(0), history.at(0));
}

TEST(TemperatureHistory, aFullRingFitsTheSizeCapsOfTheFileForm)
{
    TemperatureHistory history;
    for (std::size_t i = 0; i < TemperatureHistory::kCapacity; ++i) {
        HistorySample s = sampleAt(kT0 + std::int64_t(i) * 1500, float(i % 977) / 8);
        // i * 7 reaches 403193, far beyond 16 bits, and the cast folds it back into range. With
        // the other fields repeating at different periods (977 and 313), the samples vary, so the
        // compressed size is not that of a uniform ring.
        s.envTemp = std::int16_t(i * 7);
        s.power = float(i % 313) / 3;
        history.add(s);
    }
    const QByteArray file = history.serialize();
    // The compressed size depends on the content, so it is only bounded; the raw size is fixed by
    // the number of samples and is compared exactly. A change to what is stored per sample must
    // move kMaxRawBytes with it: a lower cap would refuse a full ring at the next load.
    EXPECT_LE(std::size_t(file.size()), TemperatureHistory::kMaxFileBytes);
    const auto raw = TemperatureHistory::uncompress(file);
    ASSERT_TRUE(raw);
    EXPECT_EQ(std::size_t(raw->size()), TemperatureHistory::kMaxRawBytes)
        << "the cap is a full ring, no less";
    TemperatureHistory back;
    ASSERT_TRUE(back.restore(file));
    EXPECT_EQ(back.size(), TemperatureHistory::kCapacity);
    EXPECT_EQ(back.at(back.size() - 1), history.at(history.size() - 1));
}

// qCompress's layout with another announced length in front of the same stream.
QByteArray announcing(quint32 length, QByteArray file)
{
    // qCompress puts the uncompressed length in the first four bytes, highest byte first: the
    // shifts are 24, 16, 8 and 0, so 16 becomes 0, 0, 0, 16. The array must hold at least these
    // four bytes. It is passed by value, so the caller's copy stays as it was.
    for (int i = 0; i < 4; ++i) {
        file[i] = char(length >> (24 - 8 * i));
    }
    return file;
}

// Parameter lists call this before any test body runs, so it builds its own history and relies on
// no fixture.
QByteArray smallHistoryFile()
{
    TemperatureHistory history(8);
    for (int i = 0; i < 3; ++i) {
        history.add(sampleAt(kT0 + i * 1500, 40));
    }
    return history.serialize();
}

// The name becomes the end of the test's name, so it must be unique in the list and made of
// letters, digits or underscores.
struct InflateCase {
    const char *name;
    QByteArray data;
};

class Inflating : public ::testing::TestWithParam<InflateCase>
{
};

// A stream that would inflate past what it announces, or announces more than a full ring, is refused
// without inflating it: a few kilobytes could otherwise take gigabytes.
TEST_P(Inflating, stopsAtTheAnnouncedLengthAndTheLargestHistory)
{
    // The bare inflating step and the full restore must both refuse. The sample at 30 °C shows
    // that a refused restore leaves the ring's content in place rather than emptying it first.
    EXPECT_FALSE(TemperatureHistory::uncompress(GetParam().data));
    TemperatureHistory history(8);
    history.add(sampleAt(kT0, 30));
    EXPECT_FALSE(history.restore(GetParam().data));
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history.at(0).cpuTemp, 30.0f);
}

// The first two streams hold more than the 16 bytes they announce, the second a whole 1048576. The
// third announces its length truthfully, one byte over a full ring, so only the cap can refuse it.
INSTANTIATE_TEST_SUITE_P(
    Streams, Inflating,
    ::testing::Values(
        InflateCase{"ValidHistoryAnnouncedShort", announcing(16, smallHistoryFile())},
        InflateCase{"ZerosAnnouncedShort", announcing(16, qCompress(QByteArray(1 << 20, '\0'), 9))},
        InflateCase{"MoreThanAFullRing",
                    qCompress(QByteArray(qsizetype(TemperatureHistory::kMaxRawBytes + 1), '\0'), 9)}),
    [](const auto &info) { return std::string(info.param.name); });

// The recorders under test get their clock as a lambda that reads m_now at each call, so a test
// moves time by changing the member. Log lines collect in m_log, where the tests look for the
// reason of a refusal.
class HistoryRecorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_process.isValid());
        LogUtil::setSink([this](const std::string &line) { m_log.push_back(line); });
    }
    // The sink holds a pointer to this fixture, so it has to go before the fixture does; a later
    // log line would otherwise write into a destroyed vector.
    void TearDown() override { LogUtil::setSink({}); }
    // The fixture does not create the state folder. Tests that place a file there first make it
    // themselves; in the others the recorder has to.
    QString path() const { return m_process.filePath(QStringLiteral("state/history.bin")); }
    bool logged(const std::string &text) const
    {
        return std::any_of(m_log.begin(), m_log.end(),
                           [&text](const std::string &line) { return line.find(text) != std::string::npos; });
    }

    FreshProcess m_process;
    std::int64_t m_now = kT0;
    std::vector<std::string> m_log;
};

TEST_F(HistoryRecorderTest, recordsOneSamplePerTickAndKeepsThemInTheFile)
{
    {
        // The history is declared before the recorder, here and in the tests below, because the
        // recorder fills it by reference and saves it once more when destroyed. The other order
        // would leave that last save reading a ring already gone.
        TemperatureHistory history(100);
        HistoryRecorder recorder(
            history, [this] { return m_now; }, path());
        for (int i = 0; i < 3; ++i) {
            // The sample is taken from the global status record while the event is being fired, so
            // the reading must be set first. The clock moves only afterwards, which dates the
            // samples kT0, kT0 + 1500 and kT0 + 3000.
            Global::instance().fan.cpuTemp = 40.0 + i;
            eventBus().fire(TemperChangeEvent{});
            eventBus().fire(UpdateBottomBarEvent{}); // not a tick of the history
            m_now += 1500;
        }
        EXPECT_EQ(cpuTemps(history), (std::vector<float>{40, 41, 42}));
        EXPECT_EQ(history.at(2).time, kT0 + 3000);
        EXPECT_FALSE(QFile::exists(path()))
            << "written every " << HistoryRecorder::kSaveEveryTicks << " ticks";
    }
    ASSERT_TRUE(QFile::exists(path())) << "written when the recorder goes";

    TemperatureHistory restarted(100);
    HistoryRecorder recorder(
        restarted, [this] { return m_now; }, path());
    // The constructor has already loaded the file. The clock now stands at kT0 + 4500, after all
    // three samples, so none is dropped as dated in the future.
    EXPECT_EQ(cpuTemps(restarted), (std::vector<float>{40, 41, 42}));
    Global::instance().fan.cpuTemp = 43.0;
    eventBus().fire(TemperChangeEvent{});
    EXPECT_EQ(restarted.size(), 4u);
}

TEST_F(HistoryRecorderTest, savesEveryTenMinutesOfTicks)
{
    TemperatureHistory history(1000);
    HistoryRecorder recorder(
        history, [this] { return m_now; }, path());
    // The clock stands still here, so it is the count of ticks that triggers the save, not the
    // time passed. One tick short of the count there must be no file yet.
    for (int i = 0; i < HistoryRecorder::kSaveEveryTicks - 1; ++i) {
        eventBus().fire(TemperChangeEvent{});
    }
    EXPECT_FALSE(QFile::exists(path()));
    eventBus().fire(TemperChangeEvent{});
    ASSERT_TRUE(QFile::exists(path()));
    // The recorder is still alive, so this file comes from the periodic save and not from the one
    // at its end. Its size shows that the tick which triggers the save is itself included.
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    TemperatureHistory back(1000);
    ASSERT_TRUE(back.restore(file.readAll()));
    EXPECT_EQ(back.size(), std::size_t(HistoryRecorder::kSaveEveryTicks));
}

struct NoHistoryCase {
    const char *name;
    QByteArray bytes;
    const char *why;
};

class FileWithoutHistory : public HistoryRecorderTest, public ::testing::WithParamInterface<NoHistoryCase>
{
};

// A file of the user's that holds no history (notes named by mistake, a damaged or oversized file) is kept
// under another name; the history starts afresh in its place.
TEST_P(FileWithoutHistory, isMovedAsideNotOverwritten)
{
    QDir().mkpath(m_process.filePath(QStringLiteral("state")));
    coretest::writeFileContents(path(), GetParam().bytes);
    TemperatureHistory history(10);
    {
        // The inner scope ends the recorder before the files are checked, since its destructor
        // writes the new history. The single tick gives it one sample to write.
        HistoryRecorder recorder(
            history, [this] { return m_now; }, path());
        EXPECT_EQ(history.size(), 0u);
        ASSERT_FALSE(m_log.empty());
        EXPECT_NE(m_log.back().find(GetParam().why), std::string::npos) << m_log.back();
        EXPECT_NE(m_log.back().find(".unreadable"), std::string::npos) << m_log.back();
        eventBus().fire(TemperChangeEvent{});
    }
    // The user's bytes must come through the move unchanged, while the original name now holds a
    // valid history with just the new sample.
    EXPECT_EQ(coretest::fileContents(path() + ".unreadable"), GetParam().bytes);
    TemperatureHistory back(10);
    EXPECT_TRUE(back.restore(coretest::fileContents(path())));
    EXPECT_EQ(back.size(), 1u);
}

// The oversized file starts with a valid history, so it is its size that gets it refused, not its
// first bytes.
INSTANTIATE_TEST_SUITE_P(
    Files, FileWithoutHistory,
    ::testing::Values(NoHistoryCase{"Notes", "my notes, not a history", "is not a history file"},
                      NoHistoryCase{"CutShort", smallHistoryFile().left(20), "is not a history file"},
                      // A history followed by more than any history file holds: read no further.
                      NoHistoryCase{"LargerThanAnyHistory",
                                    smallHistoryFile() +
                                        QByteArray(qsizetype(TemperatureHistory::kMaxFileBytes), 'x'),
                                    "is larger than any history file"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(HistoryRecorderTest, samplesDatedAfterNowAreLeftOutAtLoad)
{
    // A run whose clock stood ten hours ahead left its samples "in the future" of this one.
    TemperatureHistory written;
    // 2400 ticks of 1.5 s are one hour, ending 1500 ms before now. The 24000 that follow cover ten
    // hours and start a single millisecond after now, which pins the limit. Together they are
    // 26400, well under the ring's 57600, so a smaller count after loading can come only from the
    // date check.
    for (int i = 0; i < 2400; ++i) {
        written.add(sampleAt(m_now - 3'600'000 + i * 1500, 40));
    }
    for (int i = 0; i < 24000; ++i) {
        written.add(sampleAt(m_now + 1 + std::int64_t(i) * 1500, 50));
    }
    QDir().mkpath(m_process.filePath(QStringLiteral("state")));
    coretest::writeFileContents(path(), written.serialize());

    TemperatureHistory history;
    HistoryRecorder recorder(
        history, [this] { return m_now; }, path());
    EXPECT_EQ(history.size(), 2400u);
    const std::string lastHour = history.toCsv(m_now - 3'600'000);
    EXPECT_EQ(std::count(lastHour.begin(), lastHour.end(), '\n'), 1 + 2400);
    EXPECT_TRUE(logged("24000 dated after now left out"));
}

TEST_F(HistoryRecorderTest, aSecondRunOnTheSameFileIsToldAndLeavesItAlone)
{
    TemperatureHistory first(100);
    // Held by pointer so that the first run can be ended at a chosen point, while its history
    // lives on.
    auto owner = std::make_unique<HistoryRecorder>(
        first, [this] { return m_now; }, path());
    eventBus().fire(TemperChangeEvent{});
    {
        TemperatureHistory second(100);
        HistoryRecorder latecomer(
            second, [this] { return m_now; }, path());
        // Both recorders live in this one process, so the log names our own process number. The
        // lock must therefore conflict within a process too, which POSIX record locks taken with
        // fcntl do not.
        EXPECT_TRUE(logged("is in use by another run (process " + std::to_string(::getpid()) + ")"));
        EXPECT_TRUE(logged("this run keeps its history in memory only"));
        // Both recorders listen on the same bus: this tick is the second for the first run and the
        // only one for the latecomer, hence the sizes 2 and 1 checked below.
        eventBus().fire(TemperChangeEvent{});
        EXPECT_FALSE(latecomer.save());
        EXPECT_EQ(second.size(), 1u) << "it still records for its own window";
    }
    // Ending the owner writes its samples and gives up the lock; both must have happened before
    // the next recorder is built.
    owner.reset();
    TemperatureHistory back(100);
    ASSERT_TRUE(back.restore(coretest::fileContents(path())));
    EXPECT_EQ(back.size(), 2u) << "the first run's samples, whole";

    // Once the first run has ended, the next one takes the file.
    m_log.clear();
    TemperatureHistory next(100);
    HistoryRecorder recorder(
        next, [this] { return m_now; }, path());
    EXPECT_EQ(next.size(), 2u);
    EXPECT_FALSE(logged("in use"));
}

TEST_F(HistoryRecorderTest, aSaveOnAFullDiskKeepsTheEarlierFile)
{
    TemperatureHistory history(100);
    HistoryRecorder recorder(
        history, [this] { return m_now; }, path());
    eventBus().fire(TemperChangeEvent{});
    ASSERT_TRUE(recorder.save());
    const QByteArray before = coretest::fileContents(path());
    // The extra sample makes the history differ from the saved file, so finding the old bytes
    // afterwards proves that the failed save did not touch them.
    eventBus().fire(TemperChangeEvent{});
    // No room at all fails at the first write; room for half the earlier file fails partway, when
    // some new bytes are already out.
    for (const std::size_t room : {std::size_t(0), std::size_t(before.size() / 2)}) {
        m_log.clear();
        coretest::FullDisk disk(room);
        EXPECT_FALSE(recorder.save());
        EXPECT_EQ(coretest::fileContents(path()), before) << room;
        EXPECT_TRUE(logged("the file keeps its earlier samples")) << room;
    }
    // The failed saves must leave no partly written file behind. The lock file is expected, as the
    // recorder still holds it.
    EXPECT_EQ(QDir(m_process.filePath(QStringLiteral("state"))).entryList(QDir::Files),
              (QStringList{QStringLiteral("history.bin"), QStringLiteral("history.bin.lock")}));
}

// What stands at the history's name and is not a regular file of this user is left exactly as it is.
struct HostilePathCase {
    // The name also selects the set-up and the final check in the test. Both chains of conditions
    // end in the FIFO branch, so a new case needs a branch of its own in each.
    const char *name;
    const char *why;
};

class HostileHistoryPath : public HistoryRecorderTest, public ::testing::WithParamInterface<HostilePathCase>
{
protected:
    std::string kind() const { return GetParam().name; }
    QString other() const { return m_process.filePath(QStringLiteral("someone-elses")); }
};

TEST_P(HostileHistoryPath, isRefusedAndLeftAlone)
{
    QDir().mkpath(m_process.filePath(QStringLiteral("state")));
    const QByteArray path8 = QFile::encodeName(path());
    if (kind() == "AnotherUsersFile") {
        // Only root may give a file away, and past this check the test runs as root, so owner
        // 65534 is certain to be someone else.
        if (::geteuid() != 0) {
            GTEST_SKIP() << "giving a file to another user needs root";
        }
        coretest::writeFileContents(path(), "theirs");
        ASSERT_EQ(::chown(path8.constData(), 65534, 65534), 0);
    } else if (kind() == "LinkToAnotherFile") {
        coretest::writeFileContents(other(), "theirs");
        ASSERT_EQ(::symlink(QFile::encodeName(other()).constData(), path8.constData()), 0);
    } else if (kind() == "Folder") {
        ASSERT_TRUE(QDir().mkpath(path()));
    } else {
        ASSERT_EQ(::mkfifo(path8.constData(), 0600), 0);
    }

    // Opening a FIFO for reading waits for a writer: should that happen, the watchdog plays the writer so
    // the test ends and fails instead of hanging.
    std::mutex mutex;
    std::condition_variable done;
    bool constructed = false;
    std::atomic<bool> blocked = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is tested before the first wait, so a recorder built before this thread
        // gets here is not missed. Only if twenty seconds pass without it does the thread step in.
        if (!done.wait_for(lock, std::chrono::seconds(20), [&] { return constructed; })) {
            blocked = true;
            // Opening the write end releases a reader stuck in open, and closing it again gives
            // that reader an end of file. O_NONBLOCK keeps the watchdog itself from hanging: with
            // no reader present the open fails at once.
            const int fd = ::open(path8.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                ::close(fd);
            }
        }
    });
    {
        TemperatureHistory history(10);
        HistoryRecorder recorder(
            history, [this] { return m_now; }, path());
        {
            std::lock_guard<std::mutex> lock(mutex);
            constructed = true;
        }
        done.notify_all();
        // The join must be reached on every path, as destroying a thread that can still be joined
        // ends the whole program. Keep assertions that return early out of the stretch between its
        // start and this line.
        watchdog.join();
        EXPECT_FALSE(blocked) << "start-up waited on the file";
        EXPECT_TRUE(logged(GetParam().why));
        EXPECT_TRUE(logged("this run keeps its history in memory only"));
        eventBus().fire(TemperChangeEvent{});
        EXPECT_EQ(history.size(), 1u);
        EXPECT_FALSE(recorder.save());
    }

    // lstat looks at the name itself; stat would follow the link and hide whether it had been
    // replaced. The recorder is gone by now, so its last save is covered too.
    struct stat info = {};
    ASSERT_EQ(::lstat(path8.constData(), &info), 0);
    if (kind() == "AnotherUsersFile") {
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(coretest::fileContents(path()), "theirs");
    } else if (kind() == "LinkToAnotherFile") {
        EXPECT_TRUE(S_ISLNK(info.st_mode));
        EXPECT_EQ(coretest::fileContents(other()), "theirs");
    } else if (kind() == "Folder") {
        EXPECT_TRUE(S_ISDIR(info.st_mode));
    } else {
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
    }
    // Unlike a regular file with the wrong content, these are not moved aside either.
    EXPECT_FALSE(QFileInfo::exists(path() + ".unreadable"));
}

INSTANTIATE_TEST_SUITE_P(Paths, HostileHistoryPath,
                         ::testing::Values(HostilePathCase{"Fifo", "is not a regular file"},
                                           HostilePathCase{"Folder", "is not a regular file"},
                                           HostilePathCase{"LinkToAnotherFile", "is a symbolic link"},
                                           HostilePathCase{"AnotherUsersFile", "belongs to another user"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(HistoryRecorderTest, withoutAFileNothingIsWritten)
{
    TemperatureHistory history(10);
    HistoryRecorder recorder(history, [this] { return m_now; });
    // Enough ticks to reach the periodic save, which must do nothing without a path. The ring of
    // ten simply wraps.
    for (int i = 0; i < HistoryRecorder::kSaveEveryTicks; ++i) {
        eventBus().fire(TemperChangeEvent{});
    }
    EXPECT_EQ(history.size(), 10u);
    EXPECT_FALSE(recorder.save());
    // The whole folder is checked, so a stray lock file or an empty state folder would fail the
    // test as well.
    EXPECT_TRUE(QDir(m_process.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

} // namespace
