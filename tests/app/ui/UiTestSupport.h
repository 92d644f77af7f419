#pragma once

// Set-up shared by the widget tests: a fresh process (singletons, private XDG folders) and string tables, the
// application style, routes that open and close at once, and a clean dialog record.
#include "app/core/Global.h"
#include "app/core/Translation.h"
#include "app/i18n/MyLocalizations.h"
#include "app/ui/components/AppStyle.h"
#include "app/ui/components/Dialogs.h"
#include "app/ui/components/PopRoute.h"
#include "tests/fakes/FreshProcess.h"

#include <QApplication>
#include <QCoreApplication>

#include <gtest/gtest.h>

class UiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_process.isValid());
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

    // First of the fixture's members: in place before, and torn down after, anything a test builds.
    FreshProcess m_process;
};
