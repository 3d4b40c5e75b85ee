// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/window/gpu_check.h"

#include <gtest/gtest.h>

#include <ostream>

namespace corvantis {
namespace {

struct RendererCase {
  const char* renderer;
  bool software;
};

// The case's name in the test list: its input, stable from build to build.
void PrintTo(const RendererCase& c, std::ostream* out) { *out << '"' << c.renderer << '"'; }

class SoftwareRendererTest : public testing::TestWithParam<RendererCase> {};

// The software rasterizers take the surface path; every GPU, real or passed
// through to a virtual machine, takes the accelerated renderer.
TEST_P(SoftwareRendererTest, RecognisesRasterizersThatRunOnTheCpu) {
  EXPECT_EQ(IsSoftwareRenderer(GetParam().renderer), GetParam().software) << GetParam().renderer;
}

// A mention of LLVM is not enough: the Radeon's name has it and is a GPU. Behind zink and D3D12
// the name in parentheses decides, and upper case matches as well. An empty name counts as no
// software renderer.
INSTANTIATE_TEST_SUITE_P(
    Renderers, SoftwareRendererTest,
    testing::Values(
        RendererCase{"llvmpipe (LLVM 15.0.6, 256 bits)", true}, RendererCase{"LLVMPIPE", true},
        RendererCase{"softpipe", true}, RendererCase{"Software Rasterizer", true},
        RendererCase{"Mesa X11 swrast", true},
        RendererCase{"zink (llvmpipe (LLVM 15.0.6, 256 bits))", true},
        RendererCase{"D3D12 (Microsoft Basic Render Driver)", true},
        RendererCase{"AMD Radeon RX 6800 (navi21, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
        RendererCase{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        RendererCase{"NVIDIA GeForce GTX 1080/PCIe/SSE2", false},
        RendererCase{"virgl (NVIDIA GeForce RTX 3070)", false},
        RendererCase{"D3D12 (NVIDIA GeForce RTX 3070)", false}, RendererCase{"", false}));

}  // namespace
}  // namespace corvantis
