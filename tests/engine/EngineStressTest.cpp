// Render thread against an edit thread: blob edits and effect-type flips every millisecond, the
// idle step at the idle timer's pace, while notes play. Meant to run under the sanitizer builds as
// well, where a call into an effect being replaced or a torn publication would show as a memory
// error or a race.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "engine/EngineHarness.h"
#include "foundation/Relaxed.h"

TEST(EngineStress, RenderWhileEditing)
{
    harness::reseedGenerators();
    auto s = std::make_unique<BandSynth>();
    harness::giveSounds(*s);
    s->init(44100.f, 2);
    s->asyncUpdate();
    for (int p = 0; p < 8; ++p)
    {
        s->params[(size_t)(20 * p + 4)].setVal(0.5f); // both sends busy
        s->params[(size_t)(20 * p + 5)].setVal(0.5f);
    }

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::atomic<bool> finite{true};

    std::thread audio([&] {
        std::vector<float> buf[18];
        float* ptrs[18];
        for (int c = 0; c < 18; ++c)
        {
            buf[c].assign(64, 0.f);
            ptrs[c] = buf[c].data();
        }
        uint32_t r = 1;
        long n = 0;
        while (!stop.load())
        {
            r = r * 1664525u + 1013904223u;
            if ((r >> 24) < 40)
                s->noteEvent(36 + (int)((r >> 8) % 8), (float)((r >> 16) % 127 + 1) / 127.f, 0, 0);
            if ((r >> 24) > 250)
                s->noteEvent(36 + (int)((r >> 8) % 8), 0.f, 0, 0);
            const int len = s->samplesToTick > 0 ? s->samplesToTick : 64;
            s->process(ptrs, len, 18, 0);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < len; ++i)
                    if (!std::isfinite(buf[c][(size_t)i]))
                        finite = false;
            ++n;
            blocks = n;
        }
    });

    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int i = 0;
    while (std::chrono::steady_clock::now() < until)
    {
        GridGram& g = (i % 2 ? s->pads[i % 8].sound.b : s->pads[i % 8].sound.a);
        g.timeLines[(size_t)(i % 7)][(size_t)(1 + i % 39)] += (i % 3 == 0 ? 0.7f : -0.5f);
        g.regularize();
        if (i % 5 == 0)
        {
            const int slot = (i / 5) % 4;
            const int count = slot < 2 ? 8 : 6;
            s->params[(size_t)(254 + 4 * slot + 1)].setVal((float)((i / 20) % count));
        }
        if (i % 97 == 0)
            s->params[(size_t)(254 + 4 * ((i / 97) % 4))].setVal((float)((i / 97) % 2));
        // The rings' four entries keep the writer off the entry a voice frame reads only while
        // fewer than four publications fall into that frame: the idle timer publishes every
        // 20 ms, and a test publishing every millisecond would race a render thread that a
        // loaded machine holds off the processor for a few milliseconds.
        if (i % 20 == 0)
            s->asyncUpdate();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++i;
    }
    stop = true;
    audio.join();
    EXPECT_TRUE(finite.load());
    EXPECT_GT(blocks.load(), 100);
    EXPECT_GT(i, 100);
}

// The editor's display reads what the audio thread writes while it renders, as the display tick
// does (relaxed loads, no lock). Under ThreadSanitizer a plain write of any of them is a report.
TEST(EngineStress, DisplayReadsWhileRendering)
{
    harness::reseedGenerators();
    auto s = std::make_unique<BandSynth>();
    harness::giveSounds(*s);
    s->init(44100.f, 2);
    s->asyncUpdate();
    relaxedStore(s->meter.enabled, true);

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread audio([&] {
        std::vector<float> buf[18];
        float* ptrs[18];
        for (int c = 0; c < 18; ++c)
        {
            buf[c].assign(64, 0.f);
            ptrs[c] = buf[c].data();
        }
        uint32_t r = 5;
        while (!stop.load())
        {
            r = r * 1664525u + 1013904223u;
            if ((r >> 24) < 60)
                s->noteEvent(36 + (int)((r >> 8) % 8), (float)((r >> 16) % 127 + 1) / 127.f, 0, 0);
            if ((r >> 24) > 230)
                s->noteEvent(36 + (int)((r >> 8) % 8), 0.f, 0, 0);
            const int len = s->samplesToTick > 0 ? s->samplesToTick : 64;
            s->process(ptrs, len, 18, 0);
            ++blocks;
        }
    });

    long seen = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    while (std::chrono::steady_clock::now() < until || blocks.load() < 200)
    {
        const int last = relaxedLoad(s->lastNotePad);
        ASSERT_GE(last, -1);
        ASSERT_LT(last, BandSynth::kNumPads);
        for (const BandSynth::Pad& pad : s->pads)
        {
            const int n = relaxedLoad(pad.numVoices);
            ASSERT_GE(n, 0);
            ASSERT_LE(n, BandSynth::kVoicesPerPad);
            for (const BandSynth::Vox& v : pad.voices)
            {
                const int state = relaxedLoad(v.state);
                ASSERT_GE(state, 0);
                ASSERT_LE(state, 2);
                seen += state != 0;
                ASSERT_TRUE(std::isfinite(v.getLevel()));
                ASSERT_TRUE(std::isfinite(relaxedLoad(v.releaseProgress) + relaxedLoad(v.reader.gridPos) +
                                          relaxedLoad(v.velocity) + (float)relaxedLoad(v.pad)));
                for (int k = 0; k < 4; ++k)
                    ASSERT_TRUE(std::isfinite(relaxedLoad(v.mod.lfo[k].phase) + relaxedLoad(v.mod.lfo[k].value) +
                                              relaxedLoad(v.mod.env[k].phase)));
            }
        }
        for (int k = 0; k < 4; ++k)
            ASSERT_TRUE(std::isfinite(relaxedLoad(s->globalMod.lfo[k].phase) + relaxedLoad(s->globalMod.lfo[k].value)));
        for (const float& level : s->meter.levels)
            ASSERT_GE(relaxedLoad(level), 0.f);
        for (const FxWrapper& fx : s->fxSlots)
            ASSERT_GE(relaxedLoad(fx.inPeak[0]) + relaxedLoad(fx.outPeak[1]), 0.f);
        for (const Param& p : s->params)
            ASSERT_FALSE(std::isnan(p.getShown()));
    }
    stop = true;
    audio.join();
    EXPECT_GT(seen, 0);
}
