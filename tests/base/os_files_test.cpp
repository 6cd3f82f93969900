// The file operations of the OS layer that both systems must give alike
// (built and run on Linux and, cross-built, under Wine): replacing a file a
// reader holds open, listings in one order with file ids, unnamed files,
// locks between handles, path confinement, and the names Windows refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/os.h"
#include "base/string.h"
#include "support/files.h"
#include "support/strings.h"

namespace fs = std::filesystem;

namespace {

using kavsite_test::from;
using kavsite_test::read_file;
using kavsite_test::str;
using kavsite_test::TempDir;
using kavsite_test::write_file;

struct OsFilesTest : ::testing::Test {
    Arena* arena = arena_create(MB(64), KB(64));
    TempDir temp;
    std::string dir = temp.path.string();  // "/" between names on both systems
    void SetUp() override { os_init(); }
    void TearDown() override { arena_release(arena); }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(temp.path)) out.push_back(e.path().filename().string());
        return out;
    }
};

TEST_F(OsFilesTest, ReplacesAPageWhileAReaderHoldsIt) {
    std::string page = dir + "/page.html";
    write_file(page, "old page");
    OsFile reader = os_open_file(OS_FILE_READ | OS_FILE_SHARE_READ, from(page));
    ASSERT_NE(reader, OS_FILE_INVALID);
    // Twice: a second replacement of a page the reader still holds.
    ASSERT_TRUE(os_write_file_atomic(from(page), S("new page")));
    ASSERT_TRUE(os_write_file_atomic(from(page), S("newer page")));
    EXPECT_EQ(read_file(page), "newer page");
    // The reader keeps what it opened.
    EXPECT_EQ(str(os_read_range(arena, reader, Range64{0, 8})), "old page");
    os_close_file(reader);
    // Streamed replacement, the same while a reader holds the file.
    reader = os_open_file(OS_FILE_READ | OS_FILE_SHARE_READ, from(page));
    OsFileStream stream;
    ASSERT_TRUE(os_stream_begin(arena, &stream, from(page)));
    os_stream_write(&stream, S("streamed "));
    os_stream_write(&stream, S("page"));
    EXPECT_TRUE(os_stream_end(&stream));
    os_close_file(reader);
    EXPECT_EQ(read_file(page), "streamed page");
    // No temporary is left beside it.
    EXPECT_EQ(names(), std::vector<std::string>{"page.html"});
}

TEST_F(OsFilesTest, ListingsAreSortedAndCarryFileIds) {
    for (const char* name : {"b.kav", "A.kav", "a.kav.bak", "_x.kav", "C"}) write_file(dir + "/" + name, name);
    fs::create_directory(temp.path / "sub");
    std::string folder = dir + "/";
    String listed = from(folder);
    OsDirIter iter = os_dir_begin(arena, &listed);
    ASSERT_EQ(iter.error, 0u);
    std::vector<std::string> order;
    OsDirEntry e;
    while (os_dir_next(arena, &iter, &e)) {
        order.push_back(str(e.name));
        if (str(e.name) == "sub") {
            EXPECT_TRUE(e.flags & OS_DIR_ENTRY_DIRECTORY);
            EXPECT_EQ(e.inode, os_path_properties(from(dir + "/sub")).inode);
        }
    }
    // Bytes with A-Z folded to a-z: "_" (0x5f) sorts before letters.
    EXPECT_EQ(order, (std::vector<std::string>{"_x.kav", "A.kav", "a.kav.bak", "b.kav", "C", "sub"}));

    // The cheap listing names each entry with the id its properties give.
    u64 count = 0;
    OsDirName* ids = os_dir_names(arena, from(dir), &count);
    ASSERT_EQ(count, 6u);
    for (u64 i = 0; i < count; i += 1) {
        OsFileProperties props = os_path_properties(from(dir + "/" + str(ids[i].name)));
        EXPECT_NE(ids[i].inode, 0u);
        EXPECT_EQ(ids[i].inode, props.inode) << str(ids[i].name);
    }
    std::string none = dir + "/none/";
    String missing = from(none);
    EXPECT_EQ(os_dir_begin(arena, &missing).error, (u32)OS_FILE_ERROR_MISSING);
}

TEST_F(OsFilesTest, UnnamedFilesLeaveNothingBehind) {
    OsFile spool = os_open_unnamed_file(from(dir));
    ASSERT_NE(spool, OS_FILE_INVALID);
    EXPECT_EQ(os_write_at(spool, 0, S("spooled bytes")), 13u);
    EXPECT_EQ(str(os_read_range(arena, spool, Range64{8, 13})), "bytes");
    os_close_file(spool);
    EXPECT_TRUE(names().empty());
}

TEST_F(OsFilesTest, LockIsRefusedToASecondHandle) {
    std::string path = dir + "/.lock";
    OsFile first = os_open_file(OS_FILE_READ | OS_FILE_WRITE | OS_FILE_OPEN_ALWAYS, from(path));
    OsFile second = os_open_file(OS_FILE_READ | OS_FILE_WRITE | OS_FILE_OPEN_ALWAYS, from(path));
    ASSERT_NE(first, OS_FILE_INVALID);
    ASSERT_NE(second, OS_FILE_INVALID);
    EXPECT_TRUE(os_lock_file(first, false));
    EXPECT_FALSE(os_lock_file(second, false));
    os_close_file(first);
    EXPECT_TRUE(os_lock_file(second, false));
    os_close_file(second);
}

TEST_F(OsFilesTest, PathsBelowARoot) {
    struct Case {
        const char* path;
        const char* root;
        bool below;
    };
    const Case cases[] = {
        {"/srv/site/html/a.html", "/srv/site", true},
        {"/srv/site", "/srv/site", true},
        {"/srv/site2/a.html", "/srv/site", false},
        {"/srv", "/srv/site", false},
        {"/anything", "/", true},
#if defined(_WIN32)
        {"C:/Site/HTML/a.html", "c:/site", true},  // one folder for Windows, whatever the case
        {"C:\\site\\html", "C:/site", true},
        {"D:/site/a.html", "C:/site", false},
        {"C:/anything", "C:/", true},
        {"//server/share/site/a", "//SERVER/share/site", true},
        {"//?/C:/site/a", "//?/C:/site", true},
#else
        {"/srv/Site/a.html", "/srv/site", false},  // two folders for Linux
        {"/srv/site\\a.html", "/srv/site", false},
#endif
    };
    for (const Case& c : cases) {
        EXPECT_EQ(os_path_is_below(string_from_cstr(c.path), string_from_cstr(c.root)), c.below) << c.path << " " << c.root;
    }
#if defined(_WIN32)
    EXPECT_EQ(str(os_path_from_user(arena, S("C:\\site\\docs"))), "C:/site/docs");
#else
    EXPECT_EQ(str(os_path_from_user(arena, S("/a\\b"))), "/a\\b");
#endif
}

TEST_F(OsFilesTest, NamesWindowsCannotCreateAreRefusedThere) {
    const char* names_windows_refuses[] = {"CON", "nul.html", "COM1.txt", "lpt9", "a:b.html", "dot.", "space ",
                                           "what?.html"};
    for (const char* name : names_windows_refuses) {
        std::string path = dir + "/" + name;
#if defined(_WIN32)
        // Written as asked, each would land somewhere else (a device, a
        // stream of another file, a trimmed name), or nowhere.
        EXPECT_FALSE(os_write_file_atomic(from(path), S("page"))) << name;
        EXPECT_FALSE(os_path_properties(from(path)).exists) << name;
#else
        EXPECT_TRUE(os_write_file_atomic(from(path), S("page"))) << name;
        EXPECT_EQ(read_file(path), "page") << name;
#endif
    }
    // A real path keeps the case the folder has on disk.
    fs::create_directory(temp.path / "Notes");
    std::string real = str(os_real_path(arena, from(dir + "/Notes")));
    EXPECT_EQ(real.substr(real.size() - 6), "/Notes");
#if defined(_WIN32)
    EXPECT_EQ(str(os_real_path(arena, from(dir + "/NOTES"))), real);
#else
    EXPECT_EQ(str(os_real_path(arena, from(dir + "/NOTES"))), "");
#endif
}

}  // namespace
