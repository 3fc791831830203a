#pragma once
// The check a page's recorded picture passes before Qt plays it. Qt's
// reader takes the counts in the data (points of a polygon, elements of a
// path, rectangles of a clip region, stops of a gradient, dashes of a pen,
// families of a font) at their word and allocates for them before reading,
// and it reads on through a command whose bytes do not match what it
// expects; the picture's checksum is no defence (anyone can recompute it).
// So every command is walked with a bounded reader of our own: only the
// commands and values the picture writer produces pass, every count must fit
// the bytes of its command, and every command must use exactly its bytes.
// Memory for playing a page that passes stays within a small multiple of
// its size, plus Qt's own limit for one decoded image.

#include <string_view>

namespace printing {

// True when QPicture data (the picture's own bytes, "QPIC" on) passes.
bool PictureDataIsSound(std::string_view data);

}  // namespace printing
