#include "vstgui/vstgui.h"

namespace VSTGUI {

namespace {
void* s_module = nullptr;
int s_initCount = 0;
} // namespace

void init(void* moduleHandle) {
    // Nothing here may touch the display: scanning hosts load plugins without one.
    s_module = moduleHandle;
    ++s_initCount;
}

void* getModuleHandle() {
    return s_module;
}

int getInitCount() {
    return s_initCount;
}

} // namespace VSTGUI
