#pragma once

#include "app/protocol/ModeSwitchOutcome.h"
#include "app/protocol/UnitLink.h"

class Global;

// The named-mode switches of NativeMethod (document, entertainment, expert, automatic). Which command is
// used depends on the unit's protocol generation (`Fan.version`: 0 old, above 0 new); the chosen mode is
// recorded in `Fan.lastMode` in that generation's numbering.
class ModeSwitcher
{
public:
    ModeSwitcher(Global &global, UnitLink link);

    // mode 0 document, 1 entertainment, 2 expert, 3 automatic (recorded only, nothing is sent). The outcome
    // says whether the command went out and, when not, why (also logged).
    ModeSwitchOutcome switchMode(int mode);
    // type 1 document, 2 entertainment, 3 expert: the new protocol's temperature-difference mode command.
    ModeSwitchOutcome switchModeAccordingTemperDiff(int type);

private:
    Global &m_global;
    UnitLink m_link;
};
