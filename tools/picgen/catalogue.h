#pragma once

#include "canvas.h"

#include <span>
#include <string_view>

namespace picgen {

// One PNG of the built-in image table: its lookup name, its pixel size and how it is drawn.
struct Picture {
    const char* name;
    int width;    // pixels
    int height;   // pixels
    double scale; // pixels per point: 2 for the "@2x" variants, else 1
    Drawer draw;
};

// The forty pictures in the order of the built-in image table.
[[nodiscard]] std::span<const Picture> pictures();

[[nodiscard]] const Picture* findPicture(std::string_view name);

} // namespace picgen
