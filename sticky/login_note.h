// The login note: an ordinary note whose text carries a small form ("아이디:"
// and the "<로그인>" and "<회원가입>" links) with a masked password field
// laid over the "비밀번호:" line. Results come back as status lines appended
// to its text.
#pragma once

#include <vector>

#include "platform/gtk/window_layer.h"
#include "sticky/notes.h"

// The open login note, null when none. It follows its record when an
// earlier note closes and the table moves down.
extern StickyNote* g_login_note;

// The form as it stands in a new login note (CR LF line ends).
extern const char kLoginForm[];

// Opens the login note, or brings the open one forward untouched.
void present_login_note();
// Where a new login note (260 x 200) opens: centred on the primary monitor,
// or, when a note lies there, beside that note (right, else left) where it
// covers none; centred when no such place is free.
wl::Rect login_note_spot(wl::WindowLayer& layer, const std::vector<wl::Monitor>& monitors, int primary);
// Creates or moves the password field over the "비밀번호:" line of a login
// note; without that label nothing changes.
void layout_login_pw_overlay(StickyNote* note);
// Appends CR LF and the line to the note's text, then lays the field out.
void login_append_status(StickyNote* note, const char* line);
// Reads name and password from the form, checks them, logs in and reports.
void login_note_submit(StickyNote* note);
// A click on character index k of the note's text area.
void login_note_click(StickyNote* note, int k);

// The sign-up page the "<회원가입>" link opens.
const char* signup_url();
