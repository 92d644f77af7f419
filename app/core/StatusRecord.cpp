#include "app/core/StatusRecord.h"

#include "app/core/Translation.h"
#include "app/core/Util.h"

nlohmann::ordered_json statusMenuRecord(const Fan &fan)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["version"] = fan.version;
    json["panelTemp"] = fan.panelTemp;
    json["mode"] = fan.mode ? nlohmann::ordered_json(*fan.mode) : nlohmann::ordered_json(nullptr);
    json["docTemp"] = fan.docTemp;
    json["movieTemp"] = fan.movieTemp;
    json["experTemp"] = fan.experTemp;
    json["envTemp"] = fan.envTemp;
    json["hotTemp"] = fan.hotTemp;
    json["letftPanelTemp"] = fan.letftPanelTemp;
    json["rightPanelTemp"] = fan.rightPanelTemp;
    json["power"] = fan.power;
    json["lastMode"] = fan.lastMode;
    json["cpuTemp"] = fan.cpuTemp ? nlohmann::ordered_json(*fan.cpuTemp) : nlohmann::ordered_json(nullptr);
    if (fan.mode)
        json["modeName"] = Translation::translate(Util::getModeName(fan));
    return json;
}
