#pragma once

#include "sim/sensors/SimulatedHidEventSystem.h"
#include "sim/sensors/SimulatedSmcDriver.h"

// Plausible machines for the hardware-free run and the command-line tool.
namespace SimulatedMac
{

// An Intel Mac's SMC: CPU and board temperatures (a few outside the catalogue), two fans, a battery on
// mains power, the optical drive, the clock, and one key of each value format the console printer knows.
void fillIntelSmc(SimulatedSmcDriver &smc);

// An Apple-silicon Mac's event system: a handful of thermal services, current and voltage sensors.
void fillAppleEventSystem(SimulatedHidEventSystem &hid);

} // namespace SimulatedMac
