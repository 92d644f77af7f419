#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

struct Fan;

// One tick of the status record as the history keeps it: the time (ms since 1970, UTC) and the values the
// history panel draws and exports. Whole degrees and percents as the unit sends them.
struct HistorySample {
    std::int64_t time = 0;
    // NaN for a tick without a CPU reading: a gap in the history, not a CPU at 0 °C.
    float cpuTemp = 0;
    float power = 0;
    std::int16_t envTemp = 0;
    std::int16_t hotTemp = 0;
    std::int16_t leftPanelTemp = 0;
    std::int16_t rightPanelTemp = 0;
    std::int16_t panelTemp = 0;
    std::uint8_t waterPower = 0;
    std::uint8_t fanPower = 0;
    std::int8_t mode = -1;

    static HistorySample fromFan(const Fan &fan, std::int64_t time);
    // Field by field; two gaps in the CPU reading are equal.
    bool operator==(const HistorySample &other) const;
};

// The last 24 hours of samples, one per supervisor tick, in a ring of fixed size: memory is allocated once
// and never grows (its pages become resident as samples fill them); when the ring is full the oldest sample
// goes. Samples are expected in time order (the
// ring does not sort); queries by time use that order.
class TemperatureHistory
{
public:
    static constexpr std::int64_t kSpanMs = 24LL * 60 * 60 * 1000;
    static constexpr std::int64_t kTickMs = 1500;
    static constexpr std::size_t kCapacity = std::size_t(kSpanMs / kTickMs);
    // The largest file form of a full ring, before and after compression (zlib's compressBound plus the
    // four bytes of the announced length). Nothing larger is read or inflated.
    static constexpr std::size_t kSampleBytes = 8 + 8 + 8 + 5 * 2 + 3; // floats go out as doubles
    static constexpr std::size_t kMaxRawBytes = 4 + 2 + 4 + kCapacity * kSampleBytes;
    static constexpr std::size_t kMaxFileBytes =
        4 + kMaxRawBytes + (kMaxRawBytes >> 12) + (kMaxRawBytes >> 14) + (kMaxRawBytes >> 25) + 13;

    explicit TemperatureHistory(std::size_t capacity = kCapacity);

    void add(const HistorySample &sample);
    void clear();

    std::size_t size() const { return m_count; }
    std::size_t capacity() const { return m_capacity; }
    // Sample i, 0 the oldest.
    const HistorySample &at(std::size_t i) const;
    // Index of the first sample at or after `time` (size() when there is none).
    std::size_t firstAtOrAfter(std::int64_t time) const;
    // Bytes held, the ring included.
    std::size_t memoryBytes() const;

    // CSV with a header line, one line per sample from `from` on (ISO 8601 UTC time, then the values); a
    // missing CPU reading leaves its field empty.
    std::string toCsv(std::int64_t from = 0) const;

    // The samples in a compact file form (compressed QDataStream) and back. restore() keeps the newest
    // samples that fit and returns false, changing nothing, for data that is not such a file. Samples dated
    // after `notAfter` (written before the clock was set back) are dropped and counted in `dropped`: the
    // ring is in time order, and they would stand for "now" in every query for hours.
    QByteArray serialize() const;
    bool restore(const QByteArray &data, std::int64_t notAfter = std::numeric_limits<std::int64_t>::max(),
                 std::size_t *dropped = nullptr);

    // The uncompressed form of `data` (qCompress's layout: announced length, then a zlib stream), or none
    // when the stream is damaged or would inflate past the announced length or kMaxRawBytes. Never
    // allocates more than the smaller of the two.
    static std::optional<QByteArray> uncompress(const QByteArray &data);

private:
    std::size_t m_capacity;
    std::vector<HistorySample> m_ring; // reserved to m_capacity; grows to it once, then wraps
    std::size_t m_start = 0;
    std::size_t m_count = 0;
};
