// Certificates made on the spot for TLS tests: a CA, a server certificate for
// 127.0.0.1 / localhost signed by it, and a self-signed one nobody trusts.
#pragma once

#include <string>

struct TestPki {
    std::string ca_cert;      // PEM file of the CA
    std::string server_cert;  // signed by the CA
    std::string server_key;
    std::string selfsigned_cert;  // same names, signed by itself
    std::string selfsigned_key;
};

// Writes the files into dir; false when OpenSSL fails.
bool make_test_pki(const std::string& dir, TestPki* out);
