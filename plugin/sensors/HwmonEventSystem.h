#pragma once

#include "plugin/sensors/HidEventSystem.h"

#include <filesystem>

// The Linux hwmon tree seen as a HID event system, so the thermal monitor has something real to show on a
// host without one: every hwmon temperature input is a thermal service named after its driver and label,
// read afresh on each event. Current and voltage groups match nothing.
class HwmonEventSystem : public HidEventSystem
{
public:
    explicit HwmonEventSystem(std::filesystem::path sysfsRoot = "/sys");

    std::vector<std::unique_ptr<HidServiceClient>> copyServices(const HidMatching &matching) override;

private:
    std::filesystem::path m_root;
};
