/*
 * Declares the version triple carried by hosts and plugin descriptors, the version this header
 * declares, and compile-time comparisons against that version. CLAP_VERSION_INIT builds the triple
 * for braced initialisers, and the constant CLAP_VERSION is made from it.
 * clap_version_is_compatible judges any triple by its major number alone.
 */
#pragma once

#include "private/layout.h"

#ifdef __cplusplus
extern "C" {
#endif

// Hosts and plugins compare these three fields in order: major, then minor, then revision.
typedef struct clap_version {
    // Major 0 marks the development versions, whose ABI was not stable.
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
} clap_version_t;

CLAP_CHECK_SIZE(clap_version_t, 12);
CLAP_CHECK_OFFSET(clap_version_t, minor, 4);
CLAP_CHECK_OFFSET(clap_version_t, revision, 8);

#ifdef __cplusplus
}
#endif

// The LT, EQ and GE macros below compare their arguments against these three values, so the
// comparisons are resolved by the preprocessor or compiler.
#define CLAP_VERSION_MAJOR 1
#define CLAP_VERSION_MINOR 2
#define CLAP_VERSION_REVISION 6

// The casts give each macro value the uint32_t type of the fields, so the braced initialiser
// narrows nothing.
#define CLAP_VERSION_INIT                                                                          \
    { (uint32_t) CLAP_VERSION_MAJOR, (uint32_t)CLAP_VERSION_MINOR, (uint32_t)CLAP_VERSION_REVISION }

// True when the declared version is older than maj.min.rev.
#define CLAP_VERSION_LT(maj, min, rev)                                                             \
    ((CLAP_VERSION_MAJOR < (maj)) ||                                                               \
     ((maj) == CLAP_VERSION_MAJOR && CLAP_VERSION_MINOR < (min)) ||                                \
     ((maj) == CLAP_VERSION_MAJOR && (min) == CLAP_VERSION_MINOR &&                                \
      CLAP_VERSION_REVISION < (rev)))
// True only when all three parts match.
#define CLAP_VERSION_EQ(maj, min, rev)                                                             \
    (((maj) == CLAP_VERSION_MAJOR) && ((min) == CLAP_VERSION_MINOR) &&                             \
     ((rev) == CLAP_VERSION_REVISION))
// The negation of LT. With 1.2.6 declared, LT(1,2,0) fails every branch (1<1 no; 2<2 no; 0==2 no),
// so GE(1,2,0) is true.
#define CLAP_VERSION_GE(maj, min, rev) (!CLAP_VERSION_LT(maj, min, rev))

static const CLAP_CONSTEXPR clap_version_t CLAP_VERSION = CLAP_VERSION_INIT;

// Versions 0.x.y were development versions and are not compatible with the stable ABI.
CLAP_NODISCARD static inline CLAP_CONSTEXPR bool
clap_version_is_compatible(const clap_version_t v) {
    // Only the major number is checked, so 1.0.0 and 3.1.0 pass and 0.9.9 fails.
    return v.major >= 1;
}
