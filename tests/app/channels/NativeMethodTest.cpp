// The plug-in channel client on its own, against a scripted plug-in on the other end of a real message link
// with the real codec: what each call makes of the plug-in's answers, the build-version gate, and which
// stream each of the plug-in's calls reaches.
#include "app/channels/NativeMethod.h"

#include "app/core/Global.h"
#include "app/core/LogUtil.h"
#include "channel/MessageLink.h"
#include "channel/MethodChannel.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

using channel::Value;
using channel::ValueList;
using channel::ValueMap;

namespace
{

// Both ends of the link live in the test: NativeMethod sits on the application's end and the
// scripted plug-in on the other. A test sets reply and answer, makes a call and lets the loop
// carry it across and back.
class NativeMethodTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Global::resetForTests();
        NativeMethod::resetForTests();
        LogUtil::setSink([](const std::string &) {});
        // Follows the reset, so the fresh instance is tied to this test's link and not to one from
        // an earlier test.
        NativeMethod::instance().attach(link.appEnd());
        NativeMethod::instance().setConsoleSink({});
        // The handler looks at reply and answer when a call arrives, not when it is installed, so
        // a test may change them between calls.
        plugin.setMethodCallHandler([this](const channel::MethodCall &call, channel::MethodResult result) {
            calls.push_back(call.method);
            if (reply == Reply::Error)
                result.error("busy", "try later");
            else if (reply == Reply::NotImplemented)
                result.notImplemented();
            else
                result.success(answer);
        });
    }

    void TearDown() override
    {
        // The link is a member of the fixture, so the shared client has to let go of it here,
        // before the members are destroyed.
        NativeMethod::resetForTests();
        Global::resetForTests();
        LogUtil::setSink({});
    }

    // A fixed number of passes instead of a wait for a condition, so that it also serves the
    // checks that nothing arrives.
    static void drain()
    {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }

    // The result of one awaited call, after the loop delivered it.
    template <class T, class Start> channel::Result<T> await(Start start)
    {
        std::optional<channel::Result<T>> result;
        // The caller's lambda gets this callback and passes it on to the NativeMethod call it
        // starts.
        start([&](channel::Result<T> r) { result.emplace(std::move(r)); });
        drain();
        EXPECT_TRUE(result.has_value()) << "no answer";
        // With no answer the caller gets a failed result, so its own checks can go on without
        // reading an empty optional.
        return result ? std::move(*result) : channel::Result<T>::failure("no answer");
    }

    // The result has two levels: a failed Result means the call itself went wrong, while a good
    // one holding no number means the plug-in answered with a text that is not a usable
    // temperature.
    channel::Result<std::optional<double>> cpuTemper()
    {
        return await<std::optional<double>>([](auto done) { NativeMethod::instance().cpuTemper(done); });
    }

    channel::MessageLink link;
    // Declared after link because it is built on the link's native end; it is also destroyed
    // before it.
    channel::MethodChannel plugin{link.nativeEnd(), "local"};
    enum class Reply { Success, Error, NotImplemented };
    // Method names in the order in which they reached the plug-in, including those that it answers
    // with an error.
    std::vector<std::string> calls;
    Value answer;
    Reply reply = Reply::Success;
};

struct CpuCase {
    // Used as the last part of the test's name, which is why the words are joined with
    // underscores.
    std::string name;
    Value answer;
    bool ok;                       // false: the call ends with an error
    std::optional<double> celsius; // when ok: the value, or none
};

class CpuTemperAnswers : public NativeMethodTest, public ::testing::WithParamInterface<CpuCase>
{
};

// An error must name the method, so that a log reader can tell which call failed. The list of
// calls shows that the plug-in was asked once, with no second try after a bad answer.
TEST_P(CpuTemperAnswers, AreReadAsTheContractSays)
{
    const CpuCase &c = GetParam();
    answer = c.answer;
    const auto result = cpuTemper();
    ASSERT_EQ(result.ok(), c.ok) << result.error();
    if (c.ok) {
        EXPECT_EQ(result.value(), c.celsius);
    } else {
        EXPECT_NE(result.error().find("cpuTemper"), std::string::npos) << result.error();
    }
    EXPECT_EQ(calls, std::vector<std::string>{"cpuTemper"});
}

// Numbers are taken as they are, with integers widened to double. Texts are stripped of blanks and
// must then be a finite decimal number from start to end: "4.73e1" gives 47.3, while "47.3C",
// "0x2f" and "1e400", which is too large for a double, give no value. Such texts still count as a
// good answer; a boolean, null or a list is an error.
INSTANTIATE_TEST_SUITE_P(
    Answers, CpuTemperAnswers,
    ::testing::Values(
        CpuCase{"double", 47.5, true, 47.5}, CpuCase{"zero_double_is_passed_on", 0.0, true, 0.0},
        CpuCase{"integer", 48, true, 48.0}, CpuCase{"negative_integer", -3, true, -3.0},
        CpuCase{"text", "47.3", true, 47.3}, CpuCase{"text_with_blanks", " 47.3\n", true, 47.3},
        CpuCase{"text_with_plus", "+47.3", true, 47.3}, CpuCase{"text_negative", "-5.25", true, -5.25},
        CpuCase{"text_exponent", "4.73e1", true, 47.3}, CpuCase{"text_whole", "58", true, 58.0},
        CpuCase{"text_decimal_comma", "47,3", true, std::nullopt},
        CpuCase{"text_inf", "inf", true, std::nullopt},
        CpuCase{"text_infinity", "-Infinity", true, std::nullopt},
        CpuCase{"text_nan", "nan", true, std::nullopt}, CpuCase{"text_hex", "0x2f", true, std::nullopt},
        CpuCase{"text_hex_float", "0x1.8p5", true, std::nullopt},
        CpuCase{"text_too_large", "1e400", true, std::nullopt}, CpuCase{"text_empty", "", true, std::nullopt},
        CpuCase{"text_words", "n/a", true, std::nullopt},
        CpuCase{"text_number_and_unit", "47.3C", true, std::nullopt},
        CpuCase{"boolean_is_an_error", true, false, std::nullopt},
        CpuCase{"null_is_an_error", Value(), false, std::nullopt},
        CpuCase{"list_is_an_error", ValueList{47.3}, false, std::nullopt}),
    [](const auto &info) { return info.param.name; });

TEST_F(NativeMethodTest, NumberTextsIgnoreTheProcessLocale)
{
    // Whatever locale the process runs in, a decimal comma is no number and a point is one.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // setlocale returns null for a locale that is not installed, so the chain stops at the first
    // one available. Under such a locale strtod would read "47.3" as 47 and "47,3" as 47.3, the
    // reverse of what is wanted here.
    const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "de_DE") ||
                          std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    EXPECT_EQ(NativeMethod::parseNumber("47.3"), 47.3);
    EXPECT_EQ(NativeMethod::parseNumber("47,3"), std::nullopt);
    // The locale belongs to the whole process, so it is put back before other tests run.
    std::setlocale(LC_NUMERIC, previous.c_str());
    if (!switched)
        std::cout << "no decimal-comma locale installed; checked in the C locale only\n";
}

// The platform must be a text, so the number 12 is an error. The version and the device name are
// optional: null is a good answer without a value, but an answer of another type, such as a map,
// is still an error.
TEST_F(NativeMethodTest, CallsOfOtherKindsCheckTheirAnswer)
{
    answer = "Linux Debian GNU/Linux 12";
    auto platform = await<std::string>([](auto done) { NativeMethod::instance().getPlatformVersion(done); });
    ASSERT_TRUE(platform.ok()) << platform.error();
    EXPECT_EQ(platform.value(), "Linux Debian GNU/Linux 12");

    answer = 12;
    platform = await<std::string>([](auto done) { NativeMethod::instance().getPlatformVersion(done); });
    EXPECT_FALSE(platform.ok());

    answer = Value();
    auto version =
        await<std::optional<std::string>>([](auto done) { NativeMethod::instance().getVersion(done); });
    ASSERT_TRUE(version.ok()) << version.error();
    EXPECT_EQ(version.value(), std::nullopt);

    answer = ValueMap{{"name", "x"}};
    version = await<std::optional<std::string>>(
        [](auto done) { NativeMethod::instance().getConnectedBleName(done); });
    EXPECT_FALSE(version.ok());
}

// On Windows the call is answered with a fixed text and nothing crosses the link. The plug-in's
// answer is set to a different text, so the value shows where it came from.
TEST_F(NativeMethodTest, BuildVersionIsAskedOnlyWhereThereIsAStatusMenu)
{
    answer = "from the plug-in";
    Global::instance().platform = "Windows 11";
    auto build =
        await<std::optional<std::string>>([](auto done) { NativeMethod::instance().getBuildVersion(done); });
    ASSERT_TRUE(build.ok());
    EXPECT_EQ(build.value(), std::string("2110121025"));
    EXPECT_TRUE(calls.empty()) << "the plug-in was not asked";

    for (const char *platform : {"macOS 14.2", "Linux Debian GNU/Linux 12"}) {
        Global::instance().platform = platform;
        build = await<std::optional<std::string>>(
            [](auto done) { NativeMethod::instance().getBuildVersion(done); });
        ASSERT_TRUE(build.ok());
        EXPECT_EQ(build.value(), std::string("from the plug-in")) << platform;
    }
    // One entry for macOS and one for Linux: the platform in Global is looked at for each call, so
    // changing it takes effect without a new client.
    EXPECT_EQ(calls, (std::vector<std::string>{"getBuildVersion", "getBuildVersion"}));
}

TEST_F(NativeMethodTest, EachCallOfThePluginReachesOnlyItsStream)
{
    std::vector<std::string> heard;
    // Holds the subscriptions for as long as the streams should be heard; clearing the vector ends
    // them.
    std::vector<CallStream::Subscription> subscriptions;
    for (CallStream *stream :
         {&NativeMethod::instance().connected(), &NativeMethod::instance().disConnected(),
          &NativeMethod::instance().scanResult(), &NativeMethod::instance().bleReceive()}) {
        subscriptions.push_back(stream->listen([&heard, stream](const Value &argument) {
            heard.push_back(stream->method() + " " + argument.debugString());
        }));
    }
    const Value frame = ValueList{0xc0, 0, 3};
    plugin.invokeMethod("bleReceive", frame);
    plugin.invokeMethod("connected", ValueMap{{"name", "Kestra-01"}});
    // No stream has this name, so the call must leave no entry and must not disturb the ones after
    // it.
    plugin.invokeMethod("somethingElse", 1);
    plugin.invokeMethod("disConnected", Value());
    plugin.invokeMethod("scanResult", ValueMap{});
    drain();
    // The entries follow the order of sending, not the order in which the streams were subscribed,
    // and each carries its own argument unchanged.
    EXPECT_EQ(heard,
              (std::vector<std::string>{"bleReceive " + frame.debugString(),
                                        "connected " + Value(ValueMap{{"name", "Kestra-01"}}).debugString(),
                                        "disConnected " + Value().debugString(),
                                        "scanResult " + Value(ValueMap{}).debugString()}));

    // A call that arrives while nobody listens is dropped, not kept for a later listener.
    subscriptions.clear();
    plugin.invokeMethod("connected", ValueMap{{"name", "Kestra-02"}});
    drain();
    // Subscribes after the loop has already delivered Kestra-02, so a count above 4 would mean
    // that the call had been kept.
    auto late =
        NativeMethod::instance().connected().listen([&heard](const Value &) { heard.push_back("late"); });
    drain();
    EXPECT_EQ(heard.size(), 4u);
}

// The error text is put together from the method, the plug-in's code and its message: "busy" and
// "try later" become "cpuTemper failed: busy try later". A method the plug-in does not know gets a
// wording of its own.
TEST_F(NativeMethodTest, AFailedCallEndsWithItsError)
{
    reply = Reply::Error;
    auto failed = cpuTemper();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "cpuTemper failed: busy try later");

    reply = Reply::NotImplemented;
    failed = cpuTemper();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "cpuTemper is not implemented by the plug-in");
}

// One protocol serves every call; it follows Global when a fresh one replaces it, so no step works on a
// record that is gone (the sanitizer build sees one that did).
TEST_F(NativeMethodTest, OneProtocolFollowsGlobal)
{
    NativeMethod &native = NativeMethod::instance();
    UnitProtocol &first = native.protocol();
    EXPECT_EQ(&native.protocol(), &first);
    EXPECT_EQ(&first.global(), &Global::instance());

    // From here on the earlier record is gone. The new one is filled in afterwards, since the step
    // has to work on these values.
    Global::resetForTests();
    Global::instance().fan.version = 1;
    Global::instance().config.modeIndex = 0;
    Global::instance().config.schemeIndex = 1;
    Global::instance().config.fanScheme = 1;
    EXPECT_EQ(&native.protocol().global(), &Global::instance());

    native.runAutomaticStep({AutomaticStep::Kind::NewFullCooling, std::nullopt});
    // The record changes within the step itself, before the loop runs; the messages to the plug-in
    // are seen after drain().
    EXPECT_TRUE(Global::instance().fan.fullCooling);
    drain();
    // The controller's log line, then its command.
    EXPECT_EQ(calls, (std::vector<std::string>{"logPrint", "cmd"}));
}

} // namespace
