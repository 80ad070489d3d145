/*
 * Lists temporary folders through vos_opendir, vos_readdir and vos_closedir and compares the names
 * and types found with what was put there. ListAll does the whole walk, and the last test covers
 * the paths that cannot be opened at all.
 */
#include <set>
#include <utility>

#include "apps_test_util.h"
#include "shell/dirlist.h"

namespace {

// Folder order is up to the file system, so the entries go into a set.
std::set<std::pair<std::string, int>> ListAll(const std::string& path) {
    std::set<std::pair<std::string, int>> out;
    VosDir* d = vos_opendir(path.c_str());
    EXPECT_NE(d, nullptr);
    if (!d) return out;
    while (VosDirent* e = vos_readdir(d)) out.insert({e->d_name, e->d_type});
    EXPECT_EQ(vos_readdir(d), nullptr) << "the end stays the end";
    vos_closedir(d);
    return out;
}

TEST(DirList, EmptyFolderYieldsDotEntries) {
    TempDir t;
    EXPECT_EQ(ListAll(t.path()), (std::set<std::pair<std::string, int>>{{".", 4}, {"..", 4}}));
}

TEST(DirList, TypesOfEntries) {
    TempDir t;
    std::filesystem::create_directories(t / "sub");
    WriteFile(t / ".hidden", "x");
    WriteFile(t / "file.txt", "x");
    std::filesystem::create_directory_symlink(t / "sub", t / "link_to_dir");
    const std::string long_name(255, 'n');  // the longest name Linux allows
    WriteFile(t / long_name, "");
    auto all = ListAll(t.path());
    EXPECT_TRUE(all.count({"sub", VOS_DT_DIR}));
    EXPECT_TRUE(all.count({".hidden", VOS_DT_FILE}));
    EXPECT_TRUE(all.count({"file.txt", VOS_DT_FILE}));
    EXPECT_TRUE(all.count({"link_to_dir", VOS_DT_FILE})) << "a link is not a folder";
    EXPECT_TRUE(all.count({long_name, VOS_DT_FILE}));
    // The five entries made above plus "." and ".." make seven, so nothing else may be listed.
    EXPECT_EQ(all.size(), 7u);
}

TEST(DirList, UnlistablePathsGiveNull) {
    TempDir t;
    WriteFile(t / "plain", "x");
    // A plain file exists but is no folder, so it fails like a missing path.
    for (const std::string& p : {t / "missing", t / "plain", std::string("")}) {
        EXPECT_EQ(vos_opendir(p.c_str()), nullptr) << p;
    }
}

}  // namespace
