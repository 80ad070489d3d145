#include "sticky/shell_open.h"

#include <glib.h>

int shell_open_url(const char* url) {
    if (!url || !url[0]) return 0;
    char prog[] = "xdg-open";
    char* argv[] = {prog, const_cast<char*>(url), nullptr};
    // GLib reaps the opener itself (it runs as a grandchild), so nothing waits.
    gboolean ok = g_spawn_async(
        nullptr, argv, nullptr,
        static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
        nullptr, nullptr, nullptr, nullptr);
    return ok ? 1 : 0;
}
