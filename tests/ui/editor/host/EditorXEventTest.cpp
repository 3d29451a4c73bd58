// The built bundle, loaded with dlopen like a host loads it, opens Kelpa's editor in a host window
// under a private Xvfb and is driven by real X events (XTest, and XDND for a file drop): changing
// the view, dragging and typing into knobs (the host sees the edits), menus chosen by clicks at
// their drawn rows, presets (saved through a dialog held open), blob edits and undo, a dropped
// WAV, drops refused where nothing takes them (a pad tile, the Mix view, under an open dialog) and
// a sound selector that takes one of two files, the step grid and an LFO curve.
// The plug-in's side is read back through the host's own calls: its state and its parameters.

#include <gtest/gtest.h>

#include "platform/iplug/Vst3TestKit.h"
#include "platform/window/host/ModuleEditorKit.h"

#include <filesystem>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace wintest;

namespace {

[[maybe_unused]] ::testing::Environment* const s_env =
    ::testing::AddGlobalTestEnvironment(new EditorModuleEnvironment("kelpa-editor-x"));

struct EditorX : PluginInHost
{
    v3_plugin_view** view = nullptr;

    void SetUp() override
    {
        PluginInHost::SetUp();
        if (HasFatalFailure())
            return;
        view = openView(0.5);
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override
    {
        if (view)
            closeView(view);
        PluginInHost::TearDown();
    }
    void click(int x, int y, int button = 1)
    {
        host.move(x, y);
        loop.pump(0.05);
        host.click(button);
        loop.pump(0.25);
    }
    void rightClick(int x, int y) { click(x, y, 3); }
    // A press, moves in steps to the end point, and a release.
    void drag(int x0, int y0, int x1, int y1, int steps = 10)
    {
        host.move(x0, y0);
        loop.pump(0.05);
        host.button(1, true);
        loop.pump(0.05);
        for (int i = 1; i <= steps; ++i) {
            host.move(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
            loop.pump(0.03);
        }
        host.button(1, false);
        loop.pump(0.2);
    }
    void type(std::initializer_list<KeySym> keys)
    {
        for (KeySym k : keys) {
            host.tap(k);
            loop.pump(0.04);
        }
        loop.pump(0.1);
    }
    // The component's state as a host saves it.
    std::vector<uint8_t> state()
    {
        vst3test::MemoryStream s;
        EXPECT_EQ(v3_cpp_obj(component)->get_state(component, s.ptr()), V3_OK);
        return s.bytes;
    }
    std::string paramText(v3_param_id id, double value)
    {
        v3_str_128 text = {};
        v3_cpp_obj(controller)->get_parameter_string_for_value(controller, id, value, text);
        return vst3test::utf16(text);
    }
    static std::string dataFolder() { return editorModule().loaded.home + "/data/Quillmark/"; }
};

bool contains(const std::vector<uint8_t>& bytes, const std::string& s)
{
    return std::search(bytes.begin(), bytes.end(), s.begin(), s.end()) != bytes.end();
}

// A mono 16-bit WAV of a decaying 180 Hz tone, written by hand.
void writeHitWav(const std::filesystem::path& path)
{
    const int rate = 44100, frames = rate / 4;
    std::vector<int16_t> pcm(frames);
    for (int i = 0; i < frames; ++i)
        pcm[(size_t)i] = (int16_t)(20000.0 * std::exp(-12.0 * i / rate) * std::sin(2.0 * M_PI * 180.0 * i / rate));
    auto u32 = [](std::ofstream& o, uint32_t v) { for (int k = 0; k < 4; ++k) o.put((char)((v >> (8 * k)) & 0xFF)); };
    auto u16 = [](std::ofstream& o, uint16_t v) { o.put((char)(v & 0xFF)); o.put((char)(v >> 8)); };
    std::ofstream o(path, std::ios::binary);
    o.write("RIFF", 4);
    u32(o, 36 + 2 * frames);
    o.write("WAVEfmt ", 8);
    u32(o, 16);
    u16(o, 1);
    u16(o, 1);
    u32(o, rate);
    u32(o, 2 * rate);
    u16(o, 2);
    u16(o, 16);
    o.write("data", 4);
    u32(o, 2 * frames);
    o.write(reinterpret_cast<const char*>(pcm.data()), 2 * frames);
}

} // namespace

TEST_F(EditorX, ClickOnTheSequenceTabShowsTheStepGrid)
{
    // The middles of the step cells: the blob view before, the grid's cells after.
    std::vector<uint32_t> before, after;
    for (int t = 0; t < 8; ++t)
        for (int s = 0; s < 12; ++s)
            before.push_back(host.pixel(140 + 38 * s + 18, 74 + 58 * t + 28));
    click(300, 20); // the SEQUENCE tab
    loop.pump(0.3);
    for (int t = 0; t < 8; ++t)
        for (int s = 0; s < 12; ++s)
            after.push_back(host.pixel(140 + 38 * s + 18, 74 + 58 * t + 28));
    int changed = 0;
    for (size_t i = 0; i < before.size(); ++i)
        changed += before[i] != after[i];
    EXPECT_GT(changed, (int)before.size() / 2);
    // The cells of a row are drawn alike in the grid, but for the first column, which holds the
    // step cursor of the stopped sequencer.
    EXPECT_EQ(after[1], after[2]);
    EXPECT_EQ(after[2], after[3]);
    EXPECT_NE(after[0], after[1]);
}

TEST_F(EditorX, DraggingAMacroKnobBracketsTheEditsForTheHost)
{
    // The "All Transform" knob of the bottom bar, dragged upwards.
    host.move(268, 575);
    loop.pump(0.05);
    host.button(1, true);
    loop.pump(0.05);
    for (int i = 1; i <= 10; ++i) {
        host.move(268, 575 - 4 * i);
        loop.pump(0.03);
    }
    host.button(1, false);
    loop.pump(0.2);
    ASSERT_GE(handler.edits.size(), 3u);
    EXPECT_EQ(handler.edits.front().kind, 'b');
    EXPECT_EQ(handler.edits.back().kind, 'e');
    int performs = 0;
    for (const ComponentHandler::Edit& e : handler.edits)
        performs += e.kind == 'p';
    EXPECT_GT(performs, 0);
    for (const ComponentHandler::Edit& e : handler.edits)
        EXPECT_EQ(e.id, handler.edits.front().id);
}

TEST_F(EditorX, TheBlobViewsRightClickMenuCopiesAndClearsTheSound)
{
    const std::string clipboard = dataFolder() + "Kelpa Data/clipboard.blob";
    std::error_code ec;
    std::filesystem::remove(clipboard, ec);
    const std::vector<uint8_t> before = state();

    // The menu opens below the pointer, one 20-point row per entry: "Copy Blob Mix" first.
    rightClick(390, 280);
    click(420, 281 + 10);
    ASSERT_TRUE(std::filesystem::exists(clipboard));
    EXPECT_GT(std::filesystem::file_size(clipboard), 0u);
    EXPECT_EQ(state(), before);

    // With a copy on the clipboard, "Paste Blob" is second: "Clear Blob" is the fourth row.
    rightClick(390, 280);
    click(420, 281 + 3 * 20 + 10);
    loop.pump(0.2);
    EXPECT_NE(state(), before);
}

TEST_F(EditorX, AValueTypedIntoAKnobReachesTheHost)
{
    // A click without travel on the "All Transform" knob opens its text entry after the
    // double-click delay, everything selected: typing replaces the value. Keys typed before the
    // entry shows go to no entry, so the typing waits until the knob's area changes (a slowed
    // machine opens it late).
    auto knobArea = [&] {
        std::vector<uint32_t> p;
        for (int y = 540; y < 600; y += 2)
            for (int x = 228; x < 308; x += 2)
                p.push_back(host.pixel(x, y));
        return p;
    };
    host.move(268, 575);
    loop.pump(0.05);
    host.click(1);
    const std::vector<uint32_t> closed = knobArea();
    loop.pumpUntil([&] { return knobArea() != closed; }, 5.0);
    loop.pump(0.2);
    handler.edits.clear();
    type({XK_2, XK_5, XK_Return});
    loop.pump(0.2);
    ASSERT_FALSE(handler.edits.empty());
    const ComponentHandler::Edit* last = nullptr;
    for (const ComponentHandler::Edit& e : handler.edits)
        if (e.kind == 'p')
            last = &e;
    ASSERT_NE(last, nullptr) << handler.kinds();
    EXPECT_EQ(v3_cpp_obj(controller)->get_parameter_normalised(controller, last->id), last->value);
    EXPECT_EQ(paramText(last->id, last->value).rfind("25", 0), 0u) << paramText(last->id, last->value);
    for (const ComponentHandler::Edit& e : handler.edits)
        EXPECT_EQ(e.id, last->id);
    // The typed value is one gesture for the host.
    EXPECT_EQ(handler.edits.front().kind, 'b') << handler.kinds();
    EXPECT_EQ(handler.edits.back().kind, 'e') << handler.kinds();
}

TEST_F(EditorX, APresetChosenFromTheDropDownLoads)
{
    // "All Transform" typed to 25, then the state saved as a preset, as the plug-in writes one:
    // the state without the host's trailing bypass word.
    click(268, 575);
    loop.pump(0.5);
    handler.edits.clear();
    type({XK_2, XK_5, XK_Return});
    ASSERT_FALSE(handler.edits.empty());
    const v3_param_id id = handler.edits.back().id;
    const double saved = v3_cpp_obj(controller)->get_parameter_normalised(controller, id);
    std::vector<uint8_t> bytes = state();
    ASSERT_GT(bytes.size(), 4u);
    bytes.resize(bytes.size() - 4);
    const std::filesystem::path folder = dataFolder() + "Kelpa Presets";
    std::filesystem::create_directories(folder);
    {
        std::ofstream out(folder / "Xtest Kit.kelpa", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ASSERT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
    EXPECT_FALSE(contains(state(), "Xtest Kit"));

    // Past the guard after typing, the knob typed to 10.
    loop.pump(0.6);
    click(268, 575);
    loop.pump(0.5);
    type({XK_1, XK_0, XK_Return});
    ASSERT_NE(v3_cpp_obj(controller)->get_parameter_normalised(controller, id), saved);

    // The drop-down's menu: "Save Preset", "Organize", a separator, then the one preset.
    click(676, 20);
    click(680, 32 + 20 + 20 + 8 + 10);
    loop.pump(0.3);
    EXPECT_EQ(v3_cpp_obj(controller)->get_parameter_normalised(controller, id), saved);
    EXPECT_TRUE(contains(state(), "Xtest Kit"));
    std::filesystem::remove(folder / "Xtest Kit.kelpa");
}

TEST_F(EditorX, DraggingOnTheBlobViewChangesTheSoundAndUndoRestoresIt)
{
    const std::vector<uint8_t> before = state();
    // The drag tool, chosen at the start, pulls the blob along the pointer's path.
    drag(330, 220, 450, 330);
    loop.pump(0.2);
    const std::vector<uint8_t> dragged = state();
    ASSERT_NE(dragged, before);

    click(158, 286); // the undo button
    loop.pump(0.2);
    const std::vector<uint8_t> undone = state();
    EXPECT_NE(undone, dragged);
    EXPECT_EQ(undone.size(), before.size());
    size_t differ = 0;
    for (size_t i = 0; i < std::min(undone.size(), before.size()); ++i)
        differ += undone[i] != before[i];
    EXPECT_EQ(differ, 0u);
}

TEST_F(EditorX, AnAudioFileDroppedOnTheBlobViewBecomesThePadsSound)
{
    const std::filesystem::path wav = std::filesystem::path(editorModule().loaded.home) / "xtest hit.wav";
    writeHitWav(wav);
    EXPECT_FALSE(contains(state(), "xtest hit"));

    const Window editor = host.child();
    const Window source = XCreateSimpleWindow(host.display, DefaultRootWindow(host.display), 0, 0, 1, 1, 0, 0, 0);
    DndPeer peer(host.display, source);
    XSetSelectionOwner(host.display, peer.selection, source, CurrentTime);
    const std::string offer = "file://" + editorModule().loaded.home + "/xtest%20hit.wav\r\n";
    peer.send(editor, peer.enter, (long)source, 5L << 24, (long)peer.uriList, 0, 0);
    peer.send(editor, peer.position, (long)source, 0, (390 << 16) | 280, CurrentTime, (long)peer.copy);
    ASSERT_TRUE(loop.pumpUntil([&] {
        peer.serve(offer);
        return peer.last(peer.status) != nullptr;
    }));
    peer.send(editor, peer.drop, (long)source, 0, CurrentTime, 0, 0);
    ASSERT_TRUE(loop.pumpUntil([&] {
        peer.serve(offer);
        return peer.last(peer.finished) != nullptr;
    }));
    XDestroyWindow(host.display, source);
    // The analysis writes the sound into the user's sound folder and loads it into the pad.
    EXPECT_TRUE(loop.pumpUntil([&] { return contains(state(), "xtest hit"); }));
    bool written = false;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dataFolder() + "Kelpa Sounds"))
        written |= e.path().filename() == "xtest hit.blob";
    EXPECT_TRUE(written);
}

TEST_F(EditorX, ANoteAddedInTheStepGridIsDraggedToALaterStep)
{
    click(300, 20); // the SEQUENCE tab
    loop.pump(0.3);
    // Cells are 38 x 58 points from 140, 74, the top row the last track; notes are sampled
    // at the left quarter of a cell, clear of the step cursor in the first column.
    // The pointer leaves the grid first, so that no row is drawn highlighted.
    auto cell = [&](int step) {
        host.move(900, 700);
        loop.pump(0.6);
        return host.pixel(140 + 38 * step + 10, 74 + 28);
    };
    const uint32_t empty2 = cell(2), empty4 = cell(4);
    ASSERT_EQ(empty2, empty4);
    const std::vector<uint8_t> before = state();

    click(140 + 38 * 2 + 8, 74 + 28);
    loop.pump(0.2);
    const std::vector<uint8_t> added = state();
    EXPECT_NE(added, before);
    const uint32_t note = cell(2);
    EXPECT_NE(note, empty2);

    // Held by its left half, the note moves along the row by two steps. Each motion event moves
    // it by whole ticks, truncated, so how many events the server delivers (a loaded or slowed
    // machine merges them) shifts it by a tick or two and its antialiased body by a fraction of
    // a pixel: the note is drawn at step 4, not necessarily in the same shade.
    drag(140 + 38 * 2 + 8, 74 + 28, 140 + 38 * 4 + 8, 74 + 28, 8);
    loop.pump(0.2);
    EXPECT_NE(state(), added);
    EXPECT_EQ(state().size(), added.size());
    EXPECT_EQ(cell(2), empty2);
    EXPECT_NE(cell(4), empty4);
}

TEST_F(EditorX, DraggingTheLfoCurvesFirstHandleChangesTheCurve)
{
    click(386, 20); // the MODULATE tab
    loop.pump(0.3);
    const std::vector<uint8_t> before = state();
    // Every new curve starts with a point at (0, 0): the editor's bottom-left corner, 6 points in.
    const int x0 = 470 + 6, y0 = 486 - 6;
    auto around = [&](int x, int y) {
        std::vector<uint32_t> p;
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = 0; dx <= 4; ++dx)
                p.push_back(host.pixel(x + dx, y + dy));
        return p;
    };
    const std::vector<uint32_t> spotBefore = around(x0, y0 - 80);
    drag(x0, y0, x0, y0 - 80);
    loop.pump(0.2);
    const std::vector<uint8_t> after = state();
    EXPECT_EQ(after.size(), before.size());
    EXPECT_NE(after, before);
    // The point, now 80 points higher, is drawn where only the grid was before.
    host.move(600, 400);
    loop.pump(0.3);
    EXPECT_NE(around(x0, y0 - 80), spotBefore);
}

namespace {

// A dialog program that stays open until the test answers it, as a user does: answer n is out.n
// with exit code code.n, given once close.n exists. Its arguments go to args.n, its process id to
// pid.n (before it counts as asked). Installed first on PATH for the test's life.
struct HeldDialogs
{
    std::string dir;
    std::string savedPath;
    HeldDialogs()
    {
        savedPath = getenv("PATH") ? getenv("PATH") : "";
        std::string templ = (std::filesystem::temp_directory_path() / "kelpa-held-dialogs-XXXXXX").string();
        if (mkdtemp(templ.data()))
            dir = templ;
        std::ofstream(dir + "/zenity") << "#!/bin/sh\n"
                                          "d=\"$(dirname \"$0\")\"\n"
                                          "n=$(cat \"$d/count\" 2>/dev/null || echo 0); n=$((n+1))\n"
                                          "echo $$ > \"$d/pid.$n\"; echo $n > \"$d/count\"\n"
                                          "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/args.$n\"\n"
                                          "while [ ! -f \"$d/close.$n\" ]; do sleep 0.02; done\n"
                                          "[ -f \"$d/out.$n\" ] && cat \"$d/out.$n\"\n"
                                          "exit $(cat \"$d/code.$n\" 2>/dev/null || echo 0)\n";
        std::filesystem::permissions(dir + "/zenity", std::filesystem::perms::owner_all);
        setenv("PATH", (dir + ":/usr/bin:/bin").c_str(), 1);
    }
    ~HeldDialogs()
    {
        // A dialog still waiting is ended by the editor's closing.
        setenv("PATH", savedPath.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    int asked() const
    {
        int n = 0;
        std::ifstream(dir + "/count") >> n;
        return n;
    }
    void answer(int n, const std::string& out, int code = 0)
    {
        std::ofstream(dir + "/out." + std::to_string(n)) << out;
        std::ofstream(dir + "/code." + std::to_string(n)) << code;
        std::ofstream(dir + "/close." + std::to_string(n)) << "";
    }
    // Whether dialog n's program has ended, as the user sees a dialog end: it has exited, whether
    // or not the editor, its parent, has reaped it yet.
    bool ended(int n) const
    {
        pid_t pid = 0;
        std::ifstream(dir + "/pid." + std::to_string(n)) >> pid;
        if (pid <= 0)
            return false;
        std::string stat;
        std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
        const size_t name = stat.rfind(')');
        return stat.empty() || (name != std::string::npos && stat.compare(name, 3, ") Z") == 0);
    }
};

std::vector<uint8_t> fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// While the save dialog is open the editor takes no clicks or keys, and the file written holds
// the kit as it was when Save Preset was chosen, even when the host loads another meanwhile; the
// host's kit keeps its own name.
TEST_F(EditorX, ThePresetSavedIsTheKitAsItWasWhenSaveWasChosen)
{
    HeldDialogs dialogs;
    const std::filesystem::path folder = dataFolder() + "Kelpa Presets";
    auto savePreset = [&] {
        click(676, 20);
        click(680, 32 + 10); // "Save Preset", the first row
    };
    // A value typed into "All Transform". Where the editor takes it, the keys wait until the knob's
    // text entry shows its white field (a slowed machine opens it late), and the value is in the
    // kit once the host has heard the typed gesture's end.
    auto entryShows = [&] {
        for (int y = 576; y < 600; y += 2)
            for (int x = 228; x < 308; x += 2)
                if (host.pixel(x, y) == 0xFFFFFF)
                    return true;
        return false;
    };
    auto typeIntoTransform = [&](std::initializer_list<KeySym> keys, bool taken = true) {
        loop.pump(0.6); // past the guard after typing
        click(268, 575);
        if (!taken) {
            loop.pump(0.5);
            type(keys);
            return;
        }
        ASSERT_TRUE(loop.pumpUntil(entryShows));
        handler.edits.clear();
        type(keys);
        ASSERT_TRUE(loop.pumpUntil([&] { return !handler.edits.empty() && handler.edits.back().kind == 'e'; }));
    };

    // "All Transform" at 25, saved at once as the kit the host loads later.
    ASSERT_NO_FATAL_FAILURE(typeIntoTransform({XK_2, XK_5, XK_Return}));
    dialogs.answer(1, (folder / "Xtest Other").string() + "\n");
    savePreset();
    ASSERT_TRUE(loop.pumpUntil([&] { return std::filesystem::exists(folder / "Xtest Other.kelpa"); }));
    const std::vector<uint8_t> other = state();
    ASSERT_TRUE(contains(other, "Xtest Other"));

    // At 10, not saved, the save dialog held open.
    ASSERT_NO_FATAL_FAILURE(typeIntoTransform({XK_1, XK_0, XK_Return}));
    std::vector<uint8_t> asked = state();
    ASSERT_NE(asked, other);
    savePreset();
    ASSERT_TRUE(loop.pumpUntil([&] { return dialogs.asked() == 2; }));
    loop.pump(0.2);
    // What a save now writes: the state without the host's bypass word, named by the file.
    const std::string modifiedName = std::string("Xtest Other*") + '\0';
    ASSERT_GT(asked.size(), 4 + modifiedName.size());
    asked.resize(asked.size() - 4);
    ASSERT_TRUE(std::equal(modifiedName.rbegin(), modifiedName.rend(), asked.rbegin()));
    std::vector<uint8_t> expected(asked.begin(), asked.end() - (long)modifiedName.size());
    const std::string walkName = std::string("Xtest Walk") + '\0';
    expected.insert(expected.end(), walkName.begin(), walkName.end());

    // Beside the dialog: the other preset chosen in the drop-down, a value typed, the blob view
    // dragged. None of it reaches the kit.
    const std::vector<uint8_t> before = state();
    handler.edits.clear();
    click(676, 20);
    click(680, 32 + 20 + 20 + 8 + 10);
    typeIntoTransform({XK_3, XK_3, XK_Return}, false);
    drag(330, 220, 450, 330);
    loop.settle(host.display); // all of it handled
    EXPECT_EQ(state(), before);
    EXPECT_TRUE(handler.edits.empty()) << handler.kinds();
    EXPECT_EQ(dialogs.asked(), 2);

    // The host loads the other kit; then OK.
    vst3test::MemoryStream kit;
    kit.bytes = other;
    ASSERT_EQ(v3_cpp_obj(component)->set_state(component, kit.ptr()), V3_OK);
    kit.pos = 0;
    ASSERT_EQ(v3_cpp_obj(controller)->set_component_state(controller, kit.ptr()), V3_OK);
    dialogs.answer(2, (folder / "Xtest Walk").string() + "\n");
    ASSERT_TRUE(loop.pumpUntil([&] { return std::filesystem::exists(folder / "Xtest Walk.kelpa"); }));
    EXPECT_EQ(fileBytes(folder / "Xtest Walk.kelpa"), expected);
    EXPECT_TRUE(contains(state(), "Xtest Other"));
    EXPECT_FALSE(contains(state(), "Xtest Walk"));

    // The editor takes input again once the dialog is gone.
    click(676, 20);
    click(680, 32 + 20 + 20 + 8 + 20 + 10); // "Xtest Walk", after "Xtest Other"
    EXPECT_TRUE(loop.pumpUntil([&] { return contains(state(), "Xtest Walk"); }));
    std::filesystem::remove(folder / "Xtest Other.kelpa");
    std::filesystem::remove(folder / "Xtest Walk.kelpa");
}

// An import goes into the pad it was asked for, even when a state the host loads while the dialog
// is open moves the editor to another pad: the kit ends as the same import without the load.
// A drop from another program at x, y of the editor: the accept flags of the answer to its position
// and of its end (-1: no answer came). The source offers list.
std::pair<long, long> dropAt(EditorX& t, int x, int y, const std::string& list)
{
    HostWindow& host = t.host;
    const Window editor = host.child();
    const Window source = XCreateSimpleWindow(host.display, DefaultRootWindow(host.display), 0, 0, 1, 1, 0, 0, 0);
    DndPeer peer(host.display, source);
    XSetSelectionOwner(host.display, peer.selection, source, CurrentTime);
    peer.send(editor, peer.enter, (long)source, 5L << 24, (long)peer.uriList, 0, 0);
    peer.send(editor, peer.position, (long)source, 0, (x << 16) | y, CurrentTime, (long)peer.copy);
    // Passed on to the editor before its loop runs again.
    XSync(host.display, False);
    std::pair<long, long> answers{-1, -1};
    if (const XClientMessageEvent* status = peer.await(t.loop, peer.status, list)) {
        answers.first = status->data.l[1] & 1;
        peer.send(editor, peer.drop, (long)source, 0, CurrentTime, 0, 0);
        if (const XClientMessageEvent* finished = peer.await(t.loop, peer.finished, list))
            answers.second = finished->data.l[1] & 1;
    }
    XDestroyWindow(host.display, source);
    return answers;
}

// Files dropped where nothing takes them (a pad tile, anywhere in the Mix view, or anywhere while
// a file dialog is open) are refused to their source, at the position and at the drop: they were
// accepted and came to nothing. A sound selector takes the first of two files, dropped as soon as
// the dialog has ended, before the host's loop has served anything since.
TEST_F(EditorX, ADropIsTakenOnlyWhereSomethingTakesIt)
{
    const std::filesystem::path home = editorModule().loaded.home;
    for (const char* name : {"xtest tile.wav", "xtest first.wav", "xtest second.wav"})
        writeHitWav(home / name);
    const std::string tile = "file://" + home.string() + "/xtest%20tile.wav\r\n";
    const std::string two = "file://" + home.string() + "/xtest%20first.wav\r\nfile://" + home.string() +
                            "/xtest%20second.wav\r\n";
    const std::pair<long, long> refused{0, 0}, taken{1, 1};
    auto userSound = [&](const char* name) {
        bool found = false;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dataFolder() + "Kelpa Sounds"))
            found |= e.path().filename() == std::string(name) + ".blob";
        return found;
    };

    // The pad tiles, the first and the last.
    EXPECT_EQ(dropAt(*this, 60, 100, tile), refused);
    EXPECT_EQ(dropAt(*this, 114, 380, tile), refused);
    EXPECT_FALSE(contains(state(), "xtest tile"));

    // While a file dialog is open (Import Audio File(s) from layer A's menu), over the blob view.
    {
        HeldDialogs dialogs;
        click(210, 57);
        click(185, 99);
        ASSERT_TRUE(loop.pumpUntil([&] { return dialogs.asked() == 1; }));
        EXPECT_EQ(dropAt(*this, 390, 280, tile), refused);
        dialogs.answer(1, "", 1);
        ASSERT_TRUE(waitUntil([&] { return dialogs.ended(1); }));
    }
    EXPECT_FALSE(contains(state(), "xtest tile"));

    // Two files on layer B's sound selector: the first becomes its sound, the second is left out.
    ASSERT_EQ(dropAt(*this, 560, 57, two), taken);
    EXPECT_TRUE(loop.pumpUntil([&] { return contains(state(), "xtest first"); }));
    loop.pump(0.3);
    EXPECT_FALSE(userSound("xtest second"));
    // The message that names it is closed with its OK.
    click(526, 336);

    // The Mix view: an amp bar, an output, a send effect's knob, an empty send, a pad tile.
    click(460, 21);
    loop.pump(0.3);
    for (const auto& [x, y] :
         {std::pair{284, 337}, std::pair{580, 277}, std::pair{670, 127}, std::pair{457, 217}, std::pair{60, 230}})
        EXPECT_EQ(dropAt(*this, x, y, tile), refused) << x << ", " << y;
    EXPECT_FALSE(contains(state(), "xtest tile"));
    EXPECT_FALSE(userSound("xtest tile"));
}

TEST_F(EditorX, AnImportGoesIntoThePadItWasAskedFor)
{
    HeldDialogs dialogs;
    const std::filesystem::path wav = std::filesystem::path(editorModule().loaded.home) / "xtest import.wav";
    writeHitWav(wav);
    vst3test::MemoryStream kit;
    kit.bytes = state();
    auto hostLoadsTheKit = [&] {
        kit.pos = 0;
        ASSERT_EQ(v3_cpp_obj(component)->set_state(component, kit.ptr()), V3_OK);
        kit.pos = 0;
        ASSERT_EQ(v3_cpp_obj(controller)->set_component_state(controller, kit.ptr()), V3_OK);
        loop.pump(0.2);
    };
    // Pad 3 edited, then "Import Audio File(s)" from layer A's menu: "Files", then the file.
    auto importIntoPad3 = [&](int question, bool loadMeanwhile) {
        click(114, 380);
        dialogs.answer(question, "");
        click(210, 57);
        click(185, 99);
        ASSERT_TRUE(loop.pumpUntil([&] { return dialogs.asked() == question + 1; }));
        if (loadMeanwhile)
            hostLoadsTheKit();
        dialogs.answer(question + 1, wav.string() + "\n");
        ASSERT_TRUE(loop.pumpUntil([&] { return contains(state(), "xtest import"); }));
    };
    importIntoPad3(1, true);
    const std::vector<uint8_t> withLoad = state();
    hostLoadsTheKit();
    ASSERT_FALSE(contains(state(), "xtest import"));
    importIntoPad3(3, false);
    EXPECT_EQ(withLoad, state());
}

// Beside an open "Save Blob Mix" dialog, Ctrl+Z over the editor undoes nothing and goes back to
// the host as not used (its own shortcuts work beside the dialog), and the wheel over a knob turns
// nothing; once the dialog is cancelled, Ctrl+Z undoes the edit again.
TEST_F(EditorX, CtrlZAndTheWheelBesideTheSaveSoundDialogChangeNothing)
{
    HeldDialogs dialogs;
    std::error_code ec;
    std::filesystem::remove(dataFolder() + "Kelpa Data/clipboard.blob", ec);
    const std::vector<uint8_t> before = state();
    drag(330, 220, 450, 330);
    loop.settle(host.display); // every step of the drag handled, to the release
    const std::vector<uint8_t> dragged = state();
    ASSERT_NE(dragged, before);

    // With nothing on the clipboard, "Save Blob Mix" is the second row of the blob view's menu.
    rightClick(390, 280);
    click(420, 281 + 20 + 10);
    ASSERT_TRUE(loop.pumpUntil([&] { return dialogs.asked() == 1; }));
    loop.pump(0.2);
    handler.edits.clear();
    const int presses = host.keyPresses;
    auto ctrlZ = [&] {
        host.key(XK_Control_L, true);
        host.tap(XK_z);
        host.key(XK_Control_L, false);
        loop.pump(0.3);
    };
    host.move(390, 280);
    loop.pump(0.05);
    ctrlZ();
    host.move(268, 575); // the "All Transform" knob
    loop.pump(0.05);
    for (int button : {4, 4, 5})
        host.click(button);
    loop.settle(host.display); // the keys and the wheel handled
    loop.pump(0.3);
    EXPECT_EQ(state(), dragged);
    EXPECT_TRUE(handler.edits.empty()) << handler.kinds();
    EXPECT_EQ(host.keyPresses - presses, 2); // Ctrl and z, both the host's
    EXPECT_EQ(dialogs.asked(), 1);

    // Cancelled: the editor takes the keys again once the dialog has ended.
    dialogs.answer(1, "", 1);
    ASSERT_TRUE(waitUntil([&] { return dialogs.ended(1); }));
    host.move(390, 280);
    loop.pump(0.05);
    ctrlZ();
    EXPECT_TRUE(loop.pumpUntil([&] { return state() == before; }));
}
