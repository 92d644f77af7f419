#pragma once

#include "channel/Value.h"

#include <optional>
#include <string>

// The plug-in's own key-value store behind "setString" and "getString" (the platform's user-defaults system,
// apart from the application's preferences). Keys are used unchanged; values are whatever the channel
// delivered and read back as they were stored.
class UserDefaults
{
public:
    virtual ~UserDefaults() = default;

    // Stores and writes through at once; nullopt removes the key.
    virtual void setNormalDefault(const std::string &key, const std::optional<channel::Value> &value) = 0;
    // The stored value, or null when the key is absent.
    virtual channel::Value getNormalDefult(const std::string &key) const = 0;
};
