#version 150 core
// The blob as glass over a warped grid: the data texture carries amplitude (r), its slopes
// along the bands (g) and along time (b) and the precomputed shadow (a). Colours are mixed
// as squares (roughly linear light) and the root is taken at the very end.

in vec2 vTexCoord;
out vec4 outColor;

uniform float uDensity;
uniform float uOpacity;
uniform vec2 uDim2;
uniform vec2 uGridWarp2;
uniform vec3 uLightPos;
uniform vec4 uColBg;
uniform vec4 uColGrid;
uniform sampler2D uTexMap;
uniform sampler2D uTexBG;

// Bicubic-like lookup from four bilinear taps: the texture is only 64 x 64, so plain
// bilinear filtering would show the mesh cells as creases in the slopes.
vec4 smoothLookup(sampler2D tex, vec2 q)
{
    vec2 size = vec2(textureSize(tex, 0));
    vec2 p = q * size + 0.5;
    vec2 f = fract(p);
    vec2 g = 1.0 - f;
    vec2 s = f * g * (0.5 - f);
    vec2 base = floor(p) - 0.5;
    vec2 dL = -0.33 * g * g / (0.15 + 0.85 * g);
    vec2 dH = 1.0 + 0.33 * f * f / (0.15 + 0.85 * f);
    vec2 wH = 0.5 + 0.5 * (f - 0.5) - 0.22 * s;
    vec2 wL = 1.0 - wH;
    return texture(tex, (base + vec2(dL.x, dL.y)) / size) * (wL.x * wL.y)
         + texture(tex, (base + vec2(dL.x, dH.y)) / size) * (wL.x * wH.y)
         + texture(tex, (base + vec2(dH.x, dL.y)) / size) * (wH.x * wL.y)
         + texture(tex, (base + vec2(dH.x, dH.y)) / size) * (wH.x * wH.y);
}

float hash12(vec2 p)
{
    vec3 r = fract(vec3(p.x, p.y, p.x) * 0.1031);
    r += dot(r, r.yzx + 33.33);
    return fract((r.x + r.y) * r.z);
}

// A warp by -s undoes the warp by s.
vec2 warp(vec2 x, vec2 s)
{
    return (1.0 + s) * x / (1.0 + s * (2.0 * x - 1.0));
}

float gridLine(vec2 p, float w)
{
    vec2 q = warp(p / uDim2, uGridWarp2);
    q = floor(6.0 * q + 0.5) / 6.0;
    vec2 crossing = warp(q, -uGridWarp2) * uDim2;
    vec2 dist = abs(p - crossing);
    float d = min(dist.x, dist.y);
    float a = max(1.0, w);
    return a * sqrt(a) / (a * a + d * d);
}

// The whole plane into 0..1, for environment lookups that never leave the picture.
vec2 saturate2(vec2 x)
{
    vec2 ax = abs(x);
    vec2 k = 1.0 + 0.5 * ax;
    return 0.5 + 0.5 * x * k / (0.4 + ax * k);
}

float softBell(float x)
{
    return 1.0 / (1.0 + x * x * abs(x));
}

float smoothStep01(float x)
{
    return x * x * (3.0 - 2.0 * x);
}

void main()
{
    vec2 xy = gl_FragCoord.xy;
    vec2 n = xy / uDim2;

    vec4 T = smoothLookup(uTexMap, vTexCoord);
    vec2 v = vec2(T.g, T.b);
    float A = T.r - 0.1;
    float z0 = max(0.0, A);

    float mask = smoothStep01(min(1.0, z0 / (0.01 * length(v) + 1e-9)));

    float hz = A + 0.5 * z0 / (z0 + 0.1);
    vec2 V = v * (1.0 + (z0 + 0.25) / (z0 + 1e-9));

    vec2 dir = -0.016 * V + 0.01 * (hash12(120.0 * vTexCoord) - 0.5);

    float lod = clamp(log2(length(dir) + 0.0001) + 5.5, 0.5, 6.5);
    vec2 m = (n - vec2(0.5, 0.4)) + 0.5 * uGridWarp2;
    vec3 env;
    vec2 c = saturate2(m + 0.9 * dir);
    c.y = 1.0 - c.y;
    env.r = textureLod(uTexBG, c, lod).r;
    c = saturate2(m + 1.0 * dir);
    c.y = 1.0 - c.y;
    env.g = textureLod(uTexBG, c, lod).g;
    c = saturate2(m + 1.1 * dir);
    c.y = 1.0 - c.y;
    env.b = textureLod(uTexBG, c, lod).b;
    env *= env;

    float s = clamp(T.a, 0.0, 1.0);
    vec3 N = normalize(vec3(-V.x, -V.y, 2.0));

    vec2 O = 20.0 * N.xy * max(0.0, hz - 0.1);
    float w = 0.5 + 12.0 * hz;
    vec3 strength = vec3(gridLine(xy + 0.66 * O, w), gridLine(xy + O, w), gridLine(xy + 1.33 * O, w));
    vec3 bg = (1.0 - strength) * uColBg.rgb + strength * uColGrid.rgb;
    bg *= bg;
    vec3 colour = bg / (1.0 + uOpacity * (0.5 + hz) * mask);

    vec3 Lp = normalize(vec3(uLightPos.x - 0.5 * uGridWarp2.x, uLightPos.y - 0.5 * uGridWarp2.y, uLightPos.z));
    float cosine = max(0.0, dot(Lp, N));
    float F = 100.0 - 90.0 * abs(uDensity);
    float S = 0.7 - 0.35 * abs(uDensity);
    float r = max(0.0, -uDensity);
    float fw = length(fwidth(N));
    float k = 1.0 / (1.0 + 2.0 * F * fw * fw);
    float spot = k * softBell(k * F * (1.0 - cosine)) * (1.0 + r * (0.8 * cos(40.0 * r * (1.0 - cosine)) - 0.5));
    float soft = cosine * cosine;

    colour += mask * (env * (1.0 - 0.5 * (1.0 - s)) + (0.01 * soft + S * spot) * s);

    outColor = vec4(sqrt(max(colour, 0.0)), 1.0);
}
