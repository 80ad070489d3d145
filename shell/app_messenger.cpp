// The Messenger window: a demonstration chat with three built-in
// conversations. Sending posts the message as a desktop notification.
#include <cstdio>
#include <cstring>

#include "gfx/draw.h"
#include "gfx/ui_text.h"
#include "shell/app_hooks.h"
#include "shell/app_ui.h"
#include "shell/comp_text.h"

namespace {

// Draws a contact list beside the chosen contact's conversation and an input strip, and handles
// the clicks on them while drawing. A click in the list stores the contact index, which the
// conversation half of the same frame already uses. The conversations are constant tables, so
// sending adds no bubble: messenger_send passes the start of the text to comp_notify and empties
// the input. The desktop's frame counter drives the typing dots and the caret.
struct Message {
    const char* text;
    int from_user;  // 0 the contact, 1 the user
    const char* time;
};

struct Contact {
    const char* name;
    const Message* messages;
    int count;
};

constexpr Message kTeam[] = {
    {"VantelOS v1.0 released!", 0, "10:32"},       {"ISA729 VM is working perfectly", 0, "10:33"},
    {"Nice work! 4상균형3진 드디어!", 1, "10:35"}, {"모룬씨로 앱 만들어봤어?", 0, "10:40"},
    {"네, 웹서버 돌아감 :)", 1, "10:42"},
};
constexpr Message kPerson[] = {
    {"이 메시지 보여?", 0, "09:15"},    {"응 보여", 1, "09:16"},     {"컴포지터 잘 되네", 0, "09:17"},
    {"독 바운스 추가했어", 1, "09:20"}, {"ㅋㅋ 멋지다", 0, "09:21"},
};
constexpr Message kBot[] = {
    {"Hello! I'm Vantel Bot.", 0, "08:00"},
    {"Try: help, version, status", 0, "08:00"},
    {"status", 1, "08:05"},
    {"All systems nominal. 489 opcodes.", 0, "08:05"},
};
// The counts are written by hand and the drawing loops trust them, so they must change together
// with the arrays above.
constexpr Contact kContacts[3] = {{"Team Vantel", kTeam, 5}, {"Mina", kPerson, 5}, {"Bot Assistant", kBot, 4}};

void circle(int x, int y, int d, uint32_t rgb) { fb_rounded_rect(x, y, d, d, d / 2, rgb); }

// Allows 7 px per byte plus 20 of padding: "status" gives 6 * 7 + 20 = 62. The cap is W - 220, so
// at W = 500 a bubble stops at 280.
int bubble_width(const char* text, int W) {
    const int bw = 7 * static_cast<int>(strlen(text)) + 20;
    return bw < W - 219 ? bw : W - 220;
}

// Steps through 0 to 3, holding each for 15 frames: frame 45 gives 3 and frame 60 gives 0 again. A
// negative result must become 0, because printf treats a negative precision as none and would
// print all three dots.
int typing_dots(int frame) {
    const int d = (frame / 15) % 4;
    return d < 0 ? 0 : d;
}

// An index out of range becomes 0, not the nearest contact.
int clamp_contact(int c) { return c >= 0 && c < 3 ? c : 0; }

}  // namespace

void messenger_send(CompState* s, CompWindow* w) {
    MessengerState& m = w->messenger;
    if (m.input_len == 0) return;
    // The message's first 40 bytes, never ending inside a character.
    char head[41];
    comp_copy_text_utf8(head, sizeof head, m.input);
    char text[64];
    // "Sent: " and 40 bytes need 47 with the terminator, so the text fits without being cut.
    snprintf(text, sizeof text, "Sent: %s", head);
    comp_notify(s, text);
    m.input[0] = '\0';
    m.input_len = 0;
}

void draw_messenger_content(CompState* s, CompWindow* w) {
    const Theme& th = s->theme;
    MessengerState& m = w->messenger;
    const int X = static_cast<int>(w->x), Y = static_cast<int>(w->y);
    const int W = static_cast<int>(w->w), H = static_cast<int>(w->h);
    const int B = Y + H, R = X + W;

    fb_fill_rect(X, Y + 29, 180, H - 29, 0xF4F4F9);
    fb_fill_rect(X + 180, Y + 29, 1, H - 29, 0xD8D8DD);
    UiCtx c = app_ui_begin(s, X + 4, Y + 37, 172, H - 29);
    ui_label(&c, "Messages", 12, 0x404050);
    ui_spacing(&c, 8);
    // Taken before the rows are drawn, so a click during the loop cannot highlight two rows. The
    // new row lights up in the next frame.
    const int shown = m.contact;
    const UiStyle list{th.surface, th.text, th.accent, th.selection, th.border, 6, 11};
    for (int i = 0; i < 3; ++i) {
        const int y = c.y;
        // The label is empty because the name and status are drawn by hand to the right of the
        // avatar. y was saved first since the item moves the cursor.
        if (ui_list_item(&c, "", i == shown, 172, 40, &list)) m.contact = i;
        circle(X + 10, y + 4, 28, i == shown ? th.accent : th.border);
        circle(X + 32, y + 26, 8, i == 2 ? th.border : th.success);
        fb_draw_text(X + 44, y + 8, kContacts[i].name, 11, 0x404050);
        char status[32];
        if (i == 0) snprintf(status, sizeof status, "ISA729 VM is working!");
        else if (i == 1) snprintf(status, sizeof status, "Typing%.*s", typing_dots(s->frame), "...");
        else snprintf(status, sizeof status, "Last seen 2h ago");
        fb_draw_text(X + 44, y + 22, status, 9, 0x909098);
        ui_spacing(&c, 4);
    }

    // A stored contact out of range shows the first conversation.
    const Contact& ct = kContacts[clamp_contact(m.contact)];
    fb_fill_rect(X + 181, Y + 29, W - 181, H - 29, 0xFFFFFF);
    fb_draw_text(X + 190, Y + 37, ct.name, 13, 0x303040);
    fb_fill_rect(X + 181, Y + 59, W - 181, 1, 0xE8E8F0);

    int y = Y + 71;
    for (int i = 0; i < ct.count; ++i, y += 44) {
        if (y >= B - 59) break;
        const Message& msg = ct.messages[i];
        const int bw = bubble_width(msg.text, W);
        if (!msg.from_user) {
            // The same shape, two pixels lower and to the right, is the shadow and must be drawn
            // first.
            fb_rounded_rect(X + 192, y + 2, bw, 32, 12, 0xD8D8E0);
            fb_rounded_rect(X + 190, y, bw, 32, 12, 0xF0F0F8);
            // Five columns form the tail, each one pixel higher than the last as they go left,
            // from y + 24 to y + 20.
            for (int x = X + 190; x >= X + 186; --x) fb_fill_rect(x, y + 24 - (X + 190 - x), 1, 3, 0xF0F0F8);
            fb_draw_text(X + 200, y + 8, msg.text, 11, 0x404050);
            fb_draw_text(X + 190 + bw + 4, y + 24, msg.time, 8, 0xA0A0B0);
        } else {
            fb_rounded_rect(R - bw - 8, y + 2, bw, 32, 12, 0x1A3060);
            fb_rounded_rect(R - bw - 10, y, bw, 32, 12, th.accent);
            for (int x = R - 10; x <= R - 6; ++x) fb_fill_rect(x, y + 24 - (x - (R - 10)), 1, 3, th.accent);
            fb_draw_text(R - bw, y + 8, msg.text, 11, 0xFFFFFF);
            fb_draw_text(R - bw - 10, y + 24, msg.time, 8, 0xA0A0B0);
        }
    }
    // y still stands below the last bubble drawn. The typing bubble shows for 60 of 120 frames and
    // is left out when it would come too near the input strip.
    if (clamp_contact(m.contact) == 1 && s->frame % 120 < 60 && y + 4 < B - 60) {
        fb_rounded_rect(X + 190, y + 4, 50, 24, 12, 0xF0F0F8);
        const int lit = (s->frame / 10) % 3;
        for (int k = 0; k < 3; ++k) circle(X + 200 + 12 * k, y + 13, 6, k == lit ? 0x606070 : 0xC0C0CC);
    }
    for (int i = 0; i < ct.count; ++i) {
        const Message& msg = ct.messages[i];
        if (!msg.from_user) continue;
        // The mark sits 26 px below its bubble's top. i counts the contact's messages too, which
        // keeps the marks level: message 2 has its bubble at Y+159 and its mark at Y+185.
        const int ry = Y + 97 + 44 * i;
        if (ry >= B - 59) break;
        fb_draw_text(R - bubble_width(msg.text, W) - 28, ry, "vv", 8, th.accent);
    }

    fb_fill_rect(X + 181, B - 44, W - 181, 1, 0xE8E8F0);
    fb_rounded_rect(X + 190, B - 36, W - 240, 28, 8, 0xF4F4F8);
    if (m.input_len > 0) {
        fb_draw_text(X + 200, B - 28, m.input, 11, 0x404050);
        // The caret uses the same 7 px per byte, so 5 bytes put it at X+235; it is lit for 30 of
        // 60 frames.
        if (s->frame % 60 < 30) fb_fill_rect(X + 200 + 7 * m.input_len, B - 30, 1, 14, 0x404050);
    } else {
        fb_draw_text(X + 200, B - 28, "Type a message...", 11, 0xB0B0C0);
    }
    UiCtx b = app_ui_begin(s, R - 48, B - 36, 40, 28);
    const UiStyle send{0, 0, th.accent, th.accent2, 0, 8, 11};
    // Runs after the input was drawn, so the emptied field shows in the next frame.
    if (ui_button(&b, ">>", 40, 28, &send)) messenger_send(s, w);
}
