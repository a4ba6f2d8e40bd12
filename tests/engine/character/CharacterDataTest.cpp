// The character data: golden size, round trips of random records through
// the object-graph stream with their bones, older stored layouts, cloning
// with remapping, relinking by name, and bones that die.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../scene/SceneFixtures.h"
#include "ByteStream.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/character/CharacterData.h"
#include "qv/object/RawData.h"

namespace QV {
namespace {

using qvtest::B;
using qvtest::ByteStream;
using qvtest::Bytes;
using C = CCharacterData;

// Tests that send the record through the object stream or clone it call this first. Several tests
// do so in one process, so both registrations have to bear being repeated.
void Classes() {
  scene_test::Creators();
  RegisterCharacterClasses();
}

TEST(CharacterData, NewRecordIs237BytesAfterTheObjectPartWithItsDefaults) {
  CPointer<C> c(new C);
  EXPECT_EQ(c->VisemeWeight, 1.0f);
  EXPECT_EQ(c->LengthBone, 1);
  EXPECT_EQ(c->BoneScale, CVector3<float>(1, 1, 1));
  EXPECT_TRUE(c->SerializedDataFlag);
  EXPECT_FALSE(c->ShowTeeth);
  EXPECT_EQ(c->BodyScale, 0);
  EXPECT_EQ(c->AutoBlinkInfo.FrequencyMaxTime, std::vector<std::int32_t>{100000});
  ByteStream out;
  ASSERT_EQ(c->Save(out, nullptr), QV_OK);
  // The object part is 40 bytes for an unnamed record. Other tests here rely on the same split:
  // they drop the first 12 bytes, because Load starts at the record's id, and keep the 28 that
  // follow.
  const std::size_t base = 8 + 4 + 8 + 4 + 8 + 8;
  // The 237 bytes follow the layout that OldBody writes for 226 with every name and map empty. The
  // flag, label, four floats, four one-entry lists and twelve floats take 1 + 4 + 16 + 32 + 16 +
  // 32 = 101, the two owned ids 16, and the remaining fields 120.
  EXPECT_EQ(out.Data.size(), base + 237);
  EXPECT_EQ(c->GetDiskSize(), out.Data.size());
}

// Root keeps the bones alive as its children, while Bones holds plain pointers. Once a bone leaves
// the tree, its entry in Bones may be no more than an address.
struct Rig {
  CPointer<CNode> Root;
  std::vector<CNode*> Bones;
  CPointer<C> Data;
};

// A root with four bones and a record whose bone-keyed maps use them all.
Rig MakeRig(std::uint32_t seed) {
  Rig r;
  r.Root = scene_test::MakeNode(u"Root");
  for (int i = 0; i < 4; ++i) {
    CPointer<CNode> bone = scene_test::MakeNode(u"Bone" + WString(1, char16_t(u'0' + i)));
    r.Root->AttachChild(bone.Get());
    r.Bones.push_back(bone.Get());
  }
  r.Data = new C;
  C& d = *r.Data;
  std::uint32_t x = seed;
  // A fixed step gives the same values for the same seed on every run. Bits 16 to 30 divided by
  // 100 lie between 0 and 327.67; seed 1 gives 41 and so 0.41 first. Adding, removing or moving a
  // call changes all later values, and with them the digests that
  // CopiesAndClonesHoldWhatTheyHeldBefore expects for seed 21.
  auto next = [&x] {
    x = x * 214013u + 2531011u;
    return static_cast<float>((x >> 16) & 0x7FFF) / 100.0f;
  };
  d.VocalLoop = true;
  d.AutoBlinkInfo.Label = u"blink";
  d.AutoBlinkInfo.FrequencyMax = {next(), next()};
  d.AutoBlinkInfo.BlinkUpTransition = 7;
  d.VisemeWeight = next();
  d.AdjustedSkinColor = {next(), 0, 0, 1};
  d.CharRootName = u"Bone0";
  d.IKTypeMap[u"Bone1"] = {1, 7};
  d.IKConstraint[u"Bone2"] = {{-180, -180, -180}, {180, 180, 180}};
  d.BoneMirror[u"L"] = u"R";
  d.BSM[u"Bone3"] = {next(), 1, 1};
  d.BoneScale = {next(), 2, 3};
  for (std::size_t i = 0; i < r.Bones.size(); ++i) {
    d.OriginScaleMap.Insert(r.Bones[i], {next(), 0, 0}, true);
    // TempScaleMap gets bones 1 and 3, and ScaleRatio bones 0 and 1. Bone 1 is therefore a key in
    // all four maps, which is why ADestroyedBoneLeavesNoEntry picks it.
    if (i % 2) d.TempScaleMap.Insert(r.Bones[i], {0, next(), 0}, true);
    if (i < 2) d.ScaleRatio.Insert(r.Bones[i], {0, 0, next()}, true);
    CTransform<float> t;
    t.Translate = {next(), 0, 0};
    d.m_mpNonStdOriginalTPose.Insert(r.Bones[i], t, true);
  }
  CBuffer<std::uint8_t> bytes;
  const std::uint8_t raw[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  bytes.Assign(sizeof raw, raw);
  d.SetSerializedData(false, bytes);
  d.ImmediateChildBoneT[u"Bone0"] = {next(), 0, 0};
  d.CustomCollisionOrders[5] = {7, 9};
  d.OriginHipOffset = {0, next(), 0};
  d.OwnedObjectA = new CRawData;
  // Hanging the record on the root's custom-data chain makes it part of what is saved and cloned
  // with the tree, and lets DataOf find it again.
  r.Root->AddCustomData(r.Data.Get());
  return r;
}

// Bones correspond when their names are equal.
bool SameName(const CBase* a, const CBase* b) {
  // Two nulls correspond, a null and an object do not. The test also keeps NameRef from being
  // called on a null.
  if (!a || !b) return a == b;
  return a->NameRef() == b->NameRef() && a->GetRtti().ClassId == b->GetRtti().ClassId;
}

// Walks the chain of this one object, not of its children, and returns the first record found or
// null. The root itself must not be null.
C* DataOf(CBase* root) {
  for (CCustomData* c = root->GetCustomData(); c; c = c->GetNext())
    if (auto* d = ObjectCast<C>(c)) return d;
  return nullptr;
}

TEST(CharacterData, StreamRoundTripRekeysTheMapsToTheLoadedBones) {
  Classes();
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    // The source rig stays alive through the pass, because the loaded record is compared with it
    // member by member.
    Rig rig = MakeRig(seed);
    const Bytes saved = scene_test::SaveRoot(rig.Root.Get());
    ASSERT_FALSE(saved.empty());
    CStream in;
    ASSERT_EQ(scene_test::ReadStream(in, saved), QV_OK);
    ASSERT_EQ(in.GetRootNodeCount(), 1u);
    auto* root = ObjectCast<CNode>(in.GetRootNode(0));
    ASSERT_NE(root, nullptr);
    C* loaded = DataOf(root);
    ASSERT_NE(loaded, nullptr);
    // SameName accepts any bone with the right name, so this check would also pass if the maps
    // still pointed at the saved bones. The parent check in the loop below rules that out.
    EXPECT_TRUE(loaded->SameMembers(*rig.Data, SameName));
    ASSERT_EQ(loaded->OriginScaleMap.size(), 4u);
    for (const auto& [bone, v] : loaded->OriginScaleMap.Items()) {
      ASSERT_NE(bone, nullptr);
      EXPECT_EQ(ObjectCast<CNode>(bone)->GetParent(), root);  // a loaded bone, not the saved one
    }
    EXPECT_TRUE(loaded->PendingTPoseTransforms.empty());
    // The same bytes again (the stream writes the same ids for the same objects).
    EXPECT_EQ(loaded->GetDiskSize(), rig.Data->GetDiskSize());
  }
}

TEST(CharacterData, CloneTreeAndRemapRekeysToTheClonedBones) {
  Classes();
  Rig rig = MakeRig(3);
  CloneMap map;
  CPointer<CBase> clone;
  // CloneWithMap fills map with pairs from original to clone, and the remapping below looks the
  // bone keys up in it. The order is therefore fixed.
  ASSERT_EQ(rig.Root->CloneWithMap(clone, map, nullptr), QV_OK);
  ASSERT_EQ(CTelra::RemapReferencesInTree(ObjectCast<CTelra>(clone.Get()), map), QV_OK);
  C* cloned = DataOf(clone.Get());
  ASSERT_NE(cloned, nullptr);
  ASSERT_NE(cloned, rig.Data.Get());
  EXPECT_EQ(cloned->m_mpNonStdOriginalTPose.size(), 4u);
  for (const auto& [bone, t] : cloned->OriginScaleMap.Items()) {
    // The key must be none of the source bones and must also hang under the cloned root. The
    // comparison by name further down could not tell a source bone from its clone.
    EXPECT_EQ(std::find(rig.Bones.begin(), rig.Bones.end(), bone), rig.Bones.end());
    EXPECT_EQ(ObjectCast<CNode>(bone)->GetParent(), clone.Get());
  }
  EXPECT_TRUE(cloned->SameMembers(*rig.Data, [](const CBase* a, const CBase* b) {
    return !a || !b ? a == b : a->NameRef() == b->NameRef();
  }));
  // The owned object was cloned deeply.
  EXPECT_NE(cloned->OwnedObjectA.Get(), rig.Data->OwnedObjectA.Get());
  ASSERT_NE(cloned->OwnedObjectA.Get(), nullptr);
  // A map that covers one key leaves one entry.
  C partial;
  partial.OriginScaleMap.Insert(rig.Bones[0], {1, 1, 1}, true);
  partial.OriginScaleMap.Insert(rig.Bones[1], {2, 2, 2}, true);
  CNode other;
  // The map knows Bones[1] only. Its entry moves to other and the entry for Bones[0] is dropped,
  // so two entries become one.
  ASSERT_EQ(partial.RemapReferences(CloneMap{{rig.Bones[1], &other}}), QV_OK);
  ASSERT_EQ(partial.OriginScaleMap.size(), 1u);
  EXPECT_EQ(partial.OriginScaleMap.Items().begin()->first, &other);
  // other was declared after partial and is destroyed before it, so its key is taken out while the
  // node still exists.
  partial.OriginScaleMap.clear();
}

TEST(CharacterData, ADestroyedBoneLeavesNoEntry) {
  Classes();
  Rig rig = MakeRig(5);
  // After the detach this pointer serves only as an address to compare with. It must not be
  // dereferenced.
  CNode* victim = rig.Bones[1];
  // Shows that the bone was a key beforehand; otherwise the loops below would pass without testing
  // a removal.
  ASSERT_EQ(rig.Data->OriginScaleMap.count(victim), 1u);
  ASSERT_EQ(rig.Root->DetachChild(victim), QV_OK);  // the last reference goes
  for (const auto* map : {&rig.Data->OriginScaleMap, &rig.Data->TempScaleMap, &rig.Data->ScaleRatio})
    for (const auto& [bone, v] : map->Items()) EXPECT_NE(static_cast<const void*>(bone), victim);
  for (const auto& [bone, t] : rig.Data->m_mpNonStdOriginalTPose.Items()) EXPECT_NE(static_cast<const void*>(bone), victim);
  EXPECT_EQ(rig.Data->OriginScaleMap.size(), 3u);
  // Describing, saving and relinking read the remaining keys only.
  struct Sink final : IMemberVisitor {} sink;
  rig.Data->DescribeMembers(sink);
  EXPECT_FALSE(scene_test::SaveRoot(rig.Root.Get()).empty());
  // The record dies before its bones: nothing is left watching them.
  Rig second = MakeRig(6);
  // Both the root's chain and the rig hold the record, so both have to let go before it is
  // destroyed. The bones are still alive under second.Root at that point and die later with the
  // rig.
  second.Root->RemoveCustomData(second.Data.Get());
  second.Data.Reset();
}

TEST(CharacterData, RelinkByNameFindsBonesUnderTheNewRoot) {
  Classes();
  Rig rig = MakeRig(9);
  CPointer<CNode> other = scene_test::MakeNode(u"Other");
  CPointer<CNode> b0 = scene_test::MakeNode(u"Bone0");
  CPointer<CNode> b3 = scene_test::MakeNode(u"Bone3");
  other->AttachChild(b0.Get());
  other->AttachChild(b3.Get());
  // Only the names of the old keys count here: the nodes under other are new objects, and just two
  // of them carry a name the rig uses.
  ASSERT_EQ(rig.Data->RelinkByName(other.Get()), QV_OK);
  const auto& tpose = rig.Data->m_mpNonStdOriginalTPose;
  ASSERT_EQ(tpose.size(), 3u);  // two found, the missing two under one null key
  EXPECT_EQ(tpose.count(nullptr), 1u);
  EXPECT_EQ(tpose.count(b0.Get()), 1u);
  EXPECT_EQ(tpose.count(b3.Get()), 1u);
  EXPECT_EQ(rig.Data->RelinkByName(nullptr), QV_E_INVALID_ARG);
}

// A record body of an older class version, written field by field.
Bytes OldBody(std::int32_t v, const std::function<void(B&)>& scaleMaps, const std::function<void(B&)>& boneScale) {
  B b;
  // The flag, an empty label and four floats come first, then four lists with a count of 1 and one
  // value each. A count and its values have to change together, or every later field is read from
  // the wrong place.
  b.u8(1).wstr(u"").floats({0.5f, 0.5f, 0.2f, 0.2f}).u32(1).f32(2).u32(1).f32(2).u32(1).f32(1).u32(1).u32(100000);
  b.floats({1, 1, 0, 0}).floats({0, 0, 0, 0, 0, 0, 0, 0}).u64(0).u64(0).wstr(u"Root");
  b.u32(0).u32(0).i32(1).u32(0).u32(0).u8(0);  // IK blocks, length, mirror, BSM, idle
  // Up to 225 a further counted block stands here. A count of 0 is enough to hold its place.
  if (v < 226) b.u32(0);
  if (scaleMaps) scaleMaps(b); else b.u32(0).u32(0).u32(0);
  // Without a function the scale is written as three floats, the form used from 222 on. For an
  // older version the caller has to write three integers. Both forms take 12 bytes, so a mix-up
  // would not show in the byte count.
  if (boneScale) boneScale(b); else b.floats({1, 1, 1});
  b.floats({0, 0, 0, 0, 0, 0}).u32(0);
  if (v < 218) b.zeros(10);
  // Only 217 has this block. Its first byte is the collision flag, which from 218 on is stored
  // alone by the next line; a count and one 13-byte entry follow it.
  if (v == 217) b.u8(1).u32(1).u64(99).u8(0).u32(0);
  if (v >= 218) b.u8(1);
  if (v >= 219) b.u8(0);
  // One map entry: key 5 with a list of two values, 7 and 9.
  if (v >= 220) b.u32(1).u32(5).u32(2).u32(7).u32(9);
  if (v >= 221) b.i32(3).f32(40).i32(4).f32(60);
  if (v >= 223) b.u32(2).u8(0xAB).u8(0xCD);
  // The fields are not in order of version: the byte added in 226 comes before those of 224 and
  // 225. Sorting these lines by version would break the layout.
  if (v >= 226) b.u8(0);
  if (v >= 224) b.u32(1).wstr(u"Child").floats({1, 2, 3});
  if (v >= 225) b.floats({4, 5, 6});
  return b.d;
}

// Loads the record from the stream, every byte of it, and binds its
// references to these objects.
Result LoadWhole(C& c, ByteStream& in, std::map<std::uint64_t, CBase*> objects) {
  // Load reads the ids and ResolveReferences then turns them into pointers through this map, with
  // link carrying the state between the two calls.
  in.Objects = std::move(objects);
  CLoadContext link;
  QV_TRY(c.Load(in, link, nullptr));
  // A byte left over means that the body and the loader disagree about the layout, even if the
  // load itself succeeded. EXPECT is used because a gtest ASSERT cannot stand in a function that
  // returns a value.
  EXPECT_EQ(in.BytesLeft(), 0u);
  return c.ResolveReferences(in, link);
}

// Loads a body after the object part, with the stored class version v.
Result LoadOld(C& c, const Bytes& body, std::int32_t v, std::map<std::uint64_t, CBase*> objects = {}) {
  // Saving an empty record supplies a valid object part, so only the body has to be built by hand.
  // Bytes 12 to 39 of it are kept and the body is put behind them.
  C blank;
  ByteStream out;
  blank.Save(out, nullptr);
  Bytes record(out.Data.begin() + 12, out.Data.begin() + 40);
  record.insert(record.end(), body.begin(), body.end());
  ByteStream in(record);
  // The current stream form keeps the class version outside the record's bytes, so it is set on
  // the stream. Without this entry the body would be read as the newest version.
  in.ClassVersions[&rtti::CCharacterData] = v;
  return LoadWhole(c, in, std::move(objects));
}

TEST(CharacterData, OlderClassVersions) {
  CNode bone;
  const std::uint64_t id = bone.GetNorqID();
  // One entry in the first scale map, keyed by the bone's id, and two empty maps after it.
  auto oneScale = [id](B& b) { b.u32(1).u64(id).floats({2, 2, 2}).u32(0).u32(0); };
  // The values sit at steps of the layout: 217 has its own block, 220 is the last version whose
  // scale maps are emptied, 221 the last with integer scales, and 225 and 226 lie on either side
  // of the serialized-data flag.
  for (std::int32_t v : {217, 220, 221, 225, 226}) {
    SCOPED_TRACE(v);
    C c;
    // Before 222 the scale is stored in percent: 100, 150 and 200 load as 1.0, 1.5 and 2.0.
    ASSERT_EQ(LoadOld(c, OldBody(v, oneScale,
                                 v >= 222 ? std::function<void(B&)>() : [](B& b) { b.i32(100).i32(150).i32(200); }),
                      v, {{id, &bone}}),
              QV_OK);
    EXPECT_EQ(c.CharRootName, u"Root");
    EXPECT_EQ(c.PhysicsCollisionShapeActive, true);  // 217 holds it in its own block
    if (v < 222) {
      EXPECT_EQ(c.BoneScale, CVector3<float>(1.0f, 1.5f, 2.0f));
    }
    EXPECT_EQ(c.OriginScaleMap.size(), v <= 220 ? 0u : 1u);  // emptied up to 220
    EXPECT_EQ(c.CustomCollisionOrders.size(), v >= 220 ? 1u : 0u);
    // The 4 is the third value of the block written from 221 on. Without that block the default of
    // 5 remains.
    EXPECT_EQ(c.AutoBlinkInfo.BlinkUpTransition, v >= 221 ? 4 : 5);
    EXPECT_EQ(c.SerializedData.GetCount(), v >= 223 ? 2u : 0u);
    EXPECT_EQ(c.SerializedDataFlag, v >= 226 ? false : true);  // 225 keeps the default
    EXPECT_EQ(c.ImmediateChildBoneT.size(), v >= 224 ? 1u : 0u);
    EXPECT_EQ(c.OriginHipOffset.y, v >= 225 ? 5.0f : 0.0f);
  }
}

TEST(CharacterData, LegacyStream206SetsActiveIdleMotion) {
  // Class version 2.6 in a stream of format 301: the legacy object part, the
  // class version, then the fields up to ActiveIdleMotion.
  B b;
  b.i32(2).i32(2).u64(4242).wstr(u"");   // object part 2.2
  b.i32(2).i32(3).u64(0);                // custom-data part 2.3 and its next record
  b.i32(2).i32(6);                       // the record's class version
  b.u8(0).u8(0);                         // two dropped bytes (up to 2.7)
  b.u8(1);                               // VocalLoop
  b.f32(3.0f);                           // one frequency
  b.floats({1, 1, 0, 0}).floats({0, 0, 0, 0, 0, 0, 0, 0}).u64(0).u64(0);
  b.wstr(u"Root").u32(0).u32(0).i32(1).u32(0).u32(0).u8(0);
  // Stream version 301 selects the older form, where the class version is in the bytes themselves:
  // 2 and 6 stand for 206. ClassVersions therefore stays empty.
  ByteStream in(b.d, 301);
  C c;
  CLoadContext link;
  const Result r = c.Load(in, link, nullptr);
  ASSERT_EQ(r, QV_OK);
  EXPECT_EQ(in.BytesLeft(), 0u);
  // The last byte of the body is 0, and the flag must still be true after the load.
  EXPECT_TRUE(c.ActiveIdleMotion);
  // The single stored frequency ends up in both lists, as their only entry.
  EXPECT_EQ(c.AutoBlinkInfo.FrequencyMax, std::vector<float>{3.0f});
  EXPECT_EQ(c.AutoBlinkInfo.FrequencyMin, std::vector<float>{3.0f});
}

TEST(CharacterData, CopyToCloneAndBadInput) {
  Classes();
  Rig rig = MakeRig(11);
  std::vector<CPointer<CBase>> replaced;
  CPointer<C> target(new C);
  // This value and the "keep" entry are set to show what CopyTo leaves alone: both must survive,
  // while ShowTeeth and CharRootName are taken from the source.
  target->kOriginalHipT = {9, 9, 9};
  target->ImmediateChildBoneT[u"keep"] = {1, 1, 1};
  rig.Data->ShowTeeth = true;
  ASSERT_EQ(rig.Data->CopyTo(target.Get(), replaced), QV_OK);
  EXPECT_TRUE(target->ShowTeeth);
  EXPECT_EQ(target->CharRootName, u"Bone0");
  EXPECT_EQ(target->kOriginalHipT, CVector3<float>(9, 9, 9));
  EXPECT_EQ(target->ImmediateChildBoneT.count(u"keep"), 1u);
  // The copy shares the owned object with the source, as does the plain Clone below. Only the tree
  // clone with a CloneMap makes a new one.
  EXPECT_EQ(target->OwnedObjectA.Get(), rig.Data->OwnedObjectA.Get());
  EXPECT_EQ(rig.Data->CopyTo(nullptr, replaced), QV_E_INVALID_ARG);
  CPointer<CRawData> other(new CRawData);
  EXPECT_EQ(rig.Data->CopyTo(other.Get(), replaced), QV_E_BAD_DATA);

  CPointer<CBase> clone;
  ASSERT_EQ(rig.Data->Clone(clone), QV_OK);
  auto* c = ObjectCast<C>(clone.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->SerializedData.GetCount(), 10u);
  EXPECT_EQ(c->OwnedObjectA.Get(), rig.Data->OwnedObjectA.Get());
  EXPECT_FALSE(c->ShowTeeth);  // the copy constructor leaves it at its default
  EXPECT_TRUE(c->HasCustomData());

  // Counts past the bytes left, anywhere in a saved record.
  ByteStream out;
  ASSERT_EQ(rig.Data->Save(out, nullptr), QV_OK);
  std::size_t refused = 0;
  // Each pass damages one offset after the object part. Not every offset holds a count, so a load
  // may also succeed; what is asked is that more than ten are refused as bad data and that none
  // runs out of memory.
  for (std::size_t i = 40; i + 4 <= out.Data.size(); ++i) {
    Bytes bad(out.Data.begin() + 12, out.Data.end());
    // The top byte of a little-endian 32-bit value starting at i is 3 further on, and bad lacks
    // the first 12 bytes: i = 40 changes bad[31]. A count hit this way is at least 0x7F000000, far
    // more than the record holds.
    bad[i - 12 + 3] = 0x7F;
    ByteStream in(bad);
    C loaded;
    CLoadContext link;
    const Result r = loaded.Load(in, link, nullptr);
    if (r == QV_E_BAD_DATA) ++refused;
    EXPECT_NE(r, QV_E_OUT_OF_MEMORY);
  }
  EXPECT_GT(refused, 10u);
  // An owned object that is the record itself is refused when binding.
  C plain;
  ByteStream saved;
  ASSERT_EQ(plain.Save(saved, nullptr), QV_OK);
  Bytes record(saved.Data.begin() + 12, saved.Data.end());
  // The offset holds only for a record with default lists and an empty label. Any longer label or
  // list before the owned id would move it.
  const std::size_t ownedA = 28 + 101;  // after the object part and fields 2 to 17
  std::copy(record.begin(), record.begin() + 8, record.begin() + ownedA);  // the record's own id
  std::uint64_t savedId = 0;
  std::memcpy(&savedId, record.data(), 8);
  ByteStream in(record);
  C loaded;
  CLoadContext link;
  // Load succeeds because it only reads the id. The self-reference can first be seen when the id
  // is bound to an object.
  ASSERT_EQ(loaded.Load(in, link, nullptr), QV_OK);
  in.Objects[savedId] = &loaded;
  EXPECT_EQ(loaded.ResolveReferences(in, link), QV_E_BAD_DATA);
  EXPECT_EQ(loaded.OwnedObjectA.Get(), nullptr);
}

TEST(CharacterData, WalksReachTheOwnedObjectsAndNotTheKeyBones) {
  Classes();
  Rig rig = MakeRig(13);
  C& d = *rig.Data;
  CPointer<CRawData> second(new CRawData);
  d.OwnedObjectB = second.Get();
  std::vector<CBase*> found;
  d.CollectObjects(found, ObjectFilter{});
  // The order matters: the record itself, then its first and its second owned object. The bone
  // keys of the rig's maps must not appear.
  EXPECT_EQ(found, (std::vector<CBase*>{&d, d.OwnedObjectA.Get(), second.Get()}));
  struct Refs final : IReferenceVisitor {
    std::vector<std::pair<CBase*, bool>> Seen;
    void Visit(CBase* o, bool owned) override { Seen.emplace_back(o, owned); }
  } refs;
  d.EnumReferences(refs);
  // The owned objects first, then the custom-data chain's links (empty here); no bone.
  ASSERT_GE(refs.Seen.size(), 2u);
  EXPECT_EQ(refs.Seen[0], std::make_pair(d.OwnedObjectA.Get(), true));
  EXPECT_EQ(refs.Seen[1], std::make_pair(static_cast<CBase*>(second.Get()), true));
  // Later visits may occur, but only with a null object, so a bone reported as a reference would
  // fail here.
  for (std::size_t i = 2; i < refs.Seen.size(); ++i) EXPECT_EQ(refs.Seen[i].first, nullptr);
  // Marking the second owned object marks the record; a bone's id does not.
  EXPECT_FALSE(d.MarkByIdSet({rig.Bones[0]->GetNorqID()}));
  EXPECT_FALSE(d.IsMarked());
  // The id names the second owned object only, yet the record is marked as well. ClearMarks has to
  // undo both.
  EXPECT_TRUE(d.MarkByIdSet({second->GetNorqID()}));
  EXPECT_TRUE(d.IsMarked());
  d.ClearMarks();
  EXPECT_FALSE(second->IsMarked());
  // Bone-keyed entries alone are custom data to keep.
  C keyed;
  EXPECT_FALSE(keyed.HasCustomData());
  // The entry is enough to turn the answer from false to true, although no other member differs
  // from a new record.
  keyed.TempScaleMap.Insert(rig.Bones[2], {1, 1, 1}, true);
  EXPECT_TRUE(keyed.HasCustomData());
  keyed.TempScaleMap.clear();
}

// ---- golden digests of every stored version, both stream forms, and of
// copies and clones (made with the record's first, hand-written protocol)

// Every call of a member description, written out.
struct DumpVisitor final : IMemberVisitor {
  // Each call adds its kind, name and value in the order it arrives, so renaming, reordering or
  // dropping a described member changes the digest.
  std::string Text;
  void Put(const char* what, const WString& name) {
    Text += what;
    Text += ' ';
    // Characters outside ASCII all become a question mark, so names that differ only in those give
    // the same text.
    for (char16_t c : name) Text += static_cast<char>(c < 128 ? c : '?');
    Text += '|';
  }
  // to_string prints six decimals: 0.25 becomes 0.250000, and a difference smaller than that is
  // not seen.
  void Number(double x) { Text += std::to_string(x) + '|'; }
  void EnterGroup() override { Text += "{"; }
  void LeaveGroup() override { Text += "}"; }
  void BeginListItem(std::int32_t i) override { Text += "item" + std::to_string(i) + '|'; }
  void BeginGroup(const WString& t) override { Put("group", t); }
  void MemberBool(const WString& n, bool* v, bool) override { Put("bool", n), Number(*v); }
  void MemberString(const WString& n, WString* v, bool) override { Put("str", n), Put("=", *v); }
  void MemberInt(const WString& n, std::int32_t* v, bool) override { Put("int", n), Number(*v); }
  void MemberUInt(const WString& n, std::uint32_t* v, bool) override { Put("uint", n), Number(*v); }
  void MemberFloat(const WString& n, float* v, bool) override { Put("float", n), Number(*v); }
  // The enum's labels are left out of the text; only their number goes in.
  void MemberEnum(const WString& n, std::int32_t* v, const WString*, std::int32_t count, bool) override {
    Put("enum", n), Number(*v), Number(count);
  }
  void MemberQuaternion(const WString& n, float* q, bool) override {
    Put("quat", n);
    for (int i = 0; i < 4; ++i) Number(q[i]);
  }
  void MemberVector3(const WString& n, float* v, bool) override {
    Put("vec3", n);
    for (int i = 0; i < 3; ++i) Number(v[i]);
  }
};

// Each byte is xored in and the product wraps at 64 bits. Passing an earlier result as h continues
// that hash, which is how Digest joins the saved bytes and the text. An empty text returns h
// unchanged, and another start value would change every expected digest.
std::uint64_t Fnv(const std::string& text, std::uint64_t h = 1469598103934665603ull) {
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

// The record as saved (objects written under the ids of `ids`), described,
// and its staging list, in one digest.
std::uint64_t Digest(C& c, const std::map<std::uint64_t, std::uint64_t>& ids) {
  ByteStream out;
  out.WrittenIds = ids;
  // Live ids can differ from run to run, so the record is written under 1 and the other objects
  // under the ids the caller supplies. An object missing from ids would bring its live id into the
  // digest.
  out.WrittenIds[c.GetNorqID()] = 1;
  EXPECT_EQ(c.Save(out, nullptr), QV_OK);
  EXPECT_EQ(c.GetDiskSize(), out.Data.size());
  DumpVisitor dump;
  c.DescribeMembers(dump);
  const std::string saved(out.Data.begin(), out.Data.end());
  return Fnv(dump.Text + "#" + std::to_string(c.PendingTPoseTransforms.size()) + "#" +
                 std::to_string(c.HasCustomData()),
             Fnv(saved));
}

// Four bones and an owned object, under fixed ids in the file.
struct Objects {
  CNode Bones[4];
  CPointer<CRawData> Owned{new CRawData};
  // The ids that FilledBody writes. It also uses 99, which is absent here on purpose, to cover a
  // key without an object.
  std::map<std::uint64_t, CBase*> ById() {
    return {{11, &Bones[0]}, {12, &Bones[1]}, {13, &Bones[2]}, {14, &Bones[3]}, {20, Owned.Get()}};
  }
  // The reverse of ById, from live id to file id, so that a loaded record is saved with the ids it
  // was read with.
  std::map<std::uint64_t, std::uint64_t> Written() {
    std::map<std::uint64_t, std::uint64_t> ids;
    for (const auto& [id, o] : ById()) ids[o->GetNorqID()] = id;
    return ids;
  }
  Objects() {
    for (int i = 0; i < 4; ++i) Bones[i].SetName(u"Bone" + WString(1, char16_t(u'0' + i)));
    Owned->SetName(u"owned");
  }
};

// A filled record body of class version v in either stream form, each
// member with a value of its own.
Bytes FilledBody(std::int32_t v, bool legacy) {
  // The current form contains all fields asked for through this test, whatever the class version;
  // in the legacy form they appear version by version.
  const auto since = [&](std::int32_t version) { return !legacy || v >= version; };
  float k = 0.0f;
  // The values run 0.25, 0.5, 0.75 and so on, all exact as floats. Braced lists and chained calls
  // are evaluated from left to right, so each field gets a fixed value and a swap of two fields
  // shows in the digest.
  const auto f = [&k] { return k += 0.25f; };
  B b;
  if (legacy && v <= 207) b.u8(0x11).u8(0x22);
  b.u8(1);  // VocalLoop
  if (!since(215)) {
    b.f32(f());
  } else {
    b.wstr(u"blinky").floats({f(), f(), f(), f()});
    b.u32(2).floats({f(), f()}).u32(1).floats({f()}).u32(3).floats({f(), f(), f()}).u32(2).u32(7).u32(9);
  }
  b.floats({f(), f(), f(), f()}).floats({f(), f(), f(), f(), f(), f(), f(), f()});
  // Owned ids are 32 bits wide before 206 and 64 bits from then on.
  if (since(206)) b.u64(20).u64(0); else b.u32(20).u32(0);
  if (since(201)) {
    b.wstr(u"Root");
    // The three value pairs come first and their names after them. "hand" occurs twice, with the
    // pairs 1, 2 and 2, 3, so the body also covers a repeated key.
    b.u32(3).i32(1).i32(2).i32(0).i32(4).i32(2).i32(3).wstr(u"hand").wstr(u"arm").wstr(u"hand");
    b.u32(1).floats({-f(), -f(), -f(), f(), f(), f()}).wstr(u"knee");
  }
  if (since(202)) b.i32(3).u32(2).wstr(u"L").wstr(u"R").wstr(u"A").wstr(u"B");
  if (since(203)) b.u32(1).wstr(u"spine").floats({f(), f(), f()});
  if (since(205)) b.u8(0);
  // The two forms differ here: the legacy form has this block from 209 on, the current form only
  // up to 225.
  if (legacy ? v >= 209 : v < 226) b.u32(1).wstr(u"x").zeros(60);
  if (legacy && v >= 210 && v < 213) b.u32(1).wstr(u"y").zeros(12);
  if (legacy && v >= 211 && v < 213) b.u32(0).floats({f(), f(), f()});
  if (legacy && v == 212) b.u32(1).wstr(u"z").zeros(12);
  if (since(213)) {
    b.u32(2).u64(11).floats({f(), f(), f()}).u64(12).floats({f(), f(), f()});
    b.u32(1).u64(13).floats({f(), f(), f()});
    b.u32(2).u64(99).floats({f(), f(), f()}).u64(11).floats({f(), f(), f()});  // 99: no such object
    // The integers are percentages, so 150, 50 and 25 stand for 1.5, 0.5 and 0.25.
    if (v >= 222) b.floats({f(), f(), f()}); else b.i32(150).i32(50).i32(25);
    b.floats({f(), f(), f(), f(), f(), f()});
  }
  if (since(214)) {
    b.u32(1).u64(14);
    for (int i = 0; i < 15; ++i) b.f32(f());
  }
  if (legacy ? v >= 216 : v < 218) b.zeros(10);
  // The legacy form ends here at every version; the fields below exist only in the current form.
  if (legacy) return b.d;
  if (v == 217) b.u8(1).u32(1).u64(12).zeros(5);
  if (v >= 218) b.u8(1);
  if (v >= 219) b.u8(1);
  // Key 5 has two values and key 6 an empty list, so an entry without values is covered too.
  if (v >= 220) b.u32(2).u32(5).u32(2).u32(7).u32(9).u32(6).u32(0);
  if (v >= 221) b.i32(3).f32(f()).i32(4).f32(f());
  if (v >= 223) b.u32(3).u8(0xAB).u8(0xCD).u8(0xEF);
  if (v >= 226) b.u8(0);
  if (v >= 224) b.u32(1).wstr(u"Child").floats({f(), f(), f()});
  if (v >= 225) b.floats({f(), f(), f()});
  return b.d;
}

// Loads a body of the older stream form (version 301), class version v.
Result LoadLegacyBody(C& c, const Bytes& body, std::int32_t v, std::map<std::uint64_t, CBase*> objects) {
  B b;
  b.i32(2).i32(2).u64(4242).wstr(u"");  // object part 2.2
  b.i32(2).i32(3).u64(0);               // custom-data part 2.3 and its next record
  // The version is split into two numbers: 206 gives 2 and 6, 226 gives 2 and 26.
  b.i32(v / 100).i32(v % 100);          // the record's class version
  b.bytes(body);
  ByteStream in(b.d, 301);
  return LoadWhole(c, in, std::move(objects));
}

TEST(CharacterData, EveryStoredVersionOfBothFormsLoadsAsBefore) {
  // Digests of the loaded record (saved, described, staged) per class version.
  const std::map<std::pair<bool, std::int32_t>, std::uint64_t> golden = {
      {{true, 200}, 0x9e6285bfd763a13cull},
      {{true, 201}, 0x312fcc97915a9f9full},
      {{true, 202}, 0xb223d6da905023c7ull},
      {{true, 203}, 0x8822b4b15cc0e3ffull},
      {{true, 204}, 0x8822b4b15cc0e3ffull},
      {{true, 205}, 0x8822b4b15cc0e3ffull},
      {{true, 206}, 0x8822b4b15cc0e3ffull},
      {{true, 207}, 0x45a2bf3bd327a30dull},
      {{true, 208}, 0x45a2bf3bd327a30dull},
      {{true, 209}, 0x45a2bf3bd327a30dull},
      {{true, 210}, 0x45a2bf3bd327a30dull},
      {{true, 211}, 0x53fd6f71b24eb6c5ull},
      {{true, 212}, 0x53fd6f71b24eb6c5ull},
      {{true, 213}, 0xfc799a631acd4319ull},
      {{true, 214}, 0xb3aae4d99ce0ee2bull},
      {{true, 215}, 0xcbd7712925c5504cull},
      {{true, 216}, 0xcbd7712925c5504cull},
      {{true, 217}, 0xcbd7712925c5504cull},
      {{true, 218}, 0xcbd7712925c5504cull},
      {{true, 219}, 0xcbd7712925c5504cull},
      {{true, 220}, 0xcbd7712925c5504cull},
      {{true, 221}, 0x62c6117e8bcdb300ull},
      {{true, 222}, 0x31e6bbdee585d314ull},
      {{true, 223}, 0x31e6bbdee585d314ull},
      {{true, 224}, 0x31e6bbdee585d314ull},
      {{true, 225}, 0x31e6bbdee585d314ull},
      {{true, 226}, 0x31e6bbdee585d314ull},
      {{false, 200}, 0x5c513cf801839ebeull},
      {{false, 201}, 0x5c513cf801839ebeull},
      {{false, 202}, 0x5c513cf801839ebeull},
      {{false, 203}, 0x5c513cf801839ebeull},
      {{false, 204}, 0x5c513cf801839ebeull},
      {{false, 205}, 0x5c513cf801839ebeull},
      {{false, 206}, 0x5c513cf801839ebeull},
      {{false, 207}, 0x5c513cf801839ebeull},
      {{false, 208}, 0x5c513cf801839ebeull},
      {{false, 209}, 0x5c513cf801839ebeull},
      {{false, 210}, 0x5c513cf801839ebeull},
      {{false, 211}, 0x5c513cf801839ebeull},
      {{false, 212}, 0x5c513cf801839ebeull},
      {{false, 213}, 0x5c513cf801839ebeull},
      {{false, 214}, 0xcbd7712925c5504cull},
      {{false, 215}, 0xcbd7712925c5504cull},
      {{false, 216}, 0xcbd7712925c5504cull},
      {{false, 217}, 0xb6527e2d6f633676ull},
      {{false, 218}, 0xb6527e2d6f633676ull},
      {{false, 219}, 0xee3a88e50ca03646ull},
      {{false, 220}, 0xa045448e56aae875ull},
      {{false, 221}, 0xa86ceae8c0ac8bf1ull},
      {{false, 222}, 0x50c1ca67865e351bull},
      {{false, 223}, 0xc9d88fb10c8cdb48ull},
      {{false, 224}, 0x3986793288af12d1ull},
      {{false, 225}, 0xf28cb5a531c13130ull},
      {{false, 226}, 0x5e1ae127e22f0399ull},
  };
  std::string actual;
  for (bool legacy : {true, false})
    for (std::int32_t v = 200; v <= 226; ++v) {
      SCOPED_TRACE(testing::Message() << (legacy ? "legacy " : "current ") << v);
      // Declared before the record, so the bones and the owned object outlive it. Each pass starts
      // with new objects, and nothing carries over from the version before.
      Objects objects;
      C c;
      const Bytes body = FilledBody(v, legacy);
      ASSERT_EQ(legacy ? LoadLegacyBody(c, body, v, objects.ById()) : LoadOld(c, body, v, objects.ById()), QV_OK);
      const std::uint64_t digest = Digest(c, objects.Written());
      char line[80];
      std::snprintf(line, sizeof line, "      {{%s, %d}, 0x%016llxull},\n", legacy ? "true" : "false", v,
                    static_cast<unsigned long long>(digest));
      // Rows are gathered in the form of the table above and printed together at the end if a
      // check failed. A failed ASSERT in the loop ends the test before that.
      actual += line;
      auto it = golden.find({legacy, v});
      // A version without a row in the table fails as well.
      EXPECT_TRUE(it != golden.end() && it->second == digest);
    }
  if (HasFailure()) ADD_FAILURE() << "digests now:\n" << actual;
}

TEST(CharacterData, CopiesAndClonesHoldWhatTheyHeldBefore) {
  Classes();
  Rig rig = MakeRig(21);
  rig.Data->ShowTeeth = true;
  rig.Data->BodyScale = 4;
  rig.Data->kOriginalHipT = {1, 2, 3};
  rig.Data->HipAuxVector = {4, 5, 6};
  std::map<std::uint64_t, std::uint64_t> ids;
  // The bones get 11 to 14 and the owned object 20, so the digests do not depend on the live ids
  // of this run.
  for (std::size_t i = 0; i < rig.Bones.size(); ++i) ids[rig.Bones[i]->GetNorqID()] = 11 + i;
  ids[rig.Data->OwnedObjectA->GetNorqID()] = 20;
  std::vector<std::uint64_t> digests;
  // Onto a record that holds values of its own.
  std::vector<CPointer<CBase>> replaced;
  CPointer<C> target(new C);
  // The target starts with values unlike the source's, so the digest records which of them the
  // copy replaces and which it keeps.
  target->kOriginalHipT = {9, 9, 9};
  target->HipAuxVector = {8, 8, 8};
  target->BodyScale = 7;
  target->ImmediateChildBoneT[u"keep"] = {1, 1, 1};
  target->BSM[u"gone"] = {2, 2, 2};
  ASSERT_EQ(rig.Data->CopyTo(target.Get(), replaced), QV_OK);
  digests.push_back(Digest(*target, ids));
  // Onto itself.
  const std::uint64_t before = Digest(*rig.Data, ids);
  ASSERT_EQ(rig.Data->CopyTo(rig.Data.Get(), replaced), QV_OK);
  EXPECT_EQ(Digest(*rig.Data, ids), before);
  digests.push_back(before);
  // A clone, and a clone of the tree (its bones and owned object cloned too,
  // written under the same ids).
  CPointer<CBase> clone;
  ASSERT_EQ(rig.Data->Clone(clone), QV_OK);
  digests.push_back(Digest(*ObjectCast<C>(clone.Get()), ids));
  CloneMap map;
  CPointer<CBase> tree;
  ASSERT_EQ(rig.Root->CloneWithMap(tree, map, nullptr), QV_OK);
  ASSERT_EQ(CTelra::RemapReferencesInTree(ObjectCast<CTelra>(tree.Get()), map), QV_OK);
  C* cloned = DataOf(tree.Get());
  ASSERT_NE(cloned, nullptr);
  std::map<std::uint64_t, std::uint64_t> clonedIds;
  // Each clone gets the file id of its original. Objects in the map without a file id, such as the
  // root, are passed over.
  for (const auto& [from, to] : map)
    if (auto it = ids.find(from->GetNorqID()); it != ids.end()) clonedIds[to->GetNorqID()] = it->second;
  EXPECT_NE(cloned->OwnedObjectA.Get(), rig.Data->OwnedObjectA.Get());
  digests.push_back(Digest(*cloned, clonedIds));
  // In order: the copy onto target, the source, the plain clone and the tree clone. The last two
  // are equal because the cloned bones and owned object are written under their originals' ids.
  const std::vector<std::uint64_t> golden = {0xdfcf99ef0dd013a3ull, 0x2c31cc8f2d24b864ull, 0x0d69f8ed0d5b8dbfull,
                                             0x0d69f8ed0d5b8dbfull};
  std::string actual;
  for (std::uint64_t d : digests) {
    char line[40];
    std::snprintf(line, sizeof line, "0x%016llxull, ", static_cast<unsigned long long>(d));
    actual += line;
  }
  EXPECT_EQ(digests, golden) << "digests now: " << actual;
}

}  // namespace
}  // namespace QV
