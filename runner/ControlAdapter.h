#pragma once

#include <QDBusConnection>

#include <memory>

class ControlService;
class RunCore;
struct StatusLines;
struct StatusReading;

// Between a run and its D-Bus control interface: offers the interface on the bus, carries its methods out
// on the run (a mode through RunCore::chooseMode, connect and disconnect as the device list does, standby as
// the home page's control) and publishes each status-menu update as the interface's properties.
class ControlAdapter
{
public:
    ControlAdapter(RunCore &core, QDBusConnection bus);
    ~ControlAdapter();
    ControlAdapter(const ControlAdapter &) = delete;
    ControlAdapter &operator=(const ControlAdapter &) = delete;

    // One status-menu update, after the run's alerts have seen it.
    void publish(const StatusLines &lines, const StatusReading &reading);

    ControlService &service() const { return *m_service; }

private:
    RunCore &m_core;
    std::unique_ptr<ControlService> m_service;
};
