// KnobWidget gestures on a fake clock: speed-scaled drags, snap points and the residual, toggles,
// click versus text entry versus double click, value-name menus, typed values, binding.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "ControlHarness.h"
#include "ui/toolkit/Knob.h"

using namespace iplug::igraphics;

namespace
{
Param linear(float value = 0.f, float min = 0.f, float max = 1.f, float def = 0.f)
{
    Param p;
    p.set(Param::kLinear, min, max, 1.f, "%.3f", "Level", def, true);
    p.setVal(value);
    return p;
}

Param integer(float min, float max, const char* names = nullptr)
{
    Param p;
    p.set(Param::kInteger, min, max, 1.f, names ? names : "%.0f", "Mode", min, true);
    return p;
}

struct KnobRig : ControlHarness
{
    int actions = 0;
    KnobWidget* knob = nullptr;

    KnobRig(Param* p, KnobWidget::Type type, IRECT r = IRECT(10, 10, 60, 70))
    {
        knob = attach(new KnobWidget(r, p, type, "k", [this](IControl*) { ++actions; }));
    }
    // A press through the graphics context at the knob's centre.
    void press() { g->OnMouseDown(knob->GetRECT().MW(), knob->GetRECT().MH(), IMouseMod(true)); }
    void release() { g->OnMouseUp(knob->GetRECT().MW(), knob->GetRECT().MH(), IMouseMod(true)); }
    // moves drag events of (dx, dy), interval seconds apart.
    void drag(int moves, float dx, float dy, double interval)
    {
        for (int i = 0; i < moves; ++i)
        {
            now += interval;
            g->OnMouseDrag(knob->GetRECT().MW(), knob->GetRECT().MH(), dx, dy, IMouseMod(true));
        }
    }
};
} // namespace

TEST(KnobDrag, SpeedScaling)
{
    struct Case
    {
        const char* what;
        KnobWidget::Type type;
        int moves;
        float dx, dy;
        double interval;
        float start, expected;
    } cases[] = {
        // 70 pixels at 7 px/s: each pixel counts 7/57 of 1/70.
        {"slow upwards", KnobWidget::kRotary, 70, 0.f, -1.f, 1.0 / 7.0, 0.f, 0.1228f},
        // 10-pixel moves 10 ms apart: 1000 px/s, each 1000/1050 of 10/70.
        {"fast upwards", KnobWidget::kRotary, 7, 0.f, -10.f, 0.01, 0.f, 0.9524f},
        // Moves closer than 10 ms count as 10 ms apart: 1 px at most 100 px/s.
        {"one-pixel moves at 7000 px/s", KnobWidget::kRotary, 70, 0.f, -1.f, 1.0 / 7000.0, 0.f, 0.6667f},
        {"rightwards counts half", KnobWidget::kValueBox, 70, 2.f, 0.f, 1.0 / 7.0, 0.f, 0.1228f},
        // 20 pixels at 20 px/s: each pixel counts 20/70 of 1/70.
        {"slow downwards", KnobWidget::kRotary, 20, 0.f, 1.f, 1.0 / 20.0, 0.5f, 0.4184f},
        {"fast downwards", KnobWidget::kVerticalBar, 3, 0.f, 10.f, 0.01, 0.5f, 0.0918f},
        {"leftwards counts half", KnobWidget::kValueBox, 20, -2.f, 0.f, 1.0 / 20.0, 0.5f, 0.4184f},
        {"downwards at the bottom stays", KnobWidget::kVerticalBar, 10, 0.f, 5.f, 0.01, 0.f, 0.f},
        // The slider moves by pixels over its track length, whatever the speed.
        {"slider right", KnobWidget::kSlider, 20, 1.f, 0.f, 0.001, 0.f, 0.1f},
        {"slider right slowly", KnobWidget::kSlider, 20, 1.f, 0.f, 1.0, 0.f, 0.1f},
        {"slider left", KnobWidget::kSlider, 30, -1.f, 0.f, 1.0, 0.5f, 0.35f},
        {"slider vertical", KnobWidget::kSlider, 20, 0.f, -1.f, 0.01, 0.f, 0.f},
    };
    for (const Case& c : cases)
    {
        Param p = linear(c.start);
        KnobRig rig(&p, c.type);
        rig.press();
        rig.drag(c.moves, c.dx, c.dy, c.interval);
        EXPECT_NEAR(p.value, c.expected, 0.001f) << c.what;
        rig.release();
    }
}

TEST(KnobDrag, SnapPointHoldsUntilTheResidualBreaksFree)
{
    struct Step
    {
        float pixels;
        float value;
        float residual;
    } steps[] = {
        {1.5f, 0.5f, -0.005f},  // 0.495 lies nearer the snap point than 0.48
        {1.f, 0.5f, 0.00505f}, {1.f, 0.5f, 0.0150f}, {1.f, 0.5f, 0.02485f},
        {1.f, 0.5f, 0.0346f},  {1.f, 0.5f, 0.04427f}, {1.f, 0.5f, 0.05383f},
        {1.f, 0.511f, -0.00001f},  // free: the target 0.51 plus 0.001
    };
    // Upwards from 0.48, and the mirror image downwards from 0.52 (free at 0.49 minus 0.001).
    for (const float sign : {1.f, -1.f})
    {
        Param p = linear(0.5f - sign * 0.02f);
        p.setSnapPoints(0.5f);
        KnobRig rig(&p, KnobWidget::kSlider);
        rig.knob->sliderLength = 100.f;  // a step of a pixels moves a / 100
        rig.press();
        int i = 0;
        for (const Step& s : steps)
        {
            rig.drag(1, sign * s.pixels, 0.f, 0.05);
            EXPECT_NEAR(p.value, 0.5f + sign * (s.value - 0.5f), 1e-4f) << "sign " << sign << " step " << i;
            EXPECT_NEAR(rig.knob->residual, sign * s.residual, 1e-4f) << "sign " << sign << " step " << i;
            ++i;
        }
    }
}

TEST(KnobDrag, StepsNearerTheSnapPointThanTheStartLandOnIt)
{
    // Snap point 0.5; a slider of 100 pixels: a pixel moves 0.01.
    const struct { float start, pixels, value; } rows[] = {
        {0.48f, 5.f, 0.5f},   // across the snap point, still nearer it than the start
        {0.3f, 5.f, 0.35f},   // nearer the start than the snap point
        {0.3f, 16.f, 0.5f},   // 0.46
        {0.62f, -10.f, 0.5f}, // downwards across it
        {0.62f, -4.f, 0.58f},
    };
    for (const auto& r : rows)
    {
        Param p = linear(r.start);
        p.setSnapPoints(0.5f);
        KnobRig rig(&p, KnobWidget::kSlider);
        rig.knob->sliderLength = 100.f;
        rig.press();
        rig.drag(1, r.pixels, 0.f, 0.05);
        EXPECT_NEAR(p.value, r.value, 1e-5f) << r.start << " " << r.pixels;
    }
}

TEST(KnobDrag, IntegerParamAdvancesOnSlowDragsAndTheTopIsLeftAtOnce)
{
    Param steps = integer(0.f, 4.f);
    KnobRig rig(&steps, KnobWidget::kRotary);
    rig.press();
    // One pixel every 0.1 s moves 1/70 x 10/60 of the range: far less than a step, but carried.
    float last = 0.f;
    for (int i = 0; i < 300 && steps.value < 2.f; ++i)
    {
        rig.drag(1, 0.f, -1.f, 0.1);
        EXPECT_GE(steps.value, last);
        last = steps.value;
    }
    EXPECT_EQ(steps.value, 2.f);
    rig.release();

    Param level = linear(0.9f);
    KnobRig top(&level, KnobWidget::kSlider);
    top.press();
    top.drag(10, 10.f, 0.f, 0.01);  // 0.5 beyond the top
    EXPECT_EQ(level.value, 1.f);
    top.drag(1, -2.f, 0.f, 0.01);
    EXPECT_NEAR(level.value, 0.99f, 1e-5f);
}

// A drag far past either end of the range holds the value at that end, and the first move back
// leaves it at once, by exactly what the move makes from the end: the overshoot is not kept. Each
// kind of drag, at the top and at the bottom.
TEST(KnobDrag, EitherEndIsLeftAtOnce)
{
    // A 10-pixel move 10 ms after the last one: 1000 px/s counts 1000/1050 of 10/70 of the range.
    const float fast = 1000.f / 1050.f * 10.f / 70.f;
    const struct
    {
        KnobWidget::Type type;
        float start, dx, dy, end, expected;
    } rows[] = {
        {KnobWidget::kSlider, 0.9f, 10.f, 0.f, 1.f, 0.99f},      {KnobWidget::kSlider, 0.1f, -10.f, 0.f, 0.f, 0.01f},
        {KnobWidget::kRotary, 0.9f, 0.f, -10.f, 1.f, 1 - fast},  {KnobWidget::kRotary, 0.1f, 0.f, 10.f, 0.f, fast},
        {KnobWidget::kVerticalBar, 0.9f, 0.f, -10.f, 1.f, 1 - fast}, {KnobWidget::kVerticalBar, 0.1f, 0.f, 10.f, 0.f, fast},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(testing::Message() << "type " << r.type << " towards " << r.end);
        Param level = linear(r.start);
        KnobRig rig(&level, r.type);
        rig.press();
        rig.drag(10, r.dx, r.dy, 0.01); // far past the end
        EXPECT_EQ(level.value, r.end);
        // Back by a fifth of the move for the slider, by the whole move for the others.
        const float back = r.type == KnobWidget::kSlider ? -0.2f : -1.f;
        rig.drag(1, back * r.dx, back * r.dy, 0.01);
        EXPECT_NEAR(level.value, r.expected, 1e-5f);
        rig.release();
    }
}

TEST(KnobGesture, ToggleParamTogglesOnEveryPressAndNeverOpensTextEntry)
{
    Param on = integer(0.f, 1.f);
    KnobRig rig(&on, KnobWidget::kValueBox);
    // A double click: both presses arrive as presses.
    rig.press();
    EXPECT_EQ(on.value, 1.f);
    rig.now += 0.05;
    rig.release();
    rig.now += 0.05;
    rig.press();
    EXPECT_EQ(on.value, 0.f);
    rig.now += 0.05;
    rig.release();
    EXPECT_EQ(rig.actions, 2);
    EXPECT_FALSE(rig.knob->dragging);
    rig.now += 1.0;
    rig.knob->update();
    EXPECT_FALSE(rig.g->IsTextEntryOpen());

    // Rebound to a continuous Param, the same knob resets on a double click again.
    Param level = linear(0.8f, 0.f, 1.f, 0.25f);
    rig.knob->setParam(&level);
    rig.press();
    rig.now += 0.05;
    rig.release();
    rig.now += 0.05;
    rig.press();
    rig.release();
    EXPECT_EQ(level.value, 0.25f);
}

TEST(KnobGesture, ClickTiming)
{
    struct Case
    {
        const char* what;
        double hold;
        float travel;
        double sinceTyped;  // negative: nothing typed
        bool entry;
    } cases[] = {
        {"quick click", 0.1, 0.f, -1.0, true},
        {"held too long", 0.25, 0.f, -1.0, false},
        {"moved too far", 0.1, 12.f, -1.0, false},
        {"moved exactly the click travel", 0.1, 10.f, -1.0, false},
        {"small travel", 0.1, 8.f, -1.0, true},
        {"right after typing", 0.1, 0.f, 0.3, false},
        {"well after typing", 0.1, 0.f, 0.7, true},
    };
    for (const Case& c : cases)
    {
        Param p = linear(0.5f);
        KnobRig rig(&p, KnobWidget::kRotary);
        if (c.sinceTyped >= 0.0)
        {
            rig.knob->OnTextEntryCompletion("0.5", -1);
            rig.now += c.sinceTyped - c.hold;
        }
        rig.press();
        rig.now += c.hold / 2.0;
        // Horizontal back-and-forth: travel without changing the value much.
        if (c.travel > 0.f)
        {
            rig.g->OnMouseDrag(30, 40, c.travel / 2.f, 0.f, IMouseMod(true));
            rig.g->OnMouseDrag(30, 40, -c.travel / 2.f, 0.f, IMouseMod(true));
        }
        rig.now += c.hold / 2.0;
        rig.release();
        rig.now += 0.29;
        rig.knob->update();
        EXPECT_FALSE(rig.g->IsTextEntryOpen()) << c.what << ": opened before 0.3 s";
        rig.now += 0.02;
        rig.knob->update();
        EXPECT_EQ(rig.g->IsTextEntryOpen(), c.entry) << c.what;
    }
}

TEST(KnobGesture, DoubleClickResetsToDefaultInsteadOfTextEntry)
{
    Param p = linear(0.8f, 0.f, 1.f, 0.25f);
    p.hostMark = 4;
    KnobRig rig(&p, KnobWidget::kRotary);
    rig.press();
    rig.now += 0.05;
    rig.release();
    rig.now += 0.1;
    rig.press();  // within the double-click time: OnMouseDblClick
    rig.now += 0.05;
    rig.release();
    EXPECT_EQ(p.value, 0.25f);
    EXPECT_DOUBLE_EQ(rig.knob->GetValue(), 0.25);
    rig.now += 1.0;
    rig.knob->update();
    EXPECT_FALSE(rig.g->IsTextEntryOpen());
}

TEST(KnobGesture, ValueNameMenus)
{
    struct ListCase
    {
        std::vector<const char*> names;
        float min;
        const char* menu;
    } lists[] = {
        {{"Low", "Mid|A", "Mid|B", "High|C"}, 0.f, "Low:0 Mid{A:1 B:2}:-2 High{C:3}:-2"},
        {{"x|1", "y|2", "x|3"}, 0.f, "x{1:0}:-2 y{2:1}:-2 x{3:2}:-2"},
        {{"|a", "b"}, 0.f, "b:1"},  // an empty group before any other group is left out
        {{"a", "b|c|d"}, 2.f, "a:2 b{c:3}:-2"},
    };
    for (const ListCase& c : lists)
    {
        Param p;
        p.set(Param::kInteger, c.min, c.min + (float)c.names.size() - 1.f, 1.f, "%.0f", "Mode", c.min, false);
        p.setDescList(const_cast<const char**>(c.names.data()), (int)c.names.size());
        IPopupMenu menu;
        KnobWidget::buildValueMenu(menu, p);
        std::function<std::string(const IPopupMenu&)> describe = [&](const IPopupMenu& m) {
            std::string s;
            for (int i = 0; i < m.NItems(); ++i)
            {
                const IPopupMenu::Item* item = m.GetItem(i);
                s += s.empty() ? "" : " ";
                s += item->GetText();
                if (item->GetSubmenu())
                    s += "{" + describe(*item->GetSubmenu()) + "}";
                s += ":" + std::to_string(item->GetTag());
            }
            return s;
        };
        EXPECT_EQ(describe(menu), c.menu);
    }
}

TEST(KnobGesture, ClickOnNamedParamOpensThePopupAndAChoiceSetsTheValue)
{
    static const char* names[] = {"Sine", "Waves|Saw", "Waves|Square"};
    Param p;
    p.set(Param::kInteger, 0.f, 2.f, 1.f, "%.0f", "Shape", 0.f, false);
    p.setDescList(names, 3);
    KnobRig rig(&p, KnobWidget::kValueBox);
    rig.press();
    rig.now += 0.05;
    rig.release();
    EXPECT_TRUE(rig.g->IsPopupMenuOpen());
    IPopupMenu* waves = rig.knob->menu.GetItem(1)->GetSubmenu();
    ASSERT_NE(waves, nullptr);
    waves->SetChosenItemIdx(1);
    rig.knob->OnPopup(waves);
    EXPECT_EQ(p.value, 2.f);
}

TEST(KnobGesture, TypedValues)
{
    struct Case
    {
        const char* text;
        std::optional<float> value;
    } cases[] = {
        {"12abc", 12.f}, {"  0.25", 0.25f}, {"+0.5", 0.5f}, {"-3", -3.f}, {".5", 0.5f},
        {"abc", std::nullopt}, {"", std::nullopt}, {"nan", std::nullopt}, {"-nan", std::nullopt},
        {"inf", std::nullopt}, {"-infinity", std::nullopt}, {"1e39", std::nullopt},
        {"-.5", -0.5f}, {"--5", std::nullopt}, {"+-5", std::nullopt}, {"-+5", std::nullopt},
        {"- 5", std::nullopt}, {"x5", std::nullopt}, {"e5", std::nullopt},
    };
    Param plain = linear();
    for (const Case& c : cases)
        EXPECT_EQ(KnobWidget::parseTyped(c.text, plain), c.value) << c.text;

    Param percent = linear();
    percent.parse = [](float v) { return v / 100.f; };
    EXPECT_EQ(KnobWidget::parseTyped("50", percent), 0.5f);
    Param broken = linear();
    broken.parse = [](float v) { return std::log(v); };
    EXPECT_EQ(KnobWidget::parseTyped("-1", broken), std::nullopt);
}

TEST(KnobGesture, RefusedTypedValueChangesNothing)
{
    Param p = linear(0.3f);
    KnobRig rig(&p, KnobWidget::kValueBox);
    for (const char* text : {"nan", "inf", "abc", "--5", "+-5"})
        rig.knob->OnTextEntryCompletion(text, -1);
    EXPECT_EQ(p.value, 0.3f);
    EXPECT_EQ(rig.knob->textEntryClosedTime, -1.0);
    EXPECT_EQ(rig.actions, 0);
    rig.knob->OnTextEntryCompletion("7", -1);  // limited to the range
    EXPECT_EQ(p.value, 1.f);
    EXPECT_EQ(rig.knob->textEntryClosedTime, rig.now);
}

TEST(KnobBinding, TypedValueReachesTheHostAsOneGesture)
{
    Param p = linear(0.3f);
    p.hostMark = 5;
    KnobRig rig(&p, KnobWidget::kValueBox);
    rig.knob->OnTextEntryCompletion("nan", -1);
    EXPECT_TRUE(rig.host.calls.empty());
    rig.knob->OnTextEntryCompletion("0.5", -1);
    ASSERT_GE(rig.host.calls.size(), 3u);
    EXPECT_EQ(rig.host.calls.front(), "begin 5");
    EXPECT_EQ(rig.host.calls.back(), "end 5");
    EXPECT_EQ(rig.host.count("value 5"), (int)rig.host.calls.size() - 2);
}

TEST(KnobBinding, WithoutParamEveryGestureIsIgnored)
{
    KnobRig rig(nullptr, KnobWidget::kRotary);
    rig.press();
    rig.drag(5, 0.f, -5.f, 0.01);
    rig.release();
    rig.knob->OnMouseDblClick(30, 40, IMouseMod(true));
    rig.knob->OnTextEntryCompletion("0.5", -1);
    rig.now += 1.0;
    rig.knob->update();
    EXPECT_EQ(rig.actions, 0);
    EXPECT_FALSE(rig.knob->dragging);
    rig.draw(*rig.knob);
    EXPECT_EQ(rig.rec->Count("FillRoundRect") + rig.rec->Count("DrawText") + rig.rec->Count("DrawArc"), 0);

    Param p = linear(0.2f);
    rig.knob->setParam(&p);
    rig.press();
    EXPECT_TRUE(rig.knob->dragging);
}

TEST(KnobBinding, HostLinkReportsChangesAndRebindingMidDragClosesTheGesture)
{
    Param a = linear(0.2f), b = linear(0.7f);
    a.hostMark = 3;
    b.hostMark = 7;
    KnobRig rig(&a, KnobWidget::kRotary);
    EXPECT_EQ(rig.knob->GetParamIdx(), 3);
    EXPECT_NEAR(rig.knob->GetValue(), 0.2, 1e-6);
    rig.press();
    rig.drag(3, 0.f, -10.f, 0.01);
    EXPECT_EQ(rig.host.count("begin 3"), 1);
    EXPECT_GE(rig.host.count("value 3"), 3);

    // Note follow rebinds in mid-drag, within the press's click time: the forced release ends
    // the capture, closes the host gesture and is no click.
    rig.knob->setParam(&b);
    EXPECT_FALSE(rig.knob->dragging);
    EXPECT_EQ(rig.g->GetCapturedControl(), nullptr);
    EXPECT_EQ(rig.host.count("end 3"), 1);
    EXPECT_EQ(rig.knob->GetParamIdx(), 7);
    EXPECT_NEAR(rig.knob->GetValue(), 0.7, 1e-6);
    EXPECT_LT(rig.knob->textEntryDue, 0.0);

    // The user's real release and further movement change nothing on either parameter.
    const float held = a.value;
    rig.drag(2, 0.f, -10.f, 0.01);
    rig.release();
    EXPECT_EQ(a.value, held);
    EXPECT_EQ(b.value, 0.7f);
    EXPECT_EQ(rig.host.count("end"), 1);
    EXPECT_EQ(rig.host.count("value 7"), 0);
}

TEST(KnobBinding, RebindingRightAfterAPressIsNoClick)
{
    // Note follow rebinds while the button is still down, before any movement: the forced
    // release must not schedule text entry (nor the value popup) for the new Param.
    static const char* names[] = {"A", "B"};
    Param a = linear(0.2f), named = integer(0.f, 1.5f);  // not a toggle: the range is not 0..1
    a.hostMark = 3;
    named.setDescList(names, 2);
    for (Param* next : {&a, &named})
    {
        Param first = linear(0.5f);
        first.hostMark = 5;
        KnobRig rig(&first, KnobWidget::kValueBox);
        rig.press();
        rig.now += 0.05;
        rig.knob->setParam(next);
        EXPECT_EQ(rig.host.count("end 5"), 1);
        EXPECT_LT(rig.knob->textEntryDue, 0.0);
        EXPECT_FALSE(rig.g->IsPopupMenuOpen());
        rig.now += 0.5;
        rig.knob->update();
        EXPECT_FALSE(rig.g->IsTextEntryOpen());
    }
}

TEST(KnobBinding, RebindingFromTheKnobsOwnActionEndsTheDragOnce)
{
    Param a = linear(0.2f), b = linear(0.7f);
    a.hostMark = 1;
    b.hostMark = 2;
    KnobWidget* knob = nullptr;
    ControlHarness h;
    int actions = 0;
    knob = h.attach(new KnobWidget(IRECT(0, 0, 50, 50), &a, KnobWidget::kRotary, "k", [&](IControl*) {
        // The release runs the action again: the re-entry must find the drag already over.
        if (++actions == 2)
            knob->setParam(&b);
    }));
    h.g->OnMouseDown(25, 25, IMouseMod(true));
    h.now += 0.01;
    h.g->OnMouseDrag(25, 25, 0.f, -10.f, IMouseMod(true));
    EXPECT_FALSE(knob->dragging);
    EXPECT_EQ(knob->param, &b);
    EXPECT_EQ(h.host.count("end 1"), 1);
    EXPECT_EQ(h.g->GetCapturedControl(), nullptr);
}

TEST(KnobUpdate, ConstantAutomationRedrawsOnlyWhereTheWindowOpensAndCloses)
{
    Param p = linear(0.5f);
    KnobRig rig(&p, KnobWidget::kRotary);
    rig.knob->update();
    rig.draw(*rig.knob);
    // A host in Play mode sends the unchanged value every block: 40 blocks over 0.8 s.
    int redraws = 0;
    for (int block = 0; block < 40; ++block) {
        rig.knob->didAutomate();
        rig.knob->update();
        if (rig.knob->IsDirty()) {
            ++redraws;
            rig.draw(*rig.knob);
        }
        rig.now += 0.02;
    }
    EXPECT_EQ(redraws, 1); // the window opened
    EXPECT_GE(rig.knob->automationTime, 0.0);
    rig.now += 0.6;
    rig.knob->update();
    EXPECT_TRUE(rig.knob->IsDirty()); // and closed after the last point
    EXPECT_EQ(rig.knob->automationTime, -1.0);
}

TEST(KnobUpdate, AutomationWindowLabelAndRedraws)
{
    Param p = linear(0.5f);
    KnobRig rig(&p, KnobWidget::kRotary);
    rig.knob->didAutomate();
    EXPECT_EQ(rig.knob->automationTime, rig.now);
    rig.now += 0.4;
    rig.knob->update();
    EXPECT_GE(rig.knob->automationTime, 0.0);
    rig.now += 0.2;
    rig.knob->update();
    EXPECT_EQ(rig.knob->automationTime, -1.0);

    EXPECT_EQ(rig.knob->label, "Level");
    p.name = "Gain";
    rig.knob->update();
    EXPECT_EQ(rig.knob->label, "Gain");
    rig.knob->fixedLabel = true;
    rig.knob->label = "Mine";
    p.name = "Other";
    rig.knob->update();
    EXPECT_EQ(rig.knob->getLabel(), "Mine");
    EXPECT_EQ(rig.knob->getHelpId(), "Other");
}

TEST(KnobGesture, CursorHiddenWhileDraggingExceptOnSliders)
{
    struct Case
    {
        KnobWidget::Type type;
        std::vector<std::string> calls;
    } cases[] = {
        {KnobWidget::kRotary, {"cursor hide lock", "cursor show lock"}},
        {KnobWidget::kVerticalBar, {"cursor hide lock", "cursor show lock"}},
        {KnobWidget::kSlider, {}},
    };
    for (const Case& c : cases)
    {
        Param p = linear(0.5f);
        KnobRig rig(&p, c.type);
        rig.press();
        rig.drag(2, 3.f, -3.f, 0.02);
        rig.release();
        EXPECT_EQ(rig.platform.calls, c.calls) << c.type;
    }
}
