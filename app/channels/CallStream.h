#pragma once

#include "channel/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A broadcast view of the calls the native side makes on a channel, filtered by method name. Listeners
// present when a call arrives receive its argument; a call that arrives while nobody listens is dropped.
class CallStream
{
public:
    using Listener = std::function<void(const channel::Value &argument)>;

    // Cancels on destruction; cancelling from inside a listener is safe.
    class Subscription
    {
    public:
        Subscription() = default;
        Subscription(Subscription &&) noexcept = default;
        Subscription &operator=(Subscription &&other) noexcept;
        Subscription(const Subscription &) = delete;
        Subscription &operator=(const Subscription &) = delete;
        ~Subscription() { cancel(); }

        void cancel();
        bool isActive() const;

    private:
        friend class CallStream;
        struct Slot;
        explicit Subscription(std::shared_ptr<Slot> slot) : m_slot(std::move(slot)) {}
        std::shared_ptr<Slot> m_slot;
    };

    explicit CallStream(std::string method) : m_method(std::move(method)) {}

    const std::string &method() const { return m_method; }

    [[nodiscard]] Subscription listen(Listener listener);
    // Delivers the argument to every current listener; returns how many received it.
    std::size_t deliver(const channel::Value &argument);
    std::size_t listenerCount() const;

private:
    std::string m_method;
    std::vector<std::weak_ptr<Subscription::Slot>> m_slots;
};
