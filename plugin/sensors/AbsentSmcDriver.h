#pragma once

#include "plugin/sensors/SmcDriver.h"

// The SMC driver of a machine without an SMC (every non-Mac host): the service is never found and every
// call fails as a call on a connection that was never opened.
class AbsentSmcDriver : public SmcDriver
{
public:
    OpenOutcome openService() override { return {OpenOutcome::Step::NoService, kIOReturnSuccess, 0}; }
    IOReturn closeService(std::uint32_t) override { return kIOReturnNotOpen; }
    IOReturn callStructMethod(std::uint32_t, std::uint32_t, const SMCParamStruct &, SMCParamStruct &) override
    {
        return kIOReturnNotOpen;
    }
};
