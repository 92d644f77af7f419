#pragma once

#include <string>
#include <variant>

// The application's event classes. Only BleConnectedEvent and SaveFailedEvent carry data.
struct LoginOrLogoutEvent {
};
struct LangChangeEvent {
};
struct FontChangeEvent {
};
struct BleConnectedEvent {
    std::string name;
};
struct BleDisConnectedEvent {
};
struct BleScanResultEvent {
};
struct DeviceVerChangeEvent {
};
struct FanDataReadEvent {
};
struct UpdateBottomBarEvent {
};
struct TemperChangeEvent {
};
// A stored file (settings, history, autostart entry) could not be saved; the old one was kept. The text is
// the log line, for the log only.
struct SaveFailedEvent {
    std::string logLine;
};

// Listeners receive every event and pick theirs with std::get_if / std::holds_alternative.
using Event = std::variant<LoginOrLogoutEvent, LangChangeEvent, FontChangeEvent, BleConnectedEvent,
                           BleDisConnectedEvent, BleScanResultEvent, DeviceVerChangeEvent, FanDataReadEvent,
                           UpdateBottomBarEvent, TemperChangeEvent, SaveFailedEvent>;
