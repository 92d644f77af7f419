/*
 * Builds the JSON form of the status record; ordered_json keeps the members in the order they are
 * added here.
 */
#include "app/core/Fan.h"

#include "app/core/Translation.h"
#include "app/core/Util.h"

nlohmann::ordered_json Fan::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["version"] = version;
    json["panelTemp"] = panelTemp;
    // An unset mode is written as null, so the key is present either way, while modeName is added
    // only when a mode is set.
    json["mode"] = mode ? nlohmann::ordered_json(*mode) : nlohmann::ordered_json(nullptr);
    json["docTemp"] = docTemp;
    json["movieTemp"] = movieTemp;
    json["experTemp"] = experTemp;
    json["envTemp"] = envTemp;
    json["hotTemp"] = hotTemp;
    json["letftPanelTemp"] = letftPanelTemp;
    json["rightPanelTemp"] = rightPanelTemp;
    json["power"] = power;
    json["lastMode"] = lastMode;
    json["cpuTemp"] = cpuTemp ? nlohmann::ordered_json(*cpuTemp) : nlohmann::ordered_json(nullptr);
    if (mode)
        json["modeName"] = Translation::translate(Util::getModeName(*this));
    return json;
}
