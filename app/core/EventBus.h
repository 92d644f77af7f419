#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/core/Events.h"

class EventBus;

// A listener's registration. Cancelled by cancel() or when the Subscription is destroyed; safe to cancel
// from inside any listener, also while the bus is delivering, and after the bus itself is gone.
class Subscription
{
public:
    Subscription() = default;
    Subscription(Subscription &&other) noexcept;
    Subscription &operator=(Subscription &&other) noexcept;
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    ~Subscription();

    void cancel();
    bool isActive() const;

private:
    friend class EventBus;
    struct State;
    Subscription(std::weak_ptr<State> state, std::uint64_t id);

    std::weak_ptr<State> m_state;
    std::uint64_t m_id = 0;
};

// A broadcast bus with synchronous delivery: every listener registered when fire() starts, and not cancelled
// before its turn, has run when fire() returns. Listeners added during a fire see only later events.
class EventBus
{
public:
    using Listener = std::function<void(const Event &)>;

    EventBus();
    ~EventBus();
    EventBus(const EventBus &) = delete;
    EventBus &operator=(const EventBus &) = delete;

    [[nodiscard]] Subscription listen(Listener listener);
    void fire(const Event &event);
    std::size_t listenerCount() const;

private:
    std::shared_ptr<Subscription::State> m_state;
};

// The process-wide bus.
EventBus &eventBus();
