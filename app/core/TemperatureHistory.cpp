/*
 * Keeps a bounded history of fan readings in a ring that, once full, overwrites its oldest sample.
 * A reading is packed into a small sample, appended by add(), and read back oldest first through
 * at(), on which the CSV export and the binary writer both rely. serialize() and restore() are
 * mirror images: a compressed stream with a short header, checked in full before it replaces what
 * is held. The time search needs samples added in ascending time order, which add() does not
 * check.
 */
#include "app/core/TemperatureHistory.h"

#include "app/unit/Fan.h"

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace
{

constexpr quint32 kMagic = 0x5a484953; // "ZHIS"
// restore() refuses any other number, so a change to the fields or their order in serialize()
// needs a new one here.
constexpr quint16 kFormat = 1;

// Clamps before the cast, because converting an out-of-range double to an integer is undefined.
// The fraction is cut off: as std::uint8_t, 300.7 gives 255 and 41.9 gives 41. NaN and infinities
// give 0.
template <typename T> T narrow(double value)
{
    if (!std::isfinite(value)) {
        return 0;
    }
    const double low = std::numeric_limits<T>::min();
    const double high = std::numeric_limits<T>::max();
    return static_cast<T>(std::clamp(value, low, high));
}

} // namespace

HistorySample HistorySample::fromFan(const Fan &fan, std::int64_t time)
{
    HistorySample s;
    s.time = time;
    // NaN stands for a missing reading, so that it stays distinct from a real 0 degrees; toCsv()
    // leaves the column empty for it.
    s.cpuTemp = fan.cpuTemp ? static_cast<float>(*fan.cpuTemp) : std::numeric_limits<float>::quiet_NaN();
    s.power = static_cast<float>(fan.power);
    s.envTemp = narrow<std::int16_t>(fan.envTemp);
    s.hotTemp = narrow<std::int16_t>(fan.hotTemp);
    s.leftPanelTemp = narrow<std::int16_t>(fan.letftPanelTemp);
    s.rightPanelTemp = narrow<std::int16_t>(fan.rightPanelTemp);
    s.panelTemp = narrow<std::int16_t>(fan.panelTemp);
    s.waterPower = narrow<std::uint8_t>(fan.waterPower);
    s.fanPower = narrow<std::uint8_t>(fan.fanPower);
    s.mode = narrow<std::int8_t>(fan.mode.value_or(-1));
    return s;
}

bool HistorySample::operator==(const HistorySample &other) const
{
    // NaN never equals itself, so two samples that both lack a CPU reading need this case to
    // compare equal.
    const bool sameCpu = std::isnan(cpuTemp) ? std::isnan(other.cpuTemp) : cpuTemp == other.cpuTemp;
    return sameCpu && time == other.time && power == other.power && envTemp == other.envTemp &&
           hotTemp == other.hotTemp && leftPanelTemp == other.leftPanelTemp &&
           rightPanelTemp == other.rightPanelTemp && panelTemp == other.panelTemp &&
           waterPower == other.waterPower && fanPower == other.fanPower && mode == other.mode;
}

// A capacity of 0 becomes 1; otherwise add() would index an empty ring and take a remainder by
// zero.
TemperatureHistory::TemperatureHistory(std::size_t capacity) : m_capacity(std::max<std::size_t>(capacity, 1))
{
    // Reserved, not filled: a day's ring is 1.8 MiB, and a page of it becomes resident only when a sample is
    // written there.
    m_ring.reserve(m_capacity);
}

void TemperatureHistory::add(const HistorySample &sample)
{
    // After clear() the old slots are still there and are refilled before the ring grows further.
    if (m_count < m_ring.size()) {
        m_ring[(m_start + m_count) % m_ring.size()] = sample;
        ++m_count;
    } else if (m_ring.size() < m_capacity) {
        // Not yet wrapped (m_start is 0 until the ring is full): the next slot is the end.
        m_ring.push_back(sample);
        ++m_count;
    } else {
        // Full: the oldest slot takes the new sample and the start moves on. With three slots
        // holding 1, 2, 3, adding 4 overwrites slot 0, and at(0) is then 2.
        m_ring[m_start] = sample;
        m_start = (m_start + 1) % m_ring.size();
    }
}

void TemperatureHistory::clear()
{
    // add() appends at the end of a partly grown ring, which is right only while the start is 0.
    m_start = 0;
    m_count = 0;
}

// Index 0 is the oldest sample; i must be below m_count, which is not checked here.
const HistorySample &TemperatureHistory::at(std::size_t i) const
{
    return m_ring[(m_start + i) % m_ring.size()];
}

// Binary search; gives m_count when every sample is older or there are none. For times 10, 20, 30
// and a search for 20, high drops to 1, low rises to 1, and the result is 1.
std::size_t TemperatureHistory::firstAtOrAfter(std::int64_t time) const
{
    std::size_t low = 0;
    std::size_t high = m_count;
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (at(mid).time < time) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

std::size_t TemperatureHistory::memoryBytes() const
{
    // Counts reserved slots, not samples held, so the figure does not grow as the ring fills.
    return sizeof(*this) + m_ring.capacity() * sizeof(HistorySample);
}

std::string TemperatureHistory::toCsv(std::int64_t from) const
{
    std::string out = "time,cpu_temp,ambient_temp,water_temp,left_plate_temp,right_plate_temp,plate_temp,"
                      "pump_power,fan_power,total_power,mode\n";
    char line[256];
    for (std::size_t i = firstAtOrAfter(from); i < m_count; ++i) {
        const HistorySample &s = at(i);
        const QByteArray time =
            QDateTime::fromMSecsSinceEpoch(s.time, Qt::UTC).toString(Qt::ISODateWithMs).toUtf8();
        char cpu[32] = "";
        if (!std::isnan(s.cpuTemp)) {
            std::snprintf(cpu, sizeof cpu, "%.1f", double(s.cpuTemp));
        }
        // The order of the arguments must match the header row above.
        std::snprintf(line, sizeof line, "%s,%s,%d,%d,%d,%d,%d,%d,%d,%.3f,%d\n", time.constData(), cpu,
                      s.envTemp, s.hotTemp, s.leftPanelTemp, s.rightPanelTemp, s.panelTemp, s.waterPower,
                      s.fanPower, double(s.power), s.mode);
        out += line;
    }
    return out;
}

QByteArray TemperatureHistory::serialize() const
{
    QByteArray raw;
    QDataStream out(&raw, QIODevice::WriteOnly);
    // Pinned so that the byte layout does not depend on the Qt release; restore() sets the same
    // version.
    out.setVersion(QDataStream::Qt_6_0);
    out << kMagic << kFormat << quint32(m_count);
    for (std::size_t i = 0; i < m_count; ++i) {
        const HistorySample &s = at(i);
        out << qint64(s.time) << s.cpuTemp << s.power << qint16(s.envTemp) << qint16(s.hotTemp)
            << qint16(s.leftPanelTemp) << qint16(s.rightPanelTemp) << qint16(s.panelTemp)
            << quint8(s.waterPower) << quint8(s.fanPower) << qint8(s.mode);
    }
    return qCompress(raw);
}

std::optional<QByteArray> TemperatureHistory::uncompress(const QByteArray &data)
{
    // qUncompress trusts the announced length for its first allocation and then keeps doubling while the
    // stream goes on: a small file could make it inflate gigabytes.
    if (data.size() < 4) {
        return std::nullopt;
    }
    // Goes through quint8 because a plain char may be signed, and a byte such as 0xFF would then
    // spread into the higher bits.
    const auto byte = [&data](int i) { return quint32(quint8(data[i])); };
    const quint32 announced = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    if (announced == 0 || announced > kMaxRawBytes) {
        return std::nullopt;
    }
    QByteArray raw(qsizetype(announced), Qt::Uninitialized);
    z_stream zs = {};
    if (inflateInit(&zs) != Z_OK) {
        return std::nullopt;
    }
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData() + 4));
    zs.avail_in = uInt(data.size() - 4);
    zs.next_out = reinterpret_cast<Bytef *>(raw.data());
    zs.avail_out = uInt(announced);
    // The output buffer is exactly the announced size, so a stream that would inflate beyond it
    // cannot reach Z_STREAM_END and is refused, as is a truncated one.
    const int result = inflate(&zs, Z_FINISH);
    const uLong produced = zs.total_out;
    inflateEnd(&zs);
    if (result != Z_STREAM_END) {
        return std::nullopt;
    }
    raw.resize(qsizetype(produced));
    return raw;
}

bool TemperatureHistory::restore(const QByteArray &data, std::int64_t notAfter, std::size_t *dropped)
{
    const std::optional<QByteArray> raw = uncompress(data);
    if (!raw || raw->isEmpty()) {
        return false;
    }
    QDataStream in(*raw);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint16 format = 0;
    quint32 count = 0;
    in >> magic >> format >> count;
    // The status test must come first: it proves the 10 header bytes (4 + 2 + 4) were there, so
    // the subtraction cannot go negative. Bounding count by the bytes present keeps a false count
    // from reserving huge memory.
    if (in.status() != QDataStream::Ok || magic != kMagic || format != kFormat ||
        count > std::size_t(raw->size() - 10) / kSampleBytes) {
        return false;
    }
    // Samples are gathered here first, so a failure midway leaves the current history untouched.
    std::vector<HistorySample> samples;
    samples.reserve(count);
    std::size_t future = 0;
    for (quint32 i = 0; i < count; ++i) {
        HistorySample s;
        qint64 time = 0;
        qint16 env = 0, hot = 0, left = 0, right = 0, panel = 0;
        quint8 water = 0, fan = 0;
        qint8 mode = 0;
        in >> time >> s.cpuTemp >> s.power >> env >> hot >> left >> right >> panel >> water >> fan >> mode;
        if (in.status() != QDataStream::Ok) {
            return false;
        }
        // A kept sample from the future would precede later additions with smaller times and break
        // the order firstAtOrAfter() needs.
        if (time > notAfter) {
            ++future;
            continue;
        }
        s.time = time;
        s.envTemp = env;
        s.hotTemp = hot;
        s.leftPanelTemp = left;
        s.rightPanelTemp = right;
        s.panelTemp = panel;
        s.waterPower = water;
        s.fanPower = fan;
        s.mode = mode;
        samples.push_back(s);
    }
    clear();
    // Keeps the newest when there are too many: 5 samples for a capacity of 3 skip the first 2.
    // These are not counted in dropped.
    const std::size_t skip = samples.size() > m_capacity ? samples.size() - m_capacity : 0;
    for (std::size_t i = skip; i < samples.size(); ++i) {
        add(samples[i]);
    }
    if (dropped) {
        *dropped = future;
    }
    return true;
}
