#pragma once

#include "channel/Value.h"

#include <nlohmann/json.hpp>

// Conversions between the application's JSON records and channel values (key order kept).
namespace JsonValue
{

channel::Value toValue(const nlohmann::ordered_json &json);
nlohmann::ordered_json fromValue(const channel::Value &value);

} // namespace JsonValue
