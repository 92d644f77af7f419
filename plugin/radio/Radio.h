#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class RadioDelegate;

// The adapter's power state, as the central manager reports it.
enum class RadioState { Unknown, Resetting, Unsupported, Unauthorized, PoweredOff, PoweredOn };

// A peripheral's link state.
enum class RadioPeripheralState { Disconnected, Connecting, Connected, Disconnecting };

// GATT characteristic property bits (the values of the Bluetooth core specification).
namespace RadioProperty
{
inline constexpr unsigned Broadcast = 0x01;
inline constexpr unsigned Read = 0x02;
inline constexpr unsigned WriteWithoutResponse = 0x04;
inline constexpr unsigned Write = 0x08;
inline constexpr unsigned Notify = 0x10;
inline constexpr unsigned Indicate = 0x20;
} // namespace RadioProperty

using RadioBytes = std::vector<std::uint8_t>;
// Empty when the request succeeded; otherwise a readable reason for the log.
using RadioError = std::optional<std::string>;

struct RadioCharacteristic {
    // As the system gives it: four hexadecimal digits for a 16-bit identifier ("ae10"), the full
    // hyphenated form otherwise. Letter case is the radio's; users compare case-insensitively.
    std::string uuid;
    unsigned properties = 0;
};

struct RadioService {
    std::string uuid;
    // Empty until the characteristics of this service were discovered.
    std::vector<RadioCharacteristic> characteristics;
};

// A Bluetooth LE central: scanning, connecting and GATT requests, addressed by peripheral identifier.
//
// Peripherals are named by their identifier text (an upper-case hyphenated UUID, 36 characters), stable for
// as long as the radio keeps the device. Services and characteristics are named by their UUID text within the
// peripheral. Nothing here knows what the peripheral is.
//
// Requests return at once. Outcomes arrive through the delegate on the main thread from the Qt event loop,
// never from inside the request that caused them, so a delegate may issue new requests while handling an
// event. After setDelegate the radio reports its current state once it is known, then every change, each
// state once.
//
// Implementations: the simulated radio (sim/) and the system's radio.
class Radio
{
public:
    virtual ~Radio() = default;

    // The delegate is not owned; nullptr stops delivery.
    virtual void setDelegate(RadioDelegate *delegate) = 0;

    virtual RadioState state() const = 0;

    // An empty filter scans for every advertising peripheral. While scanning, a new request keeps the scan
    // and reports every peripheral heard in it again.
    virtual void startScan(const std::vector<std::string> &serviceUuids = {}) = 0;
    virtual void stopScan() = 0;
    virtual bool isScanning() const = 0;

    virtual void connect(const std::string &peripheral) = 0;
    // Also ends a pending connection attempt. Reported as peripheralDisconnected once the link is down.
    virtual void cancelConnection(const std::string &peripheral) = 0;

    // Disconnected for a peripheral the radio does not know.
    virtual RadioPeripheralState peripheralState(const std::string &peripheral) const = 0;
    // The peripheral's current name; nullopt when it has none or is unknown.
    virtual std::optional<std::string> peripheralName(const std::string &peripheral) const = 0;

    // Discovers all services (reported by servicesDiscovered).
    virtual void discoverServices(const std::string &peripheral) = 0;
    // The services discovered so far, in the peripheral's order, with their discovered characteristics.
    virtual std::vector<RadioService> services(const std::string &peripheral) const = 0;
    // Discovers all characteristics of one service (reported by characteristicsDiscovered).
    virtual void discoverCharacteristics(const std::string &peripheral, const std::string &service) = 0;

    // Values then arrive through valueUpdated; a subscription that fails is reported there with an error.
    virtual void setNotify(const std::string &peripheral, const std::string &service,
                           const std::string &characteristic, bool enabled) = 0;
    // Each call is one write request; the outcome comes back through valueWritten. The system's radio drops a
    // write made while the link is not ready (between a lost link and the next one being set up) without an
    // outcome, as the macOS framework does.
    virtual void writeWithResponse(const std::string &peripheral, const std::string &service,
                                   const std::string &characteristic, const RadioBytes &value) = 0;
    // Reported by rssiRead.
    virtual void readRssi(const std::string &peripheral) = 0;
};
