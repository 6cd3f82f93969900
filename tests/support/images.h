// Image files for tests.
#pragma once

#include <string>

namespace kavsite_test {

// A minimal JFIF file (start of image, APP0, baseline frame header, end of
// image) of `width` x `height` pixels.
inline std::string tiny_jpeg(unsigned width, unsigned height) {
    const unsigned char b[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x01, 0x00, 0x48,
                               0x00, 0x48, 0x00, 0x00, 0xFF, 0xC0, 0x00, 0x11, 0x08, (unsigned char)(height >> 8),
                               (unsigned char)height, (unsigned char)(width >> 8), (unsigned char)width, 0x03, 0xFF, 0xD9};
    return std::string((const char*)b, sizeof(b));
}

// The first bytes of a PNG (signature and IHDR) of `width` x `height`.
inline std::string png_header(unsigned width, unsigned height) {
    std::string b = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (unsigned v : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) b += (char)((v >> shift) & 0xFF);
    }
    return b + std::string("\x08\x02\0\0\0", 5);
}

// The first bytes of a GIF of `width` x `height` (logical screen).
inline std::string gif_header(unsigned width, unsigned height) {
    std::string b = "GIF89a";
    for (unsigned v : {width, height}) {
        b += (char)(v & 0xFF);
        b += (char)((v >> 8) & 0xFF);
    }
    return b + std::string("\x80\0\0", 3);
}

}  // namespace kavsite_test
