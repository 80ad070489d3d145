/*
 * Builds three EC key pairs and their certificates in memory and writes five PEM files for TLS
 * tests. make_cert fills in and signs each certificate, with add_ext attaching the extensions; the
 * CA comes first because its name and key go into the server certificate. Any failure ends as a
 * null pointer or false that make_test_pki folds into one result, and it releases the OpenSSL
 * objects on success and failure alike.
 */
#include "tests/sticky/test_pki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>

namespace {

EVP_PKEY* new_key() { return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"); }

bool add_ext(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The issuer and subject set here are what value strings such as "hash" are worked out from,
    // so cert must already hold its public key.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext stores a copy, so ext is released whether or not it was added.
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for key, named cn, signed by signer_key (issuer null: self).
X509* make_cert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* signer_key, bool ca, long serial) {
    X509* cert = X509_new();
    if (!cert) return nullptr;
    // Versions count from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Starting an hour in the past keeps a small clock difference from making the certificate not
    // yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    // The issuer name is copied, so a self-signed certificate needs its CN entry added before
    // this.
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* iss = issuer ? issuer : cert;
    bool ok = true;
    if (ca) {
        ok = add_ext(cert, iss, NID_basic_constraints, "critical,CA:TRUE") &&
             add_ext(cert, iss, NID_key_usage, "critical,keyCertSign,cRLSign") &&
             add_ext(cert, iss, NID_subject_key_identifier, "hash");
    } else {
        ok = add_ext(cert, iss, NID_basic_constraints, "critical,CA:FALSE") &&
             add_ext(cert, iss, NID_ext_key_usage, "serverAuth") &&
             add_ext(cert, iss, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    }
    // The signature covers everything set above, so signing comes last.
    if (!ok || X509_sign(cert, signer_key, EVP_sha256()) == 0) {
        X509_free(cert);
        return nullptr;
    }
    return cert;
}

bool write_cert(const std::string& path, X509* cert) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    bool ok = PEM_write_X509(f, cert) == 1;
    // fclose stands first so that the file is closed even when the write failed; its own result
    // catches errors in flushing.
    return std::fclose(f) == 0 && ok;
}

bool write_key(const std::string& path, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    bool ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

bool make_test_pki(const std::string& dir, TestPki* out) {
    out->ca_cert = dir + "/ca.pem";
    out->server_cert = dir + "/server.pem";
    out->server_key = dir + "/server.key";
    out->selfsigned_cert = dir + "/selfsigned.pem";
    out->selfsigned_key = dir + "/selfsigned.key";
    EVP_PKEY *ca_key = new_key(), *srv_key = new_key(), *self_key = new_key();
    X509* ca = ca_key ? make_cert(ca_key, "Vantel Test CA", nullptr, ca_key, true, 1) : nullptr;
    X509* srv = ca && srv_key ? make_cert(srv_key, "127.0.0.1", ca, ca_key, false, 2) : nullptr;
    X509* self = self_key ? make_cert(self_key, "127.0.0.1", nullptr, self_key, false, 3) : nullptr;
    bool ok = ca && srv && self && write_cert(out->ca_cert, ca) && write_cert(out->server_cert, srv) &&
              write_key(out->server_key, srv_key) && write_cert(out->selfsigned_cert, self) &&
              write_key(out->selfsigned_key, self_key);
    // These free functions accept null, so a partly failed run needs no separate path.
    X509_free(ca);
    X509_free(srv);
    X509_free(self);
    EVP_PKEY_free(ca_key);
    EVP_PKEY_free(srv_key);
    EVP_PKEY_free(self_key);
    return ok;
}
