#pragma once

#include <string>

// Writes a self-signed certificate for 127.0.0.1 (valid one hour either side of now) and its key as PEM
// files, for tests of HTTPS servers and clients. Fails the current test when OpenSSL cannot make them.
void writeCertificate(const std::string &certPath, const std::string &keyPath);
