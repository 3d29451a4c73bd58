// The control base and the small buttons: theme keys read, what is drawn, what a press does.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ControlHarness.h"
#include "foundation/Param.h"
#include "ui/toolkit/OnButton.h"
#include "ui/toolkit/TabButton.h"
#include "ui/toolkit/TextButton.h"

using namespace iplug::igraphics;
using Nums = std::vector<double>;

namespace
{
DrawRecord only(const std::vector<DrawRecord>& records)
{
    EXPECT_EQ(records.size(), 1u);
    return records.empty() ? DrawRecord() : records.front();
}

double red(const DrawRecord& r)
{
    return r.num.at(1);
}
} // namespace

// A widget takes drops only with a handler, which then gets one path a drop, once: of three
// files dropped, the first. One without a handler refuses them (the drag source is told so).
TEST(Widget, DropsReachTheHandlerOnceWithTheFirstPath)
{
    ControlHarness h;
    auto* tab = h.attach(new TabButton(IRECT(0, 0, 50, 20), "T", "mainFont", nullptr));
    std::vector<std::string> seen;
    EXPECT_FALSE(tab->TakesDrops());
    EXPECT_FALSE(h.g->CanDropAt(10, 10));
    EXPECT_FALSE(h.g->OnDrop({"/a.wav", "/b.wav", "/c.wav"}, 10, 10));  // no handler yet: refused
    tab->dropHandler = [&](Widget* w, const std::string& path) {
        EXPECT_EQ(w, tab);
        seen.push_back(path);
    };
    EXPECT_TRUE(tab->TakesDrops());
    EXPECT_TRUE(h.g->CanDropAt(10, 10));
    EXPECT_TRUE(h.g->OnDrop({"/a.wav", "/b.wav", "/c.wav"}, 10, 10));
    EXPECT_TRUE(h.g->OnDrop({"/d.wav"}, 10, 10));
    EXPECT_EQ(seen, (std::vector<std::string>{"/a.wav", "/d.wav"}));
    tab->helpId = "help_tab";
    EXPECT_EQ(tab->getHelpId(), "help_tab");
}

TEST(TabButton, PressFiresDrawsFillAndAutoSizedLabel)
{
    ControlHarness h;
    int fired = 0;
    auto* tab = h.attach(new TabButton(IRECT(10, 10, 110, 30), "SOUND", "boldFont", [&](IControl*) { ++fired; }));
    // An empty style prefix reads keys that are the suffix alone.
    h.colour("_bg", IColor(255, 7, 0, 0));
    h.colour("_text", IColor(255, 8, 0, 0));
    h.draw(*tab);
    EXPECT_EQ(red(only(h.rec->Find("FillRect"))), 7);
    const DrawRecord text = only(h.rec->Find("DrawText"));
    EXPECT_EQ(red(text), 8);
    EXPECT_EQ(text.num.at(8), 16);  // 0.8 x the height of 20
    EXPECT_EQ(Nums(text.num.begin() + 4, text.num.begin() + 8), (Nums{10, 10, 110, 30}));
    EXPECT_EQ(text.text, "SOUND");

    tab->styleName = "envTab_on";
    tab->textSize = 11;
    h.colour("envTab_on_text", IColor(255, 9, 0, 0));
    h.draw(*tab);
    EXPECT_EQ(h.rec->Find("FillRect").at(0).num.at(0), 0);  // "envTab_on_bg" missing: transparent
    EXPECT_EQ(red(only(h.rec->Find("DrawText"))), 9);
    EXPECT_EQ(h.rec->Find("DrawText").at(0).num.at(8), 11);

    h.g->OnMouseDown(20, 20, IMouseMod(true));
    EXPECT_EQ(fired, 1);

    tab->SetRECT(IRECT(10, 10, 10, 30));  // no width: nothing drawn
    h.rec->Clear();
    tab->Draw(*h.g);
    EXPECT_TRUE(h.rec->records.empty());
}

TEST(OnButton, RingBarAndClick)
{
    ControlHarness h;
    Param p;
    p.set(Param::kLinear, 0.f, 1.f, 1.f, "%.2f", "On");
    p.setVal(0.3f);
    auto* button = h.attach(new OnButton(IRECT(0, 0, 20, 20), &p, "fxToggle"));
    EXPECT_TRUE(button->GetMouseDblAsSingleClick());
    h.colour("fxToggle_on", IColor(255, 1, 0, 0));
    h.colour("fxToggle_off", IColor(255, 2, 0, 0));

    h.draw(*button);
    // Thickness 0.07 w + 0.7 = 2.1, radius w/2 - 0.7 t = 8.53; the bar r/2 above and below the centre.
    const DrawRecord ring = only(h.rec->Find("DrawCircle"));
    EXPECT_EQ(red(ring), 2);  // 0.3 is at or below one half: off
    EXPECT_FLOAT_EQ((float)ring.num.at(6), 8.53f);
    EXPECT_FLOAT_EQ((float)ring.num.at(7), 2.1f);
    const DrawRecord bar = only(h.rec->Find("DrawLine"));
    EXPECT_FLOAT_EQ((float)bar.num.at(5), 10 - 8.53f / 2);
    EXPECT_FLOAT_EQ((float)bar.num.at(7), 10 + 8.53f / 2);

    h.g->OnMouseDown(10, 10, IMouseMod(true));
    EXPECT_EQ(p.value, 0.f);  // not exactly 0: set to 0
    h.now += 1;
    h.g->OnMouseDown(10, 10, IMouseMod(true));
    EXPECT_EQ(p.value, 1.f);
    h.draw(*button);
    EXPECT_EQ(red(only(h.rec->Find("DrawCircle"))), 1);

    button->param = nullptr;  // unbound: no press, no drawing
    h.now += 1;
    h.g->OnMouseDown(10, 10, IMouseMod(true));
    h.draw(*button);
    EXPECT_EQ(h.rec->Count("DrawCircle"), 0);
}

// The host may automate the switch on the audio thread while the user presses it: the press
// reads the value as the audio thread writes it (no data race under ThreadSanitizer), and every
// value seen stays a switch position.
TEST(OnButton, PressesBesideAutomationOnTheAudioThread)
{
    ControlHarness h;
    Param p;
    p.set(Param::kLinear, 0.f, 1.f, 0.f, "%.2f", "On");
    h.attach(new OnButton(IRECT(0, 0, 20, 20), &p, "fxToggle"));
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        for (int i = 0; !stop.load(); ++i)
            p.setVal((float)(i & 1));
    });
    for (int i = 0; i < 200; ++i)
    {
        h.now += 1;
        h.g->OnMouseDown(10, 10, IMouseMod(true));
    }
    stop = true;
    audio.join();
    EXPECT_TRUE(p.getEffective() == 0.f || p.getEffective() == 1.f);
}

TEST(TextButton, KeysByToggleState)
{
    // Each row: toggle, value, the state prefix the colours are read under.
    struct Row { int toggle; double value; const char* state; };
    const Row rows[] = {{0, 1, "mb"}, {0, 0, "mb"}, {1, 1, "mb_on"}, {1, 0.7, "mb_off"}, {1, 0, "mb_off"}};
    for (const Row& r : rows)
    {
        ControlHarness h;
        for (const char* state : {"mb", "mb_on", "mb_off"})
        {
            const int id = std::string(state) == "mb" ? 10 : std::string(state) == "mb_on" ? 20 : 30;
            h.colour(std::string(state) + "_bg", IColor(255, id, 0, 0));
            h.colour(std::string(state) + "_border", IColor(255, id + 1, 0, 0));
            h.colour(std::string(state) + "_text", IColor(255, id + 2, 0, 0));
        }
        h.value("mb_corner", 3);
        h.value("mb_border", 2);
        h.value("mb_on_corner", 99);  // radius and width are read without the state
        auto* b = h.attach(new TextButton(IRECT(0, 0, 40, 20), "M", "mb", nullptr, r.toggle));
        b->SetValue(r.value);
        h.draw(*b);
        const int id = std::string(r.state) == "mb" ? 10 : std::string(r.state) == "mb_on" ? 20 : 30;
        const DrawRecord fill = only(h.rec->Find("FillRoundRect"));
        EXPECT_EQ(red(fill), id) << r.state;
        EXPECT_EQ(fill.num.at(8), 3);
        const DrawRecord border = only(h.rec->Find("DrawRoundRect"));
        EXPECT_EQ(red(border), id + 1) << r.state;
        EXPECT_EQ(Nums(border.num.begin() + 4, border.num.end()), (Nums{1, 1, 39, 19, 3, 2}));
        EXPECT_EQ(red(only(h.rec->Find("DrawText"))), id + 2) << r.state;
    }
}

TEST(TextButton, PressToggleActionAndDarkening)
{
    ControlHarness h;
    std::vector<double> valuesSeen;
    auto* b = h.attach(new TextButton(IRECT(0, 0, 40, 20), "M", "mb",
                                      [&](TextButton* t) { valuesSeen.push_back(t->GetValue()); }, 1));
    int frameworkActions = 0;
    b->SetActionFunction([&](IControl*) { ++frameworkActions; });
    h.colour("mb_off_bg", IColor(255, 100, 200, 50));
    h.colour("mb_on_bg", IColor(255, 100, 200, 50));
    b->SetValue(0.7);
    h.g->OnMouseDown(10, 10, IMouseMod(true));
    EXPECT_TRUE(b->pressed);
    EXPECT_EQ(b->GetValue(), 0);  // 0.7 is not 0: the press sets 0
    h.draw(*b);
    // Pressed: 30 % darker.
    const Nums pressedFill = h.rec->Find("FillRoundRect").at(0).num;
    EXPECT_EQ(Nums(pressedFill.begin(), pressedFill.begin() + 4), (Nums{255, 70, 140, 35}));
    h.g->OnMouseUp(10, 10, IMouseMod(true));
    EXPECT_FALSE(b->pressed);
    h.now += 1;
    h.g->OnMouseDown(10, 10, IMouseMod(true));
    EXPECT_EQ(valuesSeen, (std::vector<double>{0, 1}));  // the action sees the new value
    EXPECT_EQ(frameworkActions, 0);
    EXPECT_TRUE(b->GetMouseDblAsSingleClick());
}

TEST(TextButton, LinesBandsAndShrinking)
{
    ControlHarness h;
    h.colour("t_text", IColor(255, 1, 1, 1));
    auto* b = h.attach(new TextButton(IRECT(0, 0, 60, 30), "ab\n\ncd", "t", nullptr, 0));
    h.draw(*b);
    // Three bands of 10; the empty middle line draws nothing.
    const std::vector<DrawRecord> texts = h.rec->Find("DrawText");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(Nums(texts[0].num.begin() + 4, texts[0].num.begin() + 9), (Nums{0, 0, 60, 10, 8}));
    EXPECT_EQ(Nums(texts[1].num.begin() + 4, texts[1].num.begin() + 9), (Nums{0, 20, 60, 30, 8}));

    // One word too wide (ten characters at 16 measure 80): shrinks to 2 narrower than the button.
    b->SetRECT(IRECT(0, 0, 40, 20));
    b->text = "ABCDEFGHIJ";
    h.draw(*b);
    const DrawRecord text = only(h.rec->Find("DrawText"));
    EXPECT_FLOAT_EQ((float)text.num.at(8) * 0.5f * 10, 38.f);

    // A fixed size is kept when it fits.
    b->textSize = 5;
    h.draw(*b);
    EXPECT_EQ(only(h.rec->Find("DrawText")).num.at(8), 5);
}
