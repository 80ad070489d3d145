// Where unsaved Editor text goes when the session ends without asking: a new
// file beside the Editor's own, numbered past the names already taken, never
// through a link; the home folder when that cannot be (no file, a folder it
// may not write, every name taken), the current folder without HOME; and a
// line saying so when it can go nowhere.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "apps_test_util.h"
#include "shell/editor_buffer.h"

namespace {

const std::string kKept = "[COMP] 저장하지 않은 글을 남김 (unsaved text kept): ";
const std::string kLost = "[COMP] 저장하지 않은 글을 남기지 못함 (unsaved text could not be kept): ";

// The folders of one case: `work` holds the Editor's file, `home` is HOME.
struct Place {
    std::string work, home;
};

struct KeepCase {
    const char* name;
    bool with_path;  // the Editor's file is work/a.txt
    std::function<void(const Place&)> before;
    bool home_set;
    // What standard error says, with {work} and {home} (and {cwd}) filled in.
    std::string said;
    // The file the text must be in (same placeholders); "" when none.
    std::string kept;
    bool needs_non_root;
};

void PrintTo(const KeepCase& c, std::ostream* os) { *os << c.name; }

std::string fill(std::string s, const Place& p, const std::string& cwd) {
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"{work}", p.work}, {"{home}", p.home}, {"{cwd}", cwd}})
        for (size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, key.size(), value);
    return s;
}

void take(const std::string& name) { WriteFile(name, "someone else's\n"); }

const KeepCase kCases[] = {
    {"beside_its_file", true, nullptr, true, kKept + "{work}/a.txt.save\n", "{work}/a.txt.save", false},
    {"taken_names_are_stepped_over", true,
     [](const Place& p) {
         take(p.work + "/a.txt.save");
         take(p.work + "/a.txt.save.1");
     },
     true, kKept + "{work}/a.txt.save.2\n", "{work}/a.txt.save.2", false},
    // A link planted at the name is not written through, even to nothing.
    {"a_link_at_the_name_is_not_followed", true,
     [](const Place& p) { ASSERT_EQ(symlink((p.work + "/elsewhere").c_str(), (p.work + "/a.txt.save").c_str()), 0); },
     true, kKept + "{work}/a.txt.save.1\n", "{work}/a.txt.save.1", false},
    {"every_name_taken_goes_home", true,
     [](const Place& p) {
         take(p.work + "/a.txt.save");
         for (int k = 1; k <= 9; ++k) take(p.work + "/a.txt.save." + std::to_string(k));
     },
     true, kKept + "{home}/vantelos-editor.save\n", "{home}/vantelos-editor.save", false},
    {"a_folder_it_may_not_write_goes_home", true, [](const Place& p) { chmod(p.work.c_str(), 0555); }, true,
     kKept + "{home}/vantelos-editor.save\n", "{home}/vantelos-editor.save", true},
    {"no_file_goes_home", false, [](const Place& p) { take(p.home + "/vantelos-editor.save"); }, true,
     kKept + "{home}/vantelos-editor.save.1\n", "{home}/vantelos-editor.save.1", false},
    {"no_home_uses_the_current_folder", false, nullptr, false, kKept + "vantelos-editor.save\n",
     "{cwd}/vantelos-editor.save", false},
    {"nowhere_is_said", false, [](const Place& p) { chmod(p.home.c_str(), 0555); }, true, kLost + "Editor — untitled\n",
     "", true},
};

class EditorKeep : public ::testing::TestWithParam<KeepCase> {
protected:
    void SetUp() override {
        if (const char* h = getenv("HOME")) old_home_ = h, had_home_ = true;
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        old_cwd_ = buf;
    }
    void TearDown() override {
        if (had_home_) setenv("HOME", old_home_.c_str(), 1);
        else unsetenv("HOME");
        ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
        chmod((dir / "work").c_str(), 0755);
        chmod((dir / "home").c_str(), 0755);
    }
    TempDir dir;
    std::string old_home_, old_cwd_;
    bool had_home_ = false;
};

TEST_P(EditorKeep, GoesToANewFileOrSaysItCouldNot) {
    const KeepCase& c = GetParam();
    if (c.needs_non_root && geteuid() == 0) GTEST_SKIP() << "root writes any folder";
    const Place p{dir / "work", dir / "home"};
    std::filesystem::create_directories(p.work);
    std::filesystem::create_directories(p.home);
    const std::string cwd = dir / "cwd";
    std::filesystem::create_directories(cwd);
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    if (c.home_set) setenv("HOME", p.home.c_str(), 1);
    else unsetenv("HOME");

    auto s = std::make_unique<CompState>();
    std::memset(s.get(), 0, sizeof *s);
    s->window_count = 3;
    // An Editor whose text is as it was opened keeps nothing.
    CompWindow& same = s->windows[0];
    same.app_type = APP_EDITOR;
    snprintf(same.editor.lines[0], 128, "as opened");
    same.editor.line_count = 1;
    CompWindow& w = s->windows[1];
    w.app_type = APP_EDITOR;
    w.visible = 0;  // minimised or hidden: still open, its text still the person's
    snprintf(w.title, sizeof w.title, "Editor — untitled");
    snprintf(w.editor.lines[0], 128, "typed");
    snprintf(w.editor.lines[1], 128, "not saved");
    w.editor.line_count = 2;
    w.editor.modified = 1;
    // One closed by a second close: the person chose to let its text go.
    CompWindow& gone = s->windows[2];
    gone.app_type = APP_EDITOR;
    gone.closed = 1;
    snprintf(gone.editor.lines[0], 128, "let go");
    gone.editor.line_count = 1;
    gone.editor.modified = 1;
    if (c.with_path) {
        WriteFile(p.work + "/a.txt", "on disk\n");
        snprintf(w.editor.path, sizeof w.editor.path, "%s/a.txt", p.work.c_str());
    }
    if (c.before) {
        ASSERT_NO_FATAL_FAILURE(c.before(p));
    }

    ::testing::internal::CaptureStderr();
    editor_keep_unsaved(s.get());
    const std::string said = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(said, fill(c.said, p, cwd));
    if (!c.kept.empty()) {
        const std::string kept = fill(c.kept, p, cwd);
        EXPECT_EQ(ReadFile(kept), "typed\nnot saved\n");
        struct stat st;
        ASSERT_EQ(stat(kept.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "unsaved text is the owner's alone";
    }
    if (c.with_path) {
        EXPECT_EQ(ReadFile(p.work + "/a.txt"), "on disk\n") << "the person's own file was written";
    }
    struct stat st;
    EXPECT_NE(lstat((p.work + "/elsewhere").c_str(), &st), 0) << "written through a link";
    for (const std::string& other : {p.work + "/a.txt.save", p.home + "/vantelos-editor.save"}) {
        if (other != fill(c.kept, p, cwd) && lstat(other.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            EXPECT_EQ(ReadFile(other), "someone else's\n") << other << " was written over";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EditorKeep, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<KeepCase>& i) { return std::string(i.param.name); });

}  // namespace
