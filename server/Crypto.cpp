/*
 * Wraps libsodium for password hashes and sign-in tokens; init() must succeed before the rest is
 * used. A password becomes an encoded text that verifyPassword() can check without further
 * parameters. A token is random bytes in hexadecimal, and tokenDigest() hashes that text, not the
 * bytes.
 */
#include "server/Crypto.h"

#include <sodium.h>

namespace server
{

namespace
{

std::string toHex(const unsigned char *data, std::size_t size)
{
    // sodium_bin2hex also writes a terminating zero: 32 bytes need 65 characters, and pop_back()
    // leaves 64.
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), data, size);
    hex.pop_back();
    return hex;
}

constexpr std::size_t kTokenBytes = 32;

} // namespace

PasswordCost PasswordCost::interactive()
{
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PasswordCost PasswordCost::minimum()
{
    return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

bool Crypto::init()
{
    // sodium_init() returns 1 when the library was already initialised, which counts as success;
    // -1 is the failure.
    return sodium_init() >= 0;
}

std::optional<std::string> Crypto::hashPassword(const std::string &password, const PasswordCost &cost)
{
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), cost.opsLimit, cost.memLimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        return std::nullopt;
    return std::string(out);
}

bool Crypto::verifyPassword(const std::string &password, const std::string &encodedHash)
{
    // Leaves room for the terminating zero, which the zero-filled array supplies after the copied
    // text.
    if (encodedHash.size() >= crypto_pwhash_STRBYTES)
        return false;
    char stored[crypto_pwhash_STRBYTES] = {};
    encodedHash.copy(stored, encodedHash.size());
    return crypto_pwhash_str_verify(stored, password.data(), password.size()) == 0;
}

std::string Crypto::newToken()
{
    unsigned char bytes[kTokenBytes];
    randombytes_buf(bytes, sizeof bytes);
    auto token = toHex(bytes, sizeof bytes);
    sodium_memzero(bytes, sizeof bytes);
    return token;
}

std::string Crypto::tokenDigest(const std::string &token)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char *>(token.data()), token.size());
    return toHex(digest, sizeof digest);
}

bool Crypto::looksLikeToken(const std::string &text)
{
    // 32 bytes make 64 digits. Upper-case digits are refused below, since newToken() writes lower
    // case.
    if (text.size() != kTokenBytes * 2)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

} // namespace server
