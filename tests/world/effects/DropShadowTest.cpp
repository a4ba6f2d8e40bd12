// Drop-shadow data: the 149-byte record (current and older forms), its
// matrices in stored order, and copying.
#include <gtest/gtest.h>

#include "EffectsFixtures.h"
#include "qv/effects/DropShadow.h"
#include "qv/scene/Node.h"

namespace QV {
namespace {

using namespace effects_test;

// Sixteen floats, row by row, with the translation in the first three places of the last row.
B Identity() {
  B b;
  return b.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

TEST(DropShadow, Records) {
  CPointer<CDropShadowData> fresh(new CDropShadowData);
  // 149 bytes are the class's own part: opacity 4, color 16, background flag 1 and two matrices of
  // 64 each.
  const B spatial = RecordOf(*fresh, 149);
  B expected = spatial;
  expected.F32(0).Floats({0, 0, 0, 0}).U8(0).Append(Identity()).Append(Identity());
  EXPECT_EQ(RecordOf(*fresh).v, expected.v);
  EXPECT_EQ(fresh->GetDiskSize(), spatial.v.size() + 32 + 149);
  // A background byte of 2 reads as set; the two matrices load in stored
  // order, "Root RTS" first.
  B stored = spatial;
  stored.F32(0.5f).Floats({1, 0.5f, 0.25f, 1}).U8(2);
  // The first matrix carries only a translation and the second only a scale of 2, so loading them
  // in the wrong order fails both checks below.
  stored.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1});
  stored.Floats({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1});
  CStream s;
  auto* back = LoadRecord<CDropShadowData>(s, CDropShadowData::Rtti(), 100, stored);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->BackGround);
  EXPECT_EQ(back->Opacity, 0.5f);
  EXPECT_EQ(back->Color.b, 0.25f);
  EXPECT_EQ(back->RootRTS.GetTranslation(), CVector3<float>(5, 6, 7));
  EXPECT_EQ(back->Transform.m[1][1], 2.0f);
  // LoadRecord names the object "R", but RecordOf cuts off a header of fixed length that assumes
  // an empty name. With the name left in, the offset below would point at another byte.
  back->SetName(u"");
  const B written = RecordOf(*back);
  // Offset 20 skips the opacity (4 bytes) and the color (16), which precede the flag.
  EXPECT_EQ(written.v[spatial.v.size() + 20], 1) << "the flag is written back as 1";
  // Older streams: the version chunk before the fields.
  Creators();
  B old = stream_bytes::OlderBaseAndTelra(1, u"Shadow");
  old.Append(OlderSpatial()).U32(1).U32(0);
  // Only the last 149 bytes of the current record are taken over, because the parts before them
  // have already been written in their older layout.
  for (std::size_t i = spatial.v.size(); i < stored.v.size(); ++i) old.U8(stored.v[i]);
  CStream t;
  ASSERT_EQ(scene_test::ReadStream(t, stream_bytes::OlderStream("CDropShadowData", old)), QV_OK);
  auto* o = ObjectCast<CDropShadowData>(t.GetRootNode(0));
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->RootRTS.GetTranslation(), CVector3<float>(5, 6, 7));
  // A chunk newer than 1.0 is refused.
  B newer = stream_bytes::OlderBaseAndTelra(1, u"Shadow");
  // The payload is the same as in the accepted record above. Only the minor number goes from 0 to
  // 1, so the refusal can come from nothing but the version.
  newer.Append(OlderSpatial()).U32(1).U32(1);
  for (std::size_t i = spatial.v.size(); i < stored.v.size(); ++i) newer.U8(stored.v[i]);
  CStream n;
  EXPECT_EQ(scene_test::ReadStream(n, stream_bytes::OlderStream("CDropShadowData", newer)), QV_E_TOO_NEW);
}

TEST(DropShadow, CopyAndClone) {
  CPointer<CDropShadowData> a(new CDropShadowData);
  a->Opacity = 0.75f;
  a->Color = CColor(1, 0, 0, 1);
  a->BackGround = true;
  // The copied transform and the world matrix are separate: this one is checked on the copy, while
  // the bound at the end takes its center from WorldMatrix.
  a->Transform.SetTranslation({1, 2, 3});
  CPointer<CDropShadowData> b(new CDropShadowData);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(a->CopyTo(b.Get(), displaced), QV_OK);
  EXPECT_EQ(b->Opacity, 0.75f);
  EXPECT_TRUE(b->BackGround);
  EXPECT_EQ(b->Transform.GetTranslation(), CVector3<float>(1, 2, 3));
  CPointer<CNode> node(new CNode);
  // The target must be drop-shadow data; a node is refused with an error instead of being partly
  // filled.
  EXPECT_EQ(a->CopyTo(node.Get(), displaced), QV_E_BAD_DATA);
  EXPECT_EQ(a->RelinkByName(nullptr), QV_E_INVALID_ARG);
  CPointer<CBase> out;
  ASSERT_EQ(a->Clone(out), QV_OK);
  auto* c = ObjectCast<CDropShadowData>(out.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Color.r, 1.0f);
  a->WorldMatrix.SetTranslation({4, 5, 6});
  EXPECT_EQ(a->UpdateWorldBound(), QV_OK);
  EXPECT_EQ(a->WorldBound.Center, CVector3<float>(4, 5, 6));
}

}  // namespace
}  // namespace QV
