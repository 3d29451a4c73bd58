#pragma once

// An OpenGL 3.2 core context without a display (EGL, Mesa's surfaceless platform), current on
// the calling thread for the fixture's life; plus golden-picture comparison.

#include <cstdint>
#include <string>
#include <vector>

namespace kelpa_test
{

class GLTestContext
{
public:
  GLTestContext();
  ~GLTestContext();
  GLTestContext(const GLTestContext&) = delete;
  GLTestContext& operator=(const GLTestContext&) = delete;
  bool Ok() const { return mOk; }
  const std::string& Error() const { return mError; }

private:
  void* mDisplay = nullptr;
  void* mContext = nullptr;
  bool mOk = false;
  std::string mError;
};

// A window's framebuffer for a back-end to present into (a colour renderbuffer of w x h), with
// the context current.
struct TargetFramebuffer
{
  unsigned fbo = 0, colour = 0;
  int w = 0, h = 0;
  TargetFramebuffer(int width, int height);
  ~TargetFramebuffer();
  TargetFramebuffer(const TargetFramebuffer&) = delete;
  TargetFramebuffer& operator=(const TargetFramebuffer&) = delete;
  // Binds it as the framebuffer drawn into.
  void Bind() const;
  void Fill(float r, float g, float b) const;
  // Its pixels as RGBA, rows from the bottom (as GL counts them).
  std::vector<uint8_t> Read() const;
};

struct Picture
{
  int width = 0, height = 0;
  std::vector<uint8_t> rgba; // rows from the top

  // Channel c of pixel (x, y).
  int At(int x, int y, int c) const { return rgba[(size_t(y) * width + x) * 4 + c]; }
};

// Compares with tests/platform/graphics/golden/<name>.png: a pixel differs when any channel is
// more than `tolerance` away; at most `maxDiffering` pixels may differ. With
// KELPA_REGENERATE_GOLDEN=1 the golden picture is rewritten instead. Returns "" when it matches,
// else what differs.
std::string CompareWithGolden(const Picture& picture, const std::string& name, int tolerance = 24,
                              int maxDiffering = 40);

// The project's source folder (from KELPA_SOURCE_DIR).
std::string SourceDir();

// The processor time this process has used, in seconds: the software renderer draws on threads
// of the process, so a pass's cost on this clock is the work it took, which no wait for the
// processor (a busy machine, a stalled virtual one) stretches. Tests time the passes they judge
// on it (RenderGL::clock).
double ProcessCpuSeconds();

} // namespace kelpa_test
