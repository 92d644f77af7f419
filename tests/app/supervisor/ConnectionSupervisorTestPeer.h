#pragma once

#include "app/supervisor/ConnectionSupervisor.h"

// The tests' one way into the supervisor's private state (a friend of ConnectionSupervisor): to put it in a
// situation (a hold, a time) without playing the whole history that leads there.
class ConnectionSupervisorTestPeer
{
public:
    static SupervisorState &state(ConnectionSupervisor &supervisor) { return supervisor.m_state; }
};
