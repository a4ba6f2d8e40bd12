// The water, sky and light records: their stored forms in both stream
// forms, and the light record's one reference through clones, copies and
// the resolve step.
#include <gtest/gtest.h>

#include "SceneSettingsFixtures.h"
#include "qv/renderscene/EnvironmentData.h"
#include "qv/scene/Node.h"

namespace QV {
namespace {

using namespace scene_settings_test;

// The bytes a record's own part takes after the custom-data part.
template <class T>
std::size_t OwnBytes(const T& record) {
  qvtest::ByteStream whole, base;
  EXPECT_EQ(record.Save(whole, nullptr), QV_OK);
  // The qualified call skips the override and writes the base part alone, so the difference in
  // size is what the record itself adds.
  EXPECT_EQ(record.CCustomData::Save(base, nullptr), QV_OK);
  return whole.Data.size() - base.Data.size();
}

// Saves, then loads the bytes back into a new record of the class.
template <class T>
CPointer<T> RoundTrip(const T& record, std::int32_t version = 306) {
  qvtest::ByteStream out;
  EXPECT_EQ(record.Save(out, nullptr), QV_OK);
  // Loading starts 12 bytes into what Save wrote. Handing over the whole buffer would shift every
  // field that follows.
  qvtest::ByteStream in(Bytes(out.Data.begin() + 12, out.Data.end()), version);
  CPointer<T> back(new T);
  CMemberLink link;
  EXPECT_EQ(back->Load(in, link, nullptr), QV_OK);
  EXPECT_EQ(in.BytesLeft(), 0u);
  // The link filled by Load has to be the one passed here, since references are stored as ids and
  // become pointers in this second step.
  EXPECT_EQ(back->ResolveReferences(in, link), QV_OK);
  return back;
}

TEST(EnvironmentData, WaterAndSkyStoreTheirVectors) {
  Creators();
  CPointer<CBase> made;
  ASSERT_EQ(FindClassCreator("CWaterData")(made), QV_OK);
  auto* water = ObjectCast<CWaterData>(made.Get());
  ASSERT_NE(water, nullptr);
  EXPECT_EQ(water->WaveSize, 1.0f);
  EXPECT_EQ(water->Speed, 0.0f);
  // With no vectors stored, the 12 bytes are a 4-byte count and the two floats WaveSize and Speed.
  EXPECT_EQ(OwnBytes(*water), 12u);
  water->DefaultUvwData = {{1, 2, 3}};
  water->Speed = 4.0f;
  CPointer<CWaterData> back = RoundTrip(*water);
  EXPECT_EQ(back->DefaultUvwData.size(), 1u);
  EXPECT_EQ(back->DefaultUvwData[0].z, 3.0f);
  EXPECT_EQ(back->Speed, 4.0f);

  CPointer<CSkyData> sky(new CSkyData);
  sky->DefaultUvwData = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // A 4-byte count, then three vectors of three floats: 3 * 12 = 36.
  EXPECT_EQ(OwnBytes(*sky), 4u + 36u);
  EXPECT_EQ(RoundTrip(*sky)->DefaultUvwData[2].z, 1.0f);
  CSkyData copy;
  std::vector<CPointer<CBase>> replaced;
  ASSERT_EQ(sky->CopyTo(&copy, replaced), QV_OK);
  EXPECT_EQ(copy.DefaultUvwData.size(), 3u);
  EXPECT_EQ(sky->CopyTo(water, replaced), QV_E_BAD_DATA);

  // The older stream form holds the class version first.
  B older;
  older.U32(2).U32(2).U64(41).Wide(u"").U32(2).U32(3).U64(0);  // base 2.2, custom data 2.3
  older.U32(2).U32(0);                                          // water data 2.0
  // One vector, then WaveSize 2.0 and Speed 0.5, the order in which the fields are read.
  older.U32(1).Floats({5, 6, 7}).F32(2.0f).F32(0.5f);
  CPointer<CWaterData> old(new CWaterData);
  CMemberLink link;
  // Starts at a value other than 0 so that the check for no bytes left can pass only if the load
  // sets it.
  std::size_t left = 99;
  ASSERT_EQ(LoadFrom(*old, older, 301, link, &left), QV_OK);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(old->DefaultUvwData[0].x, 5.0f);
  EXPECT_EQ(old->WaveSize, 2.0f);
  B newer;
  // Water data 2.1 with no fields behind it: the answer has to come from the version check, before
  // any field is read.
  newer.U32(2).U32(2).U64(41).Wide(u"").U32(2).U32(3).U64(0).U32(2).U32(1);
  EXPECT_EQ(LoadFrom(*old, newer, 301, link), QV_E_TOO_NEW);
}

TEST(EnvironmentData, LightRecordHoldsOneReference) {
  CPointer<CNode> target(new CNode), other(new CNode);
  CPointer<CLightData> light(new CLightData);
  // The record's own part is a single 64-bit object id.
  EXPECT_EQ(OwnBytes(*light), 8u);
  EXPECT_FALSE(RoundTrip(*light)->Reference) << "id 0 names nothing";
  EXPECT_FALSE(light->HasCustomData());
  light->Reference = target.Get();
  EXPECT_TRUE(light->HasCustomData());

  CPointer<CBase> plain;
  ASSERT_EQ(light->Clone(plain), QV_OK);
  EXPECT_FALSE(ObjectCast<CLightData>(plain.Get())->Reference) << "a plain clone holds none";
  // Cloning through a map also clones the referenced object and enters the pair original to clone,
  // so the new record points at the copy and not at the target.
  CloneMap map;
  CPointer<CBase> mapped;
  ASSERT_EQ(light->CloneWithMap(mapped, map, nullptr), QV_OK);
  CBase* held = ObjectCast<CLightData>(mapped.Get())->Reference.Get();
  ASSERT_NE(held, nullptr);
  EXPECT_NE(held, target.Get());
  EXPECT_EQ(map[target.Get()], held);

  CPointer<CLightData> into(new CLightData);
  into->Reference = other.Get();
  std::vector<CPointer<CBase>> replaced;
  ASSERT_EQ(light->CopyTo(into.Get(), replaced), QV_OK);
  EXPECT_EQ(into->Reference.Get(), target.Get());
  // The reference that was overwritten is handed to the caller in the list instead of being
  // dropped inside CopyTo.
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_EQ(replaced[0].Get(), other.Get());

  // The set names the target's id, not the light's own, yet it is the light that becomes marked.
  EXPECT_TRUE(light->MarkByIdSet({target->GetNorqID()}));
  EXPECT_TRUE(light->IsMarked());
  NameRecorder names;
  light->DescribeMembers(names);
  EXPECT_FALSE(names.Has(u""));
}

}  // namespace
}  // namespace QV
