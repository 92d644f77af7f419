#pragma once

#include "app/protocol/AutoModeController.h"
#include "app/protocol/ModeSwitcher.h"
#include "app/protocol/StatusDecoder.h"
#include "app/protocol/UnitLink.h"
#include "app/unit/AutomaticStep.h"

class Const;
class EventBus;
class Global;

// The protocol pieces wired to one link: the mode switcher, the automatic controller and the decoder of the
// unit's notifications. NativeMethod owns one for the link to the plug-in; the supervisor feeds its decoder.
// Owns them so the controller's reference to the switcher cannot outlive it; not copyable or movable for the
// same reason.
class UnitProtocol
{
public:
    UnitProtocol(Global &global, EventBus &bus, Const &tables, const UnitLink &link)
        : m_global(global), m_switcher(global, link), m_controller(global, tables, m_switcher, link),
          m_decoder(global, bus, link)
    {
    }
    UnitProtocol(const UnitProtocol &) = delete;
    UnitProtocol &operator=(const UnitProtocol &) = delete;

    // Every automatic step, whoever chose it (the tick, the mode choice, the settings page), goes out here:
    // the one place where a CPU temperature and the Config become the command the unit is sent.
    void run(const AutomaticStep &step);

    ModeSwitcher &switcher() { return m_switcher; }
    AutoModeController &controller() { return m_controller; }
    StatusDecoder &decoder() { return m_decoder; }
    // The record the pieces work on (NativeMethod builds a new protocol when it is replaced).
    const Global &global() const { return m_global; }

private:
    Global &m_global;
    ModeSwitcher m_switcher;
    AutoModeController m_controller;
    StatusDecoder m_decoder;
};
