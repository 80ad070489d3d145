// VantelSticky: sticky notes on the desktop, kept in sync with the memo
// service.
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>

#include "platform/gtk/gtk_window_layer.h"
#include "sticky/net_worker.h"
#include "sticky/note_host.h"
#include "sticky/note_window.h"
#include "sticky/startup.h"

int main(int argc, char** argv) {
    if (command_line_has_selftest(argc, argv)) return sticky_selftest();
    std::signal(SIGPIPE, SIG_IGN);
    // Two instances would overwrite each other's notes and layout.
    bool second = sticky_lock_instance() == 0;
    if (second) std::fprintf(stderr, "VantelSticky: another instance is already running\n");
    g_set_prgname("VantelSticky");
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "VantelSticky: cannot open the display\n");
        return second ? 0 : 1;
    }
    if (second) {
        // Started from a menu, the program has no terminal to tell it in.
        wl::GtkWindowLayer layer;
        layer.message_box(nullptr, "반텔 스티커", kAlreadyRunningText, wl::MessageIcon::kInformation);
        return 0;
    }
    wl::GtkWindowLayer layer;
    WindowNoteHost host(layer);
    note_host_install(&host);
    // Every request goes through the worker; its results come back through
    // the main loop.
    NetWorker worker([&layer](std::function<void()> fn) { layer.post(std::move(fn)); });
    net_worker_install(&worker);
    // Flushes wait for the disk on a thread of their own, not in the loop.
    FlushWorker flusher([&layer](std::function<void()> fn) { layer.post(std::move(fn)); });
    host.set_flusher(&flusher);
    sticky_startup(layer, host);
    layer.run();
    // Closing the last note ends the loop too: end whatever request is left.
    // What the quit (or the closing) did not flush is written and on its way
    // to the disk already; a flush under way ends first.
    flusher.stop();
    host.set_flusher(nullptr);
    worker.stop();
    net_worker_install(nullptr);
    note_host_install(nullptr);
    return 0;
}
