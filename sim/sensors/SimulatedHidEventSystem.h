#pragma once

#include "plugin/sensors/HidEventSystem.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A HID event system with a list of services, each under a usage page and usage, with an optional
// "Product" name and the current value of each event type it reports. Records every matching asked for.
class SimulatedHidEventSystem : public HidEventSystem
{
public:
    struct Service {
        HidMatching usage;
        std::optional<std::string> product;
        std::map<std::int64_t, double> eventValues; // event type -> value of its own field
    };

    // Returns the service's index in the system's order.
    std::size_t addService(Service service);
    // A thermal service reporting celsius, or one without a current temperature event.
    std::size_t addThermal(std::optional<std::string> product, std::optional<double> celsius);
    void setEventValue(std::size_t service, std::int64_t eventType, std::optional<double> value);

    const std::vector<HidMatching> &matchings() const { return m_matchings; }

    std::vector<std::unique_ptr<HidServiceClient>> copyServices(const HidMatching &matching) override;

private:
    std::vector<Service> m_services;
    std::vector<HidMatching> m_matchings;
};
