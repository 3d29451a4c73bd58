#pragma once
// The sound view's central control: the edited pad's two sound layers, mixed by its Transform
// and animated, drawn as a glass-like relief by an OpenGL shader pass over a warped grid, and
// edited with the drag, attract and repel tools. The arithmetic lives in BlobModel; this control
// routes input, draws the frame, runs the pass and offers the blob menu. UI thread only.

#include "ui/editor/BlobModel.h"
#include "ui/toolkit/Widget.h"

#include "platform/graphics/IPopupMenu.h"
#include "platform/graphics/RenderGL.h"

#include <array>
#include <string>
#include <vector>

class PulseGarden;

class SpectraBlob : public Widget
{
public:
    using VoxData = BlobModel::VoxData;

    SpectraBlob(const iplug::igraphics::IRECT& bounds, PulseGarden& plug, iplug::igraphics::IActionFunction action);

    // Empty texts select the embedded programs ("blob.vert", "blob_glass.frag"). Another
    // fragment program (a theme's) whose frame would take longer than kFrameLimitSeconds is
    // dropped for the embedded one with a message naming `shaderName`.
    void setShader(const std::string& vertexSource, const std::string& fragmentSource);
    // A frame of such a program is judged against the built-in program's drawn at the same moment
    // once it passes kFrameLimitSeconds (see RenderGL::referenceShader); one still shading after
    // kHoldLimitSeconds (or far longer than the built-in one's) is on record while it holds.
    static constexpr double kFrameLimitSeconds = 0.2;
    static constexpr double kHoldLimitSeconds = 2.0;
    // How a program over a limit is told: "longer than 200 ms and 4 times as long as the built-in
    // one", for every message that refuses or drops one; the built-in one is named only when its
    // time was measured beside the program's.
    static std::string slowerThan(double limitSeconds, bool besideBuiltIn = true);
    // A trial of a fragment program for this view (ShaderTrial): a whole frame of the canvas at
    // this scale (device pixels per point), with the pass's textures and values under theme st;
    // then frames at the largest scale the editor takes with values a user gives it later: the
    // pointer over the canvas and away from it, a sounding pad.
    iplug::igraphics::ShaderTrial::Request trialRequest(const std::string& fragmentSource, const StyleData& st,
                                                        float scale, float largestScale) const;
    // A theme program this view dropped for a slow frame is remembered in the settings (by its
    // text, so that a changed file is tried again): no later opening, in this process or after a
    // restart of the host, compiles it again. The record is written from the moment the frame
    // passes its limit, while the frame still holds the editor's thread (a host killed then, or
    // one that crashes, keeps it), and again after it, with the message.
    static bool droppedBefore(PulseGarden& plug, const std::string& fragmentSource);
    static void rememberDropped(PulseGarden& plug, const std::string& fragmentSource);
    // A program's name in that record.
    static std::string droppedKey(const std::string& fragmentSource);
    // This process's record of dropped programs, by name: an editor whose program is on it draws
    // with the built-in one from its next frame. Any thread.
    static bool droppedHere(const std::string& key);
    static void dropHere(const std::string& key);
    // The record `setting` with `key` added as the newest (the oldest beyond kDroppedKept go).
    static std::string withDropped(const std::string& setting, const std::string& key);
    // The setting that holds them, and how many the newest it keeps.
    static constexpr const char* kDroppedSetting = "ui_shader_dropped";
    static constexpr size_t kDroppedKept = 32;
    // The values the pass sets, for a framebuffer of this size.
    std::vector<iplug::igraphics::ShaderTrial::Uniform> passUniforms(const StyleData& st, int pixelWidth,
                                                                     int pixelHeight) const;
    std::string shaderName;
    void setPadData(PadData* pad);
    void setGramMix(float mix) { model.setGramMix(mix); }
    void startAnim();

    void update() override;
    void Draw(iplug::igraphics::IGraphics& g) override;
    iplug::igraphics::IRECT OpaqueArea(iplug::igraphics::IGraphics& g) const override;
    void Hide(bool hide) override;
    // At a new scale (the editor's size, the host's content scale) the pass draws its image anew
    // at the new number of pixels, not scaled from the old.
    void OnRescale() override { render.rect = iplug::igraphics::IRECT(); }

    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseOut() override;
    // Takes any number of files: audio files become sounds, the rest is named as left out.
    bool TakesDrops() const override { return true; }
    void OnDrop(const char* path) override;
    void OnDropMultiple(const std::vector<const char*>& paths) override;

    // The blob menu's commands by tag: 0 copy, 1 paste, 2 clear, 3 save, 4 note follow.
    enum MenuTag { kCopy = 0, kPaste = 1, kClear = 2, kSave = 3, kNoteFollow = 4 };
    void buildMenu();
    void menuCommand(int tag);

    // The canvas rectangle inside the control (the layout insets it).
    void setCanvas(const iplug::igraphics::IRECT& r);
    const iplug::igraphics::IRECT& canvas() const { return canvasRect; }

    // Decodes the JPEG bytes, or the embedded environment picture when jpeg is null, into the
    // first three channels of a float texture. False (texture untouched) when they cannot be
    // decoded. Never given outside files: the decoder is not one to trust with them.
    static bool loadImage(iplug::igraphics::RenderGL::Texture& texture, const uint8_t* jpeg = nullptr, int size = 0);
    // The embedded glass program reduced to the bare grid it draws where the data texture has no
    // energy (the pass's plain program for such cells).
    static std::string gridOnlyShader();
    static const char* getTextureName(int index) { return index == 0 ? "TexMap" : "TexBG"; }

    BlobModel model;
    PulseGarden& plug;
    std::string trackColourKey = "track1";
    iplug::igraphics::RenderGL render;
    iplug::igraphics::IPopupMenu menu;
    iplug::igraphics::IStrokeOptions strokeOptions;
    iplug::igraphics::IBlend strokeBlend;

private:
    double now() const;
    // The track colours the data texture carries, under theme st.
    static std::array<std::array<float, 3>, 8> trackColours(const StyleData& st);
    // Asks for a redraw of the canvas alone.
    void markCanvasDirty();
    void drawBrush(iplug::igraphics::IGraphics& g);
    // Fills outer but for the hole.
    static void fillAround(iplug::igraphics::IGraphics& g, const iplug::igraphics::IColor& colour,
                           const iplug::igraphics::IRECT& outer, const iplug::igraphics::IRECT& hole);

    iplug::igraphics::IRECT canvasRect;
    std::vector<uint32_t> triIndices;
    std::vector<uint8_t> gridOnly; // per triangle: drawn by the grid-only program
    std::string themeKey;          // the theme program's name in the record; empty: the built-in one
    bool texturesMade = false;
};
