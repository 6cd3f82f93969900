// Picture sizes read from the first bytes of a file: PNG (IHDR), GIF (the
// logical screen), WebP (VP8, VP8L and VP8X), SVG (the root element's width
// and height, else its viewBox) and JPEG (through jpeg_info). Only a bounded
// prefix of the file is read, never the whole picture. The format is told
// by the bytes, not by the name; the name only decides whether a file is
// read at all.
#pragma once

#include "base/arena.h"
#include "base/string.h"

struct ImageSize {
    u32 width;
    u32 height;  // both 0 when nothing was found
};

// Bytes of a file an SVG's start tag must lie in; the other formats hold
// their size in the first 30 bytes.
#define IMAGE_SIZE_READ KB(64)

// The size held in the first bytes of a picture file.
ImageSize image_size_from_bytes(String bytes);
// True for the extensions (lower case, as written) whose files are read for
// their size: the JPEG ones, "png", "gif", "webp", "svg".
bool image_size_extension(String extension);
// The size of the picture file at `path`; zeros when it is missing or
// unreadable.
ImageSize read_image_size(Arena* arena, String path);
