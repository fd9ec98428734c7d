/*
 * Derives the name a state file is saved under.
 */
#include "state_file_names.h"

namespace pellwick::tarnwell::standalone {

std::filesystem::path withTarnwellStreamExtension(const std::filesystem::path& chosen) {
    std::filesystem::path p = chosen;
    // Only the last extension is replaced: "a.b.c" becomes "a.b.tlstream".
    p.replace_extension(kTarnwellStreamExtension);
    return p;
}

} // namespace pellwick::tarnwell::standalone
