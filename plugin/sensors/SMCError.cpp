/*
 * Builds the error values for failed SMC requests. The description is composed when the error is
 * created, so what() only hands out a pointer into the stored text. Kinds without a payload keep
 * the bare case name; the two factories here replace it with text that includes their values.
 */
#include "SMCError.h"

namespace
{

const char *kindName(SMCError::Kind kind)
{
    switch (kind) {
    case SMCError::Kind::keyNotFound:
        return "keyNotFound";
    case SMCError::Kind::unknown:
        return "unknown";
    case SMCError::Kind::driverNotFound:
        return "driverNotFound";
    case SMCError::Kind::failedToOpen:
        return "failedToOpen";
    case SMCError::Kind::notPrivileged:
        return "notPrivileged";
    case SMCError::Kind::unsafeFanSpeed:
        return "unsafeFanSpeed";
    }
    return "unknown";
}

} // namespace

SMCError::SMCError(Kind kind) : m_kind(kind), m_description(kindName(kind)) {}

SMCError SMCError::keyNotFound(std::string code)
{
    SMCError error(Kind::keyNotFound);
    error.m_code = std::move(code);
    error.m_description = "keyNotFound(code: \"" + error.m_code + "\")";
    return error;
}

SMCError SMCError::unknown(IOReturn kIOReturn, std::uint8_t SMCResult)
{
    SMCError error(Kind::unknown);
    error.m_kIOReturn = kIOReturn;
    error.m_SMCResult = SMCResult;
    // The code prints as a signed decimal, so 0xE00002C1 appears as -536870207.
    error.m_description = "unknown(kIOReturn: " + std::to_string(kIOReturn) +
                          ", SMCResult: " + std::to_string(static_cast<unsigned>(SMCResult)) + ")";
    return error;
}
