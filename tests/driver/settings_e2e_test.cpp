// The settings file (kavsite.conf, or the file conf= names) and the "new"
// command that makes a site with one, end to end through the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/program.h"

namespace fs = std::filesystem;

namespace {

using kavsite_test::RunResult;
using kavsite_test::read_file;
using kavsite_test::run_kavsite;
using kavsite_test::TempDir;
using kavsite_test::write_file;

std::string home_title(const fs::path& site) {
    std::string home = read_file(site / "html/index.html");
    size_t open = home.rfind("<title>");
    size_t close = home.find("</title>", open);
    if (open == std::string::npos || close == std::string::npos) return "";
    return home.substr(open + 7, close - open - 7);
}

struct SettingsRun : ::testing::Test {
    TempDir temp;
    fs::path site_dir = temp.path / "mysite";
    void SetUp() override {
        write_file(site_dir / "docs/a.kav", "``\noutput_path: notes/a.html\n``\nHello\n  words\n");
    }
};

// The file is found in the current folder, its comments and blank lines are
// skipped, a "#" inside a value is part of it, its paths are relative to the
// file; the command line wins over it.
TEST_F(SettingsRun, FileOptionsWithCommentsAndThePrecedenceOfTheCommandLine) {
    write_file(site_dir / "kavsite.conf",
               "# settings of my site\n"
               "\n"
               "  targ_p=docs\n"
               "root_p = site\n"
               "   # indented comment\n"
               "site_title=C# notes\n");
    RunResult r = run_kavsite({}, site_dir.string());
    EXPECT_EQ(r.status, 0) << r.output << r.errors;
    EXPECT_EQ(r.output.find("unknown"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::exists(site_dir / "site/html/notes/a.html")) << r.output;
    EXPECT_EQ(home_title(site_dir / "site"), "C# notes | Home");

    r = run_kavsite({"site_title=Given"}, site_dir.string());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(home_title(site_dir / "site"), "Given | Home") << "the command line wins";

    // From another folder, with conf=: paths still relative to the file.
    r = run_kavsite({"conf=mysite/kavsite.conf", "site_title=Elsewhere"}, temp.path.string());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(home_title(site_dir / "site"), "Elsewhere | Home");
    EXPECT_FALSE(fs::exists(temp.path / "site")) << "a path of the file was taken from the current folder";

    // A command-line path is still relative to the current folder.
    r = run_kavsite({"conf=mysite/kavsite.conf", "root_p=other"}, temp.path.string());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::exists(temp.path / "other/html/notes/a.html")) << r.output;
}

// Misspelled and unknown names are named with the file and line, as the
// command line's are without them; the build goes on.
TEST_F(SettingsRun, UnknownNamesAreShownAtTheirLine) {
    write_file(site_dir / "kavsite.conf", "targ_p=docs\nroot_p=site\n# deploy\ndepoly\nfrobnicate=1\n");
    RunResult r = run_kavsite({"chek_urls"}, site_dir.string());
    EXPECT_EQ(r.status, 0) << r.output << r.errors;
    EXPECT_EQ(r.output.rfind("unknown option 'chek_urls' ignored; did you mean 'check_urls'?\n"
                             "kavsite.conf:4: unknown option 'depoly' ignored; did you mean 'deploy'?\n"
                             "kavsite.conf:5: unknown option 'frobnicate' ignored\n",
                             0),
              0u)
        << r.output;
    EXPECT_TRUE(fs::exists(site_dir / "site/html/notes/a.html"));
}

TEST_F(SettingsRun, AMissingNamedFileStopsTheBuild) {
    RunResult r = run_kavsite({"conf=nothing.conf"}, site_dir.string());
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_EQ(r.output, "settings file 'nothing.conf' not found\n");
    EXPECT_FALSE(fs::exists(site_dir / "site"));
}

// "new DIR" makes a site that builds without a warning from its own folder.
TEST(NewSite, MakesASiteThatBuildsCleanAndRefusesAFolderInUse) {
    TempDir temp;
    RunResult r = run_kavsite({"new", "blog"}, temp.path.string());
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    EXPECT_NE(r.output.find("  cd blog && kavsite\n"), std::string::npos) << r.output;
    fs::path dir = temp.path / "blog";
    EXPECT_NE(r.output.find("then open " + (dir / "site/html/start/welcome.html").string() + "\n"), std::string::npos)
        << r.output;
    EXPECT_EQ(read_file(dir / "kavsite.conf").find("targ_p=docs\nroot_p=site\n") != std::string::npos, true);
    EXPECT_TRUE(fs::is_directory(dir / "site"));

    r = run_kavsite({}, dir.string());
    EXPECT_EQ(r.status, 0) << r.output << r.errors;
    for (const char* word : {"warning", "error", "hint", "unknown", "Wrong", "FaiLure"}) {
        // The summary's heading for wrong paths is printed on every build.
        std::string out = r.output;
        size_t heading = out.find("\tWrong file path(s):\n");
        if (heading != std::string::npos) out.erase(heading, 21);
        EXPECT_EQ(out.find(word), std::string::npos) << word << " in:\n" << r.output;
    }
    EXPECT_NE(r.output.find("\tkav count:  2\n\thtml count: 2\n"), std::string::npos) << r.output;
    std::string first = read_file(dir / "site/html/start/welcome.html");
    EXPECT_NE(first.find("start/second.html"), std::string::npos) << "the first page links the second";
    EXPECT_TRUE(fs::exists(dir / "site/html/start/second.html"));

    // A folder that holds anything is left alone; so is a missing argument.
    r = run_kavsite({"new", "blog"}, temp.path.string());
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("'blog' is not empty"), std::string::npos) << r.output;
    write_file(temp.path / "full/x.txt", "x");
    r = run_kavsite({"new", "full"}, temp.path.string());
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(fs::exists(temp.path / "full/docs"));
    r = run_kavsite({"new"}, temp.path.string());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("usage: kavsite new DIR"), std::string::npos);
    // An empty folder is fine.
    fs::create_directories(temp.path / "empty");
    EXPECT_EQ(run_kavsite({"new", "empty"}, temp.path.string()).status, 0);
}

}  // namespace
