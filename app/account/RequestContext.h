#pragma once

#include <QString>

#include <optional>

// What every account request carries from the application's shared state: the installation's
// identification, the signed-in user's token and the interface language.
struct RequestContext {
    QString version;
    QString build;
    int devVersion = 0;
    QString serialNumber;
    QString platform;
    std::optional<QString> token; // only while a user with a token is signed in
    QString language;

    // Read from Global at the moment a request is made.
    static RequestContext current();

    // One console line; callers never pass bodies, passwords or tokens.
    static void log(const QString &line);
};
