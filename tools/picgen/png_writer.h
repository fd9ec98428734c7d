#pragma once

#include <cairo.h>

#include <string>

namespace picgen {

// Writes an ARGB32 cairo surface as an 8-bit RGBA PNG with straight (not premultiplied) colour.
// cairo's own writer drops the alpha channel of opaque images; the editor expects RGBA throughout.
[[nodiscard]] bool writeRgbaPng(cairo_surface_t* surface, const std::string& path);

} // namespace picgen
