// Which renderer draws the window: where OpenGL itself is drawn by the CPU
// (Mesa's llvmpipe or softpipe: Xvfb, a virtual machine, no GPU driver), Qt
// Quick's own software renderer, which repaints only what changed instead of
// the whole window for every frame; elsewhere Qt's own choice.
#pragma once

#include <string_view>

namespace quorvex {

// Whether an OpenGL renderer string names a renderer that runs on the CPU.
bool isSoftwareOpenGLRenderer(std::string_view renderer);

// Call after the application object exists and before the first window.
// QT_QUICK_BACKEND and QSG_RHI_BACKEND, when set, decide instead. Also caps
// the rate of window updates at the primary screen's refresh rate, which
// nothing else does on X11. Returns whether the software renderer was chosen.
bool chooseSceneGraphRenderer();

}  // namespace quorvex
