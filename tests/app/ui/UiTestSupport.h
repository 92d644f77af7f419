#pragma once

// Set-up shared by the widget tests: a fresh Global and string tables, the application style, routes that
// open and close at once, and a clean dialog record.
#include "app/core/Global.h"
#include "app/core/Translation.h"
#include "app/i18n/MyLocalizations.h"
#include "app/ui/components/AppStyle.h"
#include "app/ui/components/Dialogs.h"
#include "app/ui/components/PopRoute.h"

#include <QApplication>
#include <QCoreApplication>

#include <gtest/gtest.h>

class UiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Global::resetForTests();
        MyLocalizations::resetForTests();
        std::string error;
        ASSERT_TRUE(MyLocalizations::instance().init(&error)) << error;
        PopRoute::setTransitionMs(0);
        DialogTestSeam::reset();
        AppStyle::apply(*qobject_cast<QApplication *>(QCoreApplication::instance()));
    }

    void TearDown() override
    {
        DialogTestSeam::reset();
        PopRoute::setTransitionMs(PopRoute::kTransitionMs);
        drain();
        MyLocalizations::resetForTests();
        Global::resetForTests();
    }

    static void setLanguage(const std::string &code) { Global::instance().config.langCode = code; }

    // Runs posted events (deferred deletes included) without waiting for anything.
    static void drain()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
};
