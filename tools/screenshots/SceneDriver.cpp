/*
 * Drives the window of a running simulation the way a user would. Actions on a named control look
 * it up through find(); a missing one sets m_failed, which nothing here clears, and returns false
 * instead of stopping the scene. They then call m_runFor so the window can react before the next
 * step. setCpuReadable lets no time pass, so its caller has to wait for the effect.
 */
#include "tools/screenshots/SceneDriver.h"

#include "runner/window/MainWindow.h"
#include "runner/window/WindowRun.h"

#include "app/core/Events.h"
#include "app/core/EventBus.h"
#include "app/core/Global.h"
#include "app/ui/HomePage.h"
#include "app/ui/MyApp.h"
#include "app/ui/TabHost.h"
#include "sim/SimulatedWorld.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>

QWidget *SceneDriver::window() const
{
    return m_run.window();
}

QWidget *SceneDriver::find(const QString &objectName) const
{
    const auto matches = window()->findChildren<QWidget *>(objectName);
    for (QWidget *widget : matches) {
        // Several widgets can share a name, so hidden ones are skipped and the first visible one
        // wins.
        if (widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

void SceneDriver::selectTab(int index)
{
    m_run.app()->homePage()->tabs()->setCurrentIndex(index);
    m_runFor(100);
}

bool SceneDriver::click(const QString &objectName)
{
    QWidget *widget = find(objectName);
    if (!widget) {
        m_failed = true;
        return false;
    }
    if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        button->click();
    } else {
        // Anything else pressable (a settings tile, say) gets the press and release of a real click at its
        // centre.
        const QPointF centre = QRectF(widget->rect()).center();
        const QPointF global = widget->mapToGlobal(centre);
        QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &press);
        // The button list is the state after the event, so a release of the only pressed button
        // carries NoButton.
        QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &release);
    }
    m_runFor(400);
    return true;
}

bool SceneDriver::scrollToEnd(const QString &objectName)
{
    auto *area = qobject_cast<QAbstractScrollArea *>(find(objectName));
    if (!area) {
        m_failed = true;
        return false;
    }
    // Pending layout can still change the scroll range, so time passes before maximum() is read.
    m_runFor(100);
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    m_runFor(100);
    return true;
}

bool SceneDriver::type(const QString &objectName, const QString &text)
{
    QWidget *widget = find(objectName);
    auto *edit = qobject_cast<QLineEdit *>(widget);
    if (!edit && widget) {
        // The name may belong to a wrapper around the field, so its first line edit is taken.
        edit = widget->findChild<QLineEdit *>();
    }
    if (!edit) {
        m_failed = true;
        return false;
    }
    edit->setFocus();
    edit->setText(text);
    // setText emits textChanged but not textEdited, so slots waiting for user typing need this
    // signal.
    emit edit->textEdited(text);
    m_runFor(100);
    return true;
}

void SceneDriver::signIn(const std::string &userName)
{
    User user;
    user.id = 1;
    user.userName = userName;
    Global::instance().user = user;
    m_run.app()->homePage()->refresh();
    m_runFor(100);
}

void SceneDriver::setCpuReadable(bool readable)
{
    if (SimulatedWorld *world = m_run.world())
        world->simulatedCpu().setFailing(!readable);
}
