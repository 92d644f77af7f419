/*
 * Runs one link to a peripheral: connecting, finding services and characteristics, switching
 * notifications, writing and closing. Controller signals, the connect timer and requests to close
 * all become events for handle(), where bluezLinkStep picks the next state and an action.
 * Connecting, discovery and notifications use Qt Bluetooth, while writes, the direct disconnect
 * and the check of exported services go to BlueZ over D-Bus. Services have to be discovered before
 * characteristics, and characteristics before notifications can be switched. Results reach the
 * RadioDelegate through the post hook, and a link that ends calls the finished hook last.
 */
#include "plugin/bluez/BluezLink.h"

#include "plugin/radio/RadioDelegate.h"
#include "plugin/bluez/BluezDbus.h"

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <QMetaEnum>

#include <algorithm>
#include <set>

namespace
{
template <typename Enum> std::string enumText(Enum value)
{
    // valueToKey() gives null for a number the enum does not name, and the number itself becomes
    // the text then.
    const char *key = QMetaEnum::fromType<Enum>().valueToKey(static_cast<int>(value));
    return key ? key : std::to_string(static_cast<int>(value));
}

// Why an attempt ended by this event failed.
BluezConnectFailure connectFailure(BluezLinkEvent event, const std::optional<std::string> &detail)
{
    using Cause = BluezConnectFailure::Cause;
    // The cause decides what failConnect() logs; the text is the error handed to the delegate.
    switch (event) {
    case BluezLinkEvent::ConnectTimedOut:
        return {Cause::Timeout, "connection timed out"};
    case BluezLinkEvent::ControllerFailed:
        return {Cause::Controller, detail.value_or(std::string())};
    case BluezLinkEvent::BluezStopped:
    default: // no other event fails an attempt
        return {Cause::Abandoned, detail.value_or(std::string())};
    }
}

// The system's own services, which the macOS framework never shows to applications.
bool systemService(const QBluetoothUuid &uuid)
{
    return uuid == QBluetoothUuid(QBluetoothUuid::ServiceClassUuid::GenericAccess) ||
           uuid == QBluetoothUuid(QBluetoothUuid::ServiceClassUuid::GenericAttribute);
}
} // namespace

// Only stores its arguments; the controller, the timer and the attempt itself begin in start().
BluezLink::BluezLink(std::string peripheral, const QBluetoothDeviceInfo &device, QDBusConnection bus,
                     QString devicePath, Settings settings, Hooks hooks, QObject *parent)
    : QObject(parent), m_id(std::move(peripheral)), m_device(device), m_bus(std::move(bus)),
      m_devicePath(std::move(devicePath)), m_settings(settings), m_hooks(std::move(hooks))
{
}

BluezLink::~BluezLink()
{
    // Drops a link that is still open without telling the delegate or calling the finished hook,
    // since dispose() reports nothing.
    dispose();
}

void BluezLink::start()
{
    m_controller = QLowEnergyController::createCentral(m_device, this);
    watchController();
    m_connectTimer = new QTimer(this);
    m_connectTimer->setSingleShot(true);
    QObject::connect(m_connectTimer, &QTimer::timeout, this,
                     [this] { handle(BluezLinkEvent::ConnectTimedOut); });
    m_connectTimer->start(m_settings.connectTimeoutMs);
    // Comes last, so that a failure raised inside this call finds the signals connected and the
    // timer there to be stopped.
    m_controller->connectToDevice();
}

void BluezLink::watchController()
{
    // Every connection below has the link as its receiver, which lets dispose() cut them all with
    // one call.
    QLowEnergyController *controller = m_controller;
    QObject::connect(controller, &QLowEnergyController::connected, this,
                     [this] { handle(BluezLinkEvent::ControllerConnected); });
    QObject::connect(controller, &QLowEnergyController::errorOccurred, this,
                     [this, controller](QLowEnergyController::Error error) {
                         // The text is put together before handle() runs, because handling the
                         // failure may dispose of the controller.
                         handle(BluezLinkEvent::ControllerFailed,
                                enumText(error) + " (" + controller->errorString().toStdString() + ")");
                     });
    QObject::connect(controller, &QLowEnergyController::disconnected, this,
                     [this] { handle(BluezLinkEvent::ControllerDisconnected); });
    // Qt names the services one at a time; they are collected here and sorted out in
    // onGattObjects().
    QObject::connect(controller, &QLowEnergyController::serviceDiscovered, this,
                     [this](const QBluetoothUuid &uuid) { m_discovered.push_back(uuid); });
    QObject::connect(controller, &QLowEnergyController::discoveryFinished, this,
                     [this] { onDiscoveryFinished(); });
}

// Takes one event through the step table and carries out the action it asks for. A refused event
// is logged, leaves the state as it was and returns false, which disconnectDirectly() relies on to
// send nothing.
bool BluezLink::handle(BluezLinkEvent event, const std::optional<std::string> &detail)
{
    const BluezLinkStep step = bluezLinkStep(m_state, event);
    if (step.action == BluezLinkAction::Refuse) {
        bluez::log("link to " + m_id + ": " + bluezLinkText(event) + " refused while " +
                   bluezLinkText(m_state));
        return false;
    }
    // Set before the action runs: an action can raise a further event, as noteLinkError() does,
    // and that one must be judged against the new state.
    m_state = step.next;
    switch (step.action) {
    case BluezLinkAction::Refuse:
    case BluezLinkAction::Nothing:
    case BluezLinkAction::CloseOnBus: // made by disconnectDirectly, which hands the reply back
        break;
    case BluezLinkAction::ReportConnected: {
        // The limit covers the attempt only; left running, it would raise ConnectTimedOut on an
        // established link.
        stopTimer();
        if (m_hooks.connected)
            m_hooks.connected();
        // Posted calls capture copies instead of the link, so they stay valid even if the link is
        // gone by the time they run.
        const std::string id = m_id;
        m_hooks.post([id](RadioDelegate &d) { d.peripheralConnected(id); });
        break;
    }
    case BluezLinkAction::FailAttempt:
        failConnect(connectFailure(event, detail));
        break;
    case BluezLinkAction::EndAttempt:
        endAttempt();
        break;
    case BluezLinkAction::NoteLinkError:
        noteLinkError(detail.value_or(std::string()));
        break;
    case BluezLinkAction::ReportLost:
    case BluezLinkAction::ReportClosed:
        // Qt's disconnected() carries no reason, so an end without a detail of its own is
        // explained by the last error noted on the link.
        endLink(step.action == BluezLinkAction::ReportClosed, detail ? detail : m_lastError);
        break;
    // This only asks. The controller's disconnected() signal comes back later as an event of its
    // own.
    case BluezLinkAction::AskToClose:
        if (m_controller)
            m_controller->disconnectFromDevice();
        break;
    }
    return true;
}

// Ends an attempt that did not succeed. A controller failure logs two lines, one before and one
// after the clean-up; a timeout logs just the first and an abandoned attempt just the second.
void BluezLink::failConnect(const BluezConnectFailure &failure)
{
    using Cause = BluezConnectFailure::Cause;
    if (failure.cause == Cause::Timeout)
        bluez::log("connection to " + m_id + " timed out after " +
                   std::to_string(m_settings.connectTimeoutMs) + " ms; cancelling it");
    else if (failure.cause == Cause::Controller)
        bluez::log("connection to " + m_id + " failed: " + failure.text);
    dispose();
    // The time limit's own line says it all.
    if (failure.cause != Cause::Timeout)
        bluez::log("could not connect to " + m_id + ": " + failure.text);
    const std::string id = m_id;
    const std::string error = failure.text;
    m_hooks.post([id, error](RadioDelegate &d) { d.peripheralConnectFailed(id, error); });
    finish();
}

void BluezLink::endAttempt()
{
    // Qt says nothing when a pending attempt is dropped, so the end is reported here.
    dispose();
    const std::string id = m_id;
    m_hooks.post([id](RadioDelegate &d) { d.peripheralDisconnected(id, std::nullopt); });
    finish();
}

void BluezLink::noteLinkError(const std::string &error)
{
    bluez::log("link to " + m_id + ": " + error);
    m_lastError = error;
    // A service search still waiting is answered with this error. Clearing the flag makes a later
    // discoveryFinished() or object list be ignored, so the delegate gets one answer and not two.
    if (m_servicesPending) {
        m_servicesPending = false;
        const std::string id = m_id;
        m_hooks.post([id, error](RadioDelegate &d) { d.servicesDiscovered(id, error); });
    }
    // A controller that gave up on the link says so with disconnected(); one that did not keeps the link.
    if (m_controller && m_controller->state() == QLowEnergyController::UnconnectedState)
        handle(BluezLinkEvent::ControllerDisconnected);
}

void BluezLink::endLink(bool asked, const RadioError &error)
{
    dispose();
    // Only a loss nobody asked for is logged, but both kinds reach the delegate as
    // peripheralDisconnected, with the error if there is one.
    if (!asked)
        bluez::log("link to " + m_id + " lost" + (error ? ": " + *error : std::string()));
    const std::string id = m_id;
    m_hooks.post([id, error](RadioDelegate &d) { d.peripheralDisconnected(id, error); });
    finish();
}

// The three ways a link ends call this after dispose() and after posting their report, so the hook
// finds a link that has already let go of its controller.
void BluezLink::finish()
{
    if (m_hooks.finished)
        m_hooks.finished();
}

void BluezLink::cancel()
{
    handle(BluezLinkEvent::CancelRequested);
}

void BluezLink::abandon(const std::string &why)
{
    // The reason travels as the event's detail, which handle() passes on as the error of the
    // failed attempt or the lost link.
    handle(BluezLinkEvent::BluezStopped, why);
}

// Asks BlueZ itself to drop the device instead of going through Qt's controller, and leaves the
// pending reply to the caller.
QDBusPendingCall BluezLink::disconnectDirectly(int timeoutMs)
{
    // When the step is refused nothing is sent, and the caller gets a call that has already
    // failed, so it can treat both outcomes alike.
    if (!handle(BluezLinkEvent::ClosedOnBus))
        return QDBusPendingCall::fromError(
            QDBusError(QDBusError::Failed, QStringLiteral("the link is over")));
    return m_bus.asyncCall(bluez::call(m_devicePath, bluez::kDevice, QStringLiteral("Disconnect")),
                           timeoutMs);
}

RadioPeripheralState BluezLink::state() const
{
    switch (m_state) {
    case BluezLinkState::Connecting:
        return RadioPeripheralState::Connecting;
    case BluezLinkState::Connected:
        return RadioPeripheralState::Connected;
    case BluezLinkState::Closing:
        return RadioPeripheralState::Disconnecting;
    case BluezLinkState::Finished:
        break;
    }
    return RadioPeripheralState::Disconnected;
}

bool BluezLink::hasLink() const
{
    // A closing link still counts, because it exists until the controller reports it gone.
    return m_state == BluezLinkState::Connected || m_state == BluezLinkState::Closing;
}

void BluezLink::stopTimer()
{
    if (!m_connectTimer)
        return;
    m_connectTimer->stop();
    // Deleted later and not at once, since a timeout gets here from inside the timer's own signal.
    m_connectTimer->deleteLater();
    m_connectTimer = nullptr;
}

// Lets go of the timer and the controller, closing the link if it is open or pending. Calling it
// again does nothing, because the first call clears both pointers.
void BluezLink::dispose()
{
    stopTimer();
    if (!m_controller)
        return;
    QLowEnergyController *controller = m_controller;
    // Signals are cut before the disconnect below; otherwise its disconnected() would return as an
    // event for a link that is already being ended.
    QObject::disconnect(controller, nullptr, this, nullptr);
    // The service objects signal the link directly, so they need cutting as well as the
    // controller.
    for (auto &[uuid, s] : m_services) {
        if (s.service)
            QObject::disconnect(s.service, nullptr, this, nullptr);
    }
    // Leaving a pending or open link in BlueZ would keep the unit busy for the next attempt.
    if (controller->state() != QLowEnergyController::UnconnectedState &&
        controller->state() != QLowEnergyController::ClosingState)
        controller->disconnectFromDevice();
    // Not parented to the link any more: the link itself may be deleted before the controller is done.
    controller->setParent(nullptr);
    // Deferred because dispose() is often reached from one of this controller's own signals.
    controller->deleteLater();
    m_controller = nullptr;
}

// ---- services ---------------------------------------------------------------------------------------------

void BluezLink::discoverServices()
{
    // Answers in one of four ways: an error without a link, nothing new while a search runs,
    // success at once when the controller has finished before, or a fresh search whose result
    // comes through onGattObjects().
    const std::string id = m_id;
    if (!hasLink() || !m_controller) {
        m_hooks.post([id](RadioDelegate &d) { d.servicesDiscovered(id, std::string("not connected")); });
        return;
    }
    // The report of the running search answers this request too.
    if (m_servicesPending)
        return;
    // The controller already has its services, so the list made by the earlier search stands.
    if (m_controller->state() == QLowEnergyController::DiscoveredState) {
        m_hooks.post([id](RadioDelegate &d) { d.servicesDiscovered(id, std::nullopt); });
        return;
    }
    m_servicesPending = true;
    // serviceDiscovered appends to this list, so leftovers of an earlier search would show up
    // twice.
    m_discovered.clear();
    m_controller->discoverServices();
}

void BluezLink::onDiscoveryFinished()
{
    // The search may have been answered by noteLinkError() already. Otherwise the flag stays set
    // until BlueZ's object list is in, which keeps a repeated request from starting a second
    // search.
    if (!m_servicesPending)
        return;
    // Which of Qt's services BlueZ really exports for the device: Qt adds one of its own for Battery1.
    auto *watcher =
        new QDBusPendingCallWatcher(m_bus.asyncCall(bluez::call(QStringLiteral("/"), bluez::kObjectManager,
                                                                QStringLiteral("GetManagedObjects")),
                                                    m_settings.busTimeoutMs),
                                    this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        onGattObjects(w->reply());
    });
}

// Finishes a service search: keeps the services that both Qt and BlueZ know, in Qt's order, and
// records the object path of each characteristic for write(). When BlueZ's list cannot be read,
// Qt's services are taken unchecked and the search still counts as a success, but no
// characteristic paths are recorded.
void BluezLink::onGattObjects(const QDBusMessage &answer)
{
    if (!m_servicesPending)
        return;
    m_servicesPending = false;
    bluez::ManagedObjects objects;
    std::string why;
    const bool listed = bluez::managedObjects(answer, objects, why);
    if (!listed)
        bluez::log("services of " + m_id + " not checked against BlueZ's objects: " + why);
    std::set<QBluetoothUuid> exported;
    std::map<QString, std::string> servicePaths;
    // The slash limits the match to objects below the device, such as
    // dev_C0_FF_EE_00_00_01/service000a, and leaves out the device object itself.
    const QString prefix = m_devicePath + QLatin1Char('/');
    for (const auto &[path, interfaces] : objects) {
        auto it = interfaces.find(bluez::kGattService);
        if (path.startsWith(prefix) && it != interfaces.end()) {
            const QBluetoothUuid uuid(it->second.value(QStringLiteral("UUID")).toString());
            exported.insert(uuid);
            servicePaths[path] = bluez::uuidText(uuid);
        }
    }
    // A characteristic refers to its service by object path, which is why the services were
    // gathered in a pass of their own. The key is the pair of texts, for example "AE10" and
    // "AE01"; if a pair occurs twice, the later path replaces the earlier.
    m_characteristicPaths.clear();
    for (const auto &[path, interfaces] : objects) {
        auto it = interfaces.find(QStringLiteral("org.bluez.GattCharacteristic1"));
        if (!path.startsWith(prefix) || it == interfaces.end())
            continue;
        const QString service =
            qvariant_cast<QDBusObjectPath>(it->second.value(QStringLiteral("Service"))).path();
        if (auto s = servicePaths.find(service); s != servicePaths.end())
            m_characteristicPaths[{s->second, bluez::uuidText(QBluetoothUuid(
                                                  it->second.value(QStringLiteral("UUID")).toString()))}] =
                path;
    }
    m_serviceOrder.clear();
    // Going through Qt's list and not BlueZ's keeps the order of discovery. The check against the
    // exported services is left out when there was no usable list, as it would then reject
    // everything.
    for (const QBluetoothUuid &uuid : m_discovered) {
        if (systemService(uuid) || (listed && !exported.count(uuid)))
            continue;
        m_serviceOrder.push_back(uuid);
    }
    const std::string id = m_id;
    m_hooks.post([id](RadioDelegate &d) { d.servicesDiscovered(id, std::nullopt); });
}

std::vector<RadioService> BluezLink::services() const
{
    std::vector<RadioService> result;
    // A service whose details have not been discovered yet is still listed, with no
    // characteristics.
    for (const QBluetoothUuid &uuid : m_serviceOrder) {
        RadioService service;
        service.uuid = bluez::uuidText(uuid);
        auto it = m_services.find(service.uuid);
        if (it != m_services.end() && it->second.service &&
            it->second.service->state() == QLowEnergyService::RemoteServiceDiscovered) {
            // The mask keeps the eight bits that the properties field of a characteristic has.
            for (const QLowEnergyCharacteristic &ch : it->second.service->characteristics())
                service.characteristics.push_back(
                    {bluez::uuidText(ch.uuid()), static_cast<unsigned>(ch.properties()) & 0xffu});
        }
        result.push_back(std::move(service));
    }
    return result;
}

std::optional<QBluetoothUuid> BluezLink::findService(const std::string &service) const
{
    // Looks only among services that passed onGattObjects(). Case does not matter, so "ae10" finds
    // AE10, but the long 128-bit spelling of a short identifier does not match.
    for (const QBluetoothUuid &uuid : m_serviceOrder) {
        if (bluez::sameUuid(bluez::uuidText(uuid), service))
            return uuid;
    }
    return std::nullopt;
}

BluezLink::ServiceLink *BluezLink::serviceLink(const std::string &service)
{
    const std::optional<QBluetoothUuid> uuid = findService(service);
    if (!uuid)
        return nullptr;
    auto it = m_services.find(bluez::uuidText(*uuid));
    // An entry can exist without a service object, when Qt declined to create one, so both cases
    // give null.
    return it == m_services.end() || !it->second.service ? nullptr : &it->second;
}

const BluezLink::ServiceLink *BluezLink::serviceLink(const std::string &service) const
{
    // The other overload only looks things up, so casting the const away changes nothing.
    return const_cast<BluezLink *>(this)->serviceLink(service);
}

bool BluezLink::serviceReady(const std::string &service) const
{
    const ServiceLink *s = serviceLink(service);
    return isUp() && s && s->service->state() == QLowEnergyService::RemoteServiceDiscovered;
}

// Finds the characteristics of one discovered service. Each outcome is posted as
// characteristicsDiscovered with the service name in the caller's own spelling, except that a
// request made during a running search adds no report of its own.
void BluezLink::discoverCharacteristics(const std::string &service)
{
    const bool linked = hasLink();
    const std::optional<QBluetoothUuid> uuid = linked ? findService(service) : std::nullopt;
    const std::string id = m_id;
    if (!uuid || !m_controller) {
        const std::string error = linked ? "unknown service" : "not connected";
        m_hooks.post(
            [id, service, error](RadioDelegate &d) { d.characteristicsDiscovered(id, service, error); });
        return;
    }
    // Keyed by the normalised text, so "ae10" and "AE10" share one entry and one service object.
    ServiceLink &s = m_services[bluez::uuidText(*uuid)];
    if (!s.service) {
        // The controller is the parent, so the service object is deleted along with it.
        s.service = m_controller->createServiceObject(*uuid, m_controller);
        if (!s.service) {
            m_hooks.post([id, service](RadioDelegate &d) {
                d.characteristicsDiscovered(id, service, std::string("service not offered"));
            });
            return;
        }
        // Done only when the object is new; connecting again on a later request would deliver each
        // value twice.
        watchService(service, s.service);
    }
    if (s.service->state() == QLowEnergyService::RemoteServiceDiscovered) {
        m_hooks.post(
            [id, service](RadioDelegate &d) { d.characteristicsDiscovered(id, service, std::nullopt); });
        return;
    }
    if (s.detailsPending)
        return;
    // Set before the call, because the handlers ignore a state change or misread an error when no
    // search is marked as running.
    s.detailsPending = true;
    // Values are not read up front: the unit's characteristics carry nothing worth reading.
    s.service->discoverDetails(QLowEnergyService::SkipValueDiscovery);
}

void BluezLink::watchService(const std::string &service, QLowEnergyService *object)
{
    const std::string id = m_id;
    QObject::connect(object, &QLowEnergyService::stateChanged, this,
                     [this, id, service](QLowEnergyService::ServiceState state) {
                         // Looked up again at each signal instead of holding on to a pointer.
                         ServiceLink *s = serviceLink(service);
                         // The state also passes through intermediate values; the delegate is told
                         // once, when the details are complete.
                         if (!s || !s->detailsPending || state != QLowEnergyService::RemoteServiceDiscovered)
                             return;
                         s->detailsPending = false;
                         m_hooks.post([id, service](RadioDelegate &d) {
                             d.characteristicsDiscovered(id, service, std::nullopt);
                         });
                     });
    // Notifications and indications both arrive here and are passed on the same way.
    QObject::connect(object, &QLowEnergyService::characteristicChanged, this,
                     [this, id, service](const QLowEnergyCharacteristic &ch, const QByteArray &value) {
                         const std::string characteristic = bluez::uuidText(ch.uuid());
                         const RadioBytes bytes(value.begin(), value.end());
                         m_hooks.post([=](RadioDelegate &d) {
                             d.valueUpdated(id, service, characteristic, bytes, std::nullopt);
                         });
                     });
    QObject::connect(object, &QLowEnergyService::characteristicWritten, this,
                     [this, id, service](const QLowEnergyCharacteristic &ch, const QByteArray &) {
                         jobDone(service, Job::Write, std::nullopt);
                         const std::string characteristic = bluez::uuidText(ch.uuid());
                         m_hooks.post([=](RadioDelegate &d) {
                             d.valueWritten(id, service, characteristic, std::nullopt);
                         });
                     });
    QObject::connect(object, &QLowEnergyService::descriptorWritten, this,
                     [this, service](const QLowEnergyDescriptor &, const QByteArray &) {
                         // A successful change of notifications is not reported to the delegate;
                         // its job is just taken off the list.
                         jobDone(service, Job::Notify, std::nullopt);
                     });
    QObject::connect(
        object, &QLowEnergyService::errorOccurred, this,
        [this, id, service](QLowEnergyService::ServiceError error) {
            ServiceLink *s = serviceLink(service);
            const std::string text = enumText(error);
            if (!s) {
                bluez::log("service " + service + " of " + id + ": " + text);
                return;
            }
            // Raised inside the request being made (Qt refuses it at once).
            if (s->issuing) {
                // Copied before the reset, which destroys the stored job.
                const Job job = *s->issuing;
                s->issuing.reset();
                jobFailed(service, job, text);
                return;
            }
            auto first = [&](Job::Kind kind) {
                return std::find_if(s->jobs.begin(), s->jobs.end(),
                                    [kind](const Job &j) { return j.kind == kind; });
            };
            // The error tells the kind of request but not which one, so the oldest job of that
            // kind is taken as the one that failed. With Notify jobs for A and then B waiting, a
            // DescriptorWriteError is reported for A and B stays. Other errors go to a running
            // search for characteristics, or else to the oldest job.
            auto job = s->jobs.end();
            if (error == QLowEnergyService::CharacteristicWriteError)
                job = first(Job::Write);
            else if (error == QLowEnergyService::DescriptorWriteError)
                job = first(Job::Notify);
            else if (!s->detailsPending && !s->jobs.empty())
                job = s->jobs.begin(); // an operation error ends the request Qt was serving
            if (job != s->jobs.end()) {
                // Copied first, since erasing the job invalidates the iterator.
                const Job failed = *job;
                s->jobs.erase(job);
                jobFailed(service, failed, text);
            } else if (s->detailsPending) {
                s->detailsPending = false;
                bluez::log("characteristics of " + service + " of " + id + " not found: " + text);
                m_hooks.post([=](RadioDelegate &d) { d.characteristicsDiscovered(id, service, text); });
            } else {
                // Nothing was waiting for an outcome, so the error is only logged.
                bluez::log("service " + service + " of " + id + ": " + text);
            }
        });
}

void BluezLink::jobDone(const std::string &service, Job::Kind kind, const std::optional<std::string> &)
{
    ServiceLink *s = serviceLink(service);
    if (!s)
        return;
    // Matches by kind alone and removes the oldest, the same choice the error handler makes.
    // Without such a job the list stays as it is.
    auto it = std::find_if(s->jobs.begin(), s->jobs.end(), [kind](const Job &j) { return j.kind == kind; });
    if (it != s->jobs.end())
        s->jobs.erase(it);
}

// Logs and reports a failed request. It also serves requests that were never sent, such as those
// for an unknown characteristic.
void BluezLink::jobFailed(const std::string &service, const Job &job, const std::string &error)
{
    const std::string id = m_id;
    const std::string characteristic = job.characteristic;
    if (job.kind == Job::Write) {
        bluez::log("write to " + characteristic + " of " + id + " failed: " + error);
        m_hooks.post(
            [=](RadioDelegate &d) { d.valueWritten(id, service, characteristic, "write failed: " + error); });
    } else {
        bluez::log("notifications of " + characteristic + " of " + id + " not changed: " + error);
        // Notification changes have no callback of their own, so a failure is reported as a value
        // update that has an error and no value.
        m_hooks.post([=](RadioDelegate &d) {
            d.valueUpdated(id, service, characteristic, std::nullopt, "notifications not changed: " + error);
        });
    }
}

// Switches notifications by writing the characteristic's configuration descriptor. Everything is
// checked first, and the first thing found missing is reported through jobFailed() without a
// write.
void BluezLink::setNotify(const std::string &service, const std::string &characteristic, bool enabled)
{
    ServiceLink *s = serviceLink(service);
    std::string error;
    QLowEnergyDescriptor descriptor;
    QLowEnergyCharacteristic ch;
    if (!s || s->service->state() != QLowEnergyService::RemoteServiceDiscovered) {
        error = "service not discovered";
    } else {
        for (const QLowEnergyCharacteristic &c : s->service->characteristics()) {
            if (bluez::sameUuid(bluez::uuidText(c.uuid()), characteristic))
                ch = c;
        }
        // A default-made characteristic is invalid, so this is still the case when no UUID
        // matched.
        if (!ch.isValid())
            error = "unknown characteristic";
        else
            descriptor = ch.clientCharacteristicConfiguration();
        if (ch.isValid() && !descriptor.isValid())
            error = "no client characteristic configuration descriptor";
    }
    if (!error.empty()) {
        jobFailed(service, Job{Job::Notify, characteristic}, error);
        return;
    }
    // The descriptor takes 0 for off, 1 for notifications and 2 for indications. Notifications are
    // preferred where a characteristic offers both.
    QByteArray value = QLowEnergyCharacteristic::CCCDDisable;
    if (enabled)
        value = ch.properties().testFlag(QLowEnergyCharacteristic::Notify)
                    ? QLowEnergyCharacteristic::CCCDEnableNotification
                    : QLowEnergyCharacteristic::CCCDEnableIndication;
    // Qt may refuse the write from inside writeDescriptor(). The error handler then finds this
    // job, reports it and clears it. A job still set afterwards was accepted and joins the list;
    // queuing it earlier would leave a refused one there to be matched with a later outcome.
    s->issuing = Job{Job::Notify, characteristic};
    s->service->writeDescriptor(descriptor, value);
    if (s->issuing) {
        s->jobs.push_back(*s->issuing);
        s->issuing.reset();
    }
}

// Writes straight to BlueZ's characteristic object, using the paths that onGattObjects() recorded,
// so a service search must have finished first.
void BluezLink::write(const std::string &service, const std::string &characteristic, const RadioBytes &value)
{
    const std::optional<QBluetoothUuid> serviceUuid = findService(service);
    QString path;
    std::string written; // as the radio names it
    // The service part of the key can be compared exactly, as both sides come from uuidText(); the
    // characteristic is the caller's spelling and is compared without regard to case.
    for (const auto &[key, objectPath] : m_characteristicPaths) {
        if (serviceUuid && key.first == bluez::uuidText(*serviceUuid) &&
            bluez::sameUuid(key.second, characteristic)) {
            path = objectPath;
            written = key.second;
        }
    }
    if (path.isEmpty()) {
        jobFailed(service, Job{Job::Write, characteristic}, "unknown characteristic");
        return;
    }
    // Each reply answers its own write, so outcomes cannot be matched to the wrong one.
    QDBusMessage call =
        bluez::call(path, QStringLiteral("org.bluez.GattCharacteristic1"), QStringLiteral("WriteValue"));
    // The type "request" asks for a write with response, so a successful reply means the
    // peripheral acknowledged it. The bytes are copied into the message, and the caller's buffer
    // is not needed afterwards.
    call << QByteArray(reinterpret_cast<const char *>(value.data()), static_cast<qsizetype>(value.size()))
         << QVariantMap{{QStringLiteral("type"), QStringLiteral("request")}};
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, m_settings.writeTimeoutMs), this);
    const std::string id = m_id;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                     [this, id, service, written](QDBusPendingCallWatcher *w) {
                         w->deleteLater();
                         // Running out of writeTimeoutMs arrives here too, as an error reply.
                         if (w->isError()) {
                             jobFailed(service, Job{Job::Write, written}, bluez::errorText(w->error()));
                             return;
                         }
                         m_hooks.post(
                             [=](RadioDelegate &d) { d.valueWritten(id, service, written, std::nullopt); });
                     });
}
