#pragma once

// Pictures and knob rotation frames shared by every editor in the process. A host may destroy
// its editor each time the plugin window closes and create it again when it opens: decoding the
// panel pictures and making rotation frames at every open would cost the host's main thread far
// more than building the views. The same picture name always gives the same picture, and the
// same knob picture and size the same frames, so they are made once, on first use, and kept
// until the module is unloaded (function-local statics, freed by their destructors).
//
// Threads: main thread only, as the whole editor and toolkit (whose reference counts are plain
// integers). Two plugin instances in one host meet here from that one thread.

#include "rotary_knob.h"

#include "vstgui/vstgui.h"

#include <cstdint>
#include <functional>
#include <string>

namespace fxcoreplug::shared {

// The picture of `name`, made with `load` the first time; a null result is not kept, so the
// next call tries again. The picture is shared: nobody may write to its pixels.
VSTGUI::SharedPointer<VSTGUI::CBitmap>
picture(const std::string& name,
        const std::function<VSTGUI::SharedPointer<VSTGUI::CBitmap>()>& load);

// The frame set of `key` (knob picture and size, "<image>@<size>"), made with `make` the first
// time; a null result is not kept, so the next knob with that key tries again.
VSTGUI::SharedPointer<RotationFrames>
rotationFrames(const std::string& key,
               const std::function<VSTGUI::SharedPointer<RotationFrames>()>& make);

// What has been made since the process started (or the last forgetAll).
struct Counts {
    std::uint64_t pictures = 0;  // pictures loaded
    std::uint64_t frameSets = 0; // rotation-frame sets made
};
Counts counts();

// Drops every kept picture and frame set and zeroes the counts, for benchmarks and tests that
// measure a first open. Editors that hold them keep theirs.
void forgetAll();

} // namespace fxcoreplug::shared
