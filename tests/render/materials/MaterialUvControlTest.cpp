// The material UV control: which list a channel keys, key insertion, the
// evaluation into the material's UV placement, equality, and every stored
// layout (current lists of each version, and the older array layout).
#include <gtest/gtest.h>

#include "../../engine/control/ControlTestSupport.h"
#include "qv/materials/MaterialUvControl.h"
#include "qv/materials/Materials.h"

namespace {

using namespace QV;
using control_test::B;
using control_test::MemStream;
using Key = CMaterialUVControl::CMtrlUvKey;

Key UvKey(QVTime t, float tu, float tv = 0.0f, std::int32_t type = TT_LINEAR) {
  Key k;
  k.Time = t;
  k.Translate[0] = tu;
  k.Translate[1] = tv;
  k.TransitionType = type;
  return k;
}

std::vector<QVTime> Times(const CMaterialUVControl::KeyList& keys) {
  std::vector<QVTime> out;
  for (const Key& k : keys) out.push_back(k.Time);
  return out;
}

TEST(MaterialUvControl, ChannelsMapToTheirLists) {
  const std::pair<std::int32_t, std::size_t> table[] = {{0, 7}, {1, 0}, {2, 1}, {3, 8}, {4, 4},  {5, 6},  {6, 2},
                                                        {7, 5}, {8, 3}, {9, 0}, {10, 0}, {11, 0}, {12, 9}, {99, 0}};
  for (auto [channel, list] : table) EXPECT_EQ(UvListIndexFromChannel(channel), list) << channel;
  for (std::size_t l = 0; l < kUvKeyListCount; ++l) EXPECT_EQ(UvListIndexFromChannel(UvChannelFromListIndex(l)), l);
  EXPECT_EQ(UvChannelFromListIndex(10), 1);

  float t = 1000.0f;
  MsToFrameTicks(t);
  EXPECT_EQ(t, 6000.0f);
  t = 5.0f;
  MsToFrameTicks(t);
  EXPECT_EQ(t, 0.0f) << "no whole frame";
  t = -3.0f;
  MsToFrameTicks(t);
  EXPECT_EQ(t, -3.0f);
}

TEST(MaterialUvControl, KeysInsertReplaceAndKeepTheirTransition) {
  CPointer<CMaterialUVControl> c(new CMaterialUVControl);
  for (QVTime t : {10, 30, 20, 25}) ASSERT_EQ(c->SetKey(8, UvKey(t, 0.0f)), QV_OK);
  EXPECT_EQ(Times(c->GetKeys(3)), (std::vector<QVTime>{10, 20, 25, 30}));
  ASSERT_EQ(c->SetKey(8, UvKey(20, 0.5f, 0.0f, TT_STEP)), QV_OK);
  const float tr[2] = {0.75f, 0.0f}, sc[2] = {1.0f, 1.0f};
  ASSERT_EQ(c->SetKeyValues(8, 20, tr, sc, 0.0f, TT_NONE, 10.0f), QV_OK);
  ASSERT_EQ(c->GetKeys(3).size(), 4u);
  EXPECT_EQ(c->GetKeys(3)[1].TransitionType, TT_STEP) << "-1 keeps the replaced key's transition";
  EXPECT_FLOAT_EQ(c->GetKeys(3)[1].Translate[0], 0.75f);
  ASSERT_EQ(c->SetKeyValues(10, 5, tr, sc, 0.0f, TT_NONE, 10.0f), QV_OK) << "refraction: the Diffuse list";
  ASSERT_EQ(c->GetKeys(0).size(), 1u);
  EXPECT_EQ(c->GetKeys(0)[0].TransitionType, TT_LINEAR);
  EXPECT_FLOAT_EQ(c->GetKeys(0)[0].TransitionStrength, 50.0f);
  EXPECT_EQ(c->GetLastKeyTime(), 30);

  // Equality: components within 1e-5.
  CPointer<CBase> copy;
  ASSERT_EQ(c->Clone(copy), QV_OK);
  auto* other = static_cast<CMaterialUVControl*>(copy.Get());
  EXPECT_TRUE(c->IsSameControl(other));
  Key k = c->GetKeys(0)[0];
  k.Rotate += 0.000001f;
  ASSERT_EQ(other->SetKey(1, k), QV_OK);
  EXPECT_TRUE(c->IsSameControl(other));
  k.Rotate += 0.00002f;
  ASSERT_EQ(other->SetKey(1, k), QV_OK);
  EXPECT_FALSE(c->IsSameControl(other));
  EXPECT_FALSE(c->IsSameControl(nullptr));
}

TEST(MaterialUvControl, EvaluatesKeyedChannelsAndKeepsTheOthers) {
  CPointer<CStandardMaterial> m(new CStandardMaterial);
  m->TexUvScale[2] = {2.0f, 3.0f};
  m->TexUvTranslate[9] = {0.25f, 0.5f};
  CPointer<CMaterialUVControl> c(new CMaterialUVControl);
  EXPECT_EQ(c->EvaluateData(0), QV_E_INVALID_ARG) << "no material";
  ASSERT_EQ(m->AddControl(c.Get()), QV_OK);
  ASSERT_EQ(c->SetKey(1, UvKey(0, 0.0f)), QV_OK);
  ASSERT_EQ(c->SetKey(1, UvKey(6000, 1.0f)), QV_OK);
  ASSERT_EQ(c->EvaluateData(3000), QV_OK);
  EXPECT_FLOAT_EQ(c->Channels[1].Translate[0], 0.5f);
  EXPECT_FLOAT_EQ(c->Channels[1].Scale[0], 1.0f);
  EXPECT_FLOAT_EQ(c->Channels[2].Scale[1], 3.0f) << "an unkeyed channel keeps the material's value";
  EXPECT_FLOAT_EQ(c->Channels[9].Translate[1], 0.5f) << "reflection has no list";
  ASSERT_EQ(c->ApplyData(), QV_OK);
  EXPECT_FLOAT_EQ(m->TexUvTranslate[1][0], 0.5f);
  ASSERT_EQ(c->SetKey(1, UvKey(0, 0.0f, 0.0f, TT_STEP)), QV_OK);
  ASSERT_EQ(c->EvaluateData(5999), QV_OK);
  EXPECT_FLOAT_EQ(c->Channels[1].Translate[0], 0.0f) << "a step key holds until the next";
  ASSERT_EQ(c->EvaluateData(6000), QV_OK);
  EXPECT_FLOAT_EQ(c->Channels[1].Translate[0], 1.0f);
}

// An object's record as its Load reads it: what Save writes, less the
// 12-byte record header that the stream reader takes.
control_test::Bytes RecordOf(const CBase& object) {
  MemStream out(306);
  EXPECT_EQ(object.Save(out.Stream, nullptr), QV_OK);
  const control_test::Bytes bytes = out.Written();
  EXPECT_EQ(bytes.size(), object.GetDiskSize());
  return control_test::Bytes(bytes.begin() + 12, bytes.end());
}

// The data-control part of the current layout: a keyless control's record
// without its ten empty lists.
control_test::Bytes DataPart() {
  control_test::Bytes bytes = RecordOf(*CPointer<CMaterialUVControl>(new CMaterialUVControl));
  bytes.resize(bytes.size() - 40);
  return bytes;
}

B KeyBytes(QVTime t, float tu, std::uint32_t minor = 1) {
  B b;
  b.U32(1).U32(1).I32(t).U32(1).U32(0).I32(TT_LINEAR).F32(50.0f).U32(1).U32(minor);
  b.F32(tu).F32(0.0f).F32(1.0f).F32(1.0f);
  if (minor > 0) b.F32(0.25f);
  return b;
}

TEST(MaterialUvControl, RecordsOfEveryVersion) {
  // Current layout, saved and loaded back.
  CPointer<CMaterialUVControl> c(new CMaterialUVControl);
  ASSERT_EQ(c->SetKey(0, UvKey(0, 0.5f)), QV_OK);
  ASSERT_EQ(c->SetKey(12, UvKey(600, 0.25f)), QV_OK);
  const control_test::Bytes record = RecordOf(*c);
  EXPECT_EQ(record.size(), DataPart().size() + 40 + 2 * 56);
  MemStream in(306, record);
  CPointer<CMaterialUVControl> back(new CMaterialUVControl);
  ASSERT_EQ(back->Load(in.Stream, *in.Link, nullptr), QV_OK);
  EXPECT_TRUE(in.AtEnd());
  EXPECT_TRUE(back->IsSameControl(c.Get()));

  // Versions 2.07 and 2.08 of the current layout: the lists they lack are
  // copies of the Diffuse list. A key of version 1.0 has no rotation.
  for (std::int32_t v : {207, 208}) {
    SCOPED_TRACE(v);
    B b;
    b.Append(DataPart());
    const int stored = v == 208 ? 9 : 7;
    for (int l = 0; l < stored; ++l) {
      if (l == 0) {
        b.U32(1).Append(KeyBytes(100, 0.5f, 0));
      } else {
        b.U32(0);
      }
    }
    MemStream s(306, b.v);
    s.Stream.SetClassVersion(&rtti::CMaterialUVControl, v);
    CPointer<CMaterialUVControl> older(new CMaterialUVControl);
    ASSERT_EQ(older->Load(s.Stream, *s.Link, nullptr), QV_OK);
    EXPECT_TRUE(s.AtEnd());
    EXPECT_FLOAT_EQ(older->GetKeys(0)[0].Rotate, 0.0f);
    for (std::size_t l = 1; l < kUvKeyListCount; ++l)
      EXPECT_EQ(older->GetKeys(l).size(), l >= static_cast<std::size_t>(stored) ? 1u : 0u) << l;
  }

  // A key newer than 1.1 is refused; the keys before it stay.
  B newer;
  newer.Append(DataPart()).U32(2).Append(KeyBytes(0, 0.1f)).Append(KeyBytes(10, 0.2f, 2));
  MemStream n(306, newer.v);
  CPointer<CMaterialUVControl> refused(new CMaterialUVControl);
  EXPECT_EQ(refused->Load(n.Stream, *n.Link, nullptr), QV_E_TOO_NEW);
  EXPECT_EQ(refused->GetKeys(0).size(), 1u);
}

// The parts before the class's own in a stream of version 301, then its
// version chunk.
B OlderParts(std::uint32_t minor) {
  B b = control_test::OlderDataControlParts(u"U");
  b.U32(2).U32(minor);
  return b;
}

Result LoadOlder(const B& record, CPointer<CMaterialUVControl>& out) { return control_test::LoadOlderRecord(record, out); }

TEST(MaterialUvControl, OlderLayouts) {
  CPointer<CMaterialUVControl> c;
  // 2.00: float times in milliseconds; offsets stored negated and unscaled;
  // every key steps. An unused array pair follows Glow.
  B v200 = OlderParts(0);
  v200.U32(2).F32(0.0f).F32(1000.0f).U32(2).Floats({0.5f, 0.25f, 2.0f, 4.0f}).Floats({0, 0, 1, 1});
  for (int channel = 1; channel < 5; ++channel) v200.U32(0).U32(0);
  v200.U32(1).F32(7.0f).U32(0);
  ASSERT_EQ(LoadOlder(v200, c), QV_OK);
  ASSERT_EQ(c->GetKeys(0).size(), 2u);
  EXPECT_EQ(c->GetKeys(0)[1].Time, 6000);
  EXPECT_FLOAT_EQ(c->GetKeys(0)[0].Translate[0], -1.0f);
  EXPECT_FLOAT_EQ(c->GetKeys(0)[0].Translate[1], -1.0f);
  EXPECT_EQ(c->GetKeys(0)[0].TransitionType, TT_STEP);

  // 2.04: integer times, DiffuseBlend, then the transition types; a time
  // without a record makes no key.
  B v204 = OlderParts(4);
  for (int channel = 0; channel < 4; ++channel) v204.U32(0).U32(0);
  v204.U32(2).I32(0).I32(500).U32(1).Floats({0.1f, 0.2f, 1.0f, 1.0f});  // Glow: one record for two times
  v204.U32(1).I32(100).U32(1).Floats({0.3f, 0.0f, 1.0f, 1.0f});         // DiffuseBlend
  for (int channel = 0; channel < 4; ++channel) v204.U32(0);
  v204.U32(2).I32(TT_LINEAR).I32(TT_LINEAR);
  v204.U32(1).I32(TT_STEP);
  ASSERT_EQ(LoadOlder(v204, c), QV_OK);
  ASSERT_EQ(c->GetKeys(4).size(), 1u);
  EXPECT_FLOAT_EQ(c->GetKeys(4)[0].Translate[0], 0.1f) << "offsets are taken as stored from 2.01";
  ASSERT_EQ(c->GetKeys(5).size(), 1u);
  EXPECT_EQ(c->GetKeys(5)[0].Time, 600);
  EXPECT_EQ(c->GetKeys(5)[0].TransitionType, TT_STEP);

  // 2.05: six lists, the Diffuse list copied into the other four.
  B v205 = OlderParts(5);
  v205.U32(1).Append(KeyBytes(0, 0.5f));
  for (int l = 1; l < 6; ++l) v205.U32(0);
  ASSERT_EQ(LoadOlder(v205, c), QV_OK);
  for (std::size_t l = 6; l < kUvKeyListCount; ++l) EXPECT_EQ(c->GetKeys(l).size(), 1u) << l;
  EXPECT_TRUE(c->GetKeys(5).empty());

  // A class version above 2.09 and a count past the bytes are refused.
  EXPECT_EQ(LoadOlder(OlderParts(10), c), QV_E_TOO_NEW);
  B huge = OlderParts(9);
  huge.U32(0x10000000);
  EXPECT_NE(LoadOlder(huge, c), QV_OK);
}

}  // namespace
