/*
 * Checks that method calls cross an in-process link between an app end and a native end and that
 * replies return to the callers that wait for them. A call is encoded and queued, the Qt event
 * loop hands it to the handler set on the channel of the same name at the other end, and the
 * handler's MethodResult sends the answer back the same way. Nothing arrives until a test turns
 * the loop, so spinUntil waits for something expected, while drain gives unwanted extra deliveries
 * time to show. The link's pending count must return to zero once calls are settled.
 */
#include "channel/MessageLink.h"
#include "channel/MethodChannel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <optional>

using namespace channel;

namespace
{

// Runs the event loop until pred holds (bounded, so a broken delivery fails instead of hanging).
template <class Pred> bool spinUntil(Pred pred, int maxRounds = 100000)
{
    for (int i = 0; i < maxRounds && !pred(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    // Asked once more after the loop, so a condition met in the very last round still counts as
    // success.
    return pred();
}

// Turns the loop a fixed number of times without a condition. Tests use it after the expected
// result has arrived, to prove that nothing further follows.
void drain()
{
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

class MethodChannelTest : public ::testing::Test
{
protected:
    // The link is declared before the channels built on its ends. Members are destroyed in reverse
    // order, so the link outlives both channels.
    MessageLink link;
    MethodChannel app{link.appEnd(), "local"};
    MethodChannel native{link.nativeEnd(), "local"};
};

TEST_F(MethodChannelTest, ReplyArrivesLaterOnTheEventLoopNeverInsideTheCall)
{
    native.setMethodCallHandler([](const MethodCall &call, MethodResult result) {
        if (call.method == "getPlatformVersion") {
            result.success("Linux test");
        } else {
            result.notImplemented();
        }
    });
    std::optional<MethodReply> reply;
    app.invokeMethod("getPlatformVersion", {}, [&](const MethodReply &r) { reply = r; });
    // The loop has not turned yet, so a reply present here would have been delivered inside
    // invokeMethod.
    EXPECT_FALSE(reply.has_value());
    ASSERT_TRUE(spinUntil([&] { return reply.has_value(); }));
    EXPECT_EQ(reply->kind, MethodReply::Kind::Success);
    EXPECT_EQ(reply->value, Value("Linux test"));
    EXPECT_EQ(link.pendingCount(), 0u);
}

TEST_F(MethodChannelTest, RepliesAreMatchedToTheirCallsWhateverTheirOrder)
{
    // A MethodResult may be kept and answered after the handler has returned. Each is stored with
    // its call's argument, which later shows whose answer it was.
    std::vector<std::pair<std::int64_t, MethodResult>> held;
    native.setMethodCallHandler([&](const MethodCall &call, MethodResult result) {
        held.emplace_back(call.argument.toInt().value(), result);
    });
    std::map<int, Value> got;
    for (int i = 0; i < 5; ++i) {
        app.invokeMethod("echo", i, [&got, i](const MethodReply &r) { got[i] = r.value; });
    }
    ASSERT_TRUE(spinUntil([&] { return held.size() == 5; }));
    // Answer in reverse order.
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        // The call with argument 4 is answered first, with 40, and must still reach the callback
        // that fills got[4]. Matching replies by arrival order would put 40 into got[0].
        it->second.success(it->first * 10);
    }
    ASSERT_TRUE(spinUntil([&] { return got.size() == 5; }));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(got[i], Value(i * 10)) << i;
    }
}

TEST_F(MethodChannelTest, UnknownMethodAndCaseVariantGetNotImplemented)
{
    native.setMethodCallHandler([](const MethodCall &call, MethodResult result) {
        // The comparison is exact, so the test also shows that the channel passes names on with
        // their case unchanged: "Scan" and "SCAN" reach the else branch.
        if (call.method == "scan") {
            result.success();
        } else {
            result.notImplemented();
        }
    });
    std::map<std::string, MethodReply::Kind> kinds;
    for (const char *m : {"scan", "Scan", "SCAN", "nothing"}) {
        // m is captured by value because the callback runs after this loop has ended. The pointer
        // itself stays valid, as it points to a string literal.
        app.invokeMethod(m, {}, [&kinds, m](const MethodReply &r) { kinds[m] = r.kind; });
    }
    ASSERT_TRUE(spinUntil([&] { return kinds.size() == 4; }));
    EXPECT_EQ(kinds["scan"], MethodReply::Kind::Success);
    EXPECT_EQ(kinds["Scan"], MethodReply::Kind::NotImplemented);
    EXPECT_EQ(kinds["SCAN"], MethodReply::Kind::NotImplemented);
    EXPECT_EQ(kinds["nothing"], MethodReply::Kind::NotImplemented);
}

TEST_F(MethodChannelTest, ChannelWithoutHandlerGetsNotImplemented)
{
    // Uses the same end of the link under another name, for which the native end has no handler.
    // The caller must still get a reply instead of waiting forever.
    MethodChannel other(link.appEnd(), "local/mac");
    std::optional<MethodReply> reply;
    other.invokeMethod("updateFan", ValueMap{}, [&](const MethodReply &r) { reply = r; });
    ASSERT_TRUE(spinUntil([&] { return reply.has_value(); }));
    EXPECT_EQ(reply->kind, MethodReply::Kind::NotImplemented);
}

TEST_F(MethodChannelTest, CallsWorkInBothDirectionsOnOneChannel)
{
    std::vector<Value> received;
    // The handler leaves its result unanswered, which is fine here because the sender passed no
    // callback.
    app.setMethodCallHandler([&](const MethodCall &call, MethodResult) {
        if (call.method == "bleReceive") {
            received.push_back(call.argument);
        }
    });
    native.invokeMethod("bleReceive", ValueList{0xc0, 0x01});
    ASSERT_TRUE(spinUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0], Value(ValueList{0xc0, 0x01}));
}

TEST_F(MethodChannelTest, ErrorRepliesCarryCodeMessageAndDetails)
{
    native.setMethodCallHandler([](const MethodCall &, MethodResult result) {
        result.error("bad-argument", "\"hex\" must be text", ValueMap{{"got", "int"}});
    });
    std::optional<MethodReply> reply;
    app.invokeMethod("cmd", ValueMap{{"hex", 5}}, [&](const MethodReply &r) { reply = r; });
    ASSERT_TRUE(spinUntil([&] { return reply.has_value(); }));
    EXPECT_EQ(reply->kind, MethodReply::Kind::Error);
    EXPECT_EQ(reply->code, "bad-argument");
    EXPECT_EQ(reply->message, "\"hex\" must be text");
    EXPECT_EQ(*reply->details.find("got"), Value("int"));
}

TEST_F(MethodChannelTest, SecondAnswerIsIgnored)
{
    native.setMethodCallHandler([](const MethodCall &, MethodResult result) {
        result.success(1);
        result.success(2);
        result.error("late", "too late");
    });
    int replies = 0;
    Value first;
    app.invokeMethod("x", {}, [&](const MethodReply &r) {
        ++replies;
        first = r.value;
    });
    ASSERT_TRUE(spinUntil([&] { return replies > 0; }));
    // The first reply ended the wait, so the loop is turned further to let a second one show up.
    // It would raise the count and overwrite first.
    drain();
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(first, Value(1));
}

TEST_F(MethodChannelTest, UnansweredCallsLeaveNothingPending)
{
    // The plug-in answers "scan", "connect" and "logPrint" with nothing; the 1.5 s loop sends such calls for
    // hours, so neither side may keep state for them.
    native.setMethodCallHandler([](const MethodCall &, MethodResult) {});
    int handled = 0;
    int noReplies = 0;
    constexpr int kCalls = 10000;
    for (int i = 0; i < kCalls; ++i) {
        // Half with a reply callback, half sent purely for effect.
        if (i % 2 == 0) {
            app.invokeMethod("logPrint", "line", [&](const MethodReply &r) {
                ++handled;
                // Adds 1 for a NoReply and 0 for another kind, so the total equals the number of
                // callbacks only if each of them was told that no answer came.
                noReplies += r.kind == MethodReply::Kind::NoReply;
            });
        } else {
            app.invokeMethod("scan");
        }
    }
    // Only calls with a callback are remembered: 5000 of the 10000. Those sent for effect leave no
    // entry even before delivery.
    EXPECT_EQ(link.pendingCount(), static_cast<std::size_t>(kCalls / 2));
    ASSERT_TRUE(spinUntil([&] { return handled == kCalls / 2; }));
    drain();
    EXPECT_EQ(noReplies, kCalls / 2);
    EXPECT_EQ(link.pendingCount(), 0u);
}

TEST_F(MethodChannelTest, UndecodableCallGetsAnErrorReply)
{
    native.setMethodCallHandler([](const MethodCall &, MethodResult result) { result.success(); });
    bool done = false;
    std::optional<Bytes> raw;
    // Sends raw bytes past MethodChannel, which could only produce well-formed calls. They
    // announce a text of 9 bytes but hold just one. The handler would answer success, so an error
    // reply shows that the call was refused before reaching it.
    link.appEnd().send("local", Bytes{5, 9, 'x'}, [&](std::optional<Bytes> answer) {
        raw = std::move(answer);
        done = true;
    });
    ASSERT_TRUE(spinUntil([&] { return done; }));
    ASSERT_TRUE(raw.has_value());
    auto reply = StandardCodec::decodeReply(*raw);
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply.value().kind, MethodReply::Kind::Error);
    EXPECT_EQ(reply.value().code, "decode-error");
}

} // namespace

namespace
{

// Counts the queued calls the event loop hands to an object: each is one wake-up of the loop's thread.
class QueuedCallCounter : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MetaCall) {
            ++calls;
        }
        // False lets the event continue to the link; true would swallow the delivery being
        // counted.
        return false;
    }
    int calls = 0;
};

TEST_F(MethodChannelTest, ABurstOfCallsCrossesInOneRoundInOrderAndRepliesInTheNext)
{
    QueuedCallCounter counter;
    link.installEventFilter(&counter);
    std::vector<std::string> handled;
    native.setMethodCallHandler([&](const MethodCall &call, MethodResult result) {
        handled.push_back(call.method);
        // A call made while handling waits for a later round, as a reply does.
        if (call.method == "m4") {
            app.invokeMethod("late", {}, [](const MethodReply &) {});
        }
        result.success(Value(call.method));
    });
    std::vector<std::string> replies;
    for (int i = 0; i < 5; ++i) {
        std::string method = "m";
        method += std::to_string(i); // not "m" + std::string&&: GCC 12's -Wrestrict false alarm
        app.invokeMethod(method, {},
                         [&](const MethodReply &r) { replies.push_back(*r.value.ifString()); });
    }
    EXPECT_TRUE(handled.empty()) << "nothing crosses inside the call";
    // Delivers only the link's own queued calls, not the whole loop's work, so the state between
    // the first round and the replies can be checked.
    QCoreApplication::sendPostedEvents(&link, QEvent::MetaCall);
    // "late" is absent although m4 has been handled, since a call made inside a handler must not
    // join the round in progress.
    EXPECT_EQ(handled, (std::vector<std::string>{"m0", "m1", "m2", "m3", "m4"}));
    EXPECT_EQ(counter.calls, 1) << "five calls, one round";
    EXPECT_TRUE(replies.empty()) << "the replies go in the next round";
    // Six handled calls are the five of the burst and the late one.
    ASSERT_TRUE(spinUntil([&] { return replies.size() == 5 && handled.size() == 6; }));
    EXPECT_EQ(replies, (std::vector<std::string>{"m0", "m1", "m2", "m3", "m4"}));
    EXPECT_EQ(handled.back(), "late");
    EXPECT_LE(counter.calls, 3) << "the replies and the late call in at most two more rounds";
}

} // namespace
