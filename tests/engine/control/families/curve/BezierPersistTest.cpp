// The Bezier float control's chunks: round trips, the older key layouts,
// other chunks, damaged streams and failed writes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qv/curve/BezierFloatControl.h"
#include "qv/opentelra/ChunkStream.h"

using ZT::RStatus;

namespace {

std::vector<std::uint8_t> Bytes(const QV::QVSave& save) {
  std::vector<std::uint8_t> b;
  save.GetRawData(b);
  return b;
}

CBezierFloatControl Sample() {
  CBezierFloatControl c;
  for (int i = 0; i < 5; ++i) {
    CBezierFloatKey k;
    // The fourth key is moved to 457, so a loader that assumed even spacing or whole frames would
    // be noticed.
    k.Time = 150 * i + (i == 3 ? 7 : 0);
    k.Value = 0.5f * float(i * i) - 1.0f;
    k.Type = i - 1;
    k.Weight = 10.0f * float(i + 1);
    // The multipliers give the two sides different kinds on each key, 0, 3, 6, 9, 1 against 2, 7,
    // 1, 6, 0, so swapped sides cannot pass.
    k.TangentInType() = (3 * i) % 11;
    k.TangentOutType() = (5 * i + 2) % 11;
    k.TangentLineMode() = i % 2;
    k.TangentInAngle() = 0.01f * float(i);
    k.TangentInWeight() = -0.2f;
    k.TangentOutAngle() = -0.02f * float(i);
    k.TangentOutWeight() = 0.25f;
    c.SetKey(k);
  }
  // Flag 1 is part of 5 and replaces zero values, but no sample value is 0, so setting it leaves
  // the keys as written.
  c.SetFlags(5, true);
  return c;
}

void ExpectSameKeys(const CBezierFloatControl& a, const CBezierFloatControl& b) {
  ASSERT_EQ(a.GetKeys().size(), b.GetKeys().size());
  for (std::size_t i = 0; i < a.GetKeys().size(); ++i) {
    const CBezierFloatKey& x = a.GetKeys()[i];
    const CBezierFloatKey& y = b.GetKeys()[i];
    // Floats are compared exactly, because a round trip stores and reads them without any
    // arithmetic.
    EXPECT_EQ(x.Time, y.Time);
    EXPECT_EQ(x.Value, y.Value);
    EXPECT_EQ(x.Type, y.Type);
    EXPECT_EQ(x.Weight, y.Weight);
    const CBezierTangent &s = x.Tangent(), &t = y.Tangent();
    EXPECT_EQ(s.TangentLineMode, t.TangentLineMode);
    EXPECT_EQ(s.TangentInType, t.TangentInType);
    EXPECT_EQ(s.TangentOutType, t.TangentOutType);
    EXPECT_EQ(s.TangentInAngle, t.TangentInAngle);
    EXPECT_EQ(s.TangentInWeight, t.TangentInWeight);
    EXPECT_EQ(s.TangentOutAngle, t.TangentOutAngle);
    EXPECT_EQ(s.TangentOutWeight, t.TangentOutWeight);
  }
}

TEST(BezierPersistence, SaveLoadGivesTheSameKeysKindsAndFlags) {
  const CBezierFloatControl c = Sample();
  QV::QVSave save;
  save.Init();
  ASSERT_TRUE(c.Save(&save).Succeeded);
  QV::QVLoad load(Bytes(save));
  CBezierFloatControl back;
  ASSERT_TRUE(back.Load(&load).Succeeded);
  ExpectSameKeys(c, back);
  EXPECT_EQ(back.GetFlags(), 5u);
  // Filling the control from a stream does not count as a change.
  EXPECT_EQ(back.Modified, 0);
  // Loading again adds nothing: no stored key is later than the last one.
  QV::QVLoad again(Bytes(save));
  ASSERT_TRUE(back.Load(&again).Succeeded);
  EXPECT_EQ(back.GetKeyCount(), 5u);

  // An empty control saves a count of 0 in both key chunks, and its flags.
  CBezierFloatControl empty;
  QV::QVSave e;
  e.Init();
  ASSERT_TRUE(empty.Save(&e).Succeeded);
  QV::QVLoad in(Bytes(e));
  // The preset differs from the expected 0, so the first read has to write n for the check to
  // pass.
  std::uint32_t n = 9;
  // The order is part of the format: keys, then out kinds, then flags. The out kinds need the keys
  // to be there already.
  for (const char16_t* name : {u"CurveFloatKeys03", u"CFKeysTangentOut", u"Attribute"}) {
    ASSERT_TRUE(in.BeginChunk(name).Succeeded);
    ASSERT_TRUE(in.Read(n).Succeeded);
    EXPECT_EQ(n, 0u);
    in.EndChunk();
  }
  EXPECT_EQ(in.BytesLeft(), 0u);
}

// Writes one older key chunk of three keys: times in milliseconds.
std::vector<std::uint8_t> Legacy(const char16_t* name, bool typed, std::uint32_t storedType,
                                 std::vector<float> times = {1000.0f, 25.0f, 5.0f}) {
  QV::QVSave save;
  save.Init();
  // A chunk with a strange name comes first, so the loader must pass over it and still find the
  // keys.
  save.BeginChunk(u"Unrelated");
  save.Write(7.5f);
  save.EndChunk();
  save.BeginChunk(name);
  save.Write(static_cast<std::uint32_t>(times.size()));
  for (float t : times) {
    save.Write(t);
    save.Write(t / 100.0f);
    save.Write(std::uint32_t{4});  // the one kind, given to both sides
    if (typed) {
      save.Write(static_cast<std::int32_t>(storedType));
      save.Write(30.0f);
    }
    // The line mode follows, then slope and length of the in side, then the same pair of the out
    // side.
    save.Write(std::uint32_t{0});
    save.Write(0.6f);
    save.Write(-0.25f);
    save.Write(-1.2f);
    save.Write(0.3f);
  }
  save.EndChunk();
  return Bytes(save);
}

TEST(BezierPersistence, OlderKeyLayoutsLoadWithTheirConversions) {
  const struct {
    const char16_t* name;
    bool typed;
    std::int32_t type;
    float slope;
  } cases[] = {{u"CurveFloatKeys", false, -1, 0.6f},
               {u"CurveFloatKeys01", true, -1, 0.1f},  // stored 0, one higher
               {u"CurveFloatKeys02", true, 0, 0.1f}};
  // The stored slope of 0.6 is per millisecond for the two typed layouts. A millisecond is 6
  // ticks, so it loads as 0.1 per tick; the untyped layout keeps 0.6 as it is.
  for (const auto& c : cases) {
    CBezierFloatControl curve;
    QV::QVLoad load(Legacy(c.name, c.typed, 0));
    ASSERT_TRUE(curve.Load(&load).Succeeded);
    // 1000 ms is 6000 ticks; 25 ms (1.5 frames) 200; 5 ms (0.3 frames) the
    // zero time. The later two are not later than the first and are dropped.
    ASSERT_EQ(curve.GetKeyCount(), 1u);
    const CBezierFloatKey& k = curve.GetKeys()[0];
    EXPECT_EQ(k.Time, 6000);
    EXPECT_EQ(k.Type, c.type);
    EXPECT_EQ(k.Weight, c.typed ? 30.0f : 50.0f);
    EXPECT_FLOAT_EQ(k.Tangent().TangentInAngle, c.slope);
    EXPECT_FLOAT_EQ(k.Tangent().TangentOutAngle, -2.0f * c.slope);
    EXPECT_EQ(k.Tangent().TangentInType, 4);
    EXPECT_EQ(k.Tangent().TangentOutType, 4);
  }
  CBezierFloatControl ordered;
  // The second 1000 and the final -3.6 are not later than the last key kept, so three of the five
  // remain.
  QV::QVLoad load(Legacy(u"CurveFloatKeys02", true, 0, {5.0f, 25.0f, 1000.0f, 1000.0f, -3.6f}));
  ASSERT_TRUE(ordered.Load(&load).Succeeded);
  ASSERT_EQ(ordered.GetKeyCount(), 3u);
  EXPECT_EQ(ordered.GetKeys()[0].Time, 0);
  EXPECT_EQ(ordered.GetKeys()[1].Time, 200);
  EXPECT_EQ(ordered.GetKeys()[2].Time, 6000);
  EXPECT_EQ(ordered.GetKeys()[2].Value, 10.0f);  // of two keys at one time the first stays
}

TEST(BezierPersistence, OutKindsNeedTheKeyCountAndOtherChunksPassUnread) {
  // The first count matches the two keys and the second does not.
  for (std::uint32_t count : {2u, 3u}) {
    QV::QVSave save;
    save.Init();
    save.BeginChunk(u"CurveFloatKeys03");
    save.Write(std::uint32_t{2});
    for (std::int32_t t : {0, 100}) {
      save.Write(t);
      save.Write(1.0f);
      // This single kind is the in kind, and it also serves as the out kind until a matching list
      // replaces it.
      for (std::uint32_t u : {1u}) save.Write(u);
      save.Write(std::int32_t{-1});
      save.Write(50.0f);
      save.Write(std::uint32_t{1});
      for (int i = 0; i < 4; ++i) save.Write(0.0f);
    }
    save.EndChunk();
    save.BeginChunk(u"Future");
    // The inner chunk checks that skipping an unknown chunk passes over everything nested in it,
    // so that the next name read is the out kinds' one.
    save.BeginChunk(u"Nested");
    save.Write(std::uint32_t{77});
    save.EndChunk();
    save.EndChunk();
    save.BeginChunk(u"CFKeysTangentOut");
    save.Write(count);
    for (std::uint32_t i = 0; i < count; ++i) save.Write(std::uint32_t{9});
    save.EndChunk();
    save.BeginChunk(u"Attribute");
    save.Write(std::uint32_t{1});
    save.EndChunk();
    CBezierFloatControl c;
    QV::QVLoad load(Bytes(save));
    ASSERT_TRUE(c.Load(&load).Succeeded);
    ASSERT_EQ(c.GetKeyCount(), 2u);
    // Three kinds for two keys are ignored as a whole, so the out side keeps 1 from the key chunk.
    // The load still succeeds and goes on to the flags.
    EXPECT_EQ(c.GetKeys()[1].Tangent().TangentOutType, count == 2 ? 9 : 1) << count;
    EXPECT_EQ(c.GetFlags(), 1u);
  }
}

TEST(BezierPersistence, DamagedStreamsFail) {
  const CBezierFloatControl c = Sample();
  QV::QVSave save;
  save.Init();
  c.Save(&save);
  const auto bytes = Bytes(save);
  // Cut inside a chunk: failure. Cut between chunks: the whole chunks load.
  std::vector<std::size_t> ends;
  QV::QVLoad walk(bytes);
  while (walk.BeginChunk().Succeeded) {
    // Ending a chunk without reading it moves past its contents, so the bytes left give the offset
    // where each chunk stops.
    walk.EndChunk();
    ends.push_back(bytes.size() - walk.BytesLeft());
  }
  ASSERT_EQ(ends.size(), 3u);
  for (std::size_t n = 1; n < bytes.size(); ++n) {
    CBezierFloatControl back;
    QV::QVLoad load(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(n)));
    // The third end is the full length, which the loop does not reach, so two cuts are expected to
    // load.
    const bool whole = n == ends[0] || n == ends[1];
    EXPECT_EQ(back.Load(&load).Succeeded, whole) << n;
    EXPECT_LE(back.GetKeyCount(), 5u);
  }
  // A key count far past the chunk's bytes ends at the short read.
  auto big = bytes;
  const std::uint32_t huge = 0x7FFFFFFF;
  // The count follows 40 bytes of chunk head, 32 of which are the sixteen two-byte characters of
  // the name CurveFloatKeys03.
  std::memcpy(big.data() + 4 + 32 + 4, &huge, 4);
  CBezierFloatControl back;
  QV::QVLoad load(big);
  EXPECT_FALSE(back.Load(&load).Succeeded);
  // The five real keys were read before the bytes ran out, and they stay in the control although
  // the load reports failure.
  EXPECT_EQ(back.GetKeyCount(), 5u);
}

// A save stream that fails from its n-th operation on.
class FailingSave final : public ZT::RISave {
 public:
  explicit FailingSave(int failAt) : FailAt(failAt) {}
  RStatus BeginChunk(const QV::WString&) override { return Next(); }
  RStatus EndChunk() override { return Next(); }
  RStatus Write(const ZT::RVariant&) override { return Next(); }
  RStatus Write(float) override { return Next(); }
  RStatus Write(std::uint32_t) override { return Next(); }
  RStatus Write(std::int32_t) override { return Next(); }
  int Calls = 0;

 private:
  // Operations are counted from 1, and once the limit is reached each later one fails too. The
  // count goes on either way, so a run that succeeds also measures how many operations a save
  // takes.
  RStatus Next() { return ++Calls >= FailAt ? RStatus::Fail() : RStatus::Ok(); }
  int FailAt;
};

TEST(BezierPersistence, AFailedWriteIsAnsweredAsAFailure) {
  const CBezierFloatControl c = Sample();
  // The limit is far beyond what five keys need, so this run succeeds and its Calls sets the range
  // for the loop.
  FailingSave never(1 << 30);
  ASSERT_TRUE(c.Save(&never).Succeeded);
  // Failing at each operation in turn shows that no status is dropped, whether it comes from
  // opening a chunk, writing a field or closing a chunk.
  for (int at = 1; at <= never.Calls; ++at) {
    FailingSave save(at);
    EXPECT_FALSE(c.Save(&save).Succeeded) << "failing from operation " << at << " of " << never.Calls;
  }
  EXPECT_FALSE(c.Save(nullptr).Succeeded);
}

}  // namespace
