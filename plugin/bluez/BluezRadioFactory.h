#pragma once

#include "plugin/radio/Radio.h"

#include <memory>

// Choosing and making the system's radio on Linux (BlueZ over D-Bus).

// Makes Qt Bluetooth use its BlueZ D-Bus backend for Low Energy. Qt 6.4 picks that backend only when it
// believes bluetoothd is at least 5.42 and otherwise falls back to raw HCI sockets, which need privileges we
// do not have; it reads BLUETOOTH_FORCE_DBUS_LE_VERSION once, so this runs before Qt Bluetooth is first used.
// A value the user set is left alone.
void preferBluezDbusBackend();

// True when BlueZ answers on the system bus within 300 ms and shows at least one adapter, powered or not. It
// never starts a bluetoothd that was stopped.
bool bluezAdapterPresent();

// The system's radio. Without an adapter it still works: it reports the radio as powered off (and logs why
// once) and picks the adapter up when one appears.
std::unique_ptr<Radio> makeBluezRadio();
