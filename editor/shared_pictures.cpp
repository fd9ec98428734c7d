/*
 * Keeps one process-wide store of pictures and rotation-frame sets, each in a map keyed by string.
 * Each getter returns the kept entry on a hit, or calls its maker, keeps and counts a non-null
 * result and returns it. forgetAll empties both maps and zeroes the counts.
 */
#include "shared_pictures.h"

#include <map>

namespace fxcoreplug::shared {

using namespace VSTGUI;

namespace {

struct Store {
    std::map<std::string, SharedPointer<CBitmap>, std::less<>> pictures;
    std::map<std::string, SharedPointer<RotationFrames>, std::less<>> frameSets;
    Counts counts;
};

// Owned by the static and destroyed with it at unload, so a leak check at exit sees nothing.
Store& store() {
    // Built on the first call to store(), so nothing exists until an editor first asks for a
    // picture or frame set.
    static Store s;
    return s;
}

} // namespace

SharedPointer<CBitmap> picture(const std::string& name,
                               const std::function<SharedPointer<CBitmap>()>& load) {
    Store& s = store();
    // A hit returns without calling load, so counts.pictures only grows on a real load and
    // repeated names never load twice.
    if (auto it = s.pictures.find(name); it != s.pictures.end()) return it->second;
    SharedPointer<CBitmap> made = load();
    if (!made) return nullptr;
    ++s.counts.pictures;
    s.pictures.emplace(name, made);
    return made;
}

SharedPointer<RotationFrames>
rotationFrames(const std::string& key, const std::function<SharedPointer<RotationFrames>()>& make) {
    Store& s = store();
    // Same rule as picture(): a hit never calls make, so counts.frameSets counts only sets
    // actually made.
    if (auto it = s.frameSets.find(key); it != s.frameSets.end()) return it->second;
    SharedPointer<RotationFrames> made = make();
    if (!made) return nullptr;
    ++s.counts.frameSets;
    s.frameSets.emplace(key, made);
    return made;
}

Counts counts() {
    return store().counts;
}

void forgetAll() {
    Store& s = store();
    s.pictures.clear();
    s.frameSets.clear();
    s.counts = {};
}

} // namespace fxcoreplug::shared
