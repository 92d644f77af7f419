#pragma once

#include "plugin/radio/Radio.h"
#include "sim/CoolingUnit.h"
#include "sim/SimClock.h"
#include "sim/SimRandom.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class RadioDelegate;

// A Bluetooth LE radio with emulated cooling units and other peripherals around it.
//
// Everything happens on simulated time read from the injected clock. process() brings the world to the
// clock's time (units run their thermal model and notify, signal strengths drift, peripherals advertise
// while a scan runs) and delivers every outcome that is due. The radio's own timer calls it when the next
// thing is due (a notification round, an outcome, an advertisement, a link loss), at least every
// tickIntervalMs apart and at most a second apart, so an idle connected unit wakes the process about once a
// second rather than on every model step; with a manual clock a test moves the clock and calls process()
// itself. Outcomes of
// requests are queued and delivered from the event loop, never inside the request.
//
// A cooling unit offers one service "ae00" holding the write characteristic "ae10" and the notify
// characteristic "ae02"; subscribing to "ae02" starts the unit's session, every write to "ae10" is one
// command to the unit.
//
// Link faults live here, per peripheral: a pinned signal strength (for a signal below the application's
// minimum), failing writes, a link lost on demand or a set time after each connection. The unit's own
// faults (silent, garbled or short frames) are set on the unit.
class SimulatedRadio : public QObject, public Radio
{
    Q_OBJECT

public:
    struct Options {
        int tickIntervalMs = 100;       // shortest wake; 0: no timer of its own, the owner calls process()
        int advertiseIntervalMs = 1000; // each peripheral's advertising period while a scan runs
        int connectDelayMs = 150;
        int rssiDrift = 6; // dBm a signal may wander from its base, in steps of at most 2 dBm a second
        std::uint64_t seed = 1;
        bool poweredOn = true;
    };

    static constexpr const char *unitService = "ae00";
    static constexpr const char *writeCharacteristic = "ae10";
    static constexpr const char *notifyCharacteristic = "ae02";

    explicit SimulatedRadio(SimClock &clock, Options options, QObject *parent = nullptr);
    explicit SimulatedRadio(SimClock &clock, QObject *parent = nullptr);
    ~SimulatedRadio() override;

    // Adds a peripheral in range and returns its identifier.
    std::string addUnit(std::unique_ptr<CoolingUnit> unit, int rssi);
    std::string addPeripheral(std::optional<std::string> name, int rssi, std::vector<RadioService> services);

    std::vector<std::string> peripherals() const;
    // The identifier of the first peripheral with this name.
    std::optional<std::string> findByName(const std::string &name) const;
    // The emulated unit behind a peripheral; nullptr for other peripherals.
    CoolingUnit *unit(const std::string &peripheral) const;

    void setPowered(bool on);

    // The signal strength the peripheral shows now (the pinned value while one is set).
    int rssi(const std::string &peripheral) const;
    void setSignalOverride(const std::string &peripheral, std::optional<int> rssi);
    void setWriteErrors(const std::string &peripheral, bool failing);
    // While set, connection requests to the peripheral stay pending without an answer, as with a unit that
    // does not take connections; clearing it completes a pending request, as the radio would once the unit
    // answers.
    void setConnectUnanswered(const std::string &peripheral, bool unanswered);
    // The peripheral refuses to switch notifications on (as a unit whose firmware rejects the subscription).
    void setNotifyErrors(const std::string &peripheral, bool failing);
    // Loses the link now, as when the unit goes out of range.
    void dropLink(const std::string &peripheral);
    // Loses every connection to the peripheral this long after it was made; nullopt keeps links up.
    void setLinkLossAfter(const std::string &peripheral, std::optional<std::int64_t> ms);

    // Radio
    void setDelegate(RadioDelegate *delegate) override;
    RadioState state() const override;
    void startScan(const std::vector<std::string> &serviceUuids = {}) override;
    void stopScan() override;
    bool isScanning() const override;
    void connect(const std::string &peripheral) override;
    void cancelConnection(const std::string &peripheral) override;
    RadioPeripheralState peripheralState(const std::string &peripheral) const override;
    std::optional<std::string> peripheralName(const std::string &peripheral) const override;
    void discoverServices(const std::string &peripheral) override;
    std::vector<RadioService> services(const std::string &peripheral) const override;
    void discoverCharacteristics(const std::string &peripheral, const std::string &service) override;
    void setNotify(const std::string &peripheral, const std::string &service,
                   const std::string &characteristic, bool enabled) override;
    void writeWithResponse(const std::string &peripheral, const std::string &service,
                           const std::string &characteristic, const RadioBytes &value) override;
    void readRssi(const std::string &peripheral) override;

    void process();
    // Milliseconds from the world's time until something is due, at most maxMs (the own timer's next wake).
    std::int64_t msUntilDue(std::int64_t maxMs) const;

private:
    struct Peripheral {
        std::string id;
        std::optional<std::string> name;
        std::unique_ptr<CoolingUnit> unit;
        std::vector<RadioService> services; // with all characteristics
        int baseRssi = -60;
        int rssi = -60;
        SimRandom drift{0};
        std::optional<int> rssiOverride;
        bool writeErrors = false;
        bool connectUnanswered = false;
        bool notifyErrors = false;
        std::optional<std::int64_t> linkLossAfterMs;
        RadioPeripheralState state = RadioPeripheralState::Disconnected;
        std::int64_t connectedAt = 0;
        std::uint64_t linkEpoch = 0; // tells outcomes of an earlier link from those of the current one
        bool servicesKnown = false;
        std::vector<std::string> characteristicsKnown; // services whose characteristics were discovered
        bool notifying = false;
    };

    Peripheral *find(const std::string &peripheral);
    const Peripheral *find(const std::string &peripheral) const;
    const RadioCharacteristic *characteristic(const Peripheral &p, const std::string &service,
                                              const std::string &uuid) const;
    std::string addPeripheral(Peripheral peripheral);
    // Queues an outcome; it runs from process() once due, in the order posted.
    void post(std::function<void()> outcome, std::int64_t delayMs = 0);
    void tell(const std::function<void(RadioDelegate &)> &report);
    void scheduleDelivery();
    // Sets the own timer for the next thing due (afterProcessing: always; otherwise only sooner than set).
    void armTimer(bool afterProcessing);
    void advanceWorld(std::int64_t ms);
    void advertise();
    void forwardFrames(Peripheral &p);
    void linkDown(Peripheral &p, RadioError error);
    void completeConnect(const std::string &peripheral, std::uint64_t epoch);

    SimClock &m_clock;
    Options m_options;
    QTimer m_timer;
    RadioDelegate *m_delegate = nullptr;
    RadioState m_state;
    bool m_scanning = false;
    // The next advertising round is a new scan's first: it lists the connected peripherals too.
    bool m_listLinked = false;
    std::vector<std::string> m_scanFilter;
    std::int64_t m_time;
    std::int64_t m_nextAdvertise = 0;
    std::int64_t m_nextDrift = 0;
    std::vector<std::unique_ptr<Peripheral>> m_peripherals;
    std::multimap<std::pair<std::int64_t, std::uint64_t>, std::function<void()>> m_pending;
    std::uint64_t m_nextSeq = 0;
    bool m_deliveryScheduled = false;
    bool m_processing = false;
};
