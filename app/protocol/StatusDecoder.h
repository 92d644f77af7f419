#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "app/protocol/UnitLink.h"

struct Algorithm;
class EventBus;
class Global;

// Decodes the unit's notification frames into Global's Fan and Algorithm records and announces changes on
// the event bus (layouts in docs/protocol.md). A frame is the list of byte values the plug-in delivers.
// Nothing outside a frame is ever read: a list with an element outside 0-255 is rejected, and a frame
// shorter than its kind needs is ignored as a whole; both are logged.
class StatusDecoder
{
public:
    StatusDecoder(Global &global, EventBus &bus, UnitLink link);

    // True when the frame was one of the unit's reports and was taken in; false for anything ignored
    // (unknown kind, too short, not bytes): only taken frames show that the unit is still talking sense.
    bool decode(std::span<const int> frame);
    // The channel's integers are 64-bit; they are checked before any is narrowed.
    bool decode(std::span<const std::int64_t> frame);

    // The Algorithm carried by an algorithm report (0x81-0x83), starting from the defaults; empty when the
    // frame is too short to hold one.
    static std::optional<Algorithm> parsingAlgorithm(std::span<const int> frame);

    // Frames ignored so far because they were shorter than their kind needs.
    std::size_t shortFrameCount() const { return m_shortFrames; }

private:
    // The frame is read where it lies, whatever the width of its integers: each is checked to be a byte
    // first, then narrowed as it is read.
    template <typename Element> bool take(std::span<const Element> frame);
    template <typename Element> bool hasLength(std::span<const Element> frame, std::size_t needed);
    template <typename Element> bool legacyStatusReport(std::span<const Element> frame);
    template <typename Element> bool powerReport(std::span<const Element> frame);
    template <typename Element> bool statusReport(std::span<const Element> frame);
    template <typename Element> bool deviceInfoReport(std::span<const Element> frame);
    template <typename Element> bool algorithmReport(std::span<const Element> frame);

    Global &m_global;
    EventBus &m_bus;
    UnitLink m_link;
    std::size_t m_shortFrames = 0;
};
