// The emulated unit and the application are peers written apart: these tests drive the unit with the
// application's own command builders and controllers and read its frames with the application's decoder,
// so any disagreement between the two byte layouts shows.
#include "app/unit/Algorithm.h"
#include "app/core/EventBus.h"
#include "app/core/Global.h"
#include "app/core/LogUtil.h"
#include "app/protocol/AutoModeController.h"
#include "app/protocol/Commands.h"
#include "app/protocol/Const.h"
#include "app/protocol/ModeSwitcher.h"
#include "app/protocol/StatusDecoder.h"
#include "sim/CoolingUnit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// Turns each pair of digits into one byte, so "a200" gives 0xa2 and 0x00. An odd last digit is
// dropped, empty text gives no bytes, and a pair such as "zz" makes std::stoi throw.
std::vector<std::uint8_t> bytesOf(const std::string &hex)
{
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// A unit in session whose every frame goes through the application's decoder, and whose every command
// comes from the application's side of the link.
class UnitAgreementTest : public testing::Test
{
protected:
    // Global is reset before the decoder is made, since the decoder keeps a reference to it. The
    // decoder gets an empty link, so commands reach the unit only through link(). The offsets 3
    // and 7 are expected back as movieTemp and experTemp in the new-protocol test.
    UnitAgreementTest()
    {
        Global::resetForTests();
        LogUtil::setSink([](const std::string &) {});
        global().config.docModeDifference = 0;
        global().config.entertainmentModeDifference = 3;
        global().config.expertModeDifference = 7;
        decoder = std::make_unique<StatusDecoder>(global(), bus, UnitLink{});
    }

    ~UnitAgreementTest() override
    {
        LogUtil::setSink({});
        Global::resetForTests();
    }

    Global &global() { return Global::instance(); }

    // The unit is looked up when a command is sent, not when the link is made. A refused command
    // fails the test with the unit's reason, but the assertion leaves only this lambda, so the
    // test body carries on.
    UnitLink link()
    {
        return UnitLink{[this](const std::string &text) {
                            ASSERT_TRUE(unit);
                            const auto outcome = unit->receive(bytesOf(text));
                            ASSERT_TRUE(outcome.accepted) << text << ": " << outcome.reason;
                        },
                        {}};
    }

    // Replaces the unit, then decodes the frames of its session start, so the record is already
    // filled from them when this returns.
    void connect(const CoolingUnit::Settings &settings)
    {
        unit = std::make_unique<CoolingUnit>(settings);
        unit->startSession();
        deliver();
    }

    // Until this is called, nothing the unit has answered shows in Global. Bytes are widened to
    // int because that is what the decoder takes.
    void deliver()
    {
        for (const auto &frame : unit->takeFrames())
            decoder->decode(std::vector<int>(frame.begin(), frame.end()));
    }

    // Time moves in whole 500 ms steps, so run(1200) advances 1500 ms. Delivering after each step
    // lets the decoder see the reports in the order they were made.
    void run(std::int64_t ms)
    {
        for (std::int64_t done = 0; done < ms; done += 500) {
            unit->advance(500);
            deliver();
        }
    }

    EventBus bus;
    std::unique_ptr<CoolingUnit> unit;
    // Made after the fresh Global, which it keeps a reference to.
    std::unique_ptr<StatusDecoder> decoder;
};

// Halves go away from zero, so 2.5 becomes 3; the expected temperatures must be rounded the way
// the decoded whole degrees are.
int rounded(double value)
{
    return static_cast<int>(std::lround(value));
}
} // namespace

TEST_F(UnitAgreementTest, NewProtocolUnitFillsTheStatusRecord)
{
    connect(CoolingUnit::standardNewProtocol());
    link().send(Commands::powerReadCommand());
    run(120'000);

    const Fan &fan = global().fan;
    const auto &t = unit->thermal();
    EXPECT_EQ(fan.version, 3);
    EXPECT_EQ(fan.firmwareVersion1, 7.5);
    EXPECT_EQ(fan.firmwareVersion2, 1.2);
    EXPECT_EQ(fan.mode, 1);
    EXPECT_EQ(fan.lastMode, 1);
    EXPECT_EQ(fan.letftPanelTemp, rounded(t.leftPlate()));
    EXPECT_EQ(fan.rightPanelTemp, rounded(t.rightPlate()));
    // Firmware 7.5: ambient and water from the status report.
    EXPECT_EQ(fan.envTemp, rounded(t.ambient()));
    EXPECT_EQ(fan.hotTemp, rounded(t.water()));
    EXPECT_EQ(fan.waterPower, 42);
    EXPECT_EQ(fan.fanPower, 42);
    // The mean is taken before rounding. With plates at 10.6 and 11.6 that gives 11, while
    // averaging the rounded 11 and 12 would give 12.
    EXPECT_EQ(fan.panelTemp, rounded((t.leftPlate() + t.rightPlate()) / 2));
    EXPECT_EQ(fan.movieTemp, 3);
    EXPECT_EQ(fan.experTemp, 7);
    EXPECT_NEAR(fan.power, t.powerWatts(), 0.26);
    EXPECT_GT(fan.power, 1.0);
}

TEST_F(UnitAgreementTest, OldProtocolUnitFillsTheStatusRecordFromTheLegacyReport)
{
    connect(CoolingUnit::standardOldProtocol());
    run(60'000);
    const Fan &fan = global().fan;
    const auto &t = unit->thermal();
    EXPECT_EQ(fan.version, 0);
    EXPECT_EQ(fan.firmwareVersion1, 6.2);
    // Document mode is 0 on the old protocol and 1 on the new one, so the same state reads
    // differently in the two tests.
    EXPECT_EQ(fan.mode, 0);
    EXPECT_EQ(fan.envTemp, rounded(t.ambient())) << "below 7.5 the legacy report carries ambient";
    EXPECT_EQ(fan.hotTemp, rounded(t.water()));
    EXPECT_EQ(fan.letftPanelTemp, rounded(t.leftPlate()));
}

TEST_F(UnitAgreementTest, AlgorithmWrittenByTheApplicationReadsBackIdentically)
{
    connect(CoolingUnit::standardNewProtocol());
    Algorithm written;
    written.controlType = 2;
    written.coolingValue = 21;
    written.waterKind = 1;
    written.waterMax = 80;
    written.waterMin = 30;
    // 300 and 0x1234 need two bytes each, and their halves differ, so a swapped order shows: they
    // would read back as 11265 and 0x3412.
    written.waterValue = 300;
    written.fanKind = 3;
    written.fanValue = 0x1234;
    for (int type = 1; type <= 3; ++type) {
        link().send(*Commands::algorithmWriteCommand(type, written));
        link().send(*Commands::algorithmReadCommand(type));
    }
    deliver();
    for (const Algorithm *read :
         {&global().docAlgorithm, &global().entertainmentAlgorithm, &global().expertAlgorithm}) {
        EXPECT_EQ(read->toHex(), written.toHex());
        // Checked apart from the hex text, which would still match if toHex cut the value short on
        // both sides.
        EXPECT_EQ(read->waterValue, 300);
        EXPECT_EQ(read->fanValue, 0x1234);
    }
}

// One switch and the mode the decoded record must then show. The new protocol counts from 1 and
// the old from 0, so argument 2 gives 3 on a new unit and 2 on an old one.
struct SwitchCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char *name;
    bool newProtocol;
    int mode; // switchMode argument
    int expectedLastMode;
};

class ModeAgreementTest : public UnitAgreementTest, public testing::WithParamInterface<SwitchCase>
{
};

TEST_P(ModeAgreementTest, SwitchModeShowsInTheDecodedRecord)
{
    const auto &c = GetParam();
    connect(c.newProtocol ? CoolingUnit::standardNewProtocol() : CoolingUnit::standardOldProtocol());
    ModeSwitcher switcher(global(), link());
    switcher.switchMode(c.mode);
    run(1000);
    EXPECT_EQ(global().fan.lastMode, c.expectedLastMode);
    EXPECT_EQ(global().fan.mode, c.expectedLastMode);
}

INSTANTIATE_TEST_SUITE_P(
    Generations, ModeAgreementTest,
    testing::Values(SwitchCase{"NewDocument", true, 0, 1}, SwitchCase{"NewEntertainment", true, 1, 2},
                    SwitchCase{"NewExpert", true, 2, 3}, SwitchCase{"OldDocument", false, 0, 0},
                    SwitchCase{"OldEntertainment", false, 1, 1}, SwitchCase{"OldExpert", false, 2, 2}),
    [](const testing::TestParamInfo<SwitchCase> &info) { return std::string(info.param.name); });

TEST_F(UnitAgreementTest, AutomaticControllerKeepsTheUnitInAutomaticModeAndCoolsHarderWhenHot)
{
    connect(CoolingUnit::standardNewProtocol());
    Const tables;
    ModeSwitcher switcher(global(), link());
    AutoModeController controller(global(), tables, switcher, link());
    global().config.modeIndex = 0;
    global().config.schemeIndex = 1;
    global().config.fanScheme = 1;

    // In each tick the controller decides from the record left by the tick before, then the unit
    // moves on and its reports are decoded. Mode 4, the automatic mode, must hold at every tick,
    // not only at the end.
    auto settleAt = [&](double cpu) {
        for (int tick = 0; tick < 800; ++tick) { // 20 minutes of 1500 ms ticks
            controller.newFanAutoSettingFan(cpu);
            unit->advance(1500);
            deliver();
            EXPECT_EQ(global().fan.lastMode, 4);
        }
        // Returned by value, so the cool snapshot stays as it is while the hot run goes on
        // changing the global record.
        return global().fan;
    };
    const Fan cool = settleAt(35);
    // Continues with the same unit from where the cool run ended, so the differences below come
    // from the higher CPU temperature.
    const Fan hot = settleAt(95);
    EXPECT_EQ(cool.waterPower, 42);
    EXPECT_EQ(cool.fanPower, 41);
    EXPECT_EQ(hot.fanPower, 53);
    // The plate must be more than 3 degrees colder although the CPU is hotter: 20 against 16
    // passes, 20 against 17 does not.
    EXPECT_LT(hot.letftPanelTemp + 3, cool.letftPanelTemp);
    EXPECT_LT(hot.rightPanelTemp + 3, cool.rightPanelTemp);
}
