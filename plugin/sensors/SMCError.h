#pragma once

#include "plugin/sensors/IOReturn.h"

#include <cstdint>
#include <exception>
#include <string>

// What a failed SMC request raises. It never leaves the sensors layer: the callers that answer the
// application turn it into a neutral value and a log line.
class SMCError : public std::exception
{
public:
    enum class Kind { keyNotFound, unknown, driverNotFound, failedToOpen, notPrivileged, unsafeFanSpeed };

    static SMCError keyNotFound(std::string code);
    static SMCError unknown(IOReturn kIOReturn, std::uint8_t SMCResult);
    static SMCError driverNotFound() { return SMCError(Kind::driverNotFound); }
    static SMCError failedToOpen() { return SMCError(Kind::failedToOpen); }
    static SMCError notPrivileged() { return SMCError(Kind::notPrivileged); }
    static SMCError unsafeFanSpeed() { return SMCError(Kind::unsafeFanSpeed); }

    Kind kind() const { return m_kind; }
    // The missing key's four characters (keyNotFound only).
    const std::string &code() const { return m_code; }
    IOReturn kIOReturn() const { return m_kIOReturn; }
    std::uint8_t SMCResult() const { return m_SMCResult; }

    // The case and its payload, as the log lines carry it: keyNotFound(code: "TC0F"),
    // unknown(kIOReturn: -536870212, SMCResult: 1), notPrivileged, ...
    const std::string &description() const { return m_description; }
    const char *what() const noexcept override { return m_description.c_str(); }

private:
    explicit SMCError(Kind kind);

    Kind m_kind;
    std::string m_code;
    IOReturn m_kIOReturn = kIOReturnSuccess;
    std::uint8_t m_SMCResult = 0;
    std::string m_description;
};
