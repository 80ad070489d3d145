#include "sticky/cloud_sync.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "sticky/accounts.h"
#include "sticky/clock.h"
#include "sticky/cred_store.h"
#include "sticky/json_text.h"
#include "sticky/layout_file.h"
#include "sticky/memo_transport.h"
#include "sticky/net_worker.h"
#include "sticky/note_host.h"
#include "sticky/notes.h"

int g_sync_state = -2;
int g_sync_fails = 0;

namespace {

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
using HeapText = std::unique_ptr<char, FreeDeleter>;

// Ids end up in the layout file, one "|"-separated line per note, and come
// back cut at 127 bytes: refuse what the file cannot hold.
bool remote_id_usable(const std::string& id) {
    if (id.empty() || id.size() > 126) return false;
    for (unsigned char c : id)
        if (c < 0x20 || c == '"' || c == '\\' || c == '|') return false;
    return true;
}

// Index of the byte behind the brace that closes the object opening at
// text[open]; braces inside strings do not count. 0 when it never closes.
size_t object_end(const char* text, size_t open) {
    int depth = 0;
    bool in_string = false;
    for (size_t i = open; text[i]; ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\') {
                if (!text[i + 1]) return 0;
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            return i + 1;
        }
    }
    return 0;
}

// Whether text is one whole JSON object and nothing behind it but blanks: an
// answer whose end never came (a connection closed early, where the answer
// had neither a length nor chunks to tell) fails this.
bool object_whole(const char* text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t open = 0;
    while (blank(text[open])) ++open;
    if (text[open] != '{') return false;
    size_t end = object_end(text, open);
    if (end == 0) return false;
    while (blank(text[end])) ++end;
    return text[end] == '\0';
}

// Applies every object opening with {"id":" inside the array that starts at
// text[start] (just behind its '['), up to the bracket that closes it.
void walk_items(const char* text, size_t start) {
    static const char kItemOpen[] = "{\"id\":\"";
    int depth = 0;  // nesting below the items array itself
    bool in_string = false;
    for (size_t i = start; text[i]; ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\') {
                if (!text[i + 1]) return;
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '{' && std::strncmp(text + i, kItemOpen, sizeof kItemOpen - 1) == 0) {
            size_t end = object_end(text, i);
            if (end == 0) return;
            std::string item(text + i, end - i);
            apply_remote_item(item.c_str());
            i = end - 1;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth < 0) return;  // the end of the items array
        }
    }
}

StickyNote* find_note_by_id(const std::string& id) {
    for (int i = 0; i < g_note_count; ++i)
        if (id == g_notes[i].id) return &g_notes[i];
    return nullptr;
}

int sync_fail(int result, char* answer) {
    g_sync_fails += 1;
    g_sync_state = result;
    std::free(answer);
    return result;
}

}  // namespace

void sync_color_norm(int v, char* out) {
    if (v <= 0) {
        std::snprintf(out, 16, "0");
    } else if (v >= 255) {
        std::snprintf(out, 16, "1");
    } else {
        std::snprintf(out, 16, "0.%03d", (v * 1000 + 127) / 255);
    }
}

std::string sync_item_json_str(const char* id, int64_t ts, const char* text, int r, int g, int b, int x, int y,
                               int width, int height, int fontSize, const char* displayUUID) {
    char id_esc[128], key_esc[192], rs[16], gs[16], bs[16];
    sync_json_escape(id ? id : "", id_esc, sizeof id_esc);
    sync_json_escape(displayUUID ? displayUUID : "", key_esc, sizeof key_esc);
    std::string text_esc = sync_json_escape_str(text ? text : "");
    sync_color_norm(r, rs);
    sync_color_norm(g, gs);
    sync_color_norm(b, bs);
    char head[256];
    std::snprintf(head, sizeof head, "{\"id\":\"%s\",\"ts\":%" PRId64 ",\"text\":\"", id_esc, ts);
    char tail[512];
    std::snprintf(tail, sizeof tail,
                  "\",\"r\":%s,\"g\":%s,\"b\":%s,\"a\":1,\"offsetX\":%d,\"offsetY\":%d,"
                  "\"width\":%d,\"height\":%d,\"fontSize\":%d,\"links\":[],\"displayUUID\":\"%s\"}",
                  rs, gs, bs, x, y, width, height, fontSize, key_esc);
    std::string item;
    item.reserve(std::strlen(head) + text_esc.size() + std::strlen(tail));
    item += head;
    item += text_esc;
    item += tail;
    return item;
}

int sync_item_json(const char* id, int64_t ts, const char* text, int r, int g, int b, int x, int y, int width,
                   int height, int fontSize, const char* displayUUID, char* out, size_t outSize) {
    std::string item = sync_item_json_str(id, ts, text, r, g, b, x, y, width, height, fontSize, displayUUID);
    if (out && outSize) {
        size_t n = item.size() < outSize - 1 ? item.size() : outSize - 1;
        std::memcpy(out, item.data(), n);
        out[n] = '\0';
    }
    return static_cast<int>(item.size());
}

std::string sync_build_request_body() {
    NoteHost& host = note_host();
    std::string items;
    for (int i = 0; i < g_note_count; ++i) {
        StickyNote* n = &g_notes[i];
        if (n->isLoginNote) continue;
        if (n->id[0] == '\0')
            std::snprintf(n->id, sizeof n->id, "win-%" PRIu64 "-%d", static_cast<uint64_t>(sticky_now()), n->noteNo);
        if (n->ts == 0) n->ts = sticky_now();
        NoteRect rect;
        if (n->hwnd && host.note_window_rect(n, &rect)) {
            n->x = rect.x;
            n->y = rect.y;
            n->w = rect.w;
            n->h = rect.h;
        }
        HeapText text(host.note_text_alloc(n));
        if (!items.empty()) items += ',';
        items += sync_item_json_str(n->id, n->ts, text ? text.get() : "", n->r, n->g, n->b, n->x, n->y, n->w, n->h,
                                    n->fontSize < 1 ? 12 : n->fontSize, n->displayKey[0] ? n->displayKey : "main");
        // What is typed from now on is newer than what this request carries.
        n->editUnsent = 0;
    }
    char key_esc[64];
    sync_json_escape("sticky", key_esc, sizeof key_esc);
    std::string body;
    body.reserve(items.size() + 128);
    body += "{\"key\":\"";
    body += key_esc;
    body += "\",\"items\":[";
    body += items;
    body += "],\"deleted\":[]}";
    return body;
}

namespace {

// The merge request and its answer, handed between the window's thread and
// the worker.
struct MergeJob {
    std::string body, token;
    int status = 0;
    char* answer = nullptr;
    ~MergeJob() { std::free(answer); }
};

// Classifies the merge answer and, on success, merges its items and saves
// the layout. Takes the answer.
int sync_finish(int status, char* answer) {
    bool ok = answer && std::strstr(answer, "\"ok\":true");
    if (status == 0) return sync_fail(0, answer);
    if (status == 401 || status == 403) return sync_fail(-1, answer);
    if (status >= 500) return sync_fail(0, answer);
    if (status >= 400) return sync_fail(-1, answer);
    // A status without a body to read (one too large to take) is no answer,
    // not a refusal: nothing in it speaks against the account.
    if (!answer) return sync_fail(0, answer);
    // Only a whole answer is one: a part of one is no answer, whatever its
    // start says, and nothing of it is applied.
    if (!object_whole(answer)) return sync_fail(0, answer);
    if (!ok) return sync_fail(-1, answer);

    g_sync_state = 1;
    g_sync_fails = 0;
    static const char kItems[] = "\"items\":[";
    if (const char* items = std::strstr(answer, kItems))
        walk_items(answer, static_cast<size_t>(items - answer) + sizeof kItems - 1);
    note_host().meta_save();
    std::free(answer);
    return g_sync_state;
}

// The part of a sync run behind the token check: the token is tested once
// more, the request built from the notes as they are now, posted on the
// worker and its answer applied here.
void sync_with_token(std::function<void(int)> done) {
    if (sync_token_expired(g_memo_token, sticky_now()) == 1) {
        g_sync_state = -1;
        done(-1);
        return;
    }
    auto job = std::make_shared<MergeJob>();
    try {
        job->body = sync_build_request_body();
    } catch (const std::bad_alloc&) {
        done(0);  // out of memory: no state changes
        return;
    }
    job->token = g_memo_token;
    net_run([job] { job->answer = memo_request("/api/merge", job->body.c_str(), job->token.c_str(), &job->status); },
            [job, done] {
                char* answer = job->answer;
                job->answer = nullptr;
                done(sync_finish(job->status, answer));
            });
}

}  // namespace

void cloud_sync_async(std::function<void(int)> done) {
    if (!done) done = [](int) {};
    if (g_memo_token[0] == '\0') {
        g_sync_state = -2;
        done(-2);
        return;
    }
    if (sync_token_expired(g_memo_token, sticky_now()) == 1) {
        char owner[128], password[256];
        if (cred_load(owner, password) == 1) {
            std::string o = owner, p = password;
            explicit_bzero(password, sizeof password);
            memo_login_async(o, p, [done](int) { sync_with_token(done); });
            explicit_bzero(p.data(), p.size());
            return;
        }
        explicit_bzero(password, sizeof password);
    }
    sync_with_token(done);
}

int cloud_sync_now() {
    NetInline inline_here;
    int result = 0;
    cloud_sync_async([&result](int r) { result = r; });
    return result;
}

void apply_remote_item(const char* item) {
    if (!item) return;
    std::string id;
    if (sync_json_str_alloc(item, "id", &id) < 0 || !remote_id_usable(id)) return;
    std::string text;
    bool has_text = sync_json_str_alloc(item, "text", &text) >= 0;
    int64_t ts = sync_json_num(item, "ts", 0);
    NoteRect rect;
    // The service may send any numbers: bound them before they reach a window.
    rect.x = note_coord_bound(sync_json_num(item, "offsetX", 120));
    rect.y = note_coord_bound(sync_json_num(item, "offsetY", 120));
    rect.w = note_side_bound(sync_json_num(item, "width", 260));
    rect.h = note_side_bound(sync_json_num(item, "height", 220));

    NoteHost& host = note_host();
    if (StickyNote* n = find_note_by_id(id)) {
        if (n->ts >= ts) return;  // an equal stamp keeps the local note
        n->ts = ts;
        n->editUnsent = 0;
        n->x = rect.x;
        n->y = rect.y;
        n->w = rect.w;
        n->h = rect.h;
        // An item that carries no readable text says nothing about the text:
        // keep the local one rather than wipe it.
        if (has_text) host.note_set_text(n, text.c_str());
        if (n->hwnd) host.note_window_move(n, rect);
        return;
    }
    // The layout keeps this note, unopened for want of room: it is no new one.
    if (host.note_id_unopened(id.c_str())) return;
    if (g_note_count >= kMaxNotes) return;
    int before = g_note_count;
    // The windows of new notes open a few at a time, so that many of them
    // (a first sync on a second computer) never hold up the open ones.
    host.create_sticky_note_later(255, 235, 150, "", rect.x, rect.y, rect.w, rect.h);
    if (g_note_count <= before) return;
    StickyNote* n = &g_notes[g_note_count - 1];
    std::memset(n->id, 0, sizeof n->id);
    std::memcpy(n->id, id.data(), id.size());
    n->ts = ts;
    host.note_set_text(n, text.c_str());
}

void sync_reset() {
    g_sync_state = -2;
    g_sync_fails = 0;
}
