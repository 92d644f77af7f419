/*
 * Builds the JSON record the status menu uses from one unit record, copying its fields under the
 * shared keys in a fixed order.
 */
#include "app/core/StatusRecord.h"

#include "app/core/Translation.h"
#include "app/core/Util.h"

nlohmann::ordered_json statusMenuRecord(const Fan &fan)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json[StatusRecordKey::version] = fan.version;
    json[StatusRecordKey::panelTemp] = fan.panelTemp;
    // An empty mode is written as null, so the key is present either way; `cpuTemp` below does the
    // same.
    json[StatusRecordKey::mode] =
        fan.mode ? nlohmann::ordered_json(*fan.mode) : nlohmann::ordered_json(nullptr);
    json[StatusRecordKey::docTemp] = fan.docTemp;
    json[StatusRecordKey::movieTemp] = fan.movieTemp;
    json[StatusRecordKey::experTemp] = fan.experTemp;
    json[StatusRecordKey::envTemp] = fan.envTemp;
    json[StatusRecordKey::hotTemp] = fan.hotTemp;
    json[StatusRecordKey::letftPanelTemp] = fan.letftPanelTemp;
    json[StatusRecordKey::rightPanelTemp] = fan.rightPanelTemp;
    json[StatusRecordKey::power] = fan.power;
    json[StatusRecordKey::lastMode] = fan.lastMode;
    json[StatusRecordKey::cpuTemp] =
        fan.cpuTemp ? nlohmann::ordered_json(*fan.cpuTemp) : nlohmann::ordered_json(nullptr);
    // Unlike those two, the name is left out altogether when there is no mode to name.
    if (fan.mode)
        json[StatusRecordKey::modeName] = Translation::translate(Util::getModeName(fan));
    return json;
}
