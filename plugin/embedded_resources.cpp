/*
 * Finds an embedded picture by exact name, scanning only the counted image rows in table order, so
 * the first matching row wins.
 */
#include "embedded_resources.h"

#include <cstring>

namespace fxcoreplug {

const EmbeddedImage* findImage(const char* name) noexcept {
    if (name == nullptr) return nullptr;
    for (int i = 0; i < kEmbeddedImageCount; ++i) {
        const EmbeddedImage& row = kEmbeddedImages[i];
        if (row.name != nullptr && std::strcmp(row.name, name) == 0) return &row;
    }
    return nullptr;
}

} // namespace fxcoreplug
