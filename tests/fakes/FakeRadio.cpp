/*
 * Plays a radio from a table of peripherals. Calls from the code under test append a line to
 * requests and at most change the scan flag or a link state; the matching emit method, called by
 * the test, later delivers the outcome to the delegate. Where an event changes state, the change
 * comes before the delegate call, so a delegate that asks back from inside its callback gets the
 * new state. Without a delegate the state still changes and the event is dropped.
 */
#include "tests/fakes/FakeRadio.h"

void FakeRadio::addPeripheral(const std::string &id, std::optional<std::string> name,
                              std::vector<RadioService> services)
{
    // Adding an id again replaces the whole entry, which also puts its link back to Disconnected.
    m_peripherals[id] = Peripheral{std::move(name), RadioPeripheralState::Disconnected, std::move(services)};
}

void FakeRadio::emitState(RadioState state)
{
    m_state = state;
    // Leaving PoweredOn ends a scan, and coming back does not resume it: isScanning() stays false
    // until the next startScan().
    if (state != RadioState::PoweredOn) {
        m_scanning = false;
    }
    if (m_delegate) {
        m_delegate->radioStateChanged(state);
    }
}

void FakeRadio::emitDiscovered(const std::string &id, int rssi)
{
    if (m_delegate) {
        // The name comes from the table; an id that was not added is announced without one and
        // stays out of the table.
        m_delegate->peripheralDiscovered(id, peripheralName(id), rssi);
    }
}

void FakeRadio::emitConnected(const std::string &id)
{
    // Indexing creates a missing entry, so an id that was not added becomes a connected peripheral
    // with no name and no services.
    m_peripherals[id].state = RadioPeripheralState::Connected;
    if (m_delegate) {
        m_delegate->peripheralConnected(id);
    }
}

void FakeRadio::emitDisconnected(const std::string &id, const RadioError &error)
{
    m_peripherals[id].state = RadioPeripheralState::Disconnected;
    if (m_delegate) {
        m_delegate->peripheralDisconnected(id, error);
    }
}

void FakeRadio::emitServices(const std::string &id, const RadioError &error)
{
    // The event carries only the id and the error. A delegate reads the result through services(),
    // so the test has to fill the table before emitting.
    if (m_delegate) {
        m_delegate->servicesDiscovered(id, error);
    }
}

void FakeRadio::emitCharacteristics(const std::string &id, const std::string &service,
                                    const RadioError &error)
{
    if (m_delegate) {
        m_delegate->characteristicsDiscovered(id, service, error);
    }
}

void FakeRadio::emitValue(const std::string &id, const std::string &service,
                          const std::string &characteristic, const RadioBytes &value)
{
    if (m_delegate) {
        m_delegate->valueUpdated(id, service, characteristic, value, {});
    }
}

void FakeRadio::emitRssi(const std::string &id, int rssi, const RadioError &error)
{
    if (m_delegate) {
        m_delegate->rssiRead(id, rssi, error);
    }
}

std::string FakeRadio::hex(const RadioBytes &bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : bytes) {
        // The separator goes before each byte but the first: a0, 01, ff give "a0 01 ff", and no
        // bytes give an empty string.
        if (!text.empty()) {
            text += ' ';
        }
        // High nibble first: 0xa0 gives digits[10], 'a', then digits[0], '0'.
        text += digits[b >> 4];
        text += digits[b & 0xf];
    }
    return text;
}

void FakeRadio::startScan(const std::vector<std::string> &serviceUuids)
{
    std::string line = "startScan";
    for (const auto &uuid : serviceUuids) {
        line += ' ' + uuid;
    }
    requests.push_back(line);
    m_scanning = true;
}

void FakeRadio::stopScan()
{
    requests.push_back("stopScan");
    m_scanning = false;
}

void FakeRadio::connect(const std::string &peripheral)
{
    requests.push_back("connect " + peripheral);
    // The link stays Connecting until the test calls emitConnected() or emitDisconnected().
    m_peripherals[peripheral].state = RadioPeripheralState::Connecting;
}

void FakeRadio::cancelConnection(const std::string &peripheral)
{
    requests.push_back("cancel " + peripheral);
    auto it = m_peripherals.find(peripheral);
    // The request is recorded in any case, but only a known peripheral with a link, or one still
    // connecting, moves to Disconnecting; emitDisconnected() completes it.
    if (it != m_peripherals.end() && it->second.state != RadioPeripheralState::Disconnected) {
        it->second.state = RadioPeripheralState::Disconnecting;
    }
}

RadioPeripheralState FakeRadio::peripheralState(const std::string &peripheral) const
{
    auto it = m_peripherals.find(peripheral);
    return it == m_peripherals.end() ? RadioPeripheralState::Disconnected : it->second.state;
}

std::optional<std::string> FakeRadio::peripheralName(const std::string &peripheral) const
{
    auto it = m_peripherals.find(peripheral);
    return it == m_peripherals.end() ? std::nullopt : it->second.name;
}

void FakeRadio::discoverServices(const std::string &peripheral)
{
    requests.push_back("discoverServices " + peripheral);
}

std::vector<RadioService> FakeRadio::services(const std::string &peripheral) const
{
    auto it = m_peripherals.find(peripheral);
    return it == m_peripherals.end() ? std::vector<RadioService>{} : it->second.services;
}

void FakeRadio::discoverCharacteristics(const std::string &peripheral, const std::string &service)
{
    requests.push_back("discoverCharacteristics " + peripheral + ' ' + service);
}

void FakeRadio::setNotify(const std::string &peripheral, const std::string &service,
                          const std::string &characteristic, bool enabled)
{
    requests.push_back("notify " + peripheral + ' ' + service + ' ' + characteristic +
                       (enabled ? " on" : " off"));
}

void FakeRadio::writeWithResponse(const std::string &peripheral, const std::string &service,
                                  const std::string &characteristic, const RadioBytes &value)
{
    // An empty value leaves the line ending in the space after the characteristic.
    requests.push_back("write " + peripheral + ' ' + service + ' ' + characteristic + ' ' + hex(value));
}

void FakeRadio::readRssi(const std::string &peripheral)
{
    requests.push_back("readRssi " + peripheral);
}
