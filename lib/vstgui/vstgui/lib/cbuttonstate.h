/*
 * Packs the mouse buttons, the modifier keys and a double-click flag of one event into a single
 * int32_t bit set, which CButtonState then splits back into its button part and its modifier part.
 */
#pragma once

// Mouse buttons and modifier keys of a mouse event, and the answers a view gives to one.

#include "vstguibase.h"

namespace VSTGUI {

// Each value is a bit of its own, so buttons and modifiers combine with |; bit 0 is never used.
enum CButton : int32_t {
    kLButton = 1 << 1,
    kMButton = 1 << 2,
    kRButton = 1 << 3,
    kShift = 1 << 4,
    kControl = 1 << 5,
    kAlt = 1 << 6,
    kApple = 1 << 7,
    kButton4 = 1 << 8,
    kButton5 = 1 << 9,
    kDoubleClick = 1 << 10,
};

class CButtonState {
public:
    constexpr CButtonState(int32_t s = 0) : state(s) {}
    constexpr int32_t getButtonState() const { return state & kButtonMask; }
    constexpr int32_t getModifierState() const {
        return state & (kShift | kControl | kAlt | kApple);
    }
    // True only when the left button is the only button held. Left and right together give a
    // button state of 10 (kLButton | kRButton), so the result is false. Modifiers and kDoubleClick
    // are masked off first and do not change it.
    constexpr bool isLeftButton() const { return getButtonState() == kLButton; }
    constexpr bool isRightButton() const { return getButtonState() == kRButton; }
    constexpr bool isDoubleClick() const { return (state & kDoubleClick) != 0; }
    constexpr operator int32_t() const { return state; }
    constexpr int32_t operator&(int32_t m) const { return state & m; }
    constexpr bool operator==(const CButtonState&) const = default;

private:
    // kDoubleClick is in neither mask, so only isDoubleClick and the raw int see it.
    static constexpr int32_t kButtonMask = kLButton | kMButton | kRButton | kButton4 | kButton5;
    int32_t state;
};

enum CMouseEventResult {
    kMouseEventNotImplemented = 0,
    kMouseEventHandled,
    kMouseEventNotHandled,
    kMouseDownEventHandledButDontNeedMovedOrUpEvents,
    kMouseMoveEventHandledButDontNeedMoreEvents,
};

enum CMouseWheelAxis { kMouseWheelAxisX = 0, kMouseWheelAxisY };

} // namespace VSTGUI
