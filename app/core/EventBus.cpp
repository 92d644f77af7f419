#include "app/core/EventBus.h"

#include <map>
#include <utility>
#include <vector>

struct Subscription::State {
    std::map<std::uint64_t, std::shared_ptr<EventBus::Listener>> listeners;
    std::uint64_t nextId = 1;
};

Subscription::Subscription(std::weak_ptr<State> state, std::uint64_t id) : m_state(std::move(state)), m_id(id)
{
}

Subscription::Subscription(Subscription &&other) noexcept
    : m_state(std::move(other.m_state)), m_id(std::exchange(other.m_id, 0))
{
}

Subscription &Subscription::operator=(Subscription &&other) noexcept
{
    if (this != &other) {
        cancel();
        m_state = std::move(other.m_state);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

Subscription::~Subscription()
{
    cancel();
}

void Subscription::cancel()
{
    if (auto state = m_state.lock())
        state->listeners.erase(m_id);
    m_state.reset();
    m_id = 0;
}

bool Subscription::isActive() const
{
    auto state = m_state.lock();
    return state && state->listeners.count(m_id) != 0;
}

EventBus::EventBus() : m_state(std::make_shared<Subscription::State>()) {}

EventBus::~EventBus() = default;

Subscription EventBus::listen(Listener listener)
{
    const auto id = m_state->nextId++;
    m_state->listeners.emplace(id, std::make_shared<Listener>(std::move(listener)));
    return Subscription(m_state, id);
}

void EventBus::fire(const Event &event)
{
    // Listeners may cancel themselves or others, subscribe, or fire again while we deliver, so walk a
    // snapshot and skip any listener that was cancelled before its turn. The snapshot's shared_ptrs keep a
    // running listener alive even when it cancels its own subscription.
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Listener>>> snapshot(m_state->listeners.begin(),
                                                                              m_state->listeners.end());
    auto state = m_state;
    for (const auto &[id, listener] : snapshot) {
        if (state->listeners.count(id) == 0)
            continue;
        (*listener)(event);
    }
}

std::size_t EventBus::listenerCount() const
{
    return m_state->listeners.size();
}

EventBus &eventBus()
{
    static EventBus bus;
    return bus;
}
