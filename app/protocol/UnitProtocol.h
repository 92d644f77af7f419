#pragma once

#include "app/protocol/AutoModeController.h"
#include "app/protocol/ModeSwitcher.h"
#include "app/protocol/StatusDecoder.h"
#include "app/protocol/UnitLink.h"

class Const;
class EventBus;
class Global;

// The protocol pieces wired to one link: what NativeMethod offers as switchMode, the automatic controllers
// and the decoder the supervisor feeds. Owns them so the controller's reference to the switcher cannot
// outlive it; not copyable or movable for the same reason.
class UnitProtocol
{
public:
    UnitProtocol(Global &global, EventBus &bus, Const &tables, const UnitLink &link)
        : m_switcher(global, link), m_controller(global, tables, m_switcher, link),
          m_decoder(global, bus, link)
    {
    }
    UnitProtocol(const UnitProtocol &) = delete;
    UnitProtocol &operator=(const UnitProtocol &) = delete;

    ModeSwitcher &switcher() { return m_switcher; }
    AutoModeController &controller() { return m_controller; }
    StatusDecoder &decoder() { return m_decoder; }

private:
    ModeSwitcher m_switcher;
    AutoModeController m_controller;
    StatusDecoder m_decoder;
};
