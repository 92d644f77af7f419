#pragma once

#include "app/channels/NativeMethod.h"
#include "app/core/Global.h"
#include "app/core/StorageManager.h"
#include "app/ui/components/AppStyle.h"
#include "app/ui/components/Dialogs.h"
#include "app/ui/components/PopRoute.h"
#include "channel/MessageLink.h"
#include "channel/MethodChannel.h"
#include "tests/app/account/AccountStores.h"

#include <QApplication>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

// What a screen test needs around the screen: private preferences and credential store, the string tables,
// a fresh Global, the plug-in's end of the channel recording every command, and a window of the main
// window's size to host the screen.
class ScreenTestEnvironment
{
public:
    void open()
    {
        m_stores.open();
        PopRoute::setTransitionMs(0);
        DialogTestSeam::reset();
        AppStyle::apply(*qobject_cast<QApplication *>(QCoreApplication::instance()));
        NativeMethod::resetForTests();
        m_link = std::make_unique<channel::MessageLink>();
        m_plugin = std::make_unique<channel::MethodChannel>(m_link->nativeEnd(), NativeMethod::kChannelName);
        NativeMethod::instance().attach(m_link->appEnd());
        NativeMethod::instance().setConsoleSink([](const std::string &) {});
        m_plugin->setMethodCallHandler([this](const channel::MethodCall &call, channel::MethodResult) {
            if (call.method == "cmd")
                m_commands.push_back(*call.argument.find("hex")->ifString());
        });
        m_window = std::make_unique<QWidget>();
        m_window->setObjectName(QStringLiteral("testWindow"));
        m_window->resize(840, 720);
    }

    void close()
    {
        m_window.reset();
        drainEvents();
        DialogTestSeam::reset();
        PopRoute::setTransitionMs(PopRoute::kTransitionMs);
        NativeMethod::resetForTests();
        m_plugin.reset();
        m_link.reset();
        m_stores.close();
    }

    QWidget &window() { return *m_window; }

    // Commands the plug-in received so far, in order.
    std::vector<std::string> commands()
    {
        drainEvents();
        return m_commands;
    }

    // The configuration text as it is stored now.
    static std::string storedConfig()
    {
        return StorageManager::instance().getString(StorageManager::kConfigKey).value_or("");
    }

private:
    AccountStores m_stores;
    std::unique_ptr<channel::MessageLink> m_link;
    std::unique_ptr<channel::MethodChannel> m_plugin;
    std::unique_ptr<QWidget> m_window;
    std::vector<std::string> m_commands;
};
