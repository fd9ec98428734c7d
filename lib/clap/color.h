/*
 * Defines a four-byte colour record, alpha first then red, green and blue, with compile-time
 * layout checks and a transparent constant.
 */
#pragma once

#include "private/layout.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_color {
    uint8_t alpha;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
} clap_color_t;

CLAP_CHECK_SIZE(clap_color_t, 4);
CLAP_CHECK_OFFSET(clap_color_t, red, 1);
CLAP_CHECK_OFFSET(clap_color_t, blue, 3);

static const CLAP_CONSTEXPR clap_color_t CLAP_COLOR_TRANSPARENT = {0, 0, 0, 0};

#ifdef __cplusplus
}
#endif
