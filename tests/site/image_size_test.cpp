// Picture sizes read from the first bytes of a file, format by format, and
// what a truncated or foreign file gives: nothing.
#include <gtest/gtest.h>

#include <string>

#include "site/image_size.h"
#include "support/files.h"
#include "support/images.h"
#include "support/strings.h"

namespace {

using kavsite_test::gif_header;
using kavsite_test::png_header;
using kavsite_test::tiny_jpeg;

std::string le32(unsigned v) {
    std::string b;
    for (int i = 0; i < 4; i += 1) b += (char)((v >> (8 * i)) & 0xFF);
    return b;
}

// A RIFF WebP whose first chunk is `chunk` with `payload`.
std::string webp(const std::string& chunk, const std::string& payload) {
    return "RIFF" + le32((unsigned)(payload.size() + 12)) + "WEBP" + chunk + le32((unsigned)payload.size()) + payload;
}

TEST(ImageSize, FromTheFirstBytes) {
    // VP8: frame tag, start code 9d 01 2a, 14-bit sizes (the top bits are
    // scale). VP8L: signature 0x2f, then width-1 and height-1 in 14 bits
    // each. VP8X: flags, reserved, canvas width-1 and height-1 in 24 bits.
    const std::string vp8 = std::string("\x10\x02\x00\x9d\x01\x2a", 6) + std::string("\x90\x41\xf0\x00", 4);
    unsigned w1 = 300 - 1, h1 = 150 - 1;
    unsigned bits = w1 | (h1 << 14);
    const std::string vp8l = std::string("\x2f", 1) + le32(bits);
    const std::string vp8x = std::string("\x10\0\0\0", 4) + std::string("\x7f\x02\0", 3) + std::string("\xdf\x01\0", 3);
    struct Case {
        const char* name;
        std::string bytes;
        unsigned width, height;
    } cases[] = {
        {"png", png_header(640, 480), 640, 480},
        {"png cut before the height", png_header(640, 480).substr(0, 20), 0, 0},
        {"png without IHDR first", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIDAT", 16) + std::string(16, '\0'), 0, 0},
        {"gif", gif_header(200, 50), 200, 50},
        {"gif cut short", gif_header(200, 50).substr(0, 8), 0, 0},
        {"webp lossy", webp("VP8 ", vp8), 0x190, 0xf0},
        {"webp lossless", webp("VP8L", vp8l + std::string(8, '\0')), 300, 150},
        {"webp extended", webp("VP8X", vp8x), 640, 480},
        {"webp lossy without its start code", webp("VP8 ", std::string(10, '\0')), 0, 0},
        {"jpeg", tiny_jpeg(33, 17), 33, 17},
        {"svg width and height", "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"80px\">", 120, 80},
        {"svg viewBox alone", "<svg viewBox=\"0 0 300 100\" xmlns=\"http://www.w3.org/2000/svg\">", 300, 100},
        {"svg width and viewBox proportions", "<svg width='150' viewBox='0,0,300,100'>", 150, 50},
        {"svg in percent says nothing", "<svg width=\"100%\" height=\"50%\">", 0, 0},
        {"svg with a stroke-width is not its width", "<svg stroke-width=\"3\" height=\"40\" viewBox=\"0 0 20 10\">", 80, 40},
        {"svg start tag not closed", "<svg width=\"10\" height=\"10\"", 0, 0},
        {"text", "hello", 0, 0},
        {"empty", "", 0, 0},
    };
    for (const Case& c : cases) {
        ImageSize size = image_size_from_bytes(String{(u8*)c.bytes.data(), c.bytes.size()});
        EXPECT_EQ(size.width, c.width) << c.name;
        EXPECT_EQ(size.height, c.height) << c.name;
    }
}

TEST(ImageSize, ExtensionsRead) {
    for (const char* yes : {"png", "gif", "webp", "svg", "jpg", "jpeg", "jfif"}) {
        EXPECT_TRUE(image_size_extension(string_from_cstr(yes))) << yes;
    }
    for (const char* no : {"PNG", "bmp", "", "svgz", "avif"}) EXPECT_FALSE(image_size_extension(string_from_cstr(no))) << no;
}

TEST(ImageSize, ReadsOnlyTheFileItIsGiven) {
    kavsite_test::TempDir temp;
    Arena* arena = arena_create(MB(64), KB(64));
    std::string path = temp.path.string() + "/a.png";
    // A large file: only its first bytes are read.
    kavsite_test::write_file(path, png_header(12, 34) + std::string(MB(1), 'x'));
    ImageSize size = read_image_size(arena, string_from_cstr(path.c_str()));
    EXPECT_EQ(size.width, 12u);
    EXPECT_EQ(size.height, 34u);
    ImageSize none = read_image_size(arena, string_from_cstr((temp.path.string() + "/none.png").c_str()));
    EXPECT_EQ(none.width, 0u);
    arena_release(arena);
}

}  // namespace
