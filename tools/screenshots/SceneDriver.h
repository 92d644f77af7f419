#pragma once

#include <QString>

#include <functional>
#include <string>

class QWidget;
class WindowRun;

// What a screenshot scene can do to the window before it is pictured: choose a tab, press a control, type
// into a field, sign a user in, let time pass. Controls are found by object name anywhere in the window
// (panels laid over it included).
class SceneDriver
{
public:
    SceneDriver(WindowRun &run, std::function<void(int ms)> runFor) : m_run(run), m_runFor(std::move(runFor))
    {
    }

    void selectTab(int index);
    // Clicks the visible widget of that name: a button is clicked, any other widget gets a left click at
    // its centre. False when there is none (the tool then reports the scene as failed).
    bool click(const QString &objectName);
    bool type(const QString &objectName, const QString &text);
    // Scrolls the scroll area of that name to its end (false when there is none).
    bool scrollToEnd(const QString &objectName);
    // Shows the account as signed in (no service involved) and redraws the page.
    void signIn(const std::string &userName);
    // Lets the simulated world and the event loop run for ms of simulated time.
    void wait(int ms) { m_runFor(ms); }
    // Whether the simulated CPU temperature can be read (every scene starts with a readable one).
    void setCpuReadable(bool readable);

    QWidget *find(const QString &objectName) const;
    QWidget *window() const;

    // Set by click/type when a control was missing.
    bool failed() const { return m_failed; }

private:
    WindowRun &m_run;
    std::function<void(int ms)> m_runFor;
    bool m_failed = false;
};

// One picture of the window: a name (the file name's first part) and what to do before taking it. The tool
// starts every scene from the home page with the first tab selected and no panel open.
struct ScreenshotScene {
    const char *name;
    std::function<void(SceneDriver &)> setUp;
    // A screen that only a connected unit leads to (without one it is not pictured).
    bool needsUnit = false;
};
