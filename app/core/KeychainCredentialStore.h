#pragma once

#include <chrono>

#include <QString>

#include "app/core/CredentialStore.h"

// CredentialStore on QtKeychain (Secret Service on Linux). The plaintext fallback of QtKeychain stays off:
// without a reachable store, operations fail as Unavailable. A job that does not finish within the time-out
// is reported as Unavailable so that start-up never waits forever on a store that does not answer.
class KeychainCredentialStore : public CredentialStore
{
public:
    static constexpr const char *kDefaultService = "Zelvora";

    explicit KeychainCredentialStore(QString service = QString::fromLatin1(kDefaultService),
                                     std::chrono::milliseconds timeout = std::chrono::seconds(15));

    void read(const std::string &key, Callback onDone) override;
    void write(const std::string &key, const std::string &secret, Callback onDone) override;
    void remove(const std::string &key, Callback onDone) override;

    const QString &service() const { return m_service; }

private:
    QString m_service;
    std::chrono::milliseconds m_timeout;
};
