#include "platform/iplug/IByteChunk.h"
#include "platform/iplug/IMidiMsg.h"
#include "platform/iplug/IMidiQueue.h"
#include "platform/iplug/IParam.h"
#include "platform/iplug/IPlugQueue.h"
#include "platform/iplug/WDL_String.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace iplug;

TEST(IParam, IntegerWithDisplayTexts)
{
  IParam p;
  p.InitInt("Mode", 1, 0, 2);
  p.SetDisplayText(0, "Off");
  p.SetDisplayText(1, "Soft");
  p.SetDisplayText(2, "Hard");
  EXPECT_EQ(p.Type(), IParam::kTypeInt);
  EXPECT_TRUE(p.GetStepped());
  const struct { double normalized; double value; const char* text; } rows[] = {
    {0.0, 0, "Off"}, {0.5, 1, "Soft"}, {1.0, 2, "Hard"}, {0.24, 0, "Off"}, {0.26, 1, "Soft"},
  };
  for (const auto& r : rows)
  {
    WDL_String s;
    p.GetDisplay(r.normalized, true, s);
    EXPECT_EQ(p.FromNormalized(r.normalized), r.value) << r.normalized;
    EXPECT_STREQ(s.Get(), r.text) << r.normalized;
  }
  double v = -1;
  EXPECT_TRUE(p.StringToValue("Hard", &v));
  EXPECT_EQ(v, 2.0);
  EXPECT_TRUE(p.StringToValue("1", &v));
  EXPECT_EQ(v, 1.0);
  EXPECT_FALSE(p.StringToValue("nothing", &v));
}

TEST(IParam, ShapesMatchUnitPositions)
{
  IParam lin, pow, exp;
  lin.InitDouble("Lin", 0.0, -1.0, 1.0, 0.001);
  pow.InitDouble("Pow", 1.0, 0.0, 100.0, 0.001, "", 0, "Grp", IParam::ShapePowCurve(3.0));
  exp.InitDouble("Exp", 1.0, 0.125, 8.0, 0.001, "", 0, "", IParam::ShapeExp());
  // value = min + n^3 (max - min) and value = min (max/min)^n
  const double ns[] = {0.0, 0.1, 0.25, 0.5, 0.75, 1.0};
  for (double n : ns)
  {
    EXPECT_NEAR(lin.FromNormalized(n), -1.0 + 2.0 * n, 1e-12);
    EXPECT_NEAR(pow.FromNormalized(n), 100.0 * n * n * n, 1e-9);
    EXPECT_NEAR(exp.FromNormalized(n), 0.125 * std::pow(64.0, n), 1e-9);
    EXPECT_NEAR(lin.ToNormalized(lin.FromNormalized(n)), n, 1e-12);
    EXPECT_NEAR(pow.ToNormalized(pow.FromNormalized(n)), n, 1e-9);
    EXPECT_NEAR(exp.ToNormalized(exp.FromNormalized(n)), n, 1e-9);
  }
  EXPECT_NEAR(exp.FromNormalized(0.5), 1.0, 1e-12);
  EXPECT_STREQ(pow.GetGroup(), "Grp");
  EXPECT_EQ(lin.GetDisplayPrecision(), 3);
  WDL_String s;
  lin.GetDisplay(0.75, true, s);
  EXPECT_STREQ(s.Get(), "0.500");
}

TEST(IParam, ConstrainAndBadInput)
{
  IParam p;
  p.InitInt("Steps", 0, -3, 3);
  // halves away from zero
  EXPECT_EQ(p.Constrain(1.5), 2.0);
  EXPECT_EQ(p.Constrain(-1.5), -2.0);
  EXPECT_EQ(p.Constrain(10.0), 3.0);
  EXPECT_EQ(p.Constrain(NAN), -3.0);
  p.SetNormalized(NAN);
  EXPECT_EQ(p.Value(), -3.0);
  p.SetNormalized(7.0);
  EXPECT_EQ(p.Value(), 3.0);
  IParam d;
  d.InitDouble("D", 0.5, 0.0, 1.0, 0.001);
  EXPECT_FALSE(d.GetStepped());
  d.Set(0.12345);
  EXPECT_DOUBLE_EQ(d.Value(), 0.12345); // continuous values keep their precision
}

TEST(IMidiMsg, PitchBendBytes)
{
  const struct { uint8_t lsb, msb; double bend; } rows[] = {
    {0x00, 0x40, 0.0}, {0x7F, 0x7F, 8191.0 / 8192.0}, {0x00, 0x00, -1.0}, {0x01, 0x40, 1.0 / 8192.0},
  };
  for (const auto& r : rows)
  {
    IMidiMsg m(0, 0xE0, r.lsb, r.msb);
    EXPECT_EQ(m.PitchWheel(), r.bend);
  }
  IMidiMsg m;
  m.MakePitchWheelMsg(0.0, 3, 17);
  EXPECT_EQ(m.mStatus, 0xE3);
  EXPECT_EQ(m.mData1, 0x00);
  EXPECT_EQ(m.mData2, 0x40);
  EXPECT_EQ(m.mOffset, 17);
  m.MakePitchWheelMsg(1.0);
  EXPECT_EQ(m.mData1, 0x7F);
  EXPECT_EQ(m.mData2, 0x7F);
  EXPECT_EQ(sizeof(IMidiMsg), 8u);
}

TEST(IMidiMsg, Accessors)
{
  IMidiMsg on;
  on.MakeNoteOnMsg(36, 100, 5, 9);
  EXPECT_EQ(on.StatusMsg(), IMidiMsg::kNoteOn);
  EXPECT_EQ(on.Channel(), 9);
  EXPECT_EQ(on.NoteNumber(), 36);
  EXPECT_EQ(on.Velocity(), 100);
  IMidiMsg sys(0, 0xF8, 0, 0);
  EXPECT_EQ(sys.StatusMsg(), IMidiMsg::kNone);
  IMidiMsg cc;
  cc.MakeControlChangeMsg(1, 1.0, 0, 0);
  EXPECT_EQ(cc.ControlChangeIdx(), 1);
  EXPECT_EQ(cc.mData2, 127);
}

TEST(IMidiQueue, SortedStableAndFlushed)
{
  IMidiQueue q(8);
  const int offsets[] = {10, 3, 10, 0, 7};
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(q.Add(IMidiMsg(offsets[i], 0x90, static_cast<uint8_t>(i), 1)));
  const struct { int offset; int id; } expected[] = {{0, 3}, {3, 1}, {7, 4}};
  for (const auto& e : expected)
  {
    ASSERT_FALSE(q.Empty());
    EXPECT_EQ(q.Peek().mOffset, e.offset);
    EXPECT_EQ(q.Peek().mData1, e.id);
    q.Remove();
  }
  // What the block did not reach moves on to the next block, offsets made relative to it.
  q.Flush(8);
  ASSERT_EQ(q.ToDo(), 2);
  EXPECT_EQ(q.Peek().mOffset, 2);
  EXPECT_EQ(q.Peek().mData1, 0);
  q.Remove();
  EXPECT_EQ(q.Peek().mOffset, 2);
  EXPECT_EQ(q.Peek().mData1, 2);
}

TEST(IMidiQueue, FullQueueDropsWithoutGrowing)
{
  IMidiQueue q(4);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(q.Add(IMidiMsg(i, 0x90, 1, 1)));
  EXPECT_FALSE(q.Add(IMidiMsg(0, 0x90, 2, 1)));
  EXPECT_EQ(q.GetSize(), 4);
  q.Remove();
  EXPECT_TRUE(q.Add(IMidiMsg(9, 0x90, 3, 1))); // room at the back after compaction
  EXPECT_EQ(q.ToDo(), 4);
}

TEST(IByteChunk, GrowthZeroFilledAndBoundedReads)
{
  IByteChunk c;
  const int32_t v = 0x01020304;
  c.Put(&v);
  EXPECT_EQ(c.Resize(10), 10);
  for (int i = 4; i < 10; ++i) EXPECT_EQ(c.GetData()[i], 0);
  int32_t r = 0;
  EXPECT_EQ(c.Get(&r, 0), 4);
  EXPECT_EQ(r, v);
  EXPECT_EQ(c.Get(&r, 7), -1);
  EXPECT_EQ(c.Get(&r, -1), -1);
  EXPECT_EQ(c.Get(&r, 6), 10);

  IByteChunk s;
  s.PutStr("Kelpa");
  WDL_String out;
  EXPECT_EQ(s.GetStr(out, 0), 9);
  EXPECT_STREQ(out.Get(), "Kelpa");
  // A length that claims more than the chunk holds is refused.
  IByteChunk bad;
  const int32_t huge = 1000;
  bad.Put(&huge);
  EXPECT_EQ(bad.GetStr(out, 0), -1);
}

TEST(WDLString, FormattingAndLimits)
{
  WDL_String s;
  s.SetFormatted(64, "Bus %d", 3);
  EXPECT_STREQ(s.Get(), "Bus 3");
  s.Append("abcdef", 2);
  EXPECT_STREQ(s.Get(), "Bus 3ab");
  s.SetFormatted(4, "%s", "truncated");
  EXPECT_STREQ(s.Get(), "trun");
  s.Set(nullptr);
  EXPECT_EQ(s.GetLength(), 0);
}

TEST(IPlugQueue, FifoWithCapacity)
{
  IPlugQueue<int> q(3);
  EXPECT_TRUE(q.Push(1));
  EXPECT_TRUE(q.Push(2));
  EXPECT_TRUE(q.Push(3));
  EXPECT_FALSE(q.Push(4));
  int v = 0;
  EXPECT_TRUE(q.Pop(v));
  EXPECT_EQ(v, 1);
  EXPECT_TRUE(q.Push(4));
  EXPECT_TRUE(q.Pop(v));
  EXPECT_TRUE(q.Pop(v));
  EXPECT_TRUE(q.Pop(v));
  EXPECT_EQ(v, 4);
  EXPECT_FALSE(q.Pop(v));
}
