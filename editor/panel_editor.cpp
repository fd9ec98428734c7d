/*
 * Builds and runs the pedal panel. open makes the frame, loads the pictures, places controls from
 * the layout row named by the plugin's active control names, syncs them and starts the timer.
 * Edits flow through valueChanged into the plugin's gui setters and switch pulses. onTimer flows
 * the other way, pulling parameter values, switch states and user duty into the views, while
 * skipping the control being dragged. controls, leds, editing and toggles hold raw pointers to
 * views inside the frame, so close forgets them together with the frame.
 */
#include "panel_editor.h"

#include "control_names.h"
#include "embedded_resources.h"
#include "fxcore_plugin.h"
#include "shared_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace fxcoreplug {

using namespace VSTGUI;

namespace {

// Toggle position (0 up, 1 middle, 2 down) to the value it writes.
constexpr double kPotForPosition[3] = {0.5, 1.0, 0.0};
// Inverse of the decoding in onTimer: up writes mode 2, middle mode 0 and down mode 1.
constexpr std::int32_t kModeForPosition[3] = {2, 0, 1};

// Parameter ids; a switch or pot id is its base plus the index, e.g. pot 3 is 103.
constexpr std::uint32_t kProgramId = 400;
constexpr std::uint32_t kModeId = 402;
constexpr std::uint32_t kTapId = 301;
constexpr std::uint32_t kFirstSwitchId = 200;
constexpr std::uint32_t kFirstPotId = 100;

// Colours given to every two-colour LED, whatever the layout row says.
constexpr CColor kBiColourA{90, 255, 90, 255};
constexpr CColor kBiColourB{255, 190, 60, 255};

} // namespace

PanelEditor::PanelEditor(FXCorePlugin& p) : plugin(p) {}

PanelEditor::~PanelEditor() {
    // Forgets the timer and closes the frame, so no tick can reach a destroyed editor.
    close();
}

void PanelEditor::getSize(std::uint32_t& width, std::uint32_t& height) const {
    // Example: scale 1.5 gives 591 x 1083.
    width = std::uint32_t(std::lround(394 * scale));
    height = std::uint32_t(std::lround(722 * scale));
}

void PanelEditor::setScale(double s) {
    scale = s > 0 ? s : 1.0;
    // A frame opened later takes the zoom from open instead.
    if (frame) frame->setZoom(scale);
}

SharedPointer<CBitmap> PanelEditor::loadImage(const char* name, bool invert) {
    // Only plain pictures go through the shared cache; an inverted one writes its pixels, so each
    // call decodes its own copy.
    if (invert || !name) return loadImage(name, invert, &findImage);
    return shared::picture(name, [name] { return loadImage(name, false, &findImage); });
}

SharedPointer<CBitmap> PanelEditor::loadImage(const char* name, bool invert, ImageLookup lookup) {
    if (!name || !lookup) return nullptr;
    const EmbeddedImage* row = nullptr;
    double factor = 1.0;
    // For "toggle-up" this looks up "toggle-up@3x", then "toggle-up@2x", then "toggle-up" itself.
    // The factor makes a 3x picture measure a third of its pixels in points.
    for (const int s : {3, 2}) {
        const std::string variant = std::string(name) + "@" + std::to_string(s) + "x";
        if ((row = lookup(variant.c_str()))) {
            factor = s;
            break;
        }
    }
    if (!row && (row = lookup(name))) factor = 1.0;
    if (!row || !row->data) return nullptr;

    PlatformBitmapPtr pb =
        getPlatformFactory().createBitmapFromMemory(row->data, std::uint32_t(row->size));
    if (!pb) return nullptr;
    pb->setScaleFactor(factor);
    auto bitmap = makeOwned<CBitmap>(pb);

    if (invert) {
        // Fully transparent pixels keep their colour; the others are complemented per channel (200
        // becomes 55) with alpha kept.
        if (auto access = owned(CBitmapPixelAccess::create(bitmap, false))) {
            const std::uint32_t w = access->getBitmapWidth();
            const std::uint32_t h = access->getBitmapHeight();
            for (std::uint32_t y = 0; y < h; ++y) {
                for (std::uint32_t x = 0; x < w; ++x) {
                    access->setPosition(x, y);
                    CColor c;
                    access->getColor(c);
                    if (c.alpha == 0) continue;
                    access->setColor(CColor(std::uint8_t(255 - c.red), std::uint8_t(255 - c.green),
                                            std::uint8_t(255 - c.blue), c.alpha));
                }
            }
        }
    }
    return bitmap;
}

bool PanelEditor::open(void* parent) {
    if (frame) {
        // Open already: the host moves the editor into another window.
        if (frame->reparent(parent)) return true;
        if (frame->platformWindow() != 0) return false; // refused: it stays where it was
        close(); // our window died with the host's old one: build anew below
    }
    // An unknown panel key falls back to the first layout row.
    const PanelLayout& row = layoutNamed(plugin.activeControlNames().panel);

    // Sized in points from the layout row; the zoom turns it into pixels.
    frame = new CFrame(CRect(0, 0, row.width, row.height), nullptr);
    // Zoomed before its window exists, so the window is made at its final size at once rather
    // than made, painted, resized and painted again.
    frame->setZoom(scale);
    if (!frame->open(parent, PlatformType::kX11EmbedWindowID, nullptr)) {
        frame->close(); // nothing was built: this only releases the frame
        frame = nullptr;
        return false;
    }
    // A toolkit-wide setting, so it applies to every knob in the process, not only this editor's.
    CFrame::kDefaultKnobMode = kLinearMode;

    // The background comes from the row; the footswitch and toggle pictures are common to all
    // panels. A missing picture is null: no background is set, and toggles fall back to the place
    // size.
    backgroundBitmap = loadImage(row.background, false);
    leftFootswitchBitmap = loadImage("left-footswitch", false);
    rightFootswitchBitmap = loadImage("right-footswitch", false);
    toggleUpBitmap = loadImage("toggle-up", false);
    toggleMidBitmap = loadImage("toggle-mid", false);
    toggleDownBitmap = loadImage("toggle-down", false);
    if (backgroundBitmap) frame->setBackground(backgroundBitmap);

    // Must follow the picture loads, because addToggle sizes toggles from toggleMidBitmap and the
    // footswitches take their pictures here.
    buildControls();
    // Toggles take their positions at the first timer tick.
    syncFromPlugin();

    // About 30 ticks a second, repeating.
    auto* t = new CVSTGUITimer([this](CVSTGUITimer*) { onTimer(); }, 33, true);
    if (timer) timer->forget();
    timer = t;
    // A host that offers timers but refuses ours would show a panel that never follows the
    // plugin: no editor rather than a dead one.
    if (!timer->isRunning()) {
        // A stopped timer is a failure only when the run loop says it can run timers; without such
        // a loop the panel stays open and never ticks.
        const X11::IRunLoop* loop = X11::currentRunLoop();
        if (loop && loop->canRunTimers()) {
            close();
            return false;
        }
    }

    // Marks the whole frame and paints at once, so the window shows the panel before the first
    // tick.
    frame->invalidRect(frame->getViewSize());
    frame->setDirty(false);
    frame->paintDirty();
    return true;
}

void PanelEditor::buildControls() {
    if (!frame) return;
    const ControlNames& names = plugin.activeControlNames();
    const PanelLayout& row = layoutNamed(names.panel);

    for (std::int32_t i = 0; i < row.knobCount; ++i) {
        const KnobSpec& k = row.knobs[i];
        // Example: tag 103 gives pot 3, whose role decides between a knob, a toggle or nothing.
        const int pot = k.tag - std::int32_t(kFirstPotId);
        const ControlNames::Slot role = names.potType(pot);
        if (role == ControlNames::None) continue;
        if (role == ControlNames::SwToggle) {
            addToggle(k, role, names.pots[std::size_t(pot)].swA, names.pots[std::size_t(pot)].swB);
            continue;
        }
        if (role == ControlNames::PotToggle || role == ControlNames::Mode) {
            addToggle(k, role, -1, -1);
            continue;
        }
        // For example "fluted-large@73". The same picture at two sizes gets two frame sets. Each
        // set has 128 frames over -135 to +135 degrees, so the first frame is turned -135 degrees
        // and the last +135.
        const std::string key = std::string(k.image) + "@" + std::to_string(k.size);
        SharedPointer<RotationFrames>& cached = frameCache[key];
        if (!cached) {
            cached = shared::rotationFrames(key, [&k] {
                // The frames keep what they need of the picture: it is not kept itself.
                return RotationFrames::create(loadImage(k.image, false, &findImage), 128, 0.0,
                                              135.0, k.size);
            });
        }
        // Example: tag 100 at (73, 91), size 73, gives the square 36.5, 54.5 to 109.5, 127.5.
        const double half = k.size / 2.0;
        auto* knob = new RotaryKnob(CRect(k.x - half, k.y - half, k.x + half, k.y + half), this,
                                    k.tag, cached);
        frame->addView(knob);
        controls.push_back(knob);
    }

    for (std::int32_t i = 0; i < row.footswitchCount; ++i) {
        const FootSpec& f = row.footswitches[i];
        const double hw = f.w / 2.0;
        const double hh = f.h / 2.0;
        auto* sw =
            new FootswitchView(CRect(f.x - hw, f.y - hh, f.x + hw, f.y + hh), this, f.tag,
                               f.left ? leftFootswitchBitmap : rightFootswitchBitmap, f.momentary);
        frame->addView(sw);
        controls.push_back(sw);
    }

    // Only two LED slots exist; further rows are ignored. The view is 1.9 times the diameter, e.g.
    // 21 gives 40, which holds the widest glow ring (21 + 2 x 0.42 x 21 = 38.64).
    for (std::int32_t i = 0; i < row.ledCount && i < 2; ++i) {
        const LedSpec& l = row.leds[i];
        const double d = double(std::lround(l.size * 1.9));
        auto* led = new LedView(CRect(l.x - d / 2, l.y - d / 2, l.x + d / 2, l.y + d / 2), l.colour,
                                l.size);
        leds[i] = led;
        if (names.bicolourLeds) led->setBiColour(kBiColourA, kBiColourB);
        frame->addView(led);
    }
}

void PanelEditor::addToggle(const KnobSpec& place, std::int32_t kind, std::int32_t swA,
                            std::int32_t swB) {
    // The program is read once here, so the count of positions is fixed when the toggle is built.
    const int modes = plugin.modeCountFor(int(std::lround(plugin.paramValue(kProgramId))));
    double w = place.size;
    double h = place.size;
    if (toggleMidBitmap) {
        // The toggle takes the middle picture's size in points, truncated; without that picture it
        // is a square of the place size.
        w = std::trunc(toggleMidBitmap->getWidth());
        h = std::trunc(toggleMidBitmap->getHeight());
    }
    // A mode toggle drives the mode parameter, not its place's pot.
    const std::int32_t tag = kind == ControlNames::Mode ? std::int32_t(kModeId) : place.tag;
    const int positions = (kind == ControlNames::Mode && modes < 3) ? 2 : 3;
    auto* view =
        new ToggleView(CRect(place.x - w / 2, place.y - h / 2, place.x + w / 2, place.y + h / 2),
                       this, tag, toggleUpBitmap, toggleMidBitmap, toggleDownBitmap, positions);
    frame->addView(view);
    // Toggles stay out of controls, so syncFromPlugin and the control loop of onTimer skip them;
    // onTimer positions them from their bindings instead.
    toggles.push_back({view, kind, place.tag - std::int32_t(kFirstPotId), swA, swB});
}

void PanelEditor::syncFromPlugin() {
    for (CControl* c : controls) {
        c->setValueNormalized(float(plugin.paramValue(std::uint32_t(c->getTag()))));
        c->invalid();
    }
}

const PanelEditor::ToggleBinding* PanelEditor::bindingOf(CControl* c) const {
    // Linear search over the few toggles.
    for (const ToggleBinding& b : toggles)
        if (b.view == c) return &b;
    return nullptr;
}

void PanelEditor::valueChanged(CControl* c) {
    if (!c) return;
    const std::int32_t tag = c->getTag();
    if (const ToggleBinding* b = bindingOf(c)) {
        const int pos = b->view->position();
        // Only table lookups need the clamp; the switch case tests the raw position.
        const int p = std::clamp(pos, 0, 2);
        switch (b->kind) {
        case ControlNames::SwToggle:
            // Up turns swA on and swB off, down the reverse, and middle turns both off.
            if (b->swA >= 0)
                plugin.guiSetParamValue(kFirstSwitchId + std::uint32_t(b->swA),
                                        pos == 0 ? 1.0 : 0.0);
            if (b->swB >= 0)
                plugin.guiSetParamValue(kFirstSwitchId + std::uint32_t(b->swB),
                                        pos >= 2 ? 1.0 : 0.0);
            break;
        case ControlNames::PotToggle:
            // Up writes 0.5, middle 1.0 and down 0.0.
            plugin.guiSetParamValue(kFirstPotId + std::uint32_t(b->pot), kPotForPosition[p]);
            break;
        case ControlNames::Mode:
            plugin.guiSetParamValue(kModeId, kModeForPosition[p]);
            break;
        default:
            break;
        }
        return; // a toggle never starts a switch pulse
    }
    // A knob or footswitch: its normalized value goes to the plugin. A press (0.5 or more) also
    // pulses a switch, tap as switch 5 and tags 200 to 204 as tag - 200, e.g. 204 pulses 4. A
    // release pulses nothing.
    const float v = c->getValueNormalized();
    plugin.guiSetParam(std::uint32_t(tag), v);
    if (v >= 0.5f) {
        if (tag == std::int32_t(kTapId))
            plugin.triggerSwitch(5);
        else if (tag >= 200 && tag <= 204)
            plugin.triggerSwitch(tag - 200);
    }
}

void PanelEditor::controlBeginEdit(CControl* c) {
    // Remembered so that onTimer does not move a control while it is dragged.
    editing = c;
    plugin.guiBeginGesture(std::uint32_t(c->getTag()));
}

void PanelEditor::controlEndEdit(CControl* c) {
    // Cleared only when the same control ends, so a stray end for another control keeps the
    // current drag protected.
    if (editing == c) editing = nullptr;
    plugin.guiEndGesture(std::uint32_t(c->getTag()));
}

void PanelEditor::onTimer() {
    // Changes that found the host's ring full move in as the host drains it.
    plugin.moveGuiOverflow();

    float duty[2] = {0.f, 0.f};
    plugin.core.readUserDuty(duty);

    const ControlNames& names = plugin.activeControlNames();
    // Two-colour LEDs each get both outputs; otherwise LED 0 shows output 0 and LED 1 output 1.
    if (names.bicolourLeds) {
        for (LedView* led : leds)
            if (led) led->setBrightness(duty[0], duty[1]);
    } else {
        if (leds[0]) leds[0]->setBrightness(duty[0]);
        if (leds[1]) leds[1]->setBrightness(duty[1]);
    }

    // A switch counts as on from 0.5 up.
    auto on = [&](std::int32_t sw) {
        return plugin.paramValue(kFirstSwitchId + std::uint32_t(sw)) >= 0.5;
    };
    for (const ToggleBinding& b : toggles) {
        if (!b.view || b.view == editing) continue;
        int target = -1;
        switch (b.kind) {
        case ControlNames::SwToggle: {
            const bool a = b.swA >= 0 && on(b.swA);
            // A lone switch shows up when on and middle when off. With two, swA on wins and shows
            // up, swB on shows down, and neither shows middle.
            if (b.swB < 0)
                target = a ? 0 : 1;
            else
                target = a ? 0 : (on(b.swB) ? 2 : 1);
            break;
        }
        case ControlNames::PotToggle: {
            const double v = plugin.paramValue(kFirstPotId + std::uint32_t(b.pot));
            // Nearest position wins, e.g. 0.8 is 0.3, 0.2 and 0.8 away, so middle. Ties keep the
            // lower position: 0.75 gives up.
            double best = 1e9;
            for (int p = 0; p < 3; ++p) {
                const double d = std::fabs(v - kPotForPosition[p]);
                if (d < best) {
                    best = d;
                    target = p;
                }
            }
            break;
        }
        case ControlNames::Mode: {
            const long m = std::lround(plugin.paramValue(kModeId));
            // Modes other than 0, 1 and 2 leave the toggle where it is.
            target = m == 2 ? 0 : m == 0 ? 1 : m == 1 ? 2 : -1;
            break;
        }
        default:
            break;
        }
        if (target < 0) continue;
        // A two-position toggle shows position 2 as its last one: compare what it would show,
        // or every tick would move (and repaint) it again.
        target = std::min(target, b.view->positionCount() - 1);
        if (target != b.view->position()) b.view->setPosition(target);
    }

    for (CControl* c : controls) {
        if (c == editing) continue;
        const float v = float(plugin.paramValue(std::uint32_t(c->getTag())));
        // The tolerance stops float round trips from repainting unchanged controls every tick.
        if (std::fabs(v - c->getValueNormalized()) > 1e-4f) {
            c->setValueNormalized(v);
            c->invalid();
        }
    }
}

void PanelEditor::setVisible(bool visible) {
    if (frame) frame->setWindowVisible(visible);
}

void PanelEditor::clickAt(double x, double y) {
    if (!frame) return;
    // Press and release go to the same point, as one click.
    MouseDownEvent down(CPoint(x, y), MouseEventButtonState::Left);
    frame->dispatchEvent(down);
    MouseUpEvent up(CPoint(x, y), MouseEventButtonState::Left);
    frame->dispatchEvent(up);
}

void PanelEditor::close() {
    // Repeating close is harmless: every step checks or resets its own state. The timer goes
    // first, so no tick runs against a closing frame.
    if (timer) {
        timer->forget();
        timer = nullptr;
    }
    controls.clear();
    // These point into the frame's views, so they are dropped before the frame closes.
    leds[0] = leds[1] = nullptr;
    editing = nullptr;
    if (frame) {
        frame->close();
        frame = nullptr;
    }
    toggles.clear();
    // Releases this editor's hold on the rotation frames and pictures; the next open loads them
    // again.
    frameCache.clear();
    backgroundBitmap = nullptr;
    leftFootswitchBitmap = nullptr;
    rightFootswitchBitmap = nullptr;
    toggleUpBitmap = nullptr;
    toggleMidBitmap = nullptr;
    toggleDownBitmap = nullptr;
}

} // namespace fxcoreplug
