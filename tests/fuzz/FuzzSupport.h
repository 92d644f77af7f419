#pragma once

#include "app/core/CredentialStore.h"

#include <map>
#include <string>

// A credential store held in memory that answers on the event loop, as the real one does.
class MemoryCredentialStore : public CredentialStore
{
public:
    void read(const std::string &key, Callback onDone) override;
    void write(const std::string &key, const std::string &secret, Callback onDone) override;
    void remove(const std::string &key, Callback onDone) override;

    std::map<std::string, std::string> entries;
};

// Points the application's configuration and data folders at a private temporary folder, once.
void useTemporaryHome();
