// The facial profile: name keys, descriptors and groups, bone sets, round
// trips, older stored versions, and bones that die.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "../scene/SceneFixtures.h"
#include "ByteStream.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/character/FacialProfile.h"
#include "qv/object/RawData.h"
#include "qv/uniqueid/UniqueId.h"

namespace QV {
namespace {

using qvtest::B;
using qvtest::ByteStream;
using qvtest::Bytes;
using F = CFacialProfile;

// The key is a 64-bit FNV-1a hash: for each byte, XOR it in and then multiply by the prime. Stored
// descriptors and groups refer to one another by these keys, so a change to the hash would break
// the link between names and saved data.
TEST(FacialProfile, NameKeysAreFnv1aOverUtf16) {
  // With no bytes to mix in, an empty name gives the FNV starting value itself.
  EXPECT_EQ(FacialNameKey(u""), 0xcbf29ce484222325ull);
  // "Brow" by hand: each unit as two bytes, low first.
  std::uint64_t h = 0xcbf29ce484222325ull;
  // These letters fit in one byte, so each unit contributes its character and then a zero. Leaving
  // out the zeros would give a different key.
  for (int byte : {int('B'), 0, int('r'), 0, int('o'), 0, int('w'), 0}) {
    h ^= static_cast<std::uint64_t>(byte);
    h *= 0x100000001b3ull;
  }
  EXPECT_EQ(FacialNameKey(u"Brow"), h);
  // The hash takes the units as they are, so names that differ only in case are different
  // descriptors.
  EXPECT_NE(FacialNameKey(u"Brow"), FacialNameKey(u"brow"));
}

TEST(FacialProfile, DescriptorsGroupsAndRenames) {
  F p;
  EXPECT_EQ(p.CustomExpressionSliders.size(), 128u);
  CNode b1, b2, b3;
  // The second argument is the number of table columns the new row starts with, none here.
  for (CNode* b : {&b1, &b2, &b3}) ASSERT_EQ(p.Expression().AddBone(b, 0), QV_OK);
  EXPECT_EQ(p.Expression().AddBone(&b1, 0), QV_NOTHING);
  // The cached bone is the first one added and was not replaced by the two later ones.
  EXPECT_EQ(p.CachedExpressionBone, &b1);
  // Creating a descriptor also adds a column to the row of each Expression bone and a name to the
  // weight list, which the checks below confirm.
  F::CActionDescriptor* smile = p.GetOrCreateActionDescriptor(u"Smile", true);
  // A name that exists returns the same descriptor, even though the second argument differs this
  // time.
  EXPECT_EQ(p.GetOrCreateActionDescriptor(u"Smile", false), smile);
  for (const auto& row : p.Expression().TransformTable) EXPECT_EQ(row.size(), 1u);
  EXPECT_EQ(p.ExpressionControlWeightNameList, std::vector<WString>{u"Smile"});

  ASSERT_EQ(p.MoveActionDescriptorToGroup(u"Smile", u"A"), QV_OK);
  EXPECT_EQ(p.MoveActionDescriptorToGroup(u"Smile", u"A"), QV_NOTHING);
  ASSERT_EQ(p.MoveActionDescriptorToGroup(u"Smile", u"B"), QV_OK);
  EXPECT_EQ(p.FindActionDescriptorGroup(u"A"), nullptr);  // emptied groups go
  EXPECT_EQ(p.GetOrderedActionDescriptorGroups().size(), 1u);
  // Group "A" was removed when it became empty, so this move creates it again. The ordered list
  // must show it once and no longer show "B".
  ASSERT_EQ(p.MoveActionDescriptorToGroup(u"Smile", u"A"), QV_OK);
  ASSERT_EQ(p.GetOrderedActionDescriptorGroups().size(), 1u);
  EXPECT_EQ(p.GetOrderedActionDescriptorGroups()[0]->Name, u"A");

  // Renaming to the same name is no error, but it answers that nothing was done.
  EXPECT_EQ(p.RenameActionDescriptor(u"Smile", u"Smile"), QV_NOTHING);
  // A descriptor outside all groups can be created but not renamed.
  p.GetOrCreateActionDescriptor(u"Loose", true);  // in no group
  EXPECT_EQ(p.RenameActionDescriptor(u"Loose", u"Other"), QV_E_INVALID_ARG);
  // Renaming onto another descriptor's key is refused and loses nothing.
  EXPECT_EQ(p.RenameActionDescriptor(u"Smile", u"Loose"), QV_E_INVALID_ARG);
  EXPECT_NE(p.FindActionDescriptor(u"Loose"), nullptr);
  EXPECT_NE(p.FindActionDescriptor(u"Smile"), nullptr);
  // A rename moves the descriptor to the key of its new name, so the old name finds nothing. The
  // Expression column is renamed along with it; otherwise the column would no longer match its
  // descriptor.
  ASSERT_EQ(p.RenameActionDescriptor(u"Smile", u"Grin"), QV_OK);
  EXPECT_EQ(p.FindActionDescriptor(u"Smile"), nullptr);
  EXPECT_EQ(p.GetGroupedActionDescriptorNames(), std::vector<WString>{u"Grin"});
  EXPECT_EQ(p.Expression().ColumnNames[0], u"Grin");
}

TEST(FacialProfile, ColumnNamesCarryTheirCells) {
  F p;
  CNode bone;
  p.Expression().AddBone(&bone, 0);
  // Setting the weight names gives the Expression table its three columns, which the transforms
  // below need.
  p.SetExpressionControlWeightNames({u"a", u"b", u"c"});
  for (int i = 0; i < 3; ++i) {
    CTransform<float> t = CTransform<float>::Identity();
    // Each cell carries its column number in x, so "a", "b" and "c" hold 0, 1 and 2 and can be
    // followed when columns move.
    t.Translate.x = float(i);
    ASSERT_EQ(p.Expression().SetBoneTransform(0, i, t), QV_OK);
  }
  // Cells are matched by name and not by position: column 0 is now "c" and holds 2, column 2 is
  // "a" and holds 0.
  p.Expression().SetColumnNames({u"c", u"b", u"a"});
  EXPECT_EQ(p.Expression().TransformTable[0][0].Translate.x, 2.0f);
  EXPECT_EQ(p.Expression().TransformTable[0][2].Translate.x, 0.0f);
  // No earlier column is called "x", so its cell starts as identity with a scale of 1, and the old
  // cells are gone.
  p.Expression().SetColumnNames({u"x"});
  EXPECT_EQ(p.Expression().TransformTable[0][0].Scale.x, 1.0f);
  // A new profile has no bone rows and no blink pairs, so index 0 is already out of range and both
  // calls fail.
  F empty;
  EXPECT_EQ(empty.Viseme().SetBoneTransform(0, 0, CTransform<float>::Identity()), static_cast<Result>(0x80000004u));
  EXPECT_EQ(empty.RemoveBlinkBonePair(true, 0), static_cast<Result>(0x80000004u));
}

// Root and Profile hold references, while Bones holds plain pointers. A bone pointer is good only
// as long as the root keeps that child.
struct Face {
  CPointer<CNode> Root;
  std::vector<CNode*> Bones;
  CPointer<F> Profile;
};

// Builds a root with children F0 to F4 and a profile that uses them in every kind of bone field.
// Tests rely on the exact placement, so moving a bone here changes what they expect.
Face MakeFace() {
  Face f;
  f.Root = scene_test::MakeNode(u"Root");
  for (int i = 0; i < 5; ++i) {
    CPointer<CNode> bone = scene_test::MakeNode(u"F" + WString(1, char16_t(u'0' + i)));
    // The local pointer ends with this pass of the loop, so from then on the attached root is what
    // keeps the bone alive.
    f.Root->AttachChild(bone.Get());
    f.Bones.push_back(bone.Get());
  }
  f.Profile = new F;
  F& p = *f.Profile;
  p.HeadRoot = f.Bones[0];
  // F1 goes to the Viseme set with 16 columns; F2, F3 and F4 go to the Expression set. Disabling
  // F3 gives the flags true, false, true that the round trip expects.
  p.Viseme().AddBone(f.Bones[1], 16);
  for (int i = 2; i < 5; ++i) p.Expression().AddBone(f.Bones[i], 0);
  p.Expression().SetBoneEnabled(f.Bones[3], false);
  p.LeftLookAtMap[f.Bones[1]] = {{0, 0, 1}, {0, 1, 0}, 10, 20, 30, 40};
  p.RightLookAtMap[f.Bones[2]] = {{0, 0, 1}, {0, 1, 0}, 1, 2, 3, 4};
  p.UpperEyelidBlinkBoneL = {f.Bones[3]};
  p.LowerEyelidBlinkBoneL = {f.Bones[4]};
  // Called after the maps and eyelid lists are filled directly, so that the bones placed there are
  // known when one of them dies.
  p.WatchBones();
  p.TalkDataVersion = 3;
  p.ExpressionSet = F::Hybrid;
  for (const char16_t* name : {u"Brow", u"Jaw", u"Eye", u"Lip", u"Nose"}) p.GetOrCreateActionDescriptor(name, false);
  // Groups are ordered by first use and not by name: Brow creates Upper, Jaw creates Lower and
  // Nose creates Middle.
  p.MoveActionDescriptorToGroup(u"Brow", u"Upper");
  p.MoveActionDescriptorToGroup(u"Eye", u"Upper");
  p.MoveActionDescriptorToGroup(u"Jaw", u"Lower");
  p.MoveActionDescriptorToGroup(u"Lip", u"Lower");
  p.MoveActionDescriptorToGroup(u"Nose", u"Middle");
  p.FindActionDescriptor(u"Eye")->ThumbnailFilePath = u"eye.png";
  f.Root->AddCustomData(f.Profile.Get());
  return f;
}

// Walks the linked list of custom data on the object and returns the first profile, or null when
// there is none.
F* ProfileOf(CBase* root) {
  for (CCustomData* c = root->GetCustomData(); c; c = c->GetNext())
    if (auto* p = ObjectCast<F>(c)) return p;
  return nullptr;
}

TEST(FacialProfile, StreamRoundTripKeepsSetsMapsGroupsAndOrder) {
  // The classes must be registered before the stream is read, because the reader creates the
  // objects through them.
  scene_test::Creators();
  RegisterCharacterClasses();
  Face face = MakeFace();
  const Bytes saved = scene_test::SaveRoot(face.Root.Get());
  ASSERT_FALSE(saved.empty());
  CStream in;
  ASSERT_EQ(scene_test::ReadStream(in, saved), QV_OK);
  auto* root = ObjectCast<CNode>(in.GetRootNode(0));
  ASSERT_NE(root, nullptr);
  F* p = ProfileOf(root);
  ASSERT_NE(p, nullptr);
  auto name = [](const CBase* b) { return b ? b->NameRef() : WString(u"-"); };
  EXPECT_EQ(name(p->HeadRoot), u"F0");
  ASSERT_EQ(p->Expression().Bones.size(), 3u);
  EXPECT_EQ(name(p->Expression().Bones[1]), u"F3");
  // Comparing the parent with the loaded root shows that the reference was resolved to the loaded
  // node and not merely to some node with the right name.
  EXPECT_EQ(ObjectCast<CNode>(p->Expression().Bones[1])->GetParent(), root);
  EXPECT_EQ(p->Expression().Enabled, (std::vector<bool>{true, false, true}));
  // The sixteen columns given to AddBone come back although none of their cells was set.
  EXPECT_EQ(p->Viseme().TransformTable[0].size(), 16u);
  ASSERT_EQ(p->LeftLookAtMap.size(), 1u);
  EXPECT_EQ(name(p->LeftLookAtMap.begin()->first), u"F1");
  EXPECT_EQ(p->LeftLookAtMap.begin()->second.DownConstraint, 40.0f);
  EXPECT_EQ(name(p->LowerEyelidBlinkBoneL.at(0)), u"F4");
  EXPECT_EQ(p->TalkDataVersion, 3);
  EXPECT_EQ(p->ExpressionSet, F::Hybrid);
  std::vector<WString> groups;
  for (auto* g : p->GetOrderedActionDescriptorGroups()) groups.push_back(g->Name);
  EXPECT_EQ(groups, (std::vector<WString>{u"Upper", u"Lower", u"Middle"}));
  EXPECT_EQ(p->GetGroupedActionDescriptorNames(), face.Profile->GetGroupedActionDescriptorNames());
  EXPECT_EQ(p->FindActionDescriptor(u"Eye")->ThumbnailFilePath, u"eye.png");
  // The false passed when "Brow" was created survives as IsCustom().
  EXPECT_FALSE(p->FindActionDescriptor(u"Brow")->IsCustom());
  EXPECT_EQ(p->Expression().ColumnNames, face.Profile->Expression().ColumnNames);
  EXPECT_EQ(p->ExpressionControlWeightNameList, face.Profile->ExpressionControlWeightNameList);
  EXPECT_EQ(p->GetDiskSize(), face.Profile->GetDiskSize());
}

// A profile over a root with 3 to 10 bones, every part filled from the
// seed: bone sets with their enabled flags and table columns, look-at
// entries, eyelid lists, sliders, descriptors in groups, weight names.
Face MakeRandomFace(std::uint32_t seed) {
  // A small linear congruential generator; unsigned overflow simply wraps. The sequence depends on
  // the seed alone, so a failing seed can be run again by itself. For seed 1 the first state is
  // 2745024, its upper bits give 41, and next(8) is 1, which makes 4 bones. The argument must not
  // be 0.
  std::uint32_t x = seed;
  auto next = [&x](std::uint32_t n) {
    x = x * 214013u + 2531011u;
    return ((x >> 16) & 0x7FFFu) % n;
  };
  Face f;
  f.Root = scene_test::MakeNode(u"Root");
  const std::uint32_t bones = 3 + next(8);
  for (std::uint32_t i = 0; i < bones; ++i) {
    CPointer<CNode> bone = scene_test::MakeNode(u"B" + WString(1, char16_t(u'a' + i)));
    f.Root->AttachChild(bone.Get());
    f.Bones.push_back(bone.Get());
  }
  auto bone = [&] { return f.Bones[next(bones)]; };
  f.Profile = new F;
  F& p = *f.Profile;
  // About one profile in four has no head bone, which covers a null reference.
  p.HeadRoot = next(4) ? bone() : nullptr;
  for (std::size_t s = 0; s < F::kBoneSetCount; ++s) {
    const std::uint32_t columns = next(4);
    // The start index is always below the bone count, so each set gets at least the last bone and
    // often several.
    for (std::uint32_t i = next(bones); i < bones; ++i) {
      p.BoneSet(s).AddBone(f.Bones[i], columns);
      if (next(3) == 0) p.BoneSet(s).SetBoneEnabled(f.Bones[i], false);
    }
  }
  // The same bone may be drawn twice. In the look-at maps the later entry replaces the earlier
  // one, while the eyelid lists below can hold a bone more than once.
  for (F::LookAtMap* map : {&p.LeftLookAtMap, &p.RightLookAtMap})
    for (std::uint32_t i = next(3); i > 0; --i)
      (*map)[bone()] = {{0, 0, float(next(9))}, {0, 1, 0}, float(next(90)), 20, float(next(45)), 40};
  for (std::vector<CBase*>* list :
       {&p.UpperEyelidBlinkBoneL, &p.LowerEyelidBlinkBoneL, &p.UpperEyelidBlinkBoneR, &p.LowerEyelidBlinkBoneR})
    for (std::uint32_t i = next(3); i > 0; --i) list->push_back(bone());
  p.WatchBones();
  p.TalkDataVersion = static_cast<std::int32_t>(next(10));
  p.ExpressionSet = static_cast<std::int32_t>(next(4));
  for (F::CExpressionSlider& slider : p.CustomExpressionSliders) slider.Renamed = next(5) == 0;
  const char16_t* groups[] = {u"Upper", u"Lower", u"Middle"};
  for (std::uint32_t i = next(6); i > 0; --i) {
    // Only ten names are possible, so a later draw may meet an existing descriptor and move it to
    // another group, possibly emptying the old one.
    const WString name = u"D" + WString(1, char16_t(u'0' + next(10)));
    p.GetOrCreateActionDescriptor(name, next(2) == 0);
    p.MoveActionDescriptorToGroup(name, groups[next(3)]);
    if (next(2)) p.FindActionDescriptor(name)->ThumbnailFilePath = name + u".png";
  }
  // These names are pushed straight into the list without a descriptor, so the list can differ
  // from the names the descriptors put there.
  for (std::uint32_t i = next(3); i > 0; --i) p.ExpressionControlWeightNameList.push_back(u"W" + WString(1, char16_t(u'0' + i)));
  f.Root->AddCustomData(f.Profile.Get());
  return f;
}

TEST(FacialProfile, RandomProfilesSaveLoadAndSaveAgainToTheSameBytes) {
  scene_test::Creators();
  RegisterCharacterClasses();
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    // Ids far from every count and value of the record, so that each one is
    // found in its bytes by its value alone.
    ResetUniqueIDs(0x5A5A0000ull + 0x1000ull * seed);
    Face face = MakeRandomFace(seed);
    // Saving the record alone gives the reference bytes. The save of the whole root below supplies
    // the file that is loaded back.
    ByteStream record;
    ASSERT_EQ(face.Profile->Save(record, nullptr), QV_OK);
    // The predicted size must equal the bytes written, here and again for the loaded profile.
    EXPECT_EQ(face.Profile->GetDiskSize(), record.Data.size());
    const Bytes saved = scene_test::SaveRoot(face.Root.Get());
    ASSERT_FALSE(saved.empty());
    CStream in;
    ASSERT_EQ(scene_test::ReadStream(in, saved), QV_OK);
    auto* root = ObjectCast<CNode>(in.GetRootNode(0));
    ASSERT_NE(root, nullptr);
    F* loaded = ProfileOf(root);
    ASSERT_NE(loaded, nullptr);
    ByteStream again;
    ASSERT_EQ(loaded->Save(again, nullptr), QV_OK);
    EXPECT_EQ(loaded->GetDiskSize(), again.Data.size());
    // The same bytes after the object part once each saved bone's id reads
    // as the id of the loaded bone of its name (every object has its own).
    Bytes expected(record.Data.begin() + 20, record.Data.end());
    // Maps each saved bone's id to the id of the loaded bone with the same name. This works
    // because the names "Ba", "Bb" and so on are unique under the root.
    std::map<std::uint64_t, std::uint64_t> ids;
    for (CNode* b : face.Bones)
      ids[b->GetNorqID()] = root->FindChild(&b->NameRef(), &rtti::CNode, false, false)->GetNorqID();
    // Ids may lie at any offset, since strings and single bytes come before them, so the scan
    // moves one byte at a time. Comparing at + 8 with the size avoids an unsigned underflow on
    // short data.
    for (std::size_t at = 0; at + 8 <= expected.size(); ++at) {
      std::uint64_t v = 0;
      std::memcpy(&v, expected.data() + at, 8);
      if (auto it = ids.find(v); it != ids.end()) {
        std::memcpy(expected.data() + at, &it->second, 8);
        // Together with the loop's own step this skips the eight bytes just replaced, so a new id
        // is not taken for a saved one and mapped a second time.
        at += 7;
      }
    }
    EXPECT_EQ(Bytes(again.Data.begin() + 20, again.Data.end()), expected);
  }
}

TEST(FacialProfile, ADestroyedBoneIsForgotten) {
  Face face = MakeFace();
  CNode* victim = face.Bones[2];  // an Expression bone and a right-eye key
  // The root held the last reference, so detaching destroys the bone. From here on victim is only
  // compared as an address and must not be dereferenced.
  ASSERT_EQ(face.Root->DetachChild(victim), QV_OK);
  EXPECT_EQ(face.Profile->Expression().Bones[0], nullptr);  // the slot stays, emptied
  // Removing the slot would shift the later bones against their enabled flags and table rows,
  // which are found by index. The look-at map is keyed by the bone, so there the whole entry goes.
  EXPECT_EQ(face.Profile->Expression().Bones.size(), 3u);
  EXPECT_TRUE(face.Profile->RightLookAtMap.empty());
  // F2 was the first Expression bone and so the cached one; the cache must not keep its address.
  EXPECT_NE(face.Profile->CachedExpressionBone, victim);
  // An emptied slot must not stop the profile from being saved.
  EXPECT_FALSE(scene_test::SaveRoot(face.Root.Get()).empty());
}

TEST(FacialProfile, CopyCloneAndTheirTargets) {
  Face face = MakeFace();
  // Clearing the callback on the source shows that the clone does not take it over.
  face.Profile->Viseme().ChangeCallback = nullptr;
  CPointer<CBase> clone;
  ASSERT_EQ(face.Profile->Clone(clone), QV_OK);
  auto* c = ObjectCast<F>(clone.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(static_cast<bool>(c->Viseme().ChangeCallback));  // the copy has the default again
  EXPECT_EQ(c->GetGroupedActionDescriptorNames(), face.Profile->GetGroupedActionDescriptorNames());
  // Descriptors point back to their profile, so a copy has to set the owner to itself and not keep
  // the source's pointer.
  EXPECT_EQ(c->FindActionDescriptor(u"Brow")->Owner, c);
  std::vector<CPointer<CBase>> replaced;
  // A target of another class is answered as bad data, a null target as an invalid argument.
  CPointer<CRawData> other(new CRawData);
  EXPECT_EQ(face.Profile->CopyTo(other.Get(), replaced), QV_E_BAD_DATA);
  EXPECT_EQ(face.Profile->CopyTo(nullptr, replaced), QV_E_INVALID_ARG);
  CPointer<F> target(new F);
  ASSERT_EQ(face.Profile->CopyTo(target.Get(), replaced), QV_OK);
  // Copying keeps the same bone pointers. Moving a copy to other bones is a separate step, by
  // RemapReferences or RelinkByName.
  EXPECT_EQ(target->Expression().Bones, face.Profile->Expression().Bones);
  EXPECT_EQ(target->GetOrderedActionDescriptorGroups().size(), 3u);
}

struct Titles final : IMemberVisitor {
  std::vector<WString> Groups;
  std::vector<WString> Objects;
  void BeginGroup(const WString& t) override { Groups.push_back(t); }
  void MemberObject(const WString& t, CBase*) override { Objects.push_back(t); }
};

TEST(FacialProfile, RemapRelinkAndDescription) {
  Face face = MakeFace();
  F& p = *face.Profile;
  CNode head;
  // A table without the left eye bone drops that look-at entry only.
  ASSERT_EQ(p.RemapReferences(CloneMap{{face.Bones[0], &head}}), QV_OK);
  EXPECT_EQ(p.HeadRoot, &head);
  // The left look-at key F1 is not in the table, so its entry is removed. The Expression bone F2
  // is not in it either, but a bone slot keeps its old pointer.
  EXPECT_TRUE(p.LeftLookAtMap.empty());
  EXPECT_EQ(p.Expression().Bones[0], face.Bones[2]);
  // Relinking under a root that lacks a bone leaves null entries.
  CPointer<CNode> other = scene_test::MakeNode(u"Other");
  CPointer<CNode> f3 = scene_test::MakeNode(u"F3");
  other->AttachChild(f3.Get());
  ASSERT_EQ(p.RelinkByName(other.Get()), QV_OK);
  // Only F3 exists under the new root. The slots for F2 and F4 become null and stay in place, so
  // F3 keeps index 1.
  EXPECT_EQ(p.Expression().Bones, (std::vector<CBase*>{nullptr, f3.Get(), nullptr}));
  EXPECT_EQ(p.UpperEyelidBlinkBoneL, std::vector<CBase*>{f3.Get()});
  EXPECT_EQ(p.RelinkByName(nullptr), QV_E_INVALID_ARG);

  Titles t;
  p.DescribeMembers(t);
  // A group's title is its name, a space and its key in decimal. The digits are ASCII, so they can
  // be widened unit by unit.
  const std::string key = std::to_string(FacialNameKey(u"Upper"));
  EXPECT_NE(std::find(t.Groups.begin(), t.Groups.end(), u"Upper " + WString(key.begin(), key.end())), t.Groups.end());
  EXPECT_NE(std::find(t.Objects.begin(), t.Objects.end(), u"Bone 2"), t.Objects.end());
  F empty;
  EXPECT_FALSE(empty.HasCustomData());
  EXPECT_TRUE(p.HasCustomData());
}

// A current-format record body of an older class version: empty sets and
// maps, with the version-dependent parts given.
Bytes OldBody(std::int32_t v, const std::function<void(B&)>& sliders, const std::function<void(B&)>& descriptors) {
  // Each condition is the range of versions that store those fields, and the order of the lines is
  // the byte order. Version 107, for example, ends after the 9, while 108 adds the slider list. A
  // wrong bound leaves bytes over or makes the load run short.
  B b;
  b.u64(0);
  for (int i = 0; i < 6; ++i) b.u32(0).u32(0);
  if (v >= 115)
    for (int i = 0; i < 6; ++i) b.u32(0);
  if (v >= 104 && v <= 121) b.u64(0).u64(0);
  b.u32(0).u32(0);
  b.u32(0).u32(0).u32(0).u32(0);
  // The test looks for this 9 in TalkDataVersion.
  if (v >= 107) b.i32(9);
  if (v >= 108) sliders(b);
  if (v >= 110) descriptors(b);
  if (v >= 112) b.u32(0);
  // Read back as ExpressionSet, where 1 is Free. Bodies before 114 lack it and load as OldStd.
  if (v >= 114) b.i32(1);
  if (v >= 117 && v <= 119) b.u32(0).u32(0);
  if (v >= 117 && v <= 122) b.u32(0).u32(0);
  if (v >= 118 && v <= 119) b.u32(0).u32(0);
  if (v == 120) b.u32(0).u32(0).u32(0).u32(0);
  return b.d;
}

Result LoadOld(F& p, const Bytes& body, std::int32_t v) {
  // The qualified call saves only the base part of a blank profile. Its first 12 bytes come before
  // what Load reads and are cut off, and the old body is appended to the rest.
  F blank;
  ByteStream out;
  blank.CCustomData::Save(out, nullptr);
  Bytes record(out.Data.begin() + 12, out.Data.end());
  record.insert(record.end(), body.begin(), body.end());
  ByteStream in(record);
  // Load picks the fields to read from the class version the stream reports, so it must match the
  // version the body was built for.
  in.ClassVersions[&rtti::CFacialProfile] = v;
  CLoadContext link;
  const Result r = p.Load(in, link, nullptr);
  // Returns before the byte check, since a load that stopped early may well leave bytes unread.
  if (r < 0) return r;
  EXPECT_EQ(in.BytesLeft(), 0u) << v;
  // Load only queues the ids it meets; the references are resolved in this second step from the
  // same context.
  return p.ResolveReferences(in, link);
}

TEST(FacialProfile, OlderClassVersions) {
  // Two stored forms of the slider list: names alone, and names each followed by a byte for
  // Renamed.
  auto names = [](B& b) { b.u32(2).wstr(u"S1").wstr(u"S2"); };
  auto entries = [](B& b) { b.u32(1).wstr(u"S1").u8(1); };
  auto noGroups = [](B& b) { b.u32(0); };
  F p105;
  EXPECT_EQ(LoadOld(p105, OldBody(105, names, noGroups), 105), static_cast<Result>(0x8000000Bu));
  F p107;
  ASSERT_EQ(LoadOld(p107, OldBody(107, names, noGroups), 107), QV_OK);
  // A 107 body has no slider list, so the 128 default sliders remain. At 108 the stored list
  // replaces them and leaves two, with Renamed false because that form has no flag.
  EXPECT_EQ(p107.CustomExpressionSliders.size(), 128u);
  EXPECT_EQ(p107.TalkDataVersion, 9);
  F p108;
  ASSERT_EQ(LoadOld(p108, OldBody(108, names, noGroups), 108), QV_OK);
  ASSERT_EQ(p108.CustomExpressionSliders.size(), 2u);
  EXPECT_FALSE(p108.CustomExpressionSliders[1].Renamed);
  EXPECT_EQ(p108.ExpressionSet, F::OldStd);
  F p114;
  // The empty descriptor part of this version is six key lists, then the group list and the
  // descriptor list.
  ASSERT_EQ(LoadOld(p114, OldBody(114, entries, [](B& b) { for (int i = 0; i < 6; ++i) b.u32(0); b.u32(0).u32(0); }), 114),
            QV_OK);
  EXPECT_EQ(p114.ExpressionSet, F::Free);
  EXPECT_TRUE(p114.CustomExpressionSliders[0].Renamed);
  F p113;
  ASSERT_EQ(LoadOld(p113, OldBody(113, entries, [](B& b) { for (int i = 0; i < 6; ++i) b.u32(0); b.u32(0).u32(0); }), 113),
            QV_OK);
  EXPECT_EQ(p113.ExpressionSet, F::OldStd);

  // 121: the second key list names the Expression columns by descriptor key.
  const std::uint64_t smile = FacialNameKey(u"Smile"), group = FacialNameKey(u"G");
  auto keyed = [&](B& b) {
    // Six key lists, of which only the second has an entry. The group list and the descriptor list
    // follow; a descriptor stores its own key and name and then the key of its group.
    b.u32(0).u32(1).u64(smile).u32(0).u32(0).u32(0).u32(0);
    b.u32(1).u64(group).wstr(u"G");
    b.u32(1).u64(smile).wstr(u"Smile").u64(group).u8(1).u64(0).wstr(u"");
  };
  F p121;
  ASSERT_EQ(LoadOld(p121, OldBody(121, entries, keyed), 121), QV_OK);
  // The column was stored as a key, and its name is known only from the descriptor that comes
  // later in the body. The keys therefore have to be kept until the descriptors are read.
  EXPECT_EQ(p121.Expression().ColumnNames, std::vector<WString>{u"Smile"});
  EXPECT_EQ(p121.GetGroupedActionDescriptorNames(), std::vector<WString>{u"Smile"});
  auto direct = [&](B& b) {
    // In this form the list holds names in place of keys. "Direct" is kept as a column although no
    // descriptor has that name.
    b.u32(1).wstr(u"Direct");
    b.u32(1).u64(group).wstr(u"G");
    b.u32(1).u64(smile).wstr(u"Smile").u64(group).u8(1).u64(0).wstr(u"");
  };
  F p122;
  ASSERT_EQ(LoadOld(p122, OldBody(122, entries, direct), 122), QV_OK);
  EXPECT_EQ(p122.Expression().ColumnNames, std::vector<WString>{u"Direct"});
  F p120;
  ASSERT_EQ(LoadOld(p120, OldBody(120, entries, keyed), 120), QV_OK);

  // A descriptor of a group never read is damaged data.
  auto orphan = [&](B& b) {
    b.u32(1).wstr(u"Direct");
    // The group list is empty, yet the descriptor below names a group key, so the load has nothing
    // to attach it to.
    b.u32(0);
    b.u32(1).u64(smile).wstr(u"Smile").u64(group).u8(1).u64(0).wstr(u"");
  };
  F bad;
  EXPECT_EQ(LoadOld(bad, OldBody(123, entries, orphan), 123), QV_E_BAD_DATA);
}

}  // namespace
}  // namespace QV
