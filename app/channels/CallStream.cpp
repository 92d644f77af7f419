/*
 * Hands each delivered argument to a changing set of listeners. The Subscription that listen()
 * returns owns its slot through a shared_ptr, while the stream keeps only a weak_ptr, so dropping
 * the Subscription ends the listening without telling the stream. Either side may be destroyed
 * first.
 */
#include "app/channels/CallStream.h"

#include <algorithm>

struct CallStream::Subscription::Slot {
    Listener listener;
    bool active = true;
};

CallStream::Subscription &CallStream::Subscription::operator=(Subscription &&other) noexcept
{
    if (this != &other) {
        // Moving m_slot alone would leave the old slot active for a delivery in progress that
        // still holds it.
        cancel();
        m_slot = std::move(other.m_slot);
    }
    return *this;
}

void CallStream::Subscription::cancel()
{
    if (m_slot) {
        m_slot->active = false;
        m_slot.reset();
    }
}

bool CallStream::Subscription::isActive() const
{
    return m_slot && m_slot->active;
}

CallStream::Subscription CallStream::listen(Listener listener)
{
    auto slot = std::make_shared<Subscription::Slot>();
    slot->listener = std::move(listener);
    // Slots whose subscription is gone are swept out here, so repeated subscribing does not grow
    // the list.
    m_slots.erase(std::remove_if(m_slots.begin(), m_slots.end(), [](const auto &w) { return w.expired(); }),
                  m_slots.end());
    m_slots.push_back(slot);
    return Subscription(slot);
}

std::size_t CallStream::deliver(const channel::Value &argument)
{
    // A snapshot: listeners added while delivering see only later calls; one cancelled before its turn is
    // skipped.
    std::vector<std::shared_ptr<Subscription::Slot>> current;
    current.reserve(m_slots.size());
    for (const auto &w : m_slots) {
        if (auto s = w.lock()) {
            // The strong reference keeps the running std::function alive when its listener cancels
            // itself.
            current.push_back(std::move(s));
        }
    }
    std::size_t delivered = 0;
    for (const auto &s : current) {
        if (s->active) {
            s->listener(argument);
            ++delivered;
        }
    }
    return delivered;
}

std::size_t CallStream::listenerCount() const
{
    return static_cast<std::size_t>(std::count_if(m_slots.begin(), m_slots.end(), [](const auto &w) {
        auto s = w.lock();
        return s && s->active;
    }));
}
