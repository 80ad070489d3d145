// Test fixture: a private home for the program's files, the fake memo
// service on 127.0.0.1 (plain HTTP unless a test says otherwise), clean
// globals and a FakeNoteHost.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/sticky/fake_note_host.h"
#include "tests/sticky/memo_fake/memo_fake_server.h"

class StickyTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string data_dir() const;    // .../VantelSticky under XDG_DATA_HOME
    std::string config_dir() const;  // .../VantelSticky under XDG_CONFIG_HOME
    // Points VANTEL_MEMO_PORT at a port where nothing listens.
    void point_at_closed_port();

    std::string root_;  // temporary folder, removed afterwards
    memo_fake::Server server_;
    FakeNoteHost host_;
};

// Whole file as bytes; "" when missing.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
// Mode bits (07777) of a path; -1 when missing.
int file_mode(const std::string& path);
// A port on 127.0.0.1 that was free a moment ago.
int closed_port();
