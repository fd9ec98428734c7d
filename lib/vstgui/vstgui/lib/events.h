/*
 * Event carries only a type and a consumed flag. MouseEvent adds the position, buttons, modifiers
 * and click count. The down, move and up kinds only fix the type, while the cancel kind has no
 * position at all. buttonStateOf folds a mouse event into the CButtonState that view handlers
 * take.
 */
#pragma once

// Mouse events handed to CFrame::dispatchEvent.

#include "cbuttonstate.h"
#include "cgeometry.h"

namespace VSTGUI {

enum class EventType { Unknown, MouseDown, MouseMove, MouseUp, MouseCancel };

// The mouse buttons of an event.
struct MouseEventButtonState {
    // These have the same bit values as kLButton, kMButton and kRButton, so buttonStateOf can OR
    // data straight into a CButtonState.
    enum Position : int32_t { Left = 1 << 1, Middle = 1 << 2, Right = 1 << 3 };
    int32_t data = 0;

    constexpr MouseEventButtonState() = default;
    constexpr MouseEventButtonState(Position p) : data(p) {}
    // True only when data is exactly the left bit. The default of 0 (no button) gives false.
    constexpr bool isLeft() const { return data == Left; }
};

// Modifier keys of an event.
struct Modifiers {
    int32_t data = 0; // kShift, kControl, kAlt, kApple bits
};

struct Event {
    explicit Event(EventType t) : type(t) {}
    EventType type;
    bool consumed = false;
};

struct MouseEvent : Event {
    MouseEvent(EventType t, CPoint pos, MouseEventButtonState b = {}, Modifiers m = {})
        : Event(t), mousePosition(pos), buttonState(b), modifiers(m) {}
    CPoint mousePosition;
    MouseEventButtonState buttonState;
    Modifiers modifiers;
    // Defaults to 1, a single click.
    int32_t clickCount = 1;
};

struct MouseDownEvent : MouseEvent {
    explicit MouseDownEvent(CPoint pos = {}, MouseEventButtonState b = {}, Modifiers m = {})
        : MouseEvent(EventType::MouseDown, pos, b, m) {}
};

struct MouseMoveEvent : MouseEvent {
    explicit MouseMoveEvent(CPoint pos = {}, MouseEventButtonState b = {}, Modifiers m = {})
        : MouseEvent(EventType::MouseMove, pos, b, m) {}
};

struct MouseUpEvent : MouseEvent {
    explicit MouseUpEvent(CPoint pos = {}, MouseEventButtonState b = {}, Modifiers m = {})
        : MouseEvent(EventType::MouseUp, pos, b, m) {}
};

struct MouseCancelEvent : Event {
    MouseCancelEvent() : Event(EventType::MouseCancel) {}
};

// The button state a view's mouse handlers receive for an event.
inline CButtonState buttonStateOf(const MouseEvent& e) {
    // Buttons and modifiers use disjoint bits, so one OR joins them. For example, Left (2) with
    // kShift (16) gives 18.
    int32_t s = e.buttonState.data | e.modifiers.data;
    // Only a count of exactly 2 sets the flag, so a triple click (3) does not set kDoubleClick.
    if (e.clickCount == 2) s |= kDoubleClick;
    return CButtonState(s);
}

} // namespace VSTGUI
