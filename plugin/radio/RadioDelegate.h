#pragma once

#include "plugin/radio/Radio.h"

#include <optional>
#include <string>

// Receives what a Radio reports, always on the main thread from the event loop. See Radio for the contract.
class RadioDelegate
{
public:
    virtual ~RadioDelegate() = default;

    virtual void radioStateChanged(RadioState state) = 0;

    // One advertisement: name is nullopt when the peripheral advertised none. Reported for every
    // advertisement, so the same peripheral may come again with a fresh signal strength.
    virtual void peripheralDiscovered(const std::string &peripheral, const std::optional<std::string> &name,
                                      int rssi) = 0;

    virtual void peripheralConnected(const std::string &peripheral) = 0;
    virtual void peripheralConnectFailed(const std::string &peripheral, const RadioError &error) = 0;
    // The link is down: lost, or ended by cancelConnection (error empty then).
    virtual void peripheralDisconnected(const std::string &peripheral, const RadioError &error) = 0;

    virtual void servicesDiscovered(const std::string &peripheral, const RadioError &error) = 0;
    virtual void characteristicsDiscovered(const std::string &peripheral, const std::string &service,
                                           const RadioError &error) = 0;

    // A notification or read result; value is nullopt when the characteristic has none.
    virtual void valueUpdated(const std::string &peripheral, const std::string &service,
                              const std::string &characteristic, const std::optional<RadioBytes> &value,
                              const RadioError &error) = 0;
    virtual void valueWritten(const std::string &peripheral, const std::string &service,
                              const std::string &characteristic, const RadioError &error) = 0;
    virtual void rssiRead(const std::string &peripheral, int rssi, const RadioError &error) = 0;
};
