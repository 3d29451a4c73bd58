// The editor's VST 3 view in a host of our own under a private Xvfb: a small plug-in whose editor
// is a test control set, driven through the view, the host's run loop and real X events (XTest).

#include <gtest/gtest.h>

#include "platform/iplug/IPlugVST3.h"
#include "platform/iplug/Vst3TestKit.h"
#include "platform/window/EditorViewKit.h"
#include "platform/window/IGraphicsLinux.h"
#include "platform/window/PlatformTools.h"
#include "platform/window/WindowHostKit.h"

#include <GL/glx.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <dirent.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <thread>

using namespace editortest;

TEST_F(EditorView, SizeIsKnownBeforeAttachingAndStaysWithinTheMaximum)
{
  struct Case
  {
    float scale;
    float contentScale;
    int w, h;
  };
  // The maximum is 1000 x 1000 window pixels: 10x asks for 4000 x 3000 and gets 2.5x.
  for (const Case& c : {Case{1.f, 1.f, 400, 300}, Case{1.5f, 1.f, 600, 450}, Case{10.f, 1.f, 1000, 750},
                        Case{1.f, 2.f, 800, 600}})
  {
    makePlug(c.scale);
    create();
    if (c.contentScale != 1.f)
    {
      v3_plugin_view_content_scale** scale = nullptr;
      ASSERT_EQ(v3_cpp_obj_query_interface(view, v3_plugin_view_content_scale_iid, &scale), V3_OK);
      EXPECT_EQ(v3_cpp_obj(scale)->set_content_scale_factor(scale, c.contentScale), V3_OK);
      v3_cpp_obj_unref(scale);
    }
    const v3_view_rect r = size();
    EXPECT_EQ(r.right - r.left, c.w) << c.scale;
    EXPECT_EQ(r.bottom - r.top, c.h) << c.scale;
    EXPECT_EQ(v3_cpp_obj(view)->can_resize(view), V3_FALSE);
    EXPECT_EQ(v3_cpp_obj_unref(view), 0u);
    view = nullptr;
    v3_cpp_obj(controller)->set_component_handler(controller, nullptr);
    v3_cpp_obj_unref(controller);
    controller = nullptr;
    EXPECT_EQ(plug->ReleaseVST3(), 0u);
    plug = nullptr;
  }
}

TEST_F(EditorView, TestControlsAppearInTheHostWindowAndAnswerXEvents)
{
  makePlug();
  open();
  EXPECT_EQ(plug->layouts, 1);
  ASSERT_EQ(host.childCount(), 1);
  int w = 0;
  int h = 0;
  host.childSize(w, h);
  EXPECT_EQ(w, kW);
  EXPECT_EQ(h, kH);
  // The screenshot: the red pad, the blue fader, black elsewhere.
  ASSERT_TRUE(waitForPixel(50, 50, 0xFF0000));
  EXPECT_EQ(host.pixel(230, 100), 0x0000FFu);
  EXPECT_EQ(host.pixel(150, 250), 0x000000u);

  click(50, 50);
  EXPECT_EQ(plug->pad->log, (std::vector<std::string>{"down", "up"}));
  // A second click at once is a double click.
  click(50, 50);
  EXPECT_EQ(plug->pad->count("dbl"), 1);

  // A drag of the host-linked fader: one gesture, values to the host, the fader lit.
  host.move(230, 150);
  host.button(1, true);
  settle();
  for (int y = 140; y >= 60; y -= 10)
  {
    host.move(230, y);
    settle();
  }
  host.button(1, false);
  settle();
  const std::string kinds = handler.kinds();
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_EQ(kinds.front(), 'b');
  EXPECT_EQ(kinds.back(), 'e');
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 'b'), 1);
  EXPECT_NEAR(plug->fader->dragY, -90.f, 1.f);
  EXPECT_NEAR(plug->GetParam(0)->GetNormalized(), 0.9, 0.02);
  EXPECT_NEAR(handler.edits[handler.edits.size() - 2].value, 0.9, 0.02);
  EXPECT_TRUE(waitForPixel(230, 100, 0xFFFF00));

  // Keys go to the window the user clicked.
  host.move(50, 50);
  host.key(XK_a, true);
  host.key(XK_a, false);
  settle();
  EXPECT_EQ(plug->pad->count("key:a"), 1);
  EXPECT_EQ(plug->pad->count("keyup:a"), 1);

  // A key no control takes goes on to the host's window.
  host.move(150, 250);
  settle();
  const int pressesBefore = host.keyPresses;
  host.key(XK_space, true);
  host.key(XK_space, false);
  EXPECT_TRUE(loop.pumpUntil([&] { return host.keyPresses > pressesBefore; }));
}

// The host window does what a GTK socket (Ardour's) does (HostWindow::serveKeys): every key event
// it gets goes straight back to the editor's window.
TEST_F(EditorView, AKeyReachesTheHostOnceThoughTheHostSendsItBack)
{
  makePlug();
  open();
  click(150, 250); // the editor's background, which takes no key: the window has the focus
  host.key(XK_space, true);
  host.key(XK_space, false);
  settle();
  // One forward each way per event: the returned key is not passed on again.
  EXPECT_EQ(host.keyPresses, 1);
  EXPECT_EQ(host.keyReleases, 1);
  // Nor is it a second key for the editor: a control that looks at keys without taking them sees
  // one press and one release.
  plug->pad->takesKeys = false;
  host.move(50, 50);
  settle();
  host.key(XK_w, true);
  host.key(XK_w, false);
  settle();
  EXPECT_EQ(plug->pad->log, (std::vector<std::string>{"key:w", "keyup:w"}));
  EXPECT_EQ(host.keyPresses, 2);
  EXPECT_EQ(host.keyReleases, 2);
  plug->pad->log.clear();
  plug->pad->takesKeys = true;
  host.move(150, 250);
  settle();
  // Every typed key is passed on once.
  host.key(XK_x, true);
  host.key(XK_x, false);
  settle();
  EXPECT_EQ(host.keyPresses, 3);
  EXPECT_EQ(host.keyReleases, 3);

  // Keys the host sends on its own reach the controls, and one no control takes never goes back.
  host.move(50, 50);
  settle();
  host.sendToEditor(XK_a, true, 1000);
  host.sendToEditor(XK_a, false, 1010);
  settle();
  EXPECT_EQ(plug->pad->count("key:a"), 1);
  EXPECT_EQ(plug->pad->count("keyup:a"), 1);
  host.move(150, 250);
  settle();
  host.sendToEditor(XK_space, true, 2000);
  host.sendToEditor(XK_space, false, 2010);
  settle();
  EXPECT_EQ(host.keyPresses, 3);
  EXPECT_EQ(host.keyReleases, 3);
}

// A key the editor does not use goes to the host's top-level window, where the host's shortcuts
// are, even when another client listens for keys on the window the editor is embedded in (sent to
// that one, it would stop there: X delivers a propagated event to the first window anyone listens
// on).
TEST_F(EditorView, AnUnusedKeyReachesTheHostsTopLevelWhateverListensBelowIt)
{
  Display* d = host.display;
  XSetWindowAttributes a{};
  const Window socket = XCreateWindow(d, host.window, 0, 0, 900, 700, 0, CopyFromParent, InputOutput, CopyFromParent, 0, &a);
  XMapWindow(d, socket);
  XSync(d, False);
  Display* listener = XOpenDisplay(nullptr);
  ASSERT_NE(listener, nullptr);
  XSelectInput(listener, socket, KeyPressMask | KeyReleaseMask);
  XSync(listener, False);
  XSync(d, False);
  makePlug();
  create();
  ASSERT_EQ(v3_cpp_obj(view)->set_frame(view, frame.ptr()), V3_OK);
  ASSERT_EQ(v3_cpp_obj(view)->attached(view, reinterpret_cast<void*>(socket), V3_VIEW_PLATFORM_TYPE_X11), V3_OK);
  settle();
  // The host sends keys back to the editor's window, inside the socket.
  Window root = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  ASSERT_TRUE(XQueryTree(d, socket, &root, &parent, &kids, &n) && n == 1);
  host.echoTo = kids[0];
  XFree(kids);
  click(150, 250);
  host.key(XK_space, true);
  host.key(XK_space, false);
  settle();
  EXPECT_EQ(host.keyPresses, 1);
  EXPECT_EQ(host.keyReleases, 1);
  close();
  XCloseDisplay(listener);
}

// Closed by the host in the middle of a drag, with no run loop on the host context: the gesture
// still ends at the host at once, from the frame's run loop, never inside the host's call.
TEST_F(EditorView, AGestureCutShortByClosingEndsFromTheFramesLoop)
{
  makePlug();
  open();
  host.move(230, 150);
  host.button(1, true);
  settle();
  host.move(230, 120);
  settle();
  auto ends = [&] { const std::string k = handler.kinds(); return std::count(k.begin(), k.end(), 'e'); };
  ASSERT_EQ(handler.kinds().substr(0, 1), "b");
  ASSERT_EQ(ends(), 0);
  close();
  EXPECT_EQ(ends(), 0);
  EXPECT_TRUE(loop.pumpUntil([&] { return ends() == 1; }));
  host.button(1, false);
  settle();
  EXPECT_EQ(ends(), 1);
  EXPECT_TRUE(loop.timers.empty()); // the loop is given back
}

// A drag let go outside the editor's window: the pressed control no longer shows the hover.
TEST_F(EditorView, AReleaseOutsideTheWindowEndsTheHover)
{
  makePlug();
  open();
  IGraphics* ui = plug->GetUI();
  ui->EnableMouseOver(true); // as the editor does
  host.move(50, 50);
  settle();
  const int padIndex = ui->GetControlIdx(plug->pad);
  ASSERT_EQ(ui->GetMouseOver(), padIndex);
  host.button(1, true);
  settle();
  host.move(600, 500); // the host's window, outside the editor's
  settle();
  host.button(1, false);
  settle();
  EXPECT_EQ(plug->pad->count("up"), 1);
  EXPECT_EQ(ui->GetMouseOver(), -1);
  EXPECT_FALSE(plug->pad->GetMouseIsOver());
}

TEST_F(EditorView, KeysTheHostPassesThroughTheViewReachTheControls)
{
  makePlug();
  open();
  host.move(50, 50);
  settle();
  // A character, and Return by its VST 3 key code (4) with shift (modifier bit 1).
  EXPECT_EQ(v3_cpp_obj(view)->on_key_down(view, 'q', 0, 0), V3_TRUE);
  EXPECT_EQ(v3_cpp_obj(view)->on_key_up(view, 'q', 0, 0), V3_TRUE);
  EXPECT_EQ(v3_cpp_obj(view)->on_key_down(view, 0, 4, 1), V3_TRUE);
  EXPECT_EQ(plug->pad->log, (std::vector<std::string>{"key:q", "keyup:q", "key:"}));
}

// The wheel as X gives it: button 4 (away from the user) turns a control up, button 5 down, one
// step per notch either way.
TEST_F(EditorView, TheWheelTurnsAControlUpWithButton4AndDownWithButton5)
{
  makePlug();
  open();
  host.move(230, 150); // the fader
  settle();
  auto notch = [&](int button) {
    host.button(button, true);
    host.button(button, false);
    settle();
  };
  struct Step
  {
    int button;
    const char* logged;
    double value; // the fader's, after the notch
  };
  // From the bottom end, where a turn down changes nothing, up past the middle and back.
  const Step steps[] = {{5, "wheel:down", 0.0}, {4, "wheel:up", 0.1}, {4, "wheel:up", 0.2},
                        {5, "wheel:down", 0.1}, {5, "wheel:down", 0.0}};
  for (const Step& s : steps)
  {
    plug->fader->log.clear();
    notch(s.button);
    EXPECT_EQ(plug->fader->log, std::vector<std::string>{s.logged}) << s.button;
    EXPECT_NEAR(plug->fader->GetValue(), s.value, 1e-9) << s.button;
  }
  // At the top end, a turn down leaves it.
  plug->fader->SetValue(1.0);
  notch(4);
  EXPECT_NEAR(plug->fader->GetValue(), 1.0, 1e-9);
  notch(5);
  EXPECT_NEAR(plug->fader->GetValue(), 0.9, 1e-9);
  // The edits reached the host's parameter.
  EXPECT_FALSE(handler.edits.empty());
}

// While one of the editor's dialogs is open, keys and the wheel reach none of its controls, as a
// press does not: a key goes back to the host as not used (the host's shortcuts work beside the
// dialog), whether it came as an X event or through the view.
TEST_F(EditorView, KeysAndTheWheelBesideAnOpenDialogReachNoControl)
{
  const wintest::FakeProgramFolder fakes("kelpa-dialog-held");
  ASSERT_FALSE(fakes.dir.empty());
  const std::string& dir = fakes.dir;
  wintest::writeFakeProgram(dir, "zenity");
  std::ofstream(dir + "/sleep.1") << ""; // the dialog stays open until the editor closes
  makePlug();
  open();
  auto* ui = dynamic_cast<IGraphicsLinux*>(plug->GetUI());
  ASSERT_NE(ui, nullptr);
  plug->fader->SetValue(0.5);
  click(230, 150); // the fader has the keyboard and the pointer
  // It takes keys and the wheel while no dialog is open.
  host.key(XK_Control_L, true);
  host.tap(XK_z);
  host.key(XK_Control_L, false);
  host.button(4, true);
  host.button(4, false);
  settle();
  ASSERT_EQ(plug->fader->count("key:"), 2); // Ctrl, and z with Ctrl held (no text)
  ASSERT_EQ(plug->fader->count("wheel:up"), 1);
  ASSERT_NEAR(plug->fader->GetValue(), 0.6, 1e-9);

  auto answer = std::make_shared<std::string>("unset");
  ui->PromptForFile("sound.blob", "/tmp", EFileAction::Save, "blob", [answer](const std::string& p) { *answer = p; });
  ASSERT_TRUE(loop.pumpUntil([&] { return !std::ifstream(dir + "/args.1").fail(); }));
  ASSERT_TRUE(ui->DialogHoldsInput());
  plug->fader->log.clear();
  plug->pad->log.clear();
  handler.edits.clear();
  plug->paramsUI.clear();
  const int hostPresses = host.keyPresses, hostReleases = host.keyReleases;

  // Ctrl+Z over the fader, and the wheel both ways.
  host.key(XK_Control_L, true);
  host.tap(XK_z);
  host.key(XK_Control_L, false);
  for (int button : {4, 5, 5})
  {
    host.button(button, true);
    host.button(button, false);
  }
  settle();
  // Through the view, as a host that takes the keys itself passes them.
  EXPECT_EQ(v3_cpp_obj(view)->on_key_down(view, 'z', 0, 1 << 1), V3_FALSE);
  EXPECT_EQ(v3_cpp_obj(view)->on_key_up(view, 'z', 0, 1 << 1), V3_FALSE);
  settle();

  EXPECT_TRUE(plug->fader->log.empty()) << plug->fader->log.front();
  EXPECT_TRUE(plug->pad->log.empty());
  EXPECT_NEAR(plug->fader->GetValue(), 0.6, 1e-9);
  EXPECT_TRUE(handler.edits.empty());
  EXPECT_TRUE(plug->paramsUI.empty());
  // Every key typed went on to the host: Ctrl and z, pressed and let go.
  EXPECT_EQ(host.keyPresses - hostPresses, 2);
  EXPECT_EQ(host.keyReleases - hostReleases, 2);
  EXPECT_EQ(*answer, "unset");
  close();
  EXPECT_EQ(*answer, "");
}

TEST_F(EditorView, HeldKeyRepeatsWithoutReleases)
{
  makePlug();
  open();
  click(50, 50);
  XkbSetAutoRepeatRate(host.display, XkbUseCoreKbd, 100, 20);
  XAutoRepeatOn(host.display);
  host.key(XK_b, true);
  ASSERT_TRUE(loop.pumpUntil([&] { return plug->pad->count("key:b+") >= 3; }));
  host.key(XK_b, false);
  settle();
  EXPECT_EQ(plug->pad->count("key:b"), 1);
  EXPECT_GE(plug->pad->count("key:b+"), 3);
  EXPECT_EQ(plug->pad->count("keyup:b"), 1);
}

TEST_F(EditorView, RightPressOnHostLinkedControlOpensTheHostMenu)
{
  makePlug();
  open();
  click(230, 150, 3);
  ASSERT_EQ(handler.menuParams, std::vector<v3_param_id>{0});
  ASSERT_EQ(handler.menu.popups.size(), 1u);
  EXPECT_EQ(handler.menu.popups[0], std::make_pair(230, 150));
  EXPECT_EQ(plug->fader->count("rdown"), 0);
  // Not host-linked, or a host without the menu: the control gets the press.
  click(50, 50, 3);
  EXPECT_EQ(plug->pad->count("rdown"), 1);
  handler.offerMenus = false;
  click(230, 150, 3);
  EXPECT_EQ(plug->fader->count("rdown"), 1);
  EXPECT_EQ(handler.menu.popups.size(), 1u);
}

TEST_F(EditorView, LockedCursorStaysWhileDragsReportTravel)
{
  makePlug();
  open();
  plug->pad->lockCursor = true;
  host.move(50, 50);
  host.button(1, true);
  settle();
  for (int i = 1; i <= 5; ++i)
  {
    host.move(50 + 10 * i, 50);
    settle();
  }
  // The editor puts the pointer back after each move, on its own connection.
  int x = 0;
  int y = 0;
  EXPECT_TRUE(loop.pumpUntil([&] {
    Window root = 0, child = 0;
    int rx = 0, ry = 0;
    unsigned state = 0;
    XQueryPointer(host.display, host.window, &root, &child, &rx, &ry, &x, &y, &state);
    return std::abs(x - 50) <= 1 && std::abs(y - 50) <= 1;
  })) << x << ", " << y;
  // Each move went 10 points further from the point the pointer is kept at: 10 + 20 + ... + 50.
  EXPECT_NEAR(plug->pad->dragX, 150.f, 1.f);
  host.button(1, false);
  settle();
  EXPECT_EQ(plug->pad->count("up"), 1);
}

TEST_F(EditorView, ResizeGoesThroughTheHostFrameAndContentScaleMultiplies)
{
  makePlug();
  open();
  plug->GetUI()->Resize(kW, kH, 1.5f);
  settle();
  ASSERT_EQ(frame.resizes.size(), 1u);
  EXPECT_EQ(frame.resizes[0].right, 600);
  EXPECT_EQ(frame.resizes[0].bottom, 450);
  EXPECT_TRUE(waitForChildSize(600, 450));
  // The pad now covers 15..165 pixels.
  EXPECT_TRUE(waitForPixel(150, 150, 0xFF0000));

  v3_plugin_view_content_scale** scale = nullptr;
  ASSERT_EQ(v3_cpp_obj_query_interface(view, v3_plugin_view_content_scale_iid, &scale), V3_OK);
  EXPECT_EQ(v3_cpp_obj(scale)->set_content_scale_factor(scale, 2.f), V3_OK);
  v3_cpp_obj_unref(scale);
  settle();
  ASSERT_EQ(frame.resizes.size(), 2u);
  EXPECT_EQ(frame.resizes[1].right, 1200);
  EXPECT_EQ(frame.resizes[1].bottom, 900);
  EXPECT_TRUE(waitForPixel(300, 300, 0xFF0000));
  // Clicks land in points: 300, 300 pixels is 100, 100 points, on the pad.
  click(300, 300);
  EXPECT_EQ(plug->pad->count("down"), 1);
}

// The user resizes the open editor down as well as up, to the largest size the configuration
// allows and past it: the one window and its back buffer follow every size, and each frame shows
// exactly the controls at that size, with nothing left over from the size before; clicks land in
// points at each size.
TEST_F(EditorView, OneWindowFollowsEverySizeDownAsWellAsUp)
{
  makePlug();
  open();
  ASSERT_TRUE(waitForPixel(50, 50, 0xFF0000));
  // What the window must show at a scale: the pad red, the fader blue, the rest black.
  const auto expected = [](float s, int x, int y) -> uint32_t {
    const auto in = [&](float l, float t, float r, float b) { return x >= l * s && x < r * s && y >= t * s && y < b * s; };
    if (in(10, 10, 110, 110)) return 0xFF0000;
    if (in(200, 10, 260, 200)) return 0x0000FF;
    return 0x000000;
  };
  // Pixels of the window's whole area that differ from what the scale asks for.
  const auto wrongPixels = [&](float s, int w, int h) {
    XImage* img = XGetImage(host.display, host.child(), 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes,
                            ZPixmap);
    if (!img) return w * h;
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if ((static_cast<uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFF) != expected(s, x, y)) ++wrong;
    XDestroyImage(img);
    return wrong;
  };
  // The largest the configuration allows (1000 pixels wide), past it (held there), back to the
  // smallest, and one size between.
  const struct { float asked, shown; } sizes[] = {{2.5f, 2.5f}, {3.f, 2.5f}, {1.f, 1.f}, {2.f, 2.f}, {1.f, 1.f}};
  int downs = 0;
  for (const auto& c : sizes)
  {
    SCOPED_TRACE(testing::Message() << "asked " << c.asked);
    plug->GetUI()->Resize(kW, kH, c.asked);
    settle();
    const int w = static_cast<int>(kW * c.shown), h = static_cast<int>(kH * c.shown);
    ASSERT_FALSE(frame.resizes.empty());
    EXPECT_EQ(frame.resizes.back().right - frame.resizes.back().left, w);
    EXPECT_EQ(frame.resizes.back().bottom - frame.resizes.back().top, h);
    EXPECT_TRUE(waitForChildSize(w, h));
    EXPECT_TRUE(loop.pumpUntil([&] { return wrongPixels(c.shown, w, h) == 0; }))
      << wrongPixels(c.shown, w, h) << " pixels wrong";
    // The pad's last pixel is on it, the pixel just past it is not. (Presses quickly after one
    // on the same spot come as double clicks.)
    const auto presses = [&] { return plug->pad->count("down") + plug->pad->count("dbl"); };
    const int last = static_cast<int>(110 * c.shown) - 1;
    click(last, last);
    EXPECT_EQ(presses(), ++downs);
    click(last + 1, last / 2);
    EXPECT_EQ(presses(), downs);
  }
}

// A host that holds the editor as a GTK socket does (Ardour) gives the window the size it asks for
// only when it lays out again, a few frames after the request: every offered size changed to
// every other, down as well as up, shows exactly what a fresh opening at that size shows.
TEST_F(EditorView, EverySizeChangedToEveryOtherInASocketShowsWhatAFreshOpeningShows)
{
  const float scales[] = {1.f, 1.25f, 1.5f, 2.f, 2.5f}; // 400 x 300 to the largest, 1000 x 750
  std::vector<std::vector<uint32_t>> fresh;
  for (float s : scales) fresh.push_back(freshScreen(loop, s));
  host.actAsSocket();
  makePlug();
  open(0.0);
  ASSERT_EQ(awaitScreen(fresh[0]), "");
  size_t at = 0;
  const auto resize = [&](size_t to) {
    plug->GetUI()->Resize(kW, kH, scales[to]);
    at = to;
    return awaitScreen(fresh[to]);
  };
  for (size_t from = 0; from < std::size(scales); ++from)
    for (size_t to = 0; to < std::size(scales); ++to)
    {
      if (from == to) continue;
      if (at != from)
      {
        ASSERT_EQ(resize(from), "") << "to " << scales[from];
      }
      EXPECT_EQ(resize(to), "") << scales[from] << " to " << scales[to];
    }
}

// An editor under another window draws nothing, however much changes; when it shows again, what
// changed meanwhile and what the window lost are drawn, and the screen is that of a full redraw.
TEST_F(EditorView, ACoveredEditorDrawsNothingAndShowsWhatItMissedWhenUncovered)
{
  makePlug();
  open(0.0);
  auto* ui = dynamic_cast<IGraphicsLinux*>(plug->GetUI());
  ASSERT_NE(ui, nullptr);
  ASSERT_TRUE(waitForPixel(50, 50, 0xFF0000));
  bool changing = true;
  ui->SetDisplayTickFunc([&] {
    if (changing) plug->fader->SetDirty(false);
  });
  EXPECT_GT(framesOverTicks(*ui, 5), 0); // shown, it draws what changes

  // Another window over all of the host's (a mixer window, another plug-in's).
  const Window cover = coverScreen(0, 0, 1100, 900);
  framesOverTicks(*ui, 2); // the editor hears of it at its next tick
  EXPECT_EQ(framesOverTicks(*ui, 30), 0);

  changing = false;
  plug->pad->color = kBlue; // changed while covered
  plug->pad->SetDirty(false);
  EXPECT_EQ(framesOverTicks(*ui, 5), 0);
  XDestroyWindow(host.display, cover);
  XSync(host.display, False);
  EXPECT_TRUE(waitForPixel(50, 50, 0x0000FF));
  EXPECT_TRUE(waitForPixel(230, 150, 0x0000FF)); // the fader, lost under the cover
  EXPECT_EQ(screenAgainstFullRedraw(*ui), "");
}

// The parts of the present path, each against a full redraw in a real window: a part of the
// window exposed at an offset, two changed areas far apart shown as one part (the back buffer
// between them then reaches the screen), and the window shown again after it was hidden.
TEST_F(EditorView, WhatEachFrameShowsIsWhatAFullRedrawShows)
{
  makePlug();
  plug->withBackground = true;
  open(0.0);
  auto* ui = dynamic_cast<IGraphicsLinux*>(plug->GetUI());
  ASSERT_NE(ui, nullptr);
  ASSERT_TRUE(waitForPixel(150, 250, 0x606060));
  ASSERT_TRUE(waitForPixel(50, 50, 0xFF0000));
  ASSERT_TRUE(awaitQuiet(*ui)); // the exposure of the window's mapping drawn

  // Exposed at an offset: a part over the pad, the fader and the grey between loses its pixels
  // (the server fills it with the window's background, as when a window over it goes where the
  // server keeps no copy of what it covered) and is exposed.
  XClearArea(host.display, host.child(), 90, 60, 150, 100, True);
  XSync(host.display, False);
  ASSERT_TRUE(awaitFrames(*ui));
  EXPECT_EQ(screenAgainstFullRedraw(*ui), "") << "exposed at an offset";

  // Two areas changed in one frame, far enough apart to be drawn apart and near enough to be
  // shown as one part.
  int ticks = 0;
  ui->SetDisplayTickFunc([&] {
    if (++ticks != 2) return;
    plug->pad->color = kBlue;
    plug->pad->SetDirty(false);
    plug->fader->SetValue(1.0);
    plug->fader->SetDirty(false);
  });
  ASSERT_TRUE(waitForPixel(230, 150, 0xFFFF00));
  EXPECT_EQ(host.pixel(50, 50), 0x0000FFu);
  EXPECT_EQ(screenAgainstFullRedraw(*ui), "") << "two areas in one frame";

  // Hidden, changed, shown again.
  XUnmapWindow(host.display, host.window);
  XSync(host.display, False);
  framesOverTicks(*ui, 2);
  plug->pad->color = kRed;
  plug->pad->SetDirty(false);
  XMapWindow(host.display, host.window);
  XSync(host.display, False);
  EXPECT_TRUE(waitForPixel(50, 50, 0xFF0000));
  EXPECT_EQ(screenAgainstFullRedraw(*ui), "") << "shown again";
}

// Two editors in one process (two plug-ins in one host): no context of ours is current outside our
// frames, whether or not the host has one of its own, and the host's is current again after each.
// One editor's window goes with its host window in the middle of the other's frames and its view
// is removed later: the other draws on, and shows what a full redraw shows.
TEST_F(EditorView, TwoEditorsLeaveNoContextOfTheirsCurrentAndOneDrawsOnWhenTheOtherGoes)
{
  XUnmapWindow(host.display, host.window); // the two editors have host windows of their own
  XSync(host.display, False);
  OtherEditor a, b;
  ASSERT_TRUE(a.open(loop, 1.f, 0, 0));
  ASSERT_TRUE(b.open(loop, 1.f, 550, 0));
  auto* uiA = dynamic_cast<IGraphicsLinux*>(a.plug->GetUI());
  auto* uiB = dynamic_cast<IGraphicsLinux*>(b.plug->GetUI());
  ASSERT_TRUE(uiA && uiB);
  // Both draw a frame at every tick.
  uiA->SetDisplayTickFunc([&] { a.plug->fader->SetDirty(false); });
  uiB->SetDisplayTickFunc([&] { b.plug->fader->SetDirty(false); });
  int wrongContexts = 0;
  // Runs the loop until each editor still open showed `frames` more frames, counting the times
  // another context than `expected` was current between the callbacks.
  const auto drawFrames = [&](GLXContext expected, int frames) {
    const int untilA = uiA ? uiA->FramesShown() + frames : 0, untilB = uiB->FramesShown() + frames;
    return loop.pumpUntil(
      [&] {
        if (glXGetCurrentContext() != expected) ++wrongContexts;
        return (!uiA || uiA->FramesShown() >= untilA) && uiB->FramesShown() >= untilB;
      });
  };
  EXPECT_TRUE(drawFrames(nullptr, 10));
  EXPECT_EQ(wrongContexts, 0) << "a context of ours stayed current";

  // The host draws with OpenGL on the same thread; its context is current around our frames.
  int attrs[] = {GLX_RGBA, GLX_DOUBLEBUFFER, None};
  XVisualInfo* visual = glXChooseVisual(host.display, DefaultScreen(host.display), attrs);
  ASSERT_NE(visual, nullptr);
  const GLXContext hostContext = glXCreateContext(host.display, visual, nullptr, True);
  XFree(visual);
  ASSERT_NE(hostContext, nullptr);
  const Window hostDrawable = XCreateSimpleWindow(host.display, host.window, 0, 0, 100, 100, 0, 0, 0);
  ASSERT_TRUE(glXMakeCurrent(host.display, hostDrawable, hostContext));
  EXPECT_TRUE(drawFrames(hostContext, 10));
  EXPECT_EQ(wrongContexts, 0) << "the host's context was not current again";
  EXPECT_EQ(glXGetCurrentDrawable(), hostDrawable);
  // The host destroys the window its context draws into and leaves the context current: our
  // frames go on, and hand back no context of ours.
  XDestroyWindow(host.display, hostDrawable);
  XSync(host.display, False);
  int notOurs = 0;
  const int untilB = uiB->FramesShown() + 5;
  EXPECT_TRUE(loop.pumpUntil(
    [&] {
      const GLXContext c = glXGetCurrentContext();
      if (c != hostContext && c != nullptr) ++notOurs;
      return uiB->FramesShown() >= untilB;
    }));
  EXPECT_EQ(notOurs, 0);
  glXMakeCurrent(host.display, None, nullptr);
  glXDestroyContext(host.display, hostContext);
  wrongContexts = 0;

  // The host destroys its window around the first editor; the view is removed a few frames later.
  XDestroyWindow(a.host.display, a.host.window);
  a.host.window = 0;
  XSync(a.host.display, False);
  uiA = nullptr;
  EXPECT_TRUE(drawFrames(nullptr, 5));
  a.close();
  EXPECT_TRUE(drawFrames(nullptr, 5));
  EXPECT_EQ(wrongContexts, 0);
  uiB->SetDisplayTickFunc(nullptr);
  b.plug->pad->color = kBlue;
  b.plug->pad->SetDirty(false);
  EXPECT_TRUE(loop.pumpUntil([&] { return b.host.pixel(50, 50) == 0x0000FF; }));
  int w = 0, h = 0;
  const std::vector<uint32_t> shown = b.host.screen(w, h);
  uiB->SetAllControlsDirty();
  EXPECT_TRUE(drawFrames(nullptr, 1));
  int fw = 0, fh = 0;
  EXPECT_EQ(screenDifference(shown, w, b.host.screen(fw, fh)), "");
  EXPECT_EQ(w, kW);
  b.close();
}

TEST_F(EditorView, AHiddenWindowDrawsNothingAndOneFrameCatchesUpWhenItShows)
{
  makePlug();
  open(0.2);
  auto* ui = dynamic_cast<IGraphicsLinux*>(plug->GetUI());
  ASSERT_NE(ui, nullptr);
  ASSERT_TRUE(waitForPixel(50, 50, 0xFF0000));
  int ticks = 0;
  bool changing = true;
  ui->SetDisplayTickFunc([&] {
    ++ticks;
    if (changing) plug->pad->SetDirty(false);
  });
  EXPECT_TRUE(loop.pumpUntil([&] { return ui->FramesShown() > 0; })); // shown, it draws what changes

  // The host hides the window around the editor's: the editor's own stays mapped, hears nothing.
  XUnmapWindow(host.display, host.window);
  settle();
  const int hiddenFrom = ui->FramesShown();
  const int ticksFrom = ticks;
  EXPECT_TRUE(loop.pumpUntil([&] { return ticks - ticksFrom > 5; })); // the tick goes on
  EXPECT_EQ(ui->FramesShown(), hiddenFrom);

  changing = false;
  plug->pad->color = kBlue; // changed while hidden
  plug->pad->SetDirty(false);
  XMapWindow(host.display, host.window);
  XSync(host.display, False);
  EXPECT_TRUE(waitForPixel(50, 50, 0x0000FF));
  loop.pump(0.2);
  EXPECT_EQ(ui->FramesShown(), hiddenFrom + 1);
}

// A window manager reparents the host's window into its frame and hides the frame to minimise:
// the editor follows the windows above it wherever they move.
TEST_F(EditorView, AWindowHiddenAboveTheHostsAfterAReparentStopsTheDrawing)
{
  makePlug();
  open(0.2);
  auto* ui = dynamic_cast<IGraphicsLinux*>(plug->GetUI());
  ASSERT_NE(ui, nullptr);
  ASSERT_TRUE(waitForPixel(50, 50, 0xFF0000));
  bool changing = true;
  ui->SetDisplayTickFunc([&] {
    if (changing) plug->pad->SetDirty(false);
  });
  const Window frameWindow = XCreateSimpleWindow(host.display, DefaultRootWindow(host.display), 0, 0, 1100, 900, 0, 0, 0);
  XMapWindow(host.display, frameWindow);
  XReparentWindow(host.display, host.window, frameWindow, 0, 0);
  XMapWindow(host.display, host.window); // a reparented window is unmapped first
  settle();
  const int shownBefore = ui->FramesShown();
  EXPECT_TRUE(loop.pumpUntil([&] { return ui->FramesShown() > shownBefore; }));

  XUnmapWindow(host.display, frameWindow);
  settle();
  const int hiddenFrom = ui->FramesShown();
  loop.pump(0.2);
  EXPECT_EQ(ui->FramesShown(), hiddenFrom);

  changing = false;
  plug->pad->color = kBlue;
  plug->pad->SetDirty(false);
  XMapWindow(host.display, frameWindow);
  XSync(host.display, False);
  EXPECT_TRUE(waitForPixel(50, 50, 0x0000FF));
  XReparentWindow(host.display, host.window, DefaultRootWindow(host.display), 0, 0);
  XDestroyWindow(host.display, frameWindow);
  XSync(host.display, False);
}

// Only what changed goes to the screen: a mark drawn into the editor's window by another client
// outside the changed control stays. A part of the window uncovered by another window is drawn
// again and shown, and only that part.
TEST_F(EditorView, OnlyWhatChangedGoesToTheScreenAndUncoveredPartsAreDrawnAgain)
{
  makePlug();
  open(0.2);
  auto* ui = dynamic_cast<IGraphicsLinux*>(plug->GetUI());
  ASSERT_NE(ui, nullptr);
  ASSERT_TRUE(waitForPixel(50, 50, 0xFF0000));
  const Window editor = host.child();
  GC gc = XCreateGC(host.display, editor, 0, nullptr);
  const auto mark = [&](int x, int y, unsigned long rgb) {
    XSetForeground(host.display, gc, rgb);
    XFillRectangle(host.display, editor, gc, x, y, 10, 10);
    XSync(host.display, False);
  };
  mark(300, 250, 0x00FF00); // on black, far from the pad
  mark(30, 150, 0x00FF00);  // just below the pad
  plug->pad->color = kBlue;
  plug->pad->SetDirty(false);
  EXPECT_TRUE(waitForPixel(50, 50, 0x0000FF));
  loop.pump(0.05);
  EXPECT_EQ(host.pixel(305, 255), 0x00FF00u);
  EXPECT_EQ(host.pixel(35, 155), 0x00FF00u);
  EXPECT_EQ(host.pixel(108, 108), 0x0000FFu); // the pad's last pixel
  EXPECT_EQ(host.pixel(111, 111), 0x000000u);

  // Another client's window over the pad's corner and the mark below it goes away again.
  const Window cover = coverScreen(20, 20, 60, 150);
  loop.pump(0.05);
  const int shown = ui->FramesShown();
  XDestroyWindow(host.display, cover);
  XSync(host.display, False);
  EXPECT_TRUE(waitForPixel(50, 50, 0x0000FF));
  EXPECT_TRUE(waitForPixel(35, 155, 0x000000)); // drawn again: the editor's black
  loop.pump(0.05);
  EXPECT_EQ(ui->FramesShown(), shown + 1);
  EXPECT_EQ(host.pixel(305, 255), 0x00FF00u);
  XFreeGC(host.display, gc);
}

// A window fits the screen when it and what the host and the window manager put around it fit
// the work area of the current desktop (or the whole screen without one): each end of each
// bound, and the desktop index at both ends of the list and past it.
TEST_F(EditorView, AWindowFitsTheWorkAreaWithWhatTheHostPutsAroundIt)
{
  Display* d = host.display;
  const Window root = DefaultRootWindow(d);
  const Atom workArea = XInternAtom(d, "_NET_WORKAREA", False);
  const Atom desktop = XInternAtom(d, "_NET_CURRENT_DESKTOP", False);
  const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
  const auto cardinals = [&](Window w, Atom property, std::vector<long> values) {
    XChangeProperty(d, w, property, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(values.data()),
                    static_cast<int>(values.size()));
    XSync(d, False);
  };
  // The host's window sits 34 pixels down in its top level (a tool bar above the editor), which
  // a window manager frames: 2 + 3 wide, 20 + 4 high. Around the editor: 5 x 58.
  const Window top = XCreateSimpleWindow(d, root, 0, 0, 1100, 900, 0, 0, 0);
  XReparentWindow(d, host.window, top, 0, 34);
  XMapWindow(d, host.window);
  XMapWindow(d, top);
  cardinals(top, extents, {2, 3, 20, 4});
  makePlug();
  open();
  IGraphics* g = plug->GetUI();
  ASSERT_NE(g, nullptr);
  const struct
  {
    long desktop;
    std::vector<long> areas; // x, y, width, height per desktop
    float scale;             // of the 400 x 300 editor
    bool fits;
  } rows[] = {
    {1, {0, 0, 1280, 1024, 0, 30, 1000, 700}, 642.f / 300.f, true},   // 856 x 642 + 58 = 700
    {1, {0, 0, 1280, 1024, 0, 30, 1000, 700}, 643.f / 300.f, false},  // 701
    {1, {0, 0, 1280, 1024, 0, 30, 1000, 2000}, 995.f / 400.f, true},  // 995 + 5 = 1000
    {1, {0, 0, 1280, 1024, 0, 30, 1000, 2000}, 996.f / 400.f, false}, // 1001
    {0, {0, 0, 1000, 700, 0, 0, 1280, 1024}, 642.f / 300.f, true},    // the first desktop's
    {0, {0, 0, 1000, 700, 0, 0, 1280, 1024}, 643.f / 300.f, false},
    {2, {0, 0, 1000, 700, 0, 0, 1000, 700}, 2.5f, true},               // past the list: the screen
    {2, {0, 0, 1000, 700, 0, 0, 1000, 700}, 1276.f / 400.f, false},
  };
  for (const auto& r : rows)
  {
    cardinals(root, desktop, {r.desktop});
    cardinals(root, workArea, r.areas);
    EXPECT_EQ(g->FitsScreen(r.scale), r.fits) << "desktop " << r.desktop << ", scale " << r.scale;
  }
  XDeleteProperty(d, root, workArea);
  XDeleteProperty(d, root, desktop);
  XSync(d, False);
  EXPECT_TRUE(g->FitsScreen(1275.f / 400.f)); // no work area: the screen, 1280 x 1024
  EXPECT_FALSE(g->FitsScreen(1276.f / 400.f));
  close();
  XReparentWindow(d, host.window, root, 0, 0);
  XDestroyWindow(d, top);
  XSync(d, False);
}

TEST_F(EditorView, AudioThreadEchoesReachTheEditorOnTheUiThread)
{
  makePlug();
  open();
  auto** processor = static_cast<v3_audio_processor**>(plug->QueryInterfaceVST3(v3_audio_processor_iid));
  ASSERT_NE(processor, nullptr);
  v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, 256, 48000.0};
  ASSERT_EQ(v3_cpp_obj(processor)->setup_processing(processor, &setup), V3_OK);
  ASSERT_TRUE(plug->SendMidiMsgFromUI(IMidiMsg(0, 0x90, 40, 100)));
  std::thread audio([&] {
    vst3test::ParamChanges params;
    params.add(0, 10, 0.75);
    vst3test::EventList events;
    events.noteOn(5, 64, 0.8f);
    processBlock(processor, 256, &events, &params);
  });
  audio.join();
  loop.pumpUntil([&] { return !plug->paramsUI.empty() && !plug->midiUI.empty(); });
  EXPECT_EQ(plug->paramsUI, std::vector<int>{0});
  EXPECT_EQ(plug->midiUI, std::vector<int>{64});
  // The idle hook runs with the display tick while the editor is open.
  EXPECT_GT(plug->idles, 0);
  EXPECT_FALSE(plug->offThread);
  // The editor's note went to the audio thread before the host's.
  ASSERT_EQ(plug->audioNotes.size(), 2u);
  EXPECT_EQ(plug->audioNotes[0], 64);
  EXPECT_EQ(plug->audioNotes[1], 40);
  v3_cpp_obj_unref(processor);
}

TEST_F(EditorView, OpensAndClosesRepeatedlyLeavingNothingBehind)
{
  makePlug();
  const int fds = openFdCount();
  for (int i = 0; i < wintest::kRepeatedOpenings; ++i)
  {
    create();
    open(0.0);
    ASSERT_EQ(host.childCount(), 1);
    ASSERT_EQ(loop.watches.size(), 1u);
    ASSERT_EQ(loop.timers.size(), 1u);
    // Hosts end either way round.
    if (i % 2)
    {
      v3_cpp_obj(view)->set_frame(view, nullptr);
      EXPECT_EQ(v3_cpp_obj(view)->removed(view), V3_OK);
      EXPECT_EQ(v3_cpp_obj_unref(view), 0u);
      view = nullptr;
    }
    else
      close();
    XSync(host.display, False);
    ASSERT_EQ(host.childCount(), 0) << i;
    ASSERT_TRUE(loop.watches.empty());
    ASSERT_TRUE(loop.timers.empty());
    ASSERT_EQ(plug->GetUI(), nullptr);
  }
  EXPECT_EQ(plug->layouts, wintest::kRepeatedOpenings);
  EXPECT_EQ(openFdCount(), fds);
  EXPECT_EQ(frame.refs.load(), 0);
  EXPECT_EQ(loop.refs.load(), 0);
}

TEST_F(EditorView, IdleWorkOfOurOwnTimerNeverRunsBesideTheEditor)
{
  // A host context without a run loop: the idle work runs on the plug-in's own timer thread until
  // an editor runs on its frame's loop, and again after it closes; never beside it. Each opening
  // comes while a slow idle tick of our own timer is running.
  makePlug();
  plug->slowIdle = true;
  vst3test::HostApplication context;
  auto** component = static_cast<v3_component**>(plug->QueryInterfaceVST3(v3_component_iid));
  ASSERT_NE(component, nullptr);
  ASSERT_EQ(v3_cpp_obj_initialize(component, context.ptr()), V3_OK);
  const auto waitFor = [](const std::function<bool()>& cond) { return wintest::waitUntil(cond); };
  for (int i = 0; i < 4; ++i)
  {
    plug->layoutStarted.store(false);
    ASSERT_TRUE(waitFor([&] { return plug->idleRunning.load(); })) << i;
    open(0.0);
    const int before = plug->privateIdles.load();
    loop.pump(0.1);
    EXPECT_EQ(plug->privateIdles.load(), before);
    close();
  }
  EXPECT_FALSE(plug->idleBesideLayout.load());
  const int after = plug->privateIdles.load();
  EXPECT_TRUE(waitFor([&] { return plug->privateIdles.load() > after; }));
  EXPECT_EQ(v3_cpp_obj_terminate(component), V3_OK);
  v3_cpp_obj_unref(component);
}

TEST_F(EditorView, OneViewAttachesAndDetachesAgain)
{
  makePlug();
  create();
  for (int i = 0; i < 3; ++i)
  {
    open();
    EXPECT_TRUE(waitForPixel(50, 50, 0xFF0000));
    EXPECT_EQ(v3_cpp_obj(view)->removed(view), V3_OK);
    XSync(host.display, False);
    EXPECT_EQ(host.childCount(), 0);
  }
  EXPECT_EQ(plug->layouts, 3);
  v3_cpp_obj(view)->set_frame(view, nullptr);
  EXPECT_EQ(v3_cpp_obj_unref(view), 0u);
  view = nullptr;
}

TEST_F(EditorView, WithoutOpenGL32TheEditorShowsAMessageAndThePlugInPlays)
{
  // Mesa then offers no 3.2 core context. It reads the version override once while its driver
  // stays loaded (the sanitizer builds keep it loaded), so the editor's new display connection is
  // also made indirect, which offers none either.
  setenv("MESA_GL_VERSION_OVERRIDE", "3.1", 1);
  setenv("LIBGL_ALWAYS_INDIRECT", "1", 1);
  makePlug();
  open();
  unsetenv("MESA_GL_VERSION_OVERRIDE");
  unsetenv("LIBGL_ALWAYS_INDIRECT");
  EXPECT_EQ(plug->layouts, 0);
  ASSERT_EQ(host.childCount(), 1);
  EXPECT_TRUE(waitForPixel(2, 2, 0x303030));
  click(50, 50);
  auto** processor = static_cast<v3_audio_processor**>(plug->QueryInterfaceVST3(v3_audio_processor_iid));
  v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, 64, 48000.0};
  EXPECT_EQ(v3_cpp_obj(processor)->setup_processing(processor, &setup), V3_OK);
  vst3test::EventList events;
  events.noteOn(0, 60, 1.f);
  EXPECT_EQ(processBlock(processor, 64, &events), V3_OK);
  EXPECT_EQ(plug->audioNotes, std::vector<int>{60});
  v3_cpp_obj_unref(processor);
}

TEST_F(EditorView, FilesDroppedFromAnXdndSourceReachTheControl)
{
  makePlug();
  open();
  const Window editor = host.child();
  DndSource peer(host.display);
  const std::string offer = "file:///tmp/kick%201.wav\r\nhttps://example.com/x.wav\r\nfile:///tmp/snare.wav\r\n";
  auto enter = [&] { peer.enterAt(editor, 50, 50); };
  auto answer = [&](Atom type, const std::string& list) { return peer.await(loop, type, list); };
  auto drop = [&] { peer.dropOn(editor); };

  enter();
  const XClientMessageEvent* status = answer(peer.status, offer);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->data.l[1] & 1, 1);
  EXPECT_EQ(static_cast<Atom>(status->data.l[4]), peer.copy);
  drop();
  const XClientMessageEvent* finished = answer(peer.finished, offer);
  ASSERT_NE(finished, nullptr);
  EXPECT_EQ(finished->data.l[1] & 1, 1);
  // Both local files, in order, decoded; the web address is left out.
  EXPECT_EQ(plug->pad->dropped, (std::vector<std::string>{"/tmp/kick 1.wav", "/tmp/snare.wav"}));

  // A drop of nothing but remote entries reaches nobody and fails.
  enter();
  drop();
  finished = answer(peer.finished, "smb://server/a.wav\r\n");
  ASSERT_NE(finished, nullptr);
  EXPECT_EQ(finished->data.l[1] & 1, 0);
  EXPECT_EQ(plug->pad->dropped.size(), 2u);

  // While a message box is open nothing would take the files: the source hears a refusal, at the
  // position and at the drop, and no control gets them.
  plug->GetUI()->ShowMessageBox("Something went wrong", "Error", kMB_OK);
  enter();
  status = answer(peer.status, offer);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->data.l[1] & 1, 0);
  drop();
  finished = answer(peer.finished, offer);
  ASSERT_NE(finished, nullptr);
  EXPECT_EQ(finished->data.l[1] & 1, 0);
  EXPECT_EQ(plug->pad->dropped.size(), 2u);
  EXPECT_TRUE(plug->GetUI()->IsMessageBoxOpen());
}

// The editor reads 16 MB of a drop list. A longer list is never cut into other paths: the entry
// the limit cuts, "/tmp/music/album/x.wav" cut after "/tmp/music", named a folder above the one
// dropped, whose every sound was then imported.
TEST_F(EditorView, ADropListLongerThanIsReadGivesOnlyItsWholeEntries)
{
  makePlug();
  open();
  const Window editor = host.child();
  DndSource peer(host.display);
  const size_t limit = 16 << 20;
  std::string offer = "file:///tmp/kept.wav\r\n";
  const std::string cutAt = "file:///tmp/music";
  const std::string filler = "# " + std::string(1000, 'x') + "\r\n";
  while (offer.size() + 2 * filler.size() <= limit - cutAt.size()) offer += filler;
  offer += "#" + std::string(limit - cutAt.size() - offer.size() - 3, 'y') + "\r\n";
  ASSERT_EQ(offer.size() + cutAt.size(), limit);
  offer += "file:///tmp/music/album/x.wav\r\nfile:///tmp/after.wav\r\n";

  peer.enterAt(editor, 50, 50);
  const XClientMessageEvent* status = peer.await(loop, peer.status, offer);
  ASSERT_NE(status, nullptr);
  ASSERT_EQ(status->data.l[1] & 1, 1);
  peer.dropOn(editor);
  const XClientMessageEvent* finished = peer.await(loop, peer.finished, offer);
  ASSERT_NE(finished, nullptr);
  EXPECT_EQ(finished->data.l[1] & 1, 1);
  EXPECT_EQ(plug->pad->dropped, (std::vector<std::string>{"/tmp/kept.wav"}));
}

// A file manager's drag (a real GTK 3 source, as GNOME Files and Thunar are) looks for a drop
// target only on the top-level window under the pointer or the proxy that one names, never on the
// editor's child window. Pressed on the source, moved over the editor in the host's top-level and
// let go, it drops its whole list there: 10 files, and 4,000 with long names, a list over GTK's
// 256 KB that it sends in increments.
TEST_F(EditorView, FilesDraggedFromAFileManagerReachTheEditor)
{
  makePlug();
  open();
  // A list of this process: ctest runs the cases side by side, and one removes its list.
  const std::string listFile = testing::TempDir() + "kelpa-gtk-drag-" + std::to_string(getpid()) + ".txt";
  for (const int count : {10, 4000})
  {
    SCOPED_TRACE(testing::Message() << count << " files");
    std::vector<std::string> paths;
    std::string list;
    for (int i = 0; i < count; ++i)
    {
      paths.push_back("/home/user/Samples/Drum Hits Collection Volume 2/Snares and Rims/snare " + std::to_string(i) +
                      ".wav");
      std::string uri = "file://" + paths.back();
      for (size_t at; (at = uri.find(' ')) != std::string::npos;) uri.replace(at, 1, "%20");
      list += uri + "\n";
    }
    std::ofstream(listFile) << list;
    wintest::ChildProgram source;
    // The button goes up however the drag ends, so that no later test starts with it held.
    const std::unique_ptr<HostWindow, void (*)(HostWindow*)> release(&host, [](HostWindow* h) { h->button(1, false); });
    ASSERT_TRUE(beginGtkDrag(source, host, loop, listFile, 1100, 100));
    host.move(50, 50); // the host window and the editor's are at 0, 0 of the screen
    ASSERT_TRUE(loop.pumpUntil([&] { return !source.line("action copy").empty(); }));
    host.button(1, false);
    ASSERT_TRUE(loop.pumpUntil([&] { return !source.line("end").empty(); }));
    EXPECT_EQ(source.line("failed"), "");
    // The editor hands the files on as it answers the source, in the same call.
    EXPECT_EQ(plug->pad->dropped.size(), paths.size());
    EXPECT_TRUE(plug->pad->dropped == paths);
    plug->pad->dropped.clear();
  }
  std::remove(listFile.c_str());
}

// The host's top-level, which takes no drops itself, sends them to the editor (XdndProxy) while
// it is open: a source hears of the top-level in every answer, a position over the rest of it is
// refused with no action (so that the source looks further), and what was set goes when the
// editor closes. A top-level that takes drops itself keeps them and what it had.
TEST_F(EditorView, TheHostsTopLevelPassesDropsToTheEditorWhileItIsOpen)
{
  makePlug();
  open();
  Display* d = host.display;
  const Window top = host.window;
  const Window editor = host.child();
  EXPECT_EQ(propertyOf(d, top, "XdndProxy"), editor);
  EXPECT_EQ(propertyOf(d, top, "XdndAware"), 5u);
  EXPECT_EQ(propertyOf(d, editor, "XdndProxy"), editor); // a proxy names itself

  DndSource peer(d);
  const std::string offer = "file:///tmp/kick.wav\r\n";
  const struct
  {
    int x, y;
    bool taken;
  } rows[] = {{600, 500}, {kW, 50}, {50, kH}, {109, 109, true}, {50, 50, true}}; // the pad: 10 to 110
  for (const auto& r : rows)
  {
    SCOPED_TRACE(testing::Message() << r.x << ", " << r.y);
    peer.enterAt(editor, r.x, r.y, top);
    const XClientMessageEvent* status = peer.await(loop, peer.status, offer);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(static_cast<Window>(status->data.l[0]), top);
    EXPECT_EQ(status->data.l[1] & 1, r.taken ? 1 : 0);
    EXPECT_EQ(static_cast<Atom>(status->data.l[4]), r.taken ? peer.copy : None);
    peer.dropOn(editor, top);
    const XClientMessageEvent* finished = peer.await(loop, peer.finished, offer);
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(static_cast<Window>(finished->data.l[0]), top);
    EXPECT_EQ(finished->data.l[1] & 1, r.taken ? 1 : 0);
    EXPECT_EQ(plug->pad->dropped.size(), r.taken ? 1u : 0u);
    plug->pad->dropped.clear();
  }
  close();
  XSync(d, False);
  EXPECT_EQ(propertyOf(d, top, "XdndProxy"), 0u);
  EXPECT_EQ(propertyOf(d, top, "XdndAware"), 0u);

  // The host's own drop target: left as it is, before, during and after; one it sets up while the
  // editor is open too.
  const Atom version = 4;
  for (const bool before : {true, false})
  {
    SCOPED_TRACE(before ? "set before opening" : "set while open");
    if (before)
      XChangeProperty(d, top, peer.aware, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&version),
                      1);
    create();
    open();
    if (!before)
    {
      XChangeProperty(d, top, peer.aware, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&version),
                      1);
      settle();
    }
    EXPECT_EQ(propertyOf(d, top, "XdndProxy"), 0u);
    close();
    XSync(d, False);
    EXPECT_EQ(propertyOf(d, top, "XdndAware"), 4u);
    XDeleteProperty(d, top, peer.aware);
    XSync(d, False);
  }
}

// Two editors in one top-level (two instances in one host window): the first serves the
// top-level and passes what lands on the second to it; when it closes, the second serves it.
TEST_F(EditorView, TwoEditorsInOneTopLevelEachTakeTheirDrops)
{
  makePlug();
  open();
  Display* d = host.display;
  const Window top = host.window;
  const Window first = host.child();
  const Window slot = XCreateSimpleWindow(d, top, 500, 0, kW, kH, 0, 0, 0);
  XMapWindow(d, slot);
  XSync(d, False);
  TestPlug* plug2 = new TestPlug(1.f);
  auto** controller2 = static_cast<v3_edit_controller**>(plug2->QueryInterfaceVST3(v3_edit_controller_iid));
  ASSERT_NE(controller2, nullptr);
  PlugFrame frame2;
  frame2.loop = &loop;
  v3_plugin_view** view2 = v3_cpp_obj(controller2)->create_view(controller2, "editor");
  ASSERT_NE(view2, nullptr);
  ASSERT_EQ(v3_cpp_obj(view2)->set_frame(view2, frame2.ptr()), V3_OK);
  ASSERT_EQ(v3_cpp_obj(view2)->attached(view2, reinterpret_cast<void*>(slot), V3_VIEW_PLATFORM_TYPE_X11), V3_OK);
  settle();
  Window root = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  ASSERT_TRUE(XQueryTree(d, slot, &root, &parent, &kids, &n) && n == 1);
  const Window second = kids[0];
  XFree(kids);
  EXPECT_EQ(propertyOf(d, top, "XdndProxy"), first);

  DndSource peer(d);
  // A drop at x of the screen through the top-level's proxy; whether it was taken.
  const auto dropAt = [&](int x) {
    const Window proxy = propertyOf(d, top, "XdndProxy");
    peer.enterAt(proxy, x, 50, top);
    const XClientMessageEvent* status = peer.await(loop, peer.status, "file:///tmp/a.wav\r\n");
    if (!status || static_cast<Window>(status->data.l[0]) != top) return false;
    peer.dropOn(proxy, top);
    const XClientMessageEvent* finished = peer.await(loop, peer.finished, "file:///tmp/a.wav\r\n");
    return finished && static_cast<Window>(finished->data.l[0]) == top && (finished->data.l[1] & 1) == 1;
  };
  EXPECT_TRUE(dropAt(50));
  EXPECT_EQ(plug->pad->dropped.size(), 1u);
  EXPECT_TRUE(dropAt(550));
  EXPECT_EQ(plug->pad->dropped.size(), 1u);
  EXPECT_EQ(plug2->pad->dropped.size(), 1u);

  const auto heard = [&](Atom type) {
    return std::count_if(peer.got.begin(), peer.got.end(), [&](const XClientMessageEvent& m) { return m.message_type == type; });
  };
  const auto statuses = heard(peer.status);
  close();
  // The first had passed the drops on: its closing tells the source nothing, neither an end nor
  // that nothing is taken there now.
  settle();
  peer.serve("");
  EXPECT_EQ(heard(peer.finished), 1);
  EXPECT_EQ(heard(peer.status), statuses);
  ASSERT_TRUE(loop.pumpUntil([&] { return propertyOf(d, top, "XdndProxy") == second; }));
  EXPECT_EQ(propertyOf(d, top, "XdndAware"), 5u);
  EXPECT_TRUE(dropAt(550));
  EXPECT_EQ(plug2->pad->dropped.size(), 2u);

  EXPECT_EQ(v3_cpp_obj(view2)->removed(view2), V3_OK);
  v3_cpp_obj(view2)->set_frame(view2, nullptr);
  EXPECT_EQ(v3_cpp_obj_unref(view2), 0u);
  v3_cpp_obj_unref(controller2);
  EXPECT_EQ(plug2->ReleaseVST3(), 0u);
  XSync(d, False);
  EXPECT_EQ(propertyOf(d, top, "XdndProxy"), 0u);
  EXPECT_EQ(propertyOf(d, top, "XdndAware"), 0u);
  XDestroyWindow(d, slot);
}

TEST_F(EditorView, AFileDragsOutToAnXdndTarget)
{
  makePlug();
  open();
  // A drop target over the host window, at 600, 400 of the screen.
  XSetWindowAttributes a{};
  a.override_redirect = True;
  Window target = XCreateWindow(host.display, DefaultRootWindow(host.display), 600, 400, 200, 200, 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWOverrideRedirect, &a);
  DndPeer peer(host.display, target);
  const Atom version = 5;
  XChangeProperty(host.display, target, peer.aware, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&version), 1);
  XMapRaised(host.display, target);
  XSync(host.display, False);

  plug->pad->dragOut = true;
  host.move(50, 50);
  host.button(1, true);
  settle();
  host.move(60, 60);
  settle();
  host.move(700, 500);
  ASSERT_TRUE(loop.pumpUntil([&] {
    peer.serve("");
    return peer.last(peer.position) != nullptr;
  }));
  const XClientMessageEvent* enter = peer.last(peer.enter);
  ASSERT_NE(enter, nullptr);
  EXPECT_EQ(static_cast<Atom>(enter->data.l[2]), peer.uriList);
  const Window source = static_cast<Window>(enter->data.l[0]);
  peer.send(source, peer.status, static_cast<long>(target), 1, 0, 0, static_cast<long>(peer.copy));
  settle();
  host.button(1, false);
  ASSERT_TRUE(loop.pumpUntil([&] {
    peer.serve("");
    return peer.last(peer.drop) != nullptr;
  }));
  XConvertSelection(host.display, peer.selection, peer.uriList, peer.prop, target, CurrentTime);
  ASSERT_TRUE(loop.pumpUntil([&] {
    peer.serve("");
    return !peer.received.empty();
  }));
  EXPECT_EQ(peer.received, "file:///tmp/out%20file.wav\r\n");
  peer.send(source, peer.finished, static_cast<long>(target), 1, static_cast<long>(peer.copy), 0, 0);
  settle();
  // The pressed control got its release.
  EXPECT_EQ(plug->pad->count("up"), 1);
  XDestroyWindow(host.display, target);
}

TEST_F(EditorView, DialogsAttachToTheManagedTopLevelAboveTheEditor)
{
  // A reparenting window manager's frame holds the host's own window (it carries WM_STATE), and
  // the host embeds the editor a level further down.
  Display* d = host.display;
  XSetWindowAttributes a{};
  Window client = XCreateWindow(d, host.window, 0, 0, 900, 700, 0, CopyFromParent, InputOutput, CopyFromParent, 0, &a);
  Window pane = XCreateWindow(d, client, 0, 0, 850, 650, 0, CopyFromParent, InputOutput, CopyFromParent, 0, &a);
  XMapWindow(d, client);
  XMapWindow(d, pane);
  XSync(d, False);
  makePlug();
  create();
  ASSERT_EQ(v3_cpp_obj(view)->set_frame(view, frame.ptr()), V3_OK);
  ASSERT_EQ(v3_cpp_obj(view)->attached(view, reinterpret_cast<void*>(pane), V3_VIEW_PLATFORM_TYPE_X11), V3_OK);
  loop.pump(0.1);
  auto* ui = dynamic_cast<IGraphicsLinux*>(plug->GetUI());
  ASSERT_NE(ui, nullptr);
  ASSERT_NE(ui->Window(), nullptr);
  // Without a managed window: the highest window below the root.
  EXPECT_EQ(ui->Window()->TopLevelWindow(), host.window);
  const long state[2] = {1, 0};
  const Atom wmState = XInternAtom(d, "WM_STATE", False);
  XChangeProperty(d, client, wmState, wmState, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(state), 2);
  XSync(d, False);
  EXPECT_EQ(ui->Window()->TopLevelWindow(), client);
  close();
}

namespace
{
// The top-level windows named name, bottom first (the server's stacking order).
std::vector<Window> topLevelsNamed(Display* d, const char* name)
{
  std::vector<Window> found;
  Window root = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n))
    for (unsigned i = 0; i < n; ++i)
    {
      char* title = nullptr;
      if (XFetchName(d, kids[i], &title) && title && std::string(title) == name) found.push_back(kids[i]);
      if (title) XFree(title);
    }
  if (kids) XFree(kids);
  return found;
}

// Whether above is stacked above below among the root's children.
bool stackedAbove(Display* d, Window above, Window below)
{
  Window root = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  int a = -1, b = -1;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n))
    for (unsigned i = 0; i < n; ++i)
    {
      if (kids[i] == above) a = static_cast<int>(i);
      if (kids[i] == below) b = static_cast<int>(i);
    }
  if (kids) XFree(kids);
  return a >= 0 && b >= 0 && a > b;
}
} // namespace

// zenity attaches its questions to the host's window but not its file dialogs, which one click on
// the host then hides behind it: the editor finds the dialog's window by its process and keeps it
// above the host's top-level window. A second request or a click on the editor while it is open
// brings it to the front.
TEST_F(EditorView, AFileDialogStaysAboveTheHostWindowAndASecondRequestOrAClickRaisesIt)
{
  const wintest::FakeProgramFolder fakes("kelpa-dialog-window");
  ASSERT_FALSE(fakes.dir.empty());
  const std::string& dir = fakes.dir;
  std::filesystem::create_symlink(KELPA_FAKE_DIALOG_WINDOW, dir + "/dialog-window");
  {
    std::ofstream fake(dir + "/zenity");
    fake << "#!/bin/sh\n"
            "d=\"$(dirname \"$0\")\"\n"
            "n=$(cat \"$d/count\" 2>/dev/null || echo 0); n=$((n+1)); echo $n > \"$d/count\"\n"
            "exec \"$d/dialog-window\" \"$d\" $n\n";
  }
  std::filesystem::permissions(dir + "/zenity", std::filesystem::perms::owner_all);
  makePlug();
  open();
  IGraphics* ui = plug->GetUI();
  ASSERT_NE(ui, nullptr);
  Display* d = host.display;

  // The answers outlive the test's body: a failed assertion leaves the dialog to the closing.
  auto first = std::make_shared<std::string>("unset");
  auto second = std::make_shared<std::string>("unset");
  ui->PromptForFile("kit.kelpa", "/tmp", EFileAction::Save, "kelpa", [first](const std::string& path) { *first = path; });
  Window dialog = 0;
  ASSERT_TRUE(loop.pumpUntil([&] {
    const std::vector<Window> shown = topLevelsNamed(d, "Fake dialog");
    dialog = shown.empty() ? 0 : shown.front();
    Window owner = 0;
    return dialog && XGetTransientForHint(d, dialog, &owner) && owner == host.window;
  }));

  // The host's window comes to the front and hides the dialog; asking again shows it.
  XRaiseWindow(d, host.window);
  XSync(d, False);
  ASSERT_TRUE(stackedAbove(d, host.window, dialog));
  ui->PromptForFile("kit.kelpa", "/tmp", EFileAction::Save, "kelpa", [second](const std::string& path) { *second = path; });
  EXPECT_EQ(*second, ""); // this request itself chose nothing
  EXPECT_TRUE(loop.pumpUntil([&] { return stackedAbove(d, dialog, host.window); }));
  EXPECT_EQ(*first, "unset");

  // A click on the editor, which takes no input while its dialog is open, brings the dialog to
  // the front with the keyboard: the user types its name field next, not the editor.
  XRaiseWindow(d, host.window);
  XSetInputFocus(d, host.window, RevertToParent, CurrentTime);
  XSync(d, False);
  click(150, 250);
  EXPECT_TRUE(loop.pumpUntil([&] {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    return focus == dialog && stackedAbove(d, dialog, host.window);
  }));
  EXPECT_EQ(*first, "unset");

  // Minimised by a window manager, which lists it but unmaps it: asking again asks the window
  // manager to bring it back (the test plays the window manager here).
  const Window root = DefaultRootWindow(d);
  const Atom clientList = XInternAtom(d, "_NET_CLIENT_LIST", False);
  const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  XChangeProperty(d, root, clientList, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&dialog), 1);
  XUnmapWindow(d, dialog);
  XSelectInput(d, root, SubstructureRedirectMask);
  XSync(d, False);
  ui->PromptForFile("kit.kelpa", "/tmp", EFileAction::Save, "kelpa", [](const std::string&) {});
  bool asked = false;
  loop.pumpUntil([&] {
    while (XPending(d))
    {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == ClientMessage && ev.xclient.message_type == active && ev.xclient.window == dialog) asked = true;
    }
    return asked;
  }, 2.0);
  XSelectInput(d, root, NoEventMask);
  XDeleteProperty(d, root, clientList);
  XSync(d, False);
  EXPECT_TRUE(asked);

  std::ofstream(dir + "/out.1") << "/tmp/kit.kelpa\n";
  std::ofstream(dir + "/close.1") << "";
  ASSERT_TRUE(loop.pumpUntil([&] { return *first != "unset"; }));
  EXPECT_EQ(*first, "/tmp/kit.kelpa");
  close();
}

// A dialog that makes itself modal (kdialog does, when attached) would take the keyboard of the
// host's whole window group under a window manager such as openbox: the host's main window takes
// no Space or Ctrl+S while it is open. The editor asks the window manager to take the modal state
// away, and the dialog stays above the host's window, though its window is a child process's. The
// test plays the window manager.
TEST_F(EditorView, ADialogThatMakesItselfModalIsMadeModalToNoneOfTheHostsWindows)
{
  const std::string saved = getenv("PATH") ? getenv("PATH") : "";
  std::string templ = (std::filesystem::temp_directory_path() / "kelpa-dialog-modal-XXXXXX").string();
  ASSERT_NE(mkdtemp(templ.data()), nullptr);
  const std::string dir = templ;
  Display* d = host.display;
  const Window root = DefaultRootWindow(d);
  const Atom clientList = XInternAtom(d, "_NET_CLIENT_LIST", False);
  struct Restore
  {
    Display* d;
    Window root;
    Atom clientList;
    std::string path, dir;
    ~Restore()
    {
      XSelectInput(d, root, NoEventMask);
      XDeleteProperty(d, root, clientList);
      XSync(d, False);
      setenv("PATH", path.c_str(), 1);
      std::filesystem::remove_all(dir);
    }
  } restore{d, root, clientList, saved, dir};
  std::filesystem::create_symlink(KELPA_FAKE_DIALOG_WINDOW, dir + "/dialog-window");
  {
    std::ofstream fake(dir + "/zenity");
    fake << "#!/bin/sh\n"
            "d=\"$(dirname \"$0\")\"\n"
            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/args.1\"\n"
            // A child of the program started, as kdialog is of the shell that prints its answer.
            "\"$d/dialog-window\" \"$d\" 1\n";
  }
  std::ofstream(dir + "/modal.1") << "";
  std::filesystem::permissions(dir + "/zenity", std::filesystem::perms::owner_all);
  setenv("PATH", (dir + ":/usr/bin:/bin").c_str(), 1);
  makePlug();
  open();
  IGraphics* ui = plug->GetUI();
  ASSERT_NE(ui, nullptr);

  XSelectInput(d, root, SubstructureRedirectMask);
  XSync(d, False);
  auto first = std::make_shared<std::string>("unset");
  ui->PromptForFile("kit.kelpa", "/tmp", EFileAction::Save, "kelpa", [first](const std::string& path) { *first = path; });
  const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
  const Atom modal = XInternAtom(d, "_NET_WM_STATE_MODAL", False);
  Window dialog = 0;
  bool modalAtMap = false;
  bool madeNotModal = false;
  loop.pumpUntil([&] {
    while (XPending(d))
    {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == MapRequest && !dialog)
      {
        // Managed: mapped and listed.
        dialog = ev.xmaprequest.window;
        modalAtMap = propertyOf(d, dialog, "_NET_WM_STATE") == modal;
        XMapWindow(d, dialog);
        XChangeProperty(d, root, clientList, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&dialog), 1);
        XSync(d, False);
      }
      else if (ev.type == ClientMessage && ev.xclient.message_type == state && ev.xclient.window == dialog &&
               ev.xclient.data.l[0] == 0 &&
               (static_cast<Atom>(ev.xclient.data.l[1]) == modal || static_cast<Atom>(ev.xclient.data.l[2]) == modal))
        madeNotModal = true;
    }
    return madeNotModal;
  }, 5.0);
  ASSERT_NE(dialog, 0u);
  EXPECT_TRUE(modalAtMap); // the program made it modal
  EXPECT_TRUE(madeNotModal);
  Window owner = 0;
  EXPECT_TRUE(XGetTransientForHint(d, dialog, &owner) && owner == host.window);
  // Not asked to be modal either.
  std::ifstream in(dir + "/args.1");
  for (std::string line; std::getline(in, line);) EXPECT_NE(line, "--modal");
  EXPECT_EQ(*first, "unset");

  std::ofstream(dir + "/out.1") << "/tmp/kit.kelpa\n";
  std::ofstream(dir + "/close.1") << "";
  ASSERT_TRUE(loop.pumpUntil([&] { return *first != "unset"; }));
  EXPECT_EQ(*first, "/tmp/kit.kelpa");
  close();
}

// kdialog asks before a save replaces a file through a shell that prints its answer, so the
// question's window belongs to a child of the program the editor started. Closing the editor while
// the question is open takes that window off the screen with the rest of the dialog: none is left
// behind for the user to answer for an editor that is gone.
TEST_F(EditorView, ClosingTheEditorUnderKdialogsReplaceQuestionLeavesNoDialogOnScreen)
{
  const std::string saved = getenv("PATH") ? getenv("PATH") : "";
  std::string templ = (std::filesystem::temp_directory_path() / "kelpa-dialog-replace-XXXXXX").string();
  ASSERT_NE(mkdtemp(templ.data()), nullptr);
  const std::string dir = templ;
  struct Restore
  {
    std::string path, dir;
    ~Restore()
    {
      // A question left running goes once it finds this.
      std::ofstream(dir + "/close.2") << "";
      setenv("PATH", path.c_str(), 1);
      std::filesystem::remove_all(dir);
    }
  } restore{saved, dir};
  std::filesystem::create_symlink(KELPA_FAKE_DIALOG_WINDOW, dir + "/dialog-window");
  // kdialog alone: zenity, which would be chosen first, is not on this PATH.
  std::filesystem::create_directories(dir + "/tools");
  for (const char* tool : {"dirname", "cat"})
    for (const char* bin : {"/usr/bin/", "/bin/"})
      if (std::filesystem::exists(std::string(bin) + tool) && !std::filesystem::exists(dir + "/tools/" + tool))
        std::filesystem::create_symlink(std::string(bin) + tool, dir + "/tools/" + tool);
  {
    // Answers with out.N where there is one; else shows a window until close.N exists (30 s at
    // most), and then notes that it ended by itself (ended.N).
    std::ofstream fake(dir + "/kdialog");
    fake << "#!/bin/sh\n"
            "d=\"$(dirname \"$0\")\"\n"
            "n=$(cat \"$d/count\" 2>/dev/null || echo 0); n=$((n+1)); echo $n > \"$d/count\"\n"
            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/args.$n\"\n"
            "[ -f \"$d/out.$n\" ] && { cat \"$d/out.$n\"; exit 0; }\n"
            "\"$d/dialog-window\" \"$d\" $n\n"
            "echo $? > \"$d/ended.$n\"\n";
  }
  std::filesystem::permissions(dir + "/kdialog", std::filesystem::perms::owner_all);
  setenv("PATH", (dir + ":" + dir + "/tools").c_str(), 1);
  std::ofstream(dir + "/Old.kelpa") << "keep";
  std::ofstream(dir + "/out.1") << dir + "/Old\n"; // typed without its ending: the file exists
  makePlug();
  open();
  IGraphics* ui = plug->GetUI();
  ASSERT_NE(ui, nullptr);
  Display* d = host.display;

  auto answered = std::make_shared<std::string>("unset");
  ui->PromptForFile("Old.kelpa", dir, EFileAction::Save, "kelpa",
                    [answered](const std::string& path) { *answered = path; });
  ASSERT_TRUE(loop.pumpUntil([&] { return !topLevelsNamed(d, "Fake dialog").empty(); }));
  {
    std::ifstream in(dir + "/args.2");
    std::vector<std::string> args;
    for (std::string line; std::getline(in, line);) args.push_back(line);
    ASSERT_NE(std::find(args.begin(), args.end(), "A file named \"Old.kelpa\" already exists. Replace it?"), args.end());
  }
  EXPECT_EQ(*answered, "unset");

  close();
  EXPECT_EQ(*answered, "");
  // The question's window goes with its process, at once; it would stay until the question timed
  // out by itself (30 s) were it left running.
  EXPECT_TRUE(loop.pumpUntil([&] {
    XSync(d, False);
    return topLevelsNamed(d, "Fake dialog").empty();
  }, 10.0));
  // Ended with the editor, not by itself: closing did not wait for the question to time out.
  EXPECT_FALSE(std::filesystem::exists(dir + "/ended.2"));
  EXPECT_EQ(std::ifstream(dir + "/Old.kelpa").get(), 'k');
}

TEST_F(EditorView, DialogsRunOnTheHostLoopAndAnswerOnce)
{
  const std::string saved = getenv("PATH") ? getenv("PATH") : "";
  std::string templ = (std::filesystem::temp_directory_path() / "kelpa-editor-dialogs-XXXXXX").string();
  ASSERT_NE(mkdtemp(templ.data()), nullptr);
  const std::string dir = templ;
  wintest::writeFakeProgram(dir, "zenity");
  setenv("PATH", (dir + ":/usr/bin:/bin").c_str(), 1);
  makePlug();
  open();
  IGraphics* ui = plug->GetUI();
  ASSERT_NE(ui, nullptr);

  // The open dialog with folders: the question, then the files; the pipe is watched on the host's
  // loop while the program runs, and the UI thread never waits for it.
  std::ofstream(dir + "/out.2") << "/tmp/a.wav\n//\n/tmp/b.aif\n//\n/tmp/kit\n";
  std::ofstream(dir + "/sleep.1") << "";
  int calls = 0;
  std::vector<std::string> got;
  PlatformTools::openFiles(*ui, "", "wav WAV aif AIF aiff AIFF", true, [&](std::vector<std::string>& paths) {
    ++calls;
    got = paths;
  });
  loop.pump(0.1);
  EXPECT_EQ(loop.watches.size(), 2u);
  EXPECT_EQ(calls, 0);
  // The question is still open: closing the editor ends it, once, with nothing.
  EXPECT_EQ(v3_cpp_obj(view)->removed(view), V3_OK);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(got.empty());
  EXPECT_TRUE(loop.watches.empty());

  std::filesystem::remove(dir + "/sleep.1");
  std::filesystem::remove(dir + "/count");
  ASSERT_EQ(v3_cpp_obj(view)->attached(view, reinterpret_cast<void*>(host.window), V3_VIEW_PLATFORM_TYPE_X11), V3_OK);
  ui = plug->GetUI();
  PlatformTools::openFiles(*ui, "", "wav WAV aif AIF aiff AIFF", true, [&](std::vector<std::string>& paths) {
    ++calls;
    got = paths;
  });
  ASSERT_TRUE(loop.pumpUntil([&] { return calls == 2; }));
  EXPECT_EQ(got, (std::vector<std::string>{"/tmp/a.wav", "/tmp/b.aif", "/tmp/kit"}));
  EXPECT_EQ(loop.watches.size(), 1u);

  // The save dialog of the framework hands over one path.
  std::ofstream(dir + "/out.3") << "/tmp/kit.kelpa\n";
  std::string saved1 = "unset";
  ui->PromptForFile("kit.kelpa", "/tmp", EFileAction::Save, "kelpa", [&](const std::string& path) { saved1 = path; });
  ASSERT_TRUE(loop.pumpUntil([&] { return saved1 != "unset"; }));
  EXPECT_EQ(saved1, "/tmp/kit.kelpa");
  // Each step is a child of the host's window, modal to none of the host's windows.
  for (int n : {1, 2, 3})
  {
    std::ifstream in(dir + "/args." + std::to_string(n));
    std::vector<std::string> args;
    for (std::string line; std::getline(in, line);) args.push_back(line);
    EXPECT_NE(std::find(args.begin(), args.end(), "--attach=" + std::to_string(host.window)), args.end()) << n;
    EXPECT_EQ(std::find(args.begin(), args.end(), "--modal"), args.end()) << n;
  }

  // No dialog program: a message box inside the editor, and the callable once with nothing.
  setenv("PATH", dir.c_str(), 1);
  std::filesystem::remove(dir + "/zenity");
  int none = 0;
  PlatformTools::openFiles(*ui, "", "wav", false, [&](std::vector<std::string>& paths) { none += paths.empty(); });
  EXPECT_EQ(none, 1);
  EXPECT_TRUE(ui->IsMessageBoxOpen());
  setenv("PATH", saved.c_str(), 1);
  std::filesystem::remove_all(dir);
}
