/*
 * Answers HID service queries from an in-memory list. Services are appended and later changed
 * through their index, which stays valid because nothing removes or reorders them. A query wraps
 * each matching service in a client that owns a copy, so a later value change shows only in
 * clients obtained after it.
 */
#include "SimulatedHidEventSystem.h"

#include "plugin/sensors/ThermalHid.h"

namespace
{

class SimulatedService : public HidServiceClient
{
public:
    explicit SimulatedService(SimulatedHidEventSystem::Service service) : m_service(std::move(service)) {}

    std::optional<std::string> product() const override { return m_service.product; }

    std::optional<double> eventFloatValue(std::int64_t eventType, std::int64_t field) const override
    {
        // A type the service does not report gives no value at all, unlike a wrong field of a
        // reported type, which reads as zero.
        const auto it = m_service.eventValues.find(eventType);
        if (it == m_service.eventValues.end())
            return std::nullopt;
        // An event only carries the fields of its own type.
        return field == ThermalHid::eventField(eventType) ? it->second : 0.0;
    }

private:
    SimulatedHidEventSystem::Service m_service;
};

} // namespace

std::size_t SimulatedHidEventSystem::addService(Service service)
{
    m_services.push_back(std::move(service));
    return m_services.size() - 1;
}

std::size_t SimulatedHidEventSystem::addThermal(std::optional<std::string> product,
                                                std::optional<double> celsius)
{
    Service service;
    service.usage = {ThermalHid::kThermalUsagePage, ThermalHid::kThermalUsage};
    service.product = std::move(product);
    // Without a reading no map entry is made, so clients see a missing event rather than 0
    // degrees.
    if (celsius)
        service.eventValues[ThermalHid::kTemperatureEvent] = *celsius;
    return addService(std::move(service));
}

void SimulatedHidEventSystem::setEventValue(std::size_t service, std::int64_t eventType,
                                            std::optional<double> value)
{
    // An empty value removes the event. An index out of range makes at() throw.
    if (value)
        m_services.at(service).eventValues[eventType] = *value;
    else
        m_services.at(service).eventValues.erase(eventType);
}

std::vector<std::unique_ptr<HidServiceClient>>
SimulatedHidEventSystem::copyServices(const HidMatching &matching)
{
    // Recorded before filtering, so a query that matches nothing is logged too.
    m_matchings.push_back(matching);
    std::vector<std::unique_ptr<HidServiceClient>> services;
    for (const Service &service : m_services) {
        if (service.usage == matching)
            services.push_back(std::make_unique<SimulatedService>(service));
    }
    return services;
}
