// Build-time generator of the blob view's environment picture: a soft 512 x 512 RGB image,
// a dark navy field (darkest in the middle) inside a broad glowing ring of colours, with a
// small red and blue smudge at the centre. Every term is a Gaussian, so the picture is smooth
// at any mip level. Usage: MakeDome <output.jpg>
#include <cmath>
#include <cstdio>
#include <vector>

#include <stb/stb_image_write.h>

namespace {

struct Glow
{
    float x, y;    // centre, 0..1 with y down
    float sigma;   // spread
    float r, g, b; // colour, 0..1
};

// Around the border, clockwise from the upper left.
constexpr Glow kRing[] = {
    {0.10f, 0.12f, 0.16f, 0.15f, 0.35f, 1.00f}, // blue, upper left
    {0.35f, 0.02f, 0.15f, 0.85f, 0.15f, 0.80f}, // magenta along the top
    {0.65f, 0.02f, 0.15f, 0.95f, 0.20f, 0.70f},
    {0.88f, 0.10f, 0.15f, 1.00f, 0.55f, 0.10f}, // orange at the upper right
    {0.98f, 0.32f, 0.14f, 1.00f, 0.90f, 0.15f}, // turning yellow
    {0.96f, 0.70f, 0.16f, 0.25f, 0.90f, 0.30f}, // green along the lower right
    {0.72f, 0.97f, 0.15f, 0.15f, 0.75f, 0.35f},
    {0.35f, 0.98f, 0.15f, 1.00f, 0.50f, 0.10f}, // orange at the lower left
    {0.06f, 0.80f, 0.15f, 0.90f, 0.20f, 0.75f}, // magenta
    {0.02f, 0.45f, 0.14f, 0.40f, 0.25f, 0.95f},
};

constexpr Glow kCentre[] = {
    {0.47f, 0.49f, 0.035f, 0.80f, 0.10f, 0.10f}, // red smudge
    {0.54f, 0.52f, 0.035f, 0.10f, 0.20f, 0.85f}, // blue smudge
};

float gauss(const Glow& g, float x, float y)
{
    float dx = x - g.x, dy = y - g.y;
    return std::exp(-(dx * dx + dy * dy) / (2.f * g.sigma * g.sigma));
}

unsigned char toByte(float v)
{
    v = std::fmin(std::fmax(v, 0.f), 1.f);
    return (unsigned char)std::lround(v * 255.f);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s output.jpg\n", argv[0]);
        return 2;
    }
    constexpr int kSize = 512;
    std::vector<unsigned char> pixels((size_t)kSize * kSize * 3);
    for (int row = 0; row < kSize; ++row) {
        for (int col = 0; col < kSize; ++col) {
            float x = (col + 0.5f) / kSize, y = (row + 0.5f) / kSize;
            float dx = x - 0.5f, dy = y - 0.5f;
            float d = std::sqrt(dx * dx + dy * dy) / 0.5f; // 0 centre, 1 edge middle
            // Navy field, darkest in the middle.
            float field = 0.25f + 0.75f * std::fmin(d, 1.f);
            float r = 0.02f * field, g = 0.04f * field, b = 0.16f * field;
            // The ring: colours fade in toward the border.
            float ring = std::exp(-(d - 1.0f) * (d - 1.0f) / (2.f * 0.18f * 0.18f));
            for (const Glow& glow : kRing) {
                float w = ring * gauss(glow, x, y);
                r += w * glow.r;
                g += w * glow.g;
                b += w * glow.b;
            }
            for (const Glow& glow : kCentre) {
                float w = 0.6f * gauss(glow, x, y);
                r += w * glow.r;
                g += w * glow.g;
                b += w * glow.b;
            }
            unsigned char* p = &pixels[((size_t)row * kSize + col) * 3];
            p[0] = toByte(r);
            p[1] = toByte(g);
            p[2] = toByte(b);
        }
    }
    if (!stbi_write_jpg(argv[1], kSize, kSize, 3, pixels.data(), 85)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
