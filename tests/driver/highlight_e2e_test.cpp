// Code blocks through the program: the fence's language word as a class,
// two known languages highlighted, an unknown one and a block without a
// word left plain; the same pages on many threads as on one, and from the
// cache of the build before as from a fresh highlighting; blocks beyond the
// highlighter's limits left plain in linear time.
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

// The code blocks of a page, each from its opening tag to its end.
std::vector<std::string> blocks(const std::string& html) {
    std::vector<std::string> out;
    for (size_t at = html.find("<span class=\"blo"); at != std::string::npos; at = html.find("<span class=\"blo", at + 1)) {
        size_t end = html.find("\n</span>", at);
        out.push_back(html.substr(at, end == std::string::npos ? 200 : end - at));
    }
    return out;
}

const char* kDocument =
    "``\n"
    "output_path: code/%d.html\n"
    "``\n"
    "Code\n"
    "  ```cpp\n"
    "  int main() { return 0; } // done %d\n"
    "  ```\n"
    "  ```Python\n"
    "  def f(x):\n"
    "      return \"s<t\" + 1\n"
    "  ```\n"
    "  ```nosuchlanguage\n"
    "  int plain <b> %d\n"
    "  ```\n"
    "  ```\n"
    "  int bare\n"
    "  ```\n";

struct HighlightRun : ::testing::Test {
    TempDir temp;
    fs::path docs = temp.path / "docs";
    void write_documents(int count) {
        for (int i = 0; i < count; i += 1) {
            char text[1024];
            snprintf(text, sizeof(text), kDocument, i, i, i);
            write_file(docs / ("d" + std::to_string(1000 + i) + ".kav"), text);
        }
    }
    RunResult build(const fs::path& root, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"targ_p=" + docs.string(), "root_p=" + root.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_kavsite(args, temp.path.string());
    }
};

TEST_F(HighlightRun, TwoLanguagesHighlightedOthersPlain) {
    write_documents(1);
    fs::path root = temp.path / "site";
    RunResult r = build(root);
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    std::vector<std::string> b = blocks(read_file(root / "html/code/0.html"));
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b[0],
              "<span class=\"blo language-cpp\"  tabindex=\"0\"  role=\"region\"  aria-label=\"Code\" ><span class=\"hl-k\" >int</span> <span class=\"hl-f\" >main</span>() "
              "{ <span class=\"hl-k\" >return</span> <span class=\"hl-n\" >0</span>; } <span class=\"hl-c\" >// done 0"
              "</span>");
    // The word's case is kept in the class; "<" in code stays text.
    EXPECT_EQ(b[1].rfind("<span class=\"blo language-Python\"  tabindex=\"0\"  role=\"region\"  aria-label=\"Code\" ><span class=\"hl-k\" >def</span> ", 0), 0u) << b[1];
    EXPECT_NE(b[1].find("<span class=\"hl-s\" >\"s&lt;t\"</span>"), std::string::npos) << b[1];
    EXPECT_EQ(b[2], "<span class=\"blo language-nosuchlanguage\"  tabindex=\"0\"  role=\"region\"  aria-label=\"Code\" >int plain &lt;b> 0");
    EXPECT_EQ(b[3], "<span class=\"blo\"  tabindex=\"0\"  role=\"region\"  aria-label=\"Code\" >int bare");

    // Turned off, the class stays and the text is plain.
    fs::path off = temp.path / "off";
    r = build(off, {"highlight=0"});
    ASSERT_EQ(r.status, 0) << r.output;
    b = blocks(read_file(off / "html/code/0.html"));
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b[0], "<span class=\"blo language-cpp\"  tabindex=\"0\"  role=\"region\"  aria-label=\"Code\" >int main() { return 0; } // done 0");
}

// Highlighting on eight threads at once (language files are read by each
// thread), and again from the cache the first build left, gives the pages
// that one thread gives afresh.
TEST_F(HighlightRun, ThreadsAndTheCacheGiveTheSamePages) {
    write_documents(48);
    fs::path one = temp.path / "one";
    fs::path many = temp.path / "many";
    // Deployed, so that the pages of the two roots can be the same bytes.
    ASSERT_EQ(build(one, {"threads=1", "deploy"}).status, 0);
    ASSERT_EQ(build(many, {"threads=8", "deploy"}).status, 0);
    EXPECT_TRUE(fs::exists(many / ".kavsite-highlight"));
    for (int i = 0; i < 48; i += 1) {
        std::string page = "html/code/" + std::to_string(i) + ".html";
        std::string fresh = read_file(one / page);
        EXPECT_NE(fresh.find("hl-k"), std::string::npos) << page;
        EXPECT_EQ(read_file(many / page), fresh) << page;
    }
    // Every block now comes from the cache; a damaged cache is highlighted afresh.
    fs::remove_all(many / "html/code");
    ASSERT_EQ(build(many, {"threads=8", "deploy"}).status, 0);
    for (int i = 0; i < 48; i += 1) {
        std::string page = "html/code/" + std::to_string(i) + ".html";
        EXPECT_EQ(read_file(many / page), read_file(one / page)) << page << " from the cache";
    }
    std::string cache = read_file(many / ".kavsite-highlight");
    write_file(many / ".kavsite-highlight", cache.substr(0, cache.size() / 2) + std::string(64, '\xff'));
    fs::remove_all(many / "html/code");
    ASSERT_EQ(build(many, {"threads=8", "deploy"}).status, 0);
    for (int i = 0; i < 48; i += 1) {
        std::string page = "html/code/" + std::to_string(i) + ".html";
        EXPECT_EQ(read_file(many / page), read_file(one / page)) << page << " after a damaged cache";
    }
}

// The highlighter's time grows with the square of a line's length: a block
// with a very long line, or a very large block, stays plain, and the build
// takes the time of any other (without the limits this one took minutes).
TEST_F(HighlightRun, LongLinesAndLargeBlocksStayPlain) {
    std::string doc = "``\noutput_path: big.html\n``\nH\n  ```cpp\n  ";
    for (int i = 0; i < 250000; i += 1) doc += "a(\"b";
    doc += "\n  ```\n  ```cpp\n";
    for (int i = 0; i < 20000; i += 1) doc += "  int x" + std::to_string(i) + " = 1; // c\n";
    doc += "  ```\n  ```cpp\n  int small = 1;\n  ```\n";
    write_file(docs / "big.kav", doc);
    fs::path root = temp.path / "site";
    RunResult r = build(root);
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    std::vector<std::string> b = blocks(read_file(root / "html/big.html"));
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0].rfind("<span class=\"blo language-cpp\"  tabindex=\"0\"  role=\"region\"  aria-label=\"Code\" >a(\"ba(\"b", 0), 0u) << b[0].substr(0, 200);
    EXPECT_EQ(b[1].find("hl-"), std::string::npos) << "a block of 20,000 lines is highlighted";
    EXPECT_EQ(b[2], "<span class=\"blo language-cpp\"  tabindex=\"0\"  role=\"region\"  aria-label=\"Code\" ><span class=\"hl-k\" >int</span> small = <span class=\"hl-n\" >1</span>;");
}

}  // namespace
