// FB_SAVE and FB_SHOW under their fixed name in the shared /tmp: a link
// planted there is never written through, the picture is the user's alone,
// and a write that cannot finish leaves the old picture whole.
//
// Each case gets a /tmp of its own (a tmpfs in a mount namespace of this
// binary), so the fixed name is free whatever else runs on the machine.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "tests/sticky/small_disk.h"
#include "tests/vm/graphics/graphics_rows.h"

namespace {

SMALL_DISK_NAMESPACE();

// Whether this process's mounts are its own: never those of the machine's
// first process, when that can be read.
bool mounts_are_private() {
    if (!small_disk_detail::namespace_entered()) return false;
    char own[64] = {}, first[64] = {};
    if (readlink("/proc/self/ns/mnt", own, sizeof own - 1) < 0) return false;
    if (readlink("/proc/1/ns/mnt", first, sizeof first - 1) < 0) return true;
    return std::strcmp(own, first) != 0;
}

constexpr const char* kFixed = "/tmp/vantelos_gui.ppm";

class ScreenFile : public testing::Test {
protected:
    void SetUp() override {
        if (!mounts_are_private())
            GTEST_SKIP() << "no mount namespace of the test's own: " << small_disk_detail::namespace_error();
        if (!disk_.mount("/tmp", kTmpBytes)) GTEST_SKIP() << "no private /tmp here: " << disk_.error();
        old_umask_ = umask(022);
        // FB_SHOW starts a viewer: a stub that does nothing.
        std::filesystem::create_directories("/tmp/bin");
        std::ofstream("/tmp/bin/xdg-open") << "#!/bin/sh\nexit 0\n";
        std::filesystem::permissions("/tmp/bin/xdg-open", std::filesystem::perms::owner_all);
        std::filesystem::create_directories("/tmp/theirs");
    }
    void TearDown() override {
        umask(old_umask_);
        disk_.unmount();
    }
    // Runs items with the stub viewer on PATH and the given environment.
    static ProgramResult Run(std::vector<ProgItem> items, std::vector<std::pair<std::string, std::string>> env = {}) {
        ProgramSpec s;
        s.items = std::move(items);
        s.env = std::move(env);
        s.env.emplace_back("PATH", "/tmp/bin:/usr/bin:/bin");
        return run_gfx(s);
    }
    static constexpr size_t kTmpBytes = 64u << 20;
    SmallDisk disk_;
    mode_t old_umask_ = 022;
};

struct Op {
    const char* name;
    std::vector<ProgItem> items;
    // The picture a run must leave, made by the same program written to a
    // file of the user's own naming (FB_SAVE) or known by heart (FB_SHOW).
    std::function<std::string()> want;
};

std::vector<Op> ops() {
    const std::vector<ProgItem> save = screen(64, 48, {3, 5, 20, 10, 255, 16, 1, "FB_RGB_RECT", "FB_SAVE"});
    return {
        {"save", save,
         [save] {
             const ProgramResult r = run_gfx([&] {
                 ProgramSpec s;
                 s.items = save;
                 s.env = {{"VANTEL_FB_PPM", "/tmp/reference.ppm"}};
                 return s;
             }());
             return r.ints() == std::vector<int32_t>{1} ? slurp("/tmp/reference.ppm") : std::string("(no reference)");
         }},
        {"show", screen(2, 1, {1, 0, 5, "FB_PIXEL", "FB_SHOW"}),
         [] { return std::string("P3\n2 1\n255\n0 0 127 0 127 255 \n"); }},
    };
}

struct Plant {
    const char* name;
    std::function<void()> plant;
};

const Plant kPlants[] = {
    {"nothing", [] {}},
    {"link_to_a_file",
     [] {
         std::ofstream("/tmp/theirs/victim") << "their file\n";
         std::filesystem::create_symlink("/tmp/theirs/victim", kFixed);
     }},
    {"link_to_no_file", [] { std::filesystem::create_symlink("/tmp/theirs/made", kFixed); }},
    {"an_old_picture", [] { std::ofstream(kFixed) << "old picture\n"; }},
};

TEST_F(ScreenFile, FixedNameIsWrittenWholePrivateAndNeverThroughALink) {
    for (const Op& op : ops()) {
        for (const Plant& plant : kPlants) {
            const std::string what = std::string(op.name) + ", " + plant.name;
            const std::string want = op.want();
            std::filesystem::remove("/tmp/reference.ppm");
            plant.plant();
            EXPECT_EQ(Run(op.items).ints(), std::vector<int32_t>{1}) << what;
            struct stat st {};
            ASSERT_EQ(lstat(kFixed, &st), 0) << what;
            EXPECT_TRUE(S_ISREG(st.st_mode)) << what << ": the link is still there";
            EXPECT_EQ(st.st_mode & 07777, 0600u) << what;
            const std::string got = slurp(kFixed);
            EXPECT_TRUE(got == want) << what << ": " << got.size() << " bytes of " << want.size()
                                     << (got.size() == want.size() ? ", others" : "");
            if (std::filesystem::exists("/tmp/theirs/victim")) {
                EXPECT_EQ(slurp("/tmp/theirs/victim"), "their file\n") << what << ": written through the link";
            }
            EXPECT_FALSE(std::filesystem::exists("/tmp/theirs/made")) << what << ": made through the link";
            // Nothing else is left in /tmp (no temporary file).
            for (const auto& entry : std::filesystem::directory_iterator("/tmp")) {
                const std::string name = entry.path().filename();
                EXPECT_TRUE(name == "vantelos_gui.ppm" || name == "bin" || name == "theirs") << what << ": " << name;
            }
            std::filesystem::remove(kFixed);
            std::filesystem::remove_all("/tmp/theirs");
            std::filesystem::create_directories("/tmp/theirs");
        }
    }
}

// A disk too full for the new picture: the old one stays whole, and the
// program is told.
TEST_F(ScreenFile, AFullDiskKeepsTheOldPictureWhole) {
    disk_.unmount();
    if (!mounts_are_private() || !disk_.mount("/tmp", 1u << 20))
        GTEST_SKIP() << "no private /tmp here: " << disk_.error();
    std::filesystem::create_directories("/tmp/bin");
    std::ofstream("/tmp/bin/xdg-open") << "#!/bin/sh\nexit 0\n";
    std::filesystem::permissions("/tmp/bin/xdg-open", std::filesystem::perms::owner_all);
    const std::vector<ProgItem> big[] = {screen(1280, 800, {"FB_SAVE"}), screen(1280, 800, {"FB_SHOW"})};
    for (const auto& items : big) {
        std::ofstream(kFixed) << "old picture\n";
        EXPECT_EQ(Run(items).ints(), std::vector<int32_t>{-1});
        EXPECT_EQ(slurp(kFixed), "old picture\n") << "the old picture was cut";
    }
}

// A file the user names is still written where they said, as fopen made it.
TEST_F(ScreenFile, NamedFileKeepsItsPlace) {
    const ProgramResult r = Run(screen(4, 3, {"FB_SAVE"}), {{"VANTEL_FB_PPM", "/tmp/theirs/shot.ppm"}});
    EXPECT_EQ(r.ints(), std::vector<int32_t>{1});
    EXPECT_EQ(slurp("/tmp/theirs/shot.ppm").size(), std::string("P6\n4 3\n255\n").size() + 4 * 3 * 3);
    struct stat st {};
    ASSERT_EQ(stat("/tmp/theirs/shot.ppm", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_FALSE(std::filesystem::exists(kFixed));
}

}  // namespace
