#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What a matching record selects: services whose primary usage page and usage are these.
struct HidMatching {
    std::int32_t PrimaryUsagePage = 0;
    std::int32_t PrimaryUsage = 0;

    friend bool operator==(const HidMatching &, const HidMatching &) = default;
};

// One service of the HID event system, as its client sees it.
class HidServiceClient
{
public:
    virtual ~HidServiceClient() = default;

    // The "Product" property; nullopt when the service has none.
    virtual std::optional<std::string> product() const = 0;
    // The field of the service's current event of that type; nullopt when there is no current event.
    virtual std::optional<double> eventFloatValue(std::int64_t eventType, std::int64_t field) const = 0;
};

// The system's HID event service, narrowed to what the thermal, current and voltage readings use.
// The macOS implementation sits on the private event-system client; a simulated one serves tests.
class HidEventSystem
{
public:
    virtual ~HidEventSystem() = default;

    // A fresh client's matching services, in the event system's order.
    virtual std::vector<std::unique_ptr<HidServiceClient>> copyServices(const HidMatching &matching) = 0;
};

// A machine without a HID event service: nothing ever matches.
class AbsentHidEventSystem : public HidEventSystem
{
public:
    std::vector<std::unique_ptr<HidServiceClient>> copyServices(const HidMatching &) override { return {}; }
};
