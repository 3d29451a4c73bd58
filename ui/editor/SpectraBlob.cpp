#include "ui/editor/SpectraBlob.h"

#include "foundation/FileIO.h"
#include "platform/graphics/IGraphics.h"
#include "platform/graphics/StbImage.h"
#include "platform/window/IGraphicsLinux.h"
#include "plugin/PulseGarden.h"
#include "ui/editor/Binary.h"
#include "ui/toolkit/ColourFunctions.h"
#include "ui/toolkit/ControlClock.h"
#include "ui/toolkit/StyleData.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

using namespace iplug::igraphics;

namespace {

// Whether the graphics context this control lives in edits `plug`: in the plug-in's editor the
// delegate is the window layer's wrapper of the plug-in object, elsewhere it may be the plug-in.
bool delegateIs(IGEditorDelegate* delegate, const PulseGarden& plug)
{
    if (auto* wrapper = dynamic_cast<PlugEditorDelegate*>(delegate))
        return &wrapper->Plug() == &plug;
    return dynamic_cast<PulseGarden*>(delegate) == &plug;
}

// Whether GL holds exactly `data` (compared as bytes, as the pass compares what it uploads).
bool sameData(const std::vector<float>* held, const std::vector<float>& data)
{
    return held && held->size() == data.size() &&
           std::memcmp(held->data(), data.data(), data.size() * sizeof(float)) == 0;
}

std::string resourceText(const Binary::Obj& obj)
{
    return std::string(reinterpret_cast<const char*>(obj.data), (size_t)obj.size);
}

// The embedded glass program where the data texture has no energy: its mask is 0, its height at
// most 0, so the grid is neither shifted nor widened and nothing is lit. The same arithmetic as
// its main there, with its own functions, so the pixels are the same.
const char* const kGridOnlyMain = R"(void main()
{
    vec2 xy = gl_FragCoord.xy;
    vec3 strength = vec3(gridLine(xy, 0.5));
    vec3 bg = (1.0 - strength) * uColBg.rgb + strength * uColGrid.rgb;
    bg *= bg;
    outColor = vec4(sqrt(max(bg, 0.0)), 1.0);
}
)";

} // namespace

SpectraBlob::SpectraBlob(const IRECT& bounds, PulseGarden& p, IActionFunction action)
    : Widget(bounds, kNoParameter, std::move(action)), plug(p), canvasRect(bounds)
{
    styleName = "blob";
    setCanvas(bounds);
}

std::string SpectraBlob::gridOnlyShader()
{
    const std::string glass = resourceText(Binary::blob_glass_frag);
    const size_t main = glass.find("void main()");
    return main == std::string::npos ? std::string() : glass.substr(0, main) + kGridOnlyMain;
}

double SpectraBlob::now() const
{
    return controlSecond(*this);
}

void SpectraBlob::setCanvas(const IRECT& r)
{
    canvasRect = r;
    model.canvas = {r.L, r.T, r.R, r.B};
}

void SpectraBlob::setShader(const std::string& vertexSource, const std::string& fragmentSource)
{
    render.setShader(vertexSource.empty() ? resourceText(Binary::blob_vert) : vertexSource,
                     fragmentSource.empty() ? resourceText(Binary::blob_glass_frag) : fragmentSource);
    // The embedded program writes alpha 1 everywhere; a theme's own program may not.
    render.opaqueResult = fragmentSource.empty();
    // A theme's own program may be far too slow for this computer, or never end a frame. Its frames
    // are judged against the built-in program's in the same conditions: a loaded machine stretches
    // both alike.
    render.frameLimitSeconds = fragmentSource.empty() ? 0.0 : kFrameLimitSeconds;
    render.referenceShader = fragmentSource.empty() ? std::string() : resourceText(Binary::blob_glass_frag);
    render.holdLimitSeconds = kHoldLimitSeconds;
    themeKey = fragmentSource.empty() ? std::string() : droppedKey(fragmentSource);
    // Such a frame holds this thread for as long as its author chose, and the user may well kill
    // the host meanwhile: it is on record from the moment it passes its limit (see RenderGL), for
    // this process's other editors too.
    render.onOverLimit = nullptr;
    if (!fragmentSource.empty())
        render.onOverLimit = [key = themeKey] {
            dropHere(key);
            PulseGarden::updateSettingsFile(kDroppedSetting,
                                            [key](const std::string& stored) { return withDropped(stored, key); });
        };
    // Silent cells of the embedded program cost only the grid: its functions with a main of
    // their own.
    if (fragmentSource.empty())
        render.setPlainShader(gridOnlyShader());
    SetDirty(false);
}

void SpectraBlob::setPadData(PadData* pad)
{
    model.setPadData(pad, now());
}

void SpectraBlob::startAnim()
{
    model.startAnim(now());
}

void SpectraBlob::Hide(bool hide)
{
    if (IsHidden() && !hide)
        model.shown();
    Widget::Hide(hide);
}

void SpectraBlob::update()
{
    bool applyHeldTool = false;
    if (model.update(now(), applyHeldTool))
        markCanvasDirty();
    if (applyHeldTool)
        OnMouseDrag(model.mousePos.x, model.mousePos.y, 0.f, 0.f, IMouseMod());
}

void SpectraBlob::markCanvasDirty()
{
    // The shape, the swell and the look values change only what the canvas shows; the drop-downs,
    // knob and tool buttons over the view's margin need no redraw for them.
    if (IGraphics* g = GetUI())
        g->MarkDirty(canvasRect);
    else
        SetDirty(false);
}

bool SpectraBlob::loadImage(RenderGL::Texture& texture, const uint8_t* jpeg, int size)
{
    if (!jpeg) {
        jpeg = Binary::blob_dome_jpg.data;
        size = (int)Binary::blob_dome_jpg.size;
    }
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load_from_memory(jpeg, size, &w, &h, &channels, 3);
    // An image that cannot be decoded leaves the texture as it was.
    if (!pixels || w <= 0 || h <= 0 || texture.channels < 3) {
        if (pixels)
            stbi_image_free(pixels);
        return false;
    }
    int rows = std::min(h, texture.height), cols = std::min(w, texture.width);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const unsigned char* px = &pixels[((size_t)r * (size_t)w + (size_t)c) * 3];
            float* t = &texture.data[((size_t)r * (size_t)texture.width + (size_t)c) * (size_t)texture.channels];
            for (int ch = 0; ch < 3; ++ch)
                t[ch] = (float)px[ch] / 255.f;
        }
    }
    stbi_image_free(pixels);
    return true;
}

void SpectraBlob::Draw(IGraphics& g)
{
    const StyleData& st = theme(g);
    const bool gl = g.GetDrawContext() != nullptr;
    if (!texturesMade && gl) {
        std::vector<int32_t> indices = BlobModel::triangleIndices();
        triIndices.assign(indices.begin(), indices.end());
        render.createTexture(BlobModel::kTexSize, BlobModel::kTexSize, 4, false);
        int bgIndex = render.createTexture(512, 512, 4, true);
        loadImage(render.textures[(size_t)bgIndex]);
        render.textures[(size_t)bgIndex].keepsData = true;
        texturesMade = true;
    }

    const bool pass = gl && !render.textures.empty() && model.padData && canvasRect.W() > 0.f && canvasRect.H() > 0.f &&
                      !model.bothLayersOff();
    if (pass && render.rect != canvasRect)
        render.setRect(g, canvasRect);
    // Where the pass copies its opaque result into the frame, the background under the canvas
    // would only be replaced: the software renderer's time goes to the margin alone.
    if (pass && render.copiesResult(g))
        fillAround(g, st.getColour("blob_bg"), mRECT, canvasRect);
    else
        g.FillRect(st.getColour("blob_bg"), mRECT);
    float border = st.getValueOrDefault("blob_border", 0.f);
    if (border > 0.f)
        g.DrawRect(st.getColour("blob_border"), mRECT.GetPadded(-border / 2.f), nullptr, border);
    float frame = st.getValueOrDefault("blob_frame", 0.f);
    IColor frameColour = st.getColourOrDefault("blob_frame", COLOR_TRANSPARENT);
    if (frame > 0.f)
        g.DrawRect(frameColour, canvasRect.GetPadded(frame / 2.f), nullptr, frame);

    float sustain = model.sustainSeconds;
    if (sustain > 0.f && sustain < 100.f) {
        float u = GridGram::secondToGridPos(sustain) / 96.f;
        if (u < 1.f) {
            float y = canvasRect.B - canvasRect.H() * u;
            g.DrawLine(frameColour, canvasRect.R, y, canvasRect.R + 4.f, y, nullptr, 2.f);
            g.DrawText(IText(15.f, frameColour, "mainFont"), "S",
                       IRECT(canvasRect.R + 4.f, y - 10.f, canvasRect.R + 20.f, y + 10.f));
        }
    }

    if (!model.padData || canvasRect.W() <= 0.f || canvasRect.H() <= 0.f)
        return;
    if (model.bothLayersOff()) {
        IColor bg = st.getColour("blob_bg");
        IColor text = addRGB(bg, bg.R < 128 ? 50 : -50);
        g.DrawText(IText(0.1f * canvasRect.W(), text, "mainFont"), "<off>", canvasRect);
        return;
    }

    model.prepareFrame(now(), st.getValueOrDefault("blob_animate_seconds", 0.12f),
                       st.getValueOrDefault("blob_play_swell", 0.f), trackColours(st));

    if (pass) {
        // A theme's program dropped as too slow, here or by another editor of this process: said
        // once, and the embedded one draws instead.
        auto replaceRefused = [&] {
            const bool seenHere = render.refused;
            if (!seenHere && !(!themeKey.empty() && droppedHere(themeKey)))
                return false;
            // The time is estimated from a part for one thread, so only the limit is told. Said as
            // measured: a frame the watch ended drew no built-in one beside it, and a drop by
            // another editor is known here only as a drop.
            std::string why = "it took " + slowerThan(kFrameLimitSeconds, false) + " to draw a frame";
            if (seenHere && render.refusedBy == RenderGL::Drop::Held)
                why = "a frame of it held the window for more than " +
                      std::to_string(std::lround(kHoldLimitSeconds)) + " s";
            else if (seenHere && render.refusedBy == RenderGL::Drop::BesideReference)
                why = "it takes " + slowerThan(kFrameLimitSeconds) + " to draw a frame";
            plug.setErrorMessage(("couldn't use the theme's shader " + shaderName + ": " + why +
                                  "; the built-in one is used (a changed file is tried again)")
                                     .c_str());
            // Its frame may have held this thread for as long as its author chose: never again.
            rememberDropped(plug, render.fragmentShader);
            setShader("", "");
            return true;
        };
        replaceRefused(); // after its pass of the last frame
        if (!render.programReady && !render.shaderPending)
            setShader("", "");
        std::copy(model.texels.begin(), model.texels.end(), render.textures[0].data.begin());
        render.indices = triIndices.data();
        render.numVertices = BlobModel::kVertices;
        render.numTriangles = BlobModel::kTriangles;
        render.vertices = model.vertices.data();
        render.initDraw(g);
        if (replaceRefused()) // before its first pass
            render.initDraw(g);
        // The pass samples what the previous one uploaded: its silent cells get the grid alone.
        if (const std::vector<float>* sampled = render.sampledData(0))
            BlobModel::gridOnlyTriangles(*sampled, gridOnly);
        else
            gridOnly.assign((size_t)BlobModel::kTriangles, 0);
        render.plainTriangles = gridOnly.data();
        // Where no cell folds over another, the grid-only cells come from an image of the grid.
        render.trianglesTile = BlobModel::meshTiles(model.vertices, render.pixelWidth, render.pixelHeight);
        for (const ShaderTrial::Uniform& u : passUniforms(st, render.pixelWidth, render.pixelHeight))
            render.setUniform(u);
        // The pass samples the data the pass before uploaded: where that was not this frame's (a
        // new sound, the animation's last step), the next frame shows this one's, or a still
        // picture would keep the sound before.
        const bool behind = !sameData(render.sampledData(0), render.textures[0].data);
        render.finishDraw(g);
        if (behind && sameData(render.sampledData(0), render.textures[0].data))
            markCanvasDirty();
        if (render.refused)
            markCanvasDirty(); // the next frame draws with the embedded program
    }
    drawBrush(g);
}

std::vector<ShaderTrial::Uniform> SpectraBlob::passUniforms(const StyleData& st, int pixelWidth, int pixelHeight) const
{
    auto colour = [&](const char* name, const std::string& key) {
        const IColor c = st.getColour(key);
        return ShaderTrial::Uniform{name, 4, false, {c.R / 255.f, c.G / 255.f, c.B / 255.f, c.A / 255.f}};
    };
    auto integer = [](const char* name, int v) { return ShaderTrial::Uniform{name, 1, true, {(float)v}}; };
    return {colour("uColBg", "blob_canvas"),
            colour("uColGrid", "blob_grid"),
            colour("uColTrack", trackColourKey),
            {"uDim2", 2, false, {(float)pixelWidth, (float)pixelHeight}},
            {"uGridWarp2", 2, false, {model.look[0], model.look[1]}},
            {"uMousePos", 2, false, {model.mousePos.x, model.mousePos.y}},
            integer("uTexMap", 0),
            integer("uTexBG", 1),
            {"uLightPos", 3, false, {1.f, 1.f, 0.5f}},
            {"uDensity", 1, false, {model.look[3]}},
            {"uOpacity", 1, false, {st.getValueOrDefault("blob_opacity", 0.f)}}};
}

std::array<std::array<float, 3>, 8> SpectraBlob::trackColours(const StyleData& st)
{
    std::array<std::array<float, 3>, 8> colours{};
    for (int i = 0; i < 8; ++i) {
        IColor c = st.getColour("track" + std::to_string(i + 1));
        colours[(size_t)i] = {(float)c.R / 255.f, (float)c.G / 255.f, (float)c.B / 255.f};
    }
    return colours;
}

ShaderTrial::Request SpectraBlob::trialRequest(const std::string& fragmentSource, const StyleData& st, float scale,
                                               float largestScale) const
{
    ShaderTrial::Request r;
    r.vertexSource = resourceText(Binary::blob_vert);
    r.fragmentSource = fragmentSource;
    // Judged beside the built-in program, compiled and drawn in the same conditions.
    r.referenceSource = resourceText(Binary::blob_glass_frag);
    // The canvas in device pixels, as the pass makes its framebuffer.
    auto pixels = [&](float points, float s) { return std::max(1, (int)(points * s + 0.5f)); };
    r.width = pixels(canvasRect.W(), scale);
    r.height = pixels(canvasRect.H(), scale);
    // One quad over the whole canvas (position, then texture coordinate): every pixel is shaded.
    r.vertices = {-1.f, -1.f, 0.f, 0.f, 1.f, -1.f, 1.f, 0.f, 1.f, 1.f, 1.f, 1.f, -1.f, 1.f, 0.f, 1.f};
    r.indices = {0, 1, 2, 0, 2, 3};
    // The pass's own textures: the sound's data and the environment picture.
    const size_t texels = (size_t)BlobModel::kTexSize * BlobModel::kTexSize * 4;
    ShaderTrial::Texture data{BlobModel::kTexSize, BlobModel::kTexSize, 4, false, model.texels};
    data.data.resize(texels, 0.f);
    // The picture as the pass holds it, or decoded as the pass will (before its first frame).
    RenderGL::Texture picture;
    if (render.textures.size() > 1) {
        picture = render.textures[1];
    } else {
        picture.width = picture.height = 512;
        picture.channels = 4;
        picture.data.assign((size_t)512 * 512 * 4, 0.f);
        loadImage(picture);
    }
    r.textures = {std::move(data),
                  ShaderTrial::Texture{picture.width, picture.height, picture.channels, true, std::move(picture.data)}};
    r.uniforms = passUniforms(st, r.width, r.height);

    // The values a user gives the program later, each at the largest size: a program quick for
    // this frame's alone (one that waits for the pointer, say) would hold the host's GUI thread
    // in a later one.
    const int largeW = pixels(canvasRect.W(), std::max(scale, largestScale));
    const int largeH = pixels(canvasRect.H(), std::max(scale, largestScale));
    auto frame = [&](float x, float y) {
        ShaderTrial::Request::Frame f{largeW, largeH, {}, {}};
        f.uniforms = {{"uDim2", 2, false, {(float)largeW, (float)largeH}}, {"uMousePos", 2, false, {x, y}}};
        return f;
    };
    // The pointer over the canvas, and gone from the view at either end of it.
    r.frames.push_back(frame(canvasRect.MW(), canvasRect.MH()));
    r.frames.push_back(frame(mRECT.L, mRECT.T));
    r.frames.push_back(frame(mRECT.R, mRECT.B));
    // The pad sounding all along its time: the voices' swell in the data, a few frames on.
    ShaderTrial::Request::Frame sounding = frame(canvasRect.MW(), canvasRect.MH());
    if (model.padData) {
        BlobModel playing = model;
        playing.voices = {{0.1f, 1.f, 0.f}, {0.4f, 1.f, 0.f}, {0.7f, 1.f, 0.f}, {0.95f, 1.f, 0.f}};
        const auto colours = trackColours(st);
        for (int i = 0; i < 8; ++i)
            playing.prepareFrame(playing.lastDrawTime + 0.02, st.getValueOrDefault("blob_animate_seconds", 0.12f),
                                 st.getValueOrDefault("blob_play_swell", 0.f), colours);
        if (playing.texels.size() == texels)
            sounding.data = std::move(playing.texels);
    }
    r.frames.push_back(std::move(sounding));
    return r;
}

std::string SpectraBlob::droppedKey(const std::string& fragmentSource)
{
    // 64-bit FNV-1a of the text, in hexadecimal: the same on every run and every build.
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : fragmentSource)
        h = (h ^ c) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", (unsigned long long)h);
    return text;
}

namespace {

std::vector<std::string> droppedKeys(const std::string& setting)
{
    std::vector<std::string> keys;
    size_t at = 0;
    while (at < setting.size()) {
        size_t end = setting.find(' ', at);
        if (end == std::string::npos)
            end = setting.size();
        const std::string key = setting.substr(at, end - at);
        if (key.size() == 16 && key.find_first_not_of("0123456789abcdef") == std::string::npos)
            keys.push_back(key);
        at = end + 1;
    }
    return keys;
}

// This process's own record, which holds even when the settings cannot be written. Added to from
// a frame's watchdog as well as the UI thread.
std::mutex droppedMutex;
std::set<std::string> droppedSet;

} // namespace

bool SpectraBlob::droppedHere(const std::string& key)
{
    std::lock_guard<std::mutex> lock(droppedMutex);
    return droppedSet.count(key) != 0;
}

void SpectraBlob::dropHere(const std::string& key)
{
    std::lock_guard<std::mutex> lock(droppedMutex);
    droppedSet.insert(key);
}

std::string SpectraBlob::slowerThan(double limitSeconds, bool besideBuiltIn)
{
    const std::string limit = "longer than " + std::to_string(std::lround(limitSeconds * 1000.0)) + " ms";
    if (!besideBuiltIn)
        return limit;
    return limit + " and " + std::to_string(std::lround(ShaderTrial::kReferenceRatio)) +
           " times as long as the built-in one";
}

bool SpectraBlob::droppedBefore(PulseGarden& plug, const std::string& fragmentSource)
{
    const std::string key = droppedKey(fragmentSource);
    if (droppedHere(key))
        return true;
    // Read again: another instance, or an earlier run of the host, may have dropped it. Anything
    // else in the setting (a damaged line) matches no program.
    const std::vector<std::string> keys = droppedKeys(plug.getSettingForKey(kDroppedSetting, true));
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

void SpectraBlob::rememberDropped(PulseGarden& plug, const std::string& fragmentSource)
{
    const std::string key = droppedKey(fragmentSource);
    dropHere(key);
    // One update of the file: a record another instance adds meanwhile is kept.
    plug.updateSetting(kDroppedSetting, [key](const std::string& stored) { return withDropped(stored, key); });
}

std::string SpectraBlob::withDropped(const std::string& setting, const std::string& key)
{
    std::vector<std::string> keys = droppedKeys(setting);
    keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end());
    keys.push_back(key);
    if (keys.size() > kDroppedKept)
        keys.erase(keys.begin(), keys.end() - (std::ptrdiff_t)kDroppedKept);
    std::string value;
    for (const std::string& k : keys)
        value += (value.empty() ? "" : " ") + k;
    return value;
}

IRECT SpectraBlob::OpaqueArea(IGraphics& g) const
{
    // Every frame starts by covering the control with "blob_bg" (or the pass's opaque copy over
    // the canvas): the panels under it need not be drawn. Only the whole pixels inside count, as
    // a fill's partial edge pixels let what is under them show.
    if (theme(g).getColour("blob_bg").A < 255)
        return IRECT();
    return mRECT.GetPixelInner(g.GetTotalScale());
}

void SpectraBlob::fillAround(IGraphics& g, const IColor& colour, const IRECT& outer, const IRECT& hole)
{
    // Strips above, below, left and right of the hole; they meet on whole pixels, as the hole's
    // edges lie there whenever the pass copies.
    // A strip without area is skipped: NanoVG would still draw its edge's fringe.
    const IRECT h = hole.Intersect(outer);
    if (!(h.W() > 0.f && h.H() > 0.f)) {
        g.FillRect(colour, outer);
        return;
    }
    for (const IRECT& strip : {IRECT(outer.L, outer.T, outer.R, h.T), IRECT(outer.L, h.B, outer.R, outer.B),
                               IRECT(outer.L, h.T, h.L, h.B), IRECT(h.R, h.T, outer.R, h.B)})
        if (strip.W() > 0.f && strip.H() > 0.f)
            g.FillRect(colour, strip);
}

void SpectraBlob::drawBrush(IGraphics& g)
{
    const StyleData& st = theme(g);
    IColor c = st.getColour(model.mouseHeld ? "toolBrush_on" : "toolBrush_off");
    g.PathClipRegion(canvasRect);
    float r0 = canvasRect.W() * model.toolRadius;
    float t = 0.1f * r0 + 3.f;
    for (float e : {model.brushPhase, model.brushPhase - 1.f}) {
        float width = (1.f - std::fabs(e)) * t;
        if (width < 0.1f || c.A == 0)
            continue;
        IColor ring = scaledAlpha(c, 1.f - e * e);
        float R = r0 + 2.f * e * t;
        float mx = model.mousePos.x, my = model.mousePos.y;
        switch (model.toolType) {
        case BlobModel::kCanvas:
            g.DrawCircle(ring, mx, my, R, &strokeBlend, width);
            break;
        case BlobModel::kBelow:
            g.DrawRoundRect(ring, IRECT(mx - R, canvasRect.T, mx + R, canvasRect.B), width, &strokeBlend, width);
            break;
        case BlobModel::kRight:
            g.DrawRoundRect(ring, IRECT(canvasRect.L, my - R, canvasRect.R, my + R), width, &strokeBlend, width);
            break;
        default:
            break;
        }
    }
    g.PathClipRegion();
    if (!model.mouseHeld)
        model.brushVisible = c.A > 0;
}

void SpectraBlob::OnMouseDown(float x, float y, const IMouseMod& mod)
{
    if (mod.R) {
        buildMenu();
        if (GetUI())
            GetUI()->CreatePopupMenu(*this, menu, IRECT(x, y, x + 1, y + 1));
        return;
    }
    model.mouseDown(x, y, now());
    SetDirty(false);
}

void SpectraBlob::OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod)
{
    if (mod.R || !model.padData)
        return;
    model.applyTool(x, y, dX, dY, now());
    SetDirty(false);
}

void SpectraBlob::OnMouseUp(float, float, const IMouseMod& mod)
{
    if (mod.R)
        return;
    if (model.mouseUp())
        plug.addBlobUndo(false);
    SetDirty(false);
}

void SpectraBlob::OnMouseOver(float x, float y, const IMouseMod& mod)
{
    Widget::OnMouseOver(x, y, mod);
    model.mouseOver(x, y);
    if (model.brushVisible)
        SetDirty(false);
}

void SpectraBlob::OnMouseOut()
{
    Widget::OnMouseOut();
    if (!model.mouseHeld) {
        model.mouseOut();
        SetDirty(false);
    }
}

void SpectraBlob::OnDrop(const char* path)
{
    if (path && delegateIs(GetDelegate(), plug))
        plug.analyzeWavFiles({path}, -1);
}

void SpectraBlob::OnDropMultiple(const std::vector<const char*>& paths)
{
    if (!delegateIs(GetDelegate(), plug))
        return;
    std::vector<std::string> list;
    for (const char* p : paths)
        if (p)
            list.emplace_back(p);
    plug.analyzeWavFiles(list, -1);
}

void SpectraBlob::buildMenu()
{
    menu.Clear();
    menu.AddItem("Copy Blob Mix")->SetTag(kCopy);
    if (fileExists(plug.getBlobCopyPath()))
        menu.AddItem("Paste Blob")->SetTag(kPaste);
    menu.AddItem("Save Blob Mix")->SetTag(kSave);
    menu.AddItem("Clear Blob")->SetTag(kClear);
    menu.AddItem(model.noteFollowText().c_str())->SetTag(kNoteFollow);
    menu.SetFunction([this](IPopupMenu* chosen) {
        if (chosen && chosen->GetChosenItem())
            menuCommand(chosen->GetChosenItem()->GetTag());
    });
}

namespace {
// Writes the mix's sound file whole or not at all; a failure is told to the user.
void saveMix(PulseGarden& plug, const std::vector<uint8_t>& bytes, const std::string& path)
{
    if (!bufferToFile(bytes.data(), bytes.size(), path.c_str(), true))
        plug.setErrorMessage(("couldn't save sound: " + path + " (" + fileErrorText(errno) + ")").c_str());
}
} // namespace

void SpectraBlob::menuCommand(int tag)
{
    switch (tag) {
    case kCopy: {
        std::vector<uint8_t> bytes = model.mixBytes();
        saveMix(plug, bytes, plug.getBlobCopyPath());
        break;
    }
    case kPaste: {
        // The copy holds one sound: a larger file is refused before it is read, which a file of
        // gigabytes would otherwise hold the host's UI thread for.
        const std::string& path = plug.getBlobCopyPath();
        const size_t limit = (size_t)GridGram().serialize(nullptr, 0);
        errno = 0;
        const std::vector<uint8_t> bytes = fileToBuffer(path.c_str(), limit);
        if (bytes.empty() && errno == EFBIG)
            plug.setErrorMessage(("couldn't paste the sound: " + path + " (larger than the " + std::to_string(limit) +
                                  " bytes of a sound)")
                                     .c_str());
        else
            model.paste(bytes.data(), bytes.size());
        break;
    }
    case kSave: {
        std::vector<uint8_t> bytes = model.mixBytes();
        if (GetUI())
            GetUI()->PromptForFile("", plug.getSoundPath(), EFileAction::Save, "blob",
                                   [bytes, p = &plug](const std::string& file) {
                                       if (!file.empty())
                                           saveMix(*p, bytes, file);
                                   });
        break;
    }
    case kClear:
        model.clear();
        break;
    case kNoteFollow:
        model.noteFollow = !model.noteFollow;
        break;
    default:
        break;
    }
    SetDirty(false);
}
