#include "site/image_size.h"

#include <string.h>

#include "base/os.h"
#include "site/jpeg_info.h"

static u32 be32(const u8* b) { return ((u32)b[0] << 24) | ((u32)b[1] << 16) | ((u32)b[2] << 8) | b[3]; }
static u32 le16(const u8* b) { return (u32)b[0] | ((u32)b[1] << 8); }
static u32 le24(const u8* b) { return (u32)b[0] | ((u32)b[1] << 8) | ((u32)b[2] << 16); }

static bool starts(String bytes, u64 at, const char* magic) {
    String m = string_from_cstr(magic);
    return bytes.size >= at + m.size && memcmp(bytes.str + at, m.str, m.size) == 0;
}

static ImageSize png_size(String b) {
    // Signature, then the IHDR chunk first: length, type, width, height.
    if (b.size < 24 || !starts(b, 12, "IHDR")) return {};
    return {be32(b.str + 16), be32(b.str + 20)};
}

static ImageSize gif_size(String b) {
    if (b.size < 10) return {};
    return {le16(b.str + 6), le16(b.str + 8)};
}

static ImageSize webp_size(String b) {
    if (b.size < 30) return {};
    const u8* p = b.str;
    if (starts(b, 12, "VP8 ")) {
        // A key frame: three bytes of frame tag, the start code 9d 01 2a,
        // then 14-bit width and height.
        if (p[23] != 0x9d || p[24] != 0x01 || p[25] != 0x2a) return {};
        return {le16(p + 26) & 0x3fff, le16(p + 28) & 0x3fff};
    }
    if (starts(b, 12, "VP8L")) {
        if (p[20] != 0x2f) return {};
        u32 bits = (u32)p[21] | ((u32)p[22] << 8) | ((u32)p[23] << 16) | ((u32)p[24] << 24);
        return {(bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1};
    }
    if (starts(b, 12, "VP8X")) return {le24(p + 24) + 1, le24(p + 27) + 1};
    return {};
}

// ---- SVG -------------------------------------------------------------------------------

// A length in CSS pixels: a number, alone or in "px"; any other unit (a
// percentage, "em") says nothing about the size.
static bool svg_length(String text, f64* out) {
    text = string_trim_whitespace(text);
    u64 i = 0;
    f64 value = 0;
    bool digits = false;
    while (i < text.size && char_is_digit(text.str[i])) {
        value = value * 10 + (text.str[i] - '0');
        digits = true;
        i += 1;
    }
    if (i < text.size && text.str[i] == '.') {
        f64 scale = 0.1;
        for (i += 1; i < text.size && char_is_digit(text.str[i]); i += 1) {
            value += (text.str[i] - '0') * scale;
            scale /= 10;
            digits = true;
        }
    }
    String unit = string_skip(text, i);
    if (!digits || !(unit.size == 0 || string_equal(unit, S("px")))) return false;
    *out = value;
    return true;
}

// The value of attribute `name` in a start tag's text; empty when absent.
static String svg_attribute(String tag, String name) {
    for (u64 at = 0; at < tag.size;) {
        u64 found = string_find(tag, name, at, 0);
        if (found >= tag.size) return String{};
        u64 after = found + name.size;
        bool boundary = found > 0 && char_is_whitespace(tag.str[found - 1]);
        u64 i = after;
        while (i < tag.size && char_is_whitespace(tag.str[i])) i += 1;
        if (boundary && i < tag.size && tag.str[i] == '=') {
            i += 1;
            while (i < tag.size && char_is_whitespace(tag.str[i])) i += 1;
            if (i < tag.size && (tag.str[i] == '"' || tag.str[i] == '\'')) {
                u8 quote = tag.str[i];
                u64 end = string_find_byte(tag, quote, i + 1);
                if (end < tag.size) return string_substr(tag, i + 1, end);
            }
            return String{};
        }
        at = after;
    }
    return String{};
}

static ImageSize svg_size(String b) {
    u64 open = string_find(b, S("<svg"), 0, 0);
    if (open >= b.size) return {};
    u64 close = string_find_byte(b, '>', open);
    if (close >= b.size) return {};
    String tag = string_substr(b, open + 4, close);
    f64 width = 0, height = 0;
    bool has_width = svg_length(svg_attribute(tag, S("width")), &width);
    bool has_height = svg_length(svg_attribute(tag, S("height")), &height);
    // viewBox: min-x, min-y, width, height; its proportions fill in what
    // the attributes leave out.
    String box = svg_attribute(tag, S("viewBox"));
    f64 numbers[4] = {};
    u64 count = 0;
    for (u64 i = 0; i < box.size && count < 4;) {
        while (i < box.size && (char_is_whitespace(box.str[i]) || box.str[i] == ',')) i += 1;
        u64 start = i;
        if (i < box.size && box.str[i] == '-') i += 1;
        while (i < box.size && !char_is_whitespace(box.str[i]) && box.str[i] != ',') i += 1;
        String piece = string_substr(box, start, i);
        f64 value = 0;
        bool negative = piece.size && piece.str[0] == '-';
        if (!svg_length(negative ? string_skip(piece, 1) : piece, &value)) break;
        numbers[count++] = negative ? -value : value;
    }
    bool has_box = count == 4 && numbers[2] > 0 && numbers[3] > 0;
    if (!has_width && !has_height && has_box) {
        width = numbers[2];
        height = numbers[3];
    } else if (has_width && !has_height && has_box) {
        height = width * numbers[3] / numbers[2];
    } else if (!has_width && has_height && has_box) {
        width = height * numbers[2] / numbers[3];
    } else if (!(has_width && has_height)) {
        return {};
    }
    if (width < 1 || height < 1 || width > 1e6 || height > 1e6) return {};
    return {(u32)(width + 0.5), (u32)(height + 0.5)};
}

// ---- Dispatch ----------------------------------------------------------------------------

ImageSize image_size_from_bytes(String b) {
    if (starts(b, 0, "\x89PNG\r\n\x1a\n")) return png_size(b);
    if (starts(b, 0, "GIF87a") || starts(b, 0, "GIF89a")) return gif_size(b);
    if (starts(b, 0, "RIFF") && starts(b, 8, "WEBP")) return webp_size(b);
    if (b.size >= 2 && b.str[0] == 0xFF && b.str[1] == 0xD8) {
        JpegInfo info = jpeg_info_from_bytes(b);
        return {info.width, info.height};
    }
    return svg_size(b);
}

bool image_size_extension(String extension) {
    if (jpeg_extension(extension)) return true;
    static const String others[] = {S("png"), S("gif"), S("webp"), S("svg")};
    for (const String& e : others) {
        if (string_equal(extension, e)) return true;
    }
    return false;
}

ImageSize read_image_size(Arena* arena, String path) {
    Scratch scratch(arena);
    OsFile file = os_open_file(OS_FILE_READ | OS_FILE_SHARE_READ, path);
    if (file == OS_FILE_INVALID) return {};
    u64 size = os_file_properties(file).size;
    String head = os_read_range(scratch.arena, file, Range64{0, MIN(size, (u64)IMAGE_SIZE_READ)});
    os_close_file(file);
    // A JPEG's frame header may lie further in (after its metadata): the
    // JPEG reader reads on in growing prefixes.
    if (head.size >= 2 && head.str[0] == 0xFF && head.str[1] == 0xD8) {
        JpegInfo info = read_jpeg_info(scratch.arena, path);
        return {info.width, info.height};
    }
    return image_size_from_bytes(head);
}
