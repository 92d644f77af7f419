// An SMC that answers arbitrary records: every read of the sensor catalogue, fans, battery, clock and the
// flat functions decodes whatever comes back, and printVal formats any value record. Requests fail (and
// throw SMCError) once the input runs out, so no loop can outlast the input.
#include "plugin/sensors/SMCKit.h"
#include "plugin/sensors/SmcFlat.h"
#include "plugin/sensors/SmcPrint.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>

namespace
{

// Shares one provider with the loop that picks the operations, so each request served also
// shortens the run.
class FuzzedSmc : public SmcDriver
{
public:
    explicit FuzzedSmc(FuzzedDataProvider &in) : m_in(in) {}

    OpenOutcome openService() override
    {
        OpenOutcome outcome;
        outcome.step = OpenOutcome::Step::Opened;
        // The same number is used for the hand-built connection in the loop below; the driver
        // itself ignores it.
        outcome.connection = 1;
        return outcome;
    }
    IOReturn closeService(std::uint32_t) override { return kIOReturnSuccess; }

    IOReturn callStructMethod(std::uint32_t, std::uint32_t, const SMCParamStruct &input,
                              SMCParamStruct &output) override
    {
        // An exhausted provider keeps returning the lowest value, which would read as verdict 0, a
        // success, without end.
        if (m_in.remaining_bytes() == 0)
            return kIOReturnError;
        output = SMCParamStruct{};
        // Half the answers echo the requested key, the other half name an arbitrary one.
        output.key = m_in.ConsumeBool() ? input.key : m_in.ConsumeIntegral<std::uint32_t>();
        // Mostly success, sometimes "key not found" or another SMC result.
        const auto verdict = m_in.ConsumeIntegral<std::uint8_t>();
        // Of 256 verdicts, 200 mean success, 30 key not found, and 230 to 255 are passed on as the
        // raw result.
        output.result = verdict < 200   ? SMCParamStruct::kSMCSuccess
                        : verdict < 230 ? SMCParamStruct::kSMCKeyNotFound
                                        : verdict;
        // May claim up to 40 bytes although at most 32 are supplied below, so callers cannot rely
        // on the size matching the data.
        output.keyInfo.dataSize = m_in.ConsumeIntegralInRange<std::uint32_t>(0, 40);
        output.keyInfo.dataType = m_in.ConsumeIntegral<std::uint32_t>();
        output.data32 = m_in.ConsumeIntegral<std::uint32_t>();
        const auto bytes = m_in.ConsumeBytes<std::uint8_t>(m_in.ConsumeIntegralInRange<std::size_t>(0, 32));
        // A short draw leaves the remaining bytes zero from the reset above.
        std::copy(bytes.begin(), bytes.end(), output.bytes.begin());
        // One call in 32 fails with the output already filled in. Once the input is used up the
        // draw is 0, so that call fails too.
        return m_in.ConsumeIntegralInRange(0, 31) == 0 ? kIOReturnError : kIOReturnSuccess;
    }

private:
    FuzzedDataProvider &m_in;
};

// Only SMCError is an accepted outcome; any other exception escapes and ends the run.
template <class F> void attempt(F &&f)
{
    try {
        f();
    } catch (const SMCError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider in(data, size);

    // A value record as the flat functions fill it, formatted as the console tool prints it.
    SMCValue value;
    const auto key = in.ConsumeBytes<char>(4);
    std::copy(key.begin(), key.end(), value.key);
    const auto type = in.ConsumeBytes<char>(4);
    std::copy(type.begin(), type.end(), value.dataType);
    // Reaches 64 while only 32 bytes are drawn, so formatVal also sees sizes beyond the data.
    value.dataSize = in.ConsumeIntegralInRange<std::uint32_t>(0, 64);
    const auto bytes = in.ConsumeBytes<std::uint8_t>(32);
    std::copy(bytes.begin(), bytes.end(), value.bytes);
    (void)formatVal(value);

    const auto raw = in.ConsumeBytes<char>(4);
    // Not NUL-terminated when all four bytes are non-zero, so the parsers must go by the size
    // passed, which is at most 4.
    char text[4] = {};
    std::copy(raw.begin(), raw.end(), text);
    (void)_strtoul(text, in.ConsumeIntegralInRange(0, 4), in.ConsumeBool() ? 16 : 10);
    (void)_strtof(reinterpret_cast<const std::uint8_t *>(text), in.ConsumeIntegralInRange(0, 4),
                  in.ConsumeIntegralInRange(0, 7));

    FuzzedSmc driver(in);
    SMCKit smc(driver);
    // A failed open is tolerated, and the operations below still run on the kit.
    attempt([&] { smc.open(); });
    // Picking the operation takes a byte of input each turn, so the loop ends even if an operation
    // makes no request.
    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange(0, 9)) {
        case 0:
            attempt([&] { (void)smc.temperature(in.ConsumeIntegral<std::uint32_t>()); });
            break;
        case 1:
            attempt([&] { (void)smc.allKnownTemperatureSensors(); });
            break;
        case 2:
            attempt([&] { (void)smc.allUnknownTemperatureSensors(); });
            break;
        case 3:
            attempt([&] { (void)smc.allFans(); });
            break;
        case 4:
            attempt([&] { (void)smc.batteryInformation(); });
            break;
        case 5:
            attempt([&] { (void)smc.getSMCClockTimeInSeconds(); });
            break;
        case 6:
            attempt([&] { (void)smc.allKeys(); });
            break;
        case 7:
            attempt([&] { (void)smc.isOpticalDiskDriveFull(); });
            break;
        case 8:
            attempt([&] { (void)smc.fan(in.ConsumeIntegralInRange(-1, 20)); });
            break;
        default: {
            // A new cache each turn keeps key information from an earlier turn from being reused.
            // This path calls the flat function on the driver directly, without SMCKit.
            SmcKeyInfoCache cache;
            SmcConnection conn{&driver, 1};
            SMCValue read;
            if (SMCReadKey2("TC0P", &read, conn, cache) == kIOReturnSuccess)
                (void)formatVal(read);
            break;
        }
        }
    }
    return 0;
}
