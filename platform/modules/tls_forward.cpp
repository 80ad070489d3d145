// The TLS client's interface, reached through the TLS module. Only a connect
// opens the module: before one succeeds no slot can be in use, so the other
// calls answer as for a slot not in use without loading anything. Without
// the module (or OpenSSL) connect fails as a failed handshake does.
#include <atomic>

#include "platform/modules/module_loader.h"
#include "platform/modules/module_tables.h"
#include "platform/tls/tls_client.h"

namespace {

std::atomic<const host_module::TlsTable*> g_loaded{nullptr};

const host_module::TlsTable* load_table() {
    static const auto* t = [] {
        const auto* table = static_cast<const host_module::TlsTable*>(host_module::load(
            host_module::kTlsFile, host_module::kTlsEntry, sizeof(host_module::TlsTable), "TLS (OpenSSL)"));
        g_loaded.store(table);
        return table;
    }();
    return t;
}

}  // namespace

int32_t vantel_tls_connect(const char* host, int32_t port) {
    const auto* t = load_table();
    return t ? t->connect(host, port) : -1;
}

int32_t vantel_tls_read(int32_t slot, void* dst, int32_t n) {
    const auto* t = g_loaded.load();
    return t ? t->read(slot, dst, n) : -1;
}

int32_t vantel_tls_write(int32_t slot, const void* src, int32_t n) {
    const auto* t = g_loaded.load();
    return t ? t->write(slot, src, n) : -1;
}

void vantel_tls_close(int32_t slot) {
    if (const auto* t = g_loaded.load()) t->close(slot);
}

bool vantel_tls_in_use(int32_t slot) {
    const auto* t = g_loaded.load();
    return t ? t->in_use(slot) : false;
}
