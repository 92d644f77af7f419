#pragma once

#include "plugin/sensors/IOReturn.h"
#include "plugin/sensors/SMCParamStruct.h"

#include <cstdint>

// The one door to the SMC: finding and opening the "AppleSMC" user client and its structure-method call.
// The macOS implementation sits on IOKit; the simulated one answers from a key table.
class SmcDriver
{
public:
    struct OpenOutcome {
        enum class Step {
            Opened,         // connection holds the new handle
            MatchingFailed, // the service lookup itself failed; code says why
            NoService,      // no "AppleSMC" service exists
            OpenFailed,     // the service exists but the user client could not be opened; code says why
        };
        Step step = Step::NoService;
        IOReturn code = kIOReturnSuccess;
        std::uint32_t connection = 0;
    };

    virtual ~SmcDriver() = default;

    virtual OpenOutcome openService() = 0;
    virtual IOReturn closeService(std::uint32_t connection) = 0;
    // One structure-method call: an 80-byte input record, an 80-byte output record.
    virtual IOReturn callStructMethod(std::uint32_t connection, std::uint32_t selector,
                                      const SMCParamStruct &input, SMCParamStruct &output) = 0;
};
