#include "app/protocol/UnitProtocol.h"

void UnitProtocol::run(const AutomaticStep &step)
{
    using Kind = AutomaticStep::Kind;
    switch (step.kind) {
    case Kind::None:
        break;
    case Kind::OldAutomatic:
        // Without a reading the old controller has no band to choose: the unit keeps its mode.
        if (step.cpuTemp) {
            m_controller.oldFanSettingFan(*step.cpuTemp);
        }
        break;
    case Kind::OldFullCooling:
        m_controller.oldFanFullCooling();
        break;
    case Kind::NewAutomatic:
        if (step.cpuTemp) {
            m_controller.newFanAutoSettingFan(*step.cpuTemp);
        }
        break;
    case Kind::NewFullCooling:
        m_controller.newFanFullCooling();
        break;
    }
}
