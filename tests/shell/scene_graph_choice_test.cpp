// label: shell-ui
#include "Lumetra_Receiver/shell/scene_graph_choice.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// The strings Mesa and the GPU drivers report as GL_RENDERER.
TEST(SceneGraphChoiceRenderer, CpuRenderersAreToldFromGpus) {
  // One row: a renderer string and whether isSoftwareOpenGLRenderer must classify it as running on
  // the CPU.
  struct Case {
    const char* renderer;
    bool onTheCpu;
  };
  // The virgl row wraps an upper-case LLVMPIPE and must still count as CPU, while the empty string
  // must not.
  for (const Case& c : {Case{"llvmpipe (LLVM 15.0.6, 256 bits)", true}, Case{"softpipe", true},
                        Case{"Software Rasterizer", true}, Case{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
                        Case{"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
                        Case{"NVIDIA GeForce GTX 1650/PCIe/SSE2", false}, Case{"virgl (LLVMPIPE (LLVM 15.0.6))", true},
                        Case{"", false}}) {
    // The renderer string is streamed into the failure message so the failing row is named.
    EXPECT_EQ(isSoftwareOpenGLRenderer(c.renderer), c.onTheCpu) << c.renderer;
  }
}

}  // namespace
}  // namespace quorvex
