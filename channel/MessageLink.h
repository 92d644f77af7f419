#pragma once

#include "BinaryMessenger.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace channel
{

// An in-process link with two ends, the application's and the native side's. A message sent on one end is
// handled by the other end's handler for the same channel name. Messages and replies cross as bytes and are
// delivered by queued events on the thread that owns the link, so the boundary behaves as it would between
// processes.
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
    std::unique_ptr<End> m_app;
    std::unique_ptr<End> m_native;
};

} // namespace channel
