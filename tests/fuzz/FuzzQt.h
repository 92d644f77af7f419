#pragma once

#include <QCoreApplication>

#include <memory>

// The one Qt application object a fuzz target needs for its event loop, created on first use.
inline QCoreApplication &fuzzApplication()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static auto *app = new QCoreApplication(argc, argv);
    return *app;
}

// Delivers everything queued on the event loop, including what the delivered events queue in turn.
inline void drainEvents()
{
    for (int i = 0; i < 8; ++i)
        QCoreApplication::processEvents();
}
