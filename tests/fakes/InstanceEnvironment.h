#pragma once

#include "tests/fakes/StoredModeDifferences.h"

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// The environment of a `zelvora` started by a process test: no display, the test's own session bus, HOME and
// XDG folders in the test's folder, and the manual modes' temperature differences stored there.
inline QProcessEnvironment instanceEnvironment(const QTemporaryDir &home, const QString &busAddress)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(variable));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    storeModeDifferencesFor(env);
    return env;
}
