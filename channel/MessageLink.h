#pragma once

#include "BinaryMessenger.h"

#include <QObject>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace channel
{

// An in-process link with two ends, the application's and the native side's. A message sent on one end is
// handled by the other end's handler for the same channel name. Messages and replies cross as bytes and are
// delivered by queued events on the thread that owns the link, so the boundary behaves as it would between
// processes: in the order they were sent, never inside the call that sent them.
//
// What crosses while a delivery round is waiting joins that round: a tick's dozen or so messages and replies
// cost the event loop one wake-up each round rather than one each.
class MessageLink : public QObject
{
    Q_OBJECT
public:
    explicit MessageLink(QObject *parent = nullptr);
    ~MessageLink() override;

    BinaryMessenger &appEnd();
    BinaryMessenger &nativeEnd();

    // Calls waiting for an answer, over both ends.
    std::size_t pendingCount() const;

private:
    class End;
    // Runs `delivery` in the next round.
    void post(std::function<void()> delivery);
    void deliverRound();

    std::unique_ptr<End> m_app;
    std::unique_ptr<End> m_native;
    std::deque<std::function<void()>> m_deliveries;
    bool m_roundPosted = false;
};

} // namespace channel
