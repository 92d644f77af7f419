// The unit's notifications as the application receives them: calls from the plug-in on the "local" channel,
// decoded by the channel codec and handed by the connection supervisor to the status decoder, interleaved
// with ticks (so the automatic controller runs on whatever the frames left behind), connections, losses and
// scan reports. Also raw bytes on the channel, as a broken plug-in could send.
#include "app/channels/LocalMacMethod.h"
#include "app/channels/NativeMethod.h"
#include "app/core/Global.h"
#include "app/core/LogUtil.h"
#include "app/supervisor/ConnectionSupervisor.h"
#include "channel/MessageLink.h"
#include "channel/MethodChannel.h"
#include "tests/fuzz/FuzzQt.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

using channel::Value;
using channel::ValueList;
using channel::ValueMap;

namespace
{

// Replaces real time: it stores the tick callback, and the fuzz loop decides when to call it.
class FuzzTimer : public TickTimer
{
public:
    void start(int, std::function<void()> onTick) override { fire = std::move(onTick); }
    // Leaves the callback empty, which is why the loop tests it before firing.
    void stop() override { fire = {}; }
    std::function<void()> fire;
};

// Plays the plug-in's side of the link, while the application's channel singletons are attached to
// the other end. The link is declared first because plugin is built from its native end.
struct Rig {
    channel::MessageLink link;
    channel::MethodChannel plugin{link.nativeEnd(), NativeMethod::kChannelName};
    // The answer to the next "cpuTemper" call; the tick step replaces it with a double or an
    // integer.
    Value cpu = 45.0;

    Rig()
    {
        LogUtil::setSink([](const std::string &) {});
        NativeMethod::instance().attach(link.appEnd());
        NativeMethod::instance().setConsoleSink([](const std::string &) {});
        LocalMacMethod::instance().attach(link.appEnd());
        plugin.setMethodCallHandler([this](const channel::MethodCall &call, channel::MethodResult result) {
            if (call.method == "cpuTemper")
                result.success(cpu);
            else if (call.method == "getConnectedBleName")
                result.success("ZelvoraSim-3");
        });
    }
};

Rig &rig()
{
    // The application object has to exist before events can be delivered, so it is made ahead of
    // the rig.
    fuzzApplication();
    static auto *r = new Rig();
    return *r;
}

// Without anyInteger the elements are bytes, 0 to 255. With it they mix 64-bit integers, doubles,
// strings and numbers around the byte range, to test how the decoder treats elements that are not
// bytes.
Value frame(FuzzedDataProvider &in, bool anyInteger)
{
    ValueList list;
    const auto n = in.ConsumeIntegralInRange<std::size_t>(0, 24);
    for (std::size_t i = 0; i < n && in.remaining_bytes() > 0; ++i) {
        if (anyInteger) {
            switch (in.ConsumeIntegralInRange(0, 3)) {
            case 0:
                list.emplace_back(in.ConsumeIntegral<std::int64_t>());
                break;
            case 1:
                list.emplace_back(in.ConsumeFloatingPoint<double>());
                break;
            case 2:
                list.emplace_back(in.ConsumeRandomLengthString(8));
                break;
            default:
                // Straddles both ends of a byte, so values such as -1 and 256 turn up often.
                list.emplace_back(in.ConsumeIntegralInRange<std::int64_t>(-2, 300));
                break;
            }
        } else {
            list.emplace_back(static_cast<std::int64_t>(in.ConsumeIntegral<std::uint8_t>()));
        }
    }
    return Value(std::move(list));
}

// The frames the unit really sends start with one of these kind bytes; starting most frames with one of
// them gets past the kind switch at once.
Value unitFrame(FuzzedDataProvider &in)
{
    static constexpr std::uint8_t kinds[] = {0x49, 0x4e, 0xc0, 0xc2, 0x81, 0x82, 0x83};
    ValueList list;
    // The upper bound 6 is the last index of kinds and has to follow any change to the table.
    list.emplace_back(static_cast<std::int64_t>(kinds[in.ConsumeIntegralInRange<std::size_t>(0, 6)]));
    const auto n = in.ConsumeIntegralInRange<std::size_t>(0, 20);
    for (std::size_t i = 0; i < n && in.remaining_bytes() > 0; ++i)
        list.emplace_back(static_cast<std::int64_t>(in.ConsumeIntegral<std::uint8_t>()));
    return Value(std::move(list));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Rig &r = rig();
    FuzzedDataProvider in(data, size);

    // Settings live in a singleton, so they are reset and filled in before the supervisor is
    // built.
    Global::resetForTests();
    Global &g = Global::instance();
    g.platform = "Linux Debian GNU/Linux 12 (bookworm) 6.1.0";
    g.config.blueAutoConnect = true;
    // The same name appears in the connected name, the scan list and the plug-in's
    // "getConnectedBleName" answer, so name comparisons can succeed.
    g.config.blueAutoConnectName = "ZelvoraSim-3";
    g.config.autoModeRestart = in.ConsumeBool();
    g.config.lastMode = in.ConsumeIntegralInRange(0, 4);
    g.config.schemeIndex = in.ConsumeIntegralInRange(-1, 6);
    g.config.modeIndex = in.ConsumeIntegralInRange(-1, 3);
    g.config.docModeDifference = in.ConsumeIntegralInRange(-5, 20);
    g.config.entertainmentModeDifference = in.ConsumeIntegralInRange(-5, 20);
    g.config.expertModeDifference = in.ConsumeIntegralInRange(-5, 20);
    g.blueConnectName = "ZelvoraSim-3";
    g.scanResultList = {{{"name", "ZelvoraSim-3"}, {"rssi", "-50"}}};

    // Milliseconds. The supervisor's clock captures it by reference, so it must outlive the
    // supervisor.
    std::int64_t now = 1'800'000'000'000;
    auto timer = std::make_unique<FuzzTimer>();
    // Kept because ownership moves into the supervisor; usable only until the supervisor is reset.
    FuzzTimer *t = timer.get();
    auto supervisor = std::make_unique<ConnectionSupervisor>(
        NativeMethod::instance(), LocalMacMethod::instance(), [&now] { return now; }, std::move(timer));
    supervisor->init();

    // The cap of 64 steps bounds the time one input can take, however long it is.
    for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange(0, 9)) {
        case 0:
        case 1:
        case 2:
            r.plugin.invokeMethod("bleReceive", unitFrame(in));
            break;
        case 3:
            r.plugin.invokeMethod("bleReceive", frame(in, false));
            break;
        case 4:
            r.plugin.invokeMethod("bleReceive", frame(in, true));
            break;
        case 5: {
            const auto raw = in.ConsumeRandomLengthString(64);
            // Sent on the link itself, bypassing invokeMethod's encoding, so the application's
            // decoder meets malformed messages.
            r.link.nativeEnd().send(NativeMethod::kChannelName, channel::Bytes(raw.begin(), raw.end()));
            break;
        }
        case 6:
            // The temperature and the clock both change before the callback fires, so a tick that
            // asks for either gets the new value.
            r.cpu = in.ConsumeBool() ? Value(in.ConsumeFloatingPoint<double>())
                                     : Value(in.ConsumeIntegralInRange<std::int64_t>(-50, 150));
            now += 1500;
            if (t->fire)
                t->fire();
            break;
        case 7:
            r.plugin.invokeMethod("connected", ValueMap{{"name", in.ConsumeRandomLengthString(16)}});
            break;
        case 8:
            r.plugin.invokeMethod("disConnected", Value());
            break;
        default: {
            // One well-formed unit with the expected name, and one with an arbitrary name and text
            // where the first has a number for its signal strength.
            ValueMap units;
            units.set("id-1", ValueMap{{"name", "ZelvoraSim-3"},
                                       {"rssi", in.ConsumeIntegralInRange<std::int64_t>(-120, 10)}});
            units.set("id-2", ValueMap{{"name", in.ConsumeRandomLengthString(8)}, {"rssi", "x"}});
            r.plugin.invokeMethod("scanResult", units);
            break;
        }
        }
        // Lets calls and their replies land before the next step, so steps take effect in the
        // order drawn.
        drainEvents();
    }

    // Destroyed while now and the rig still exist, then drained so that nothing it left queued
    // reaches the next input.
    supervisor.reset();
    drainEvents();
    return 0;
}
