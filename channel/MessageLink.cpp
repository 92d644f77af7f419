/*
 * Carries bytes between two ends that live in one process. A send queues a closure on the link; a
 * later round runs it and calls the peer's handler for that channel, and the answer returns as
 * another queued closure to the sender's pending callback. Both ends share the one queue, so
 * messages and answers keep a single order.
 */
#include "channel/MessageLink.h"

#include <QMetaObject>
#include <QPointer>

namespace channel
{

class MessageLink::End : public BinaryMessenger
{
public:
    explicit End(MessageLink &link) : m_link(link) {}

    void setPeer(End *peer) { m_peer = peer; }

    void send(const std::string &channel, Bytes message, BinaryReplyHandler onReply) override
    {
        // Ids start at 1 and also advance for sends that want no reply. They are unique per end
        // only, so the delivery carries the sending end along with the id.
        const std::uint64_t id = ++m_nextId;
        const bool wantsReply = static_cast<bool>(onReply);
        if (wantsReply) {
            m_pending.emplace(id, std::move(onReply));
        }
        End *peer = m_peer;
        m_link.post([peer, this, channel, message = std::move(message), id, wantsReply]() {
            peer->deliver(channel, message, id, wantsReply ? this : nullptr);
        });
    }

    void setMessageHandler(const std::string &channel, BinaryMessageHandler handler) override
    {
        if (handler) {
            m_handlers[channel] = std::move(handler);
        } else {
            m_handlers.erase(channel);
        }
    }

    std::size_t pendingCount() const { return m_pending.size(); }

private:
    void deliver(const std::string &channel, const Bytes &message, std::uint64_t id, End *replyTo)
    {
        BinaryReply reply;
        if (replyTo) {
            reply = [link = QPointer<MessageLink>(&m_link), replyTo, id](std::optional<Bytes> answer) {
                // A reply given after the link is gone has nobody to reach.
                if (link) {
                    link->post([replyTo, id, answer = std::move(answer)]() mutable {
                        replyTo->complete(id, std::move(answer));
                    });
                }
            };
        } else {
            // Handlers get a callable reply even when the sender wants no answer, so they need not
            // test for one.
            reply = [](std::optional<Bytes>) {};
        }
        auto it = m_handlers.find(channel);
        if (it == m_handlers.end()) {
            // Nobody listens on this channel: the not-implemented marker.
            reply(Bytes());
            return;
        }
        // Copy: the handler may replace itself while it runs.
        BinaryMessageHandler handler = it->second;
        handler(message, std::move(reply));
    }

    void complete(std::uint64_t id, std::optional<Bytes> answer)
    {
        // The first answer removes the entry, so a second answer for the same id finds nothing and
        // is dropped.
        auto it = m_pending.find(id);
        if (it == m_pending.end()) {
            return;
        }
        BinaryReplyHandler onReply = std::move(it->second);
        m_pending.erase(it);
        onReply(std::move(answer));
    }

    MessageLink &m_link;
    End *m_peer = nullptr;
    std::uint64_t m_nextId = 0;
    std::unordered_map<std::string, BinaryMessageHandler> m_handlers;
    std::unordered_map<std::uint64_t, BinaryReplyHandler> m_pending;
};

MessageLink::MessageLink(QObject *parent)
    : QObject(parent), m_app(std::make_unique<End>(*this)), m_native(std::make_unique<End>(*this))
{
    m_app->setPeer(m_native.get());
    m_native->setPeer(m_app.get());
}

MessageLink::~MessageLink() = default;

BinaryMessenger &MessageLink::appEnd()
{
    return *m_app;
}

BinaryMessenger &MessageLink::nativeEnd()
{
    return *m_native;
}

void MessageLink::post(std::function<void()> delivery)
{
    m_deliveries.push_back(std::move(delivery));
    if (!m_roundPosted) {
        m_roundPosted = true;
        QMetaObject::invokeMethod(this, &MessageLink::deliverRound, Qt::QueuedConnection);
    }
}

void MessageLink::deliverRound()
{
    // Cleared before the deliveries run, so a post made by one of them queues a fresh event;
    // cleared afterwards, that post would wait with no wake-up. With 3 waiting and the first
    // sending 2 more, this round runs 3 and the next runs 2.
    m_roundPosted = false;
    // Only what was waiting when the round began: what these deliveries send goes in a later round, as it
    // would with one event each.
    std::size_t waiting = m_deliveries.size();
    const QPointer<MessageLink> alive(this);
    // The empty test matters when a delivery runs a nested event loop: an inner round may already
    // have taken the rest.
    while (waiting-- > 0 && !m_deliveries.empty()) {
        std::function<void()> delivery = std::move(m_deliveries.front());
        m_deliveries.pop_front();
        delivery();
        // A handler may end the link (the application shutting down).
        if (!alive) {
            return;
        }
    }
}

std::size_t MessageLink::pendingCount() const
{
    return m_app->pendingCount() + m_native->pendingCount();
}

} // namespace channel
