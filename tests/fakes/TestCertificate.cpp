/*
 * Builds a P-256 key and a self-signed X.509 certificate for the loopback address with OpenSSL,
 * then writes both out as PEM text.
 */
#include "tests/fakes/TestCertificate.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>

void writeCertificate(const std::string &certPath, const std::string &keyPath)
{
    EVP_PKEY *key = EVP_EC_gen("P-256");
    ASSERT_NE(key, nullptr);
    X509 *cert = X509_new();
    X509_set_version(cert, 2); // v3: the subjectAltName extension needs it, and strict TLS stacks check
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"),
                               -1, -1, 0);
    // Issuer equals subject, which is what makes the certificate self-signed; the name is copied
    // here, so its entry has to be added first.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION *san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
    X509_add_ext(cert, san, -1);
    X509_EXTENSION_free(san);
    // Signing comes last because the signature covers the names, dates, key and extension set
    // above; changing one of them afterwards would invalidate it.
    X509_sign(cert, key, EVP_sha256());
    FILE *certFile = std::fopen(certPath.c_str(), "w");
    ASSERT_NE(certFile, nullptr);
    PEM_write_X509(certFile, cert);
    std::fclose(certFile);
    FILE *keyFile = std::fopen(keyPath.c_str(), "w");
    ASSERT_NE(keyFile, nullptr);
    PEM_write_PrivateKey(keyFile, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(keyFile);
    X509_free(cert);
    EVP_PKEY_free(key);
}
