// Entry of the TLS module: the client connections over OpenSSL.
#include "platform/modules/module_tables.h"
#include "platform/tls/tls_client.h"

namespace {

const host_module::TlsTable kTable = {
    sizeof(host_module::TlsTable),
    vantel_tls_connect,
    vantel_tls_read,
    vantel_tls_write,
    vantel_tls_close,
    vantel_tls_in_use,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const void* vantel_tls_module() { return &kTable; }
