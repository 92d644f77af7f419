#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace server
{

// Cost of one password hash. The defaults are libsodium's interactive limits; tests use the minimum.
struct PasswordCost {
    unsigned long long opsLimit;
    std::size_t memLimit;
    static PasswordCost interactive();
    static PasswordCost minimum();
};

// Password hashing (Argon2id) and sign-in tokens (256 random bits, kept by the service only as digests).
class Crypto
{
public:
    // Initialises libsodium; false when it cannot be used.
    static bool init();
    // The encoded Argon2id hash (algorithm, parameters and salt included); nullopt when out of memory.
    static std::optional<std::string> hashPassword(const std::string &password, const PasswordCost &cost);
    static bool verifyPassword(const std::string &password, const std::string &encodedHash);
    // 64 lowercase hexadecimal digits from the system's random source.
    static std::string newToken();
    // SHA-256 of the token text, in hexadecimal: what the database keeps instead of the token.
    static std::string tokenDigest(const std::string &token);
    // True for text of the form newToken returns.
    static bool looksLikeToken(const std::string &text);
};

} // namespace server
