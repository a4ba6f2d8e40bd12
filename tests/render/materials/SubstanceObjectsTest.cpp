// The Substance parameter records, the Substance object base and the
// bitplane: stored versions (golden bytes written from the layouts), round
// trips of linked graphs, copies, clones, outputs and their channels.
#include <gtest/gtest.h>

#include <algorithm>

#include "MaterialTestSupport.h"
#include "SubstanceTestSupport.h"
#include "qv/materials/Materials.h"
#include "qv/materials/SubstanceBitplane.h"
#include "qv/materials/SubstanceComposites.h"
#include "qv/uniqueid/UniqueId.h"

using namespace QV;
using scene_test::SaveRoot;
using stream_bytes::B;
using stream_bytes::Bytes;

namespace {

using material_test::MaterialCreators;
using material_test::Transcript;

using substance_test::Contains;
using substance_test::kBasePart;
using substance_test::kTelraPart;
using substance_test::Load;
using substance_test::Reload;
using substance_test::SameBytes;

// ---------------------------------------------------------------- component parameters

// The class data of a component-parameter record of class version v:
// Visible false, Opacity 0.5, channel 10 holding 7 (before 1.02 the one
// word of the older layout), content type 3 (an integer property from
// 1.03), an object property without object, a text and a vector property.
B ParamsRecord(std::int32_t v) {
  B b;
  b.U8(0).F32(0.5f);
  // Before 1.02 one bare word stands for the channels, with no count in front. The tests expect
  // this 7 to arrive in channel 10, the same place the 13-word list below puts it, so one set of
  // expectations serves both layouts.
  if (v < 102) b.U32(7);
  b.U64(0);
  // From 1.03 the integer properties are a counted list of key and value. Versions 1.01 and 1.02
  // hold the value 3 alone, without count or key, and 1.00 holds nothing here.
  if (v >= 103) {
    b.U32(1).Narrow("content_type").I32(3);
  } else if (v >= 101) {
    b.U32(3);
  }
  if (v >= 102) {
    // The channel list carries its own count, so a reader has to use the stored number rather than
    // assume 13. Only index 10 is nonzero, so a list read one word off shows up as a wrong
    // channel.
    b.U32(13);
    for (int c = 0; c < 13; ++c) b.U32(c == 10 ? 7 : 0);
  }
  // Each property list added from here on is a count of 1 followed by one entry. The object
  // property stores its name and the id 0, which yields an entry whose pointer is null.
  if (v >= 104) b.U32(1).Narrow("graph").U64(0);
  if (v >= 105) b.U32(1).I32(-4).Narrow("label");
  // Integer, object and text lists use different key kinds: the first two are keyed by a narrow
  // string, text by a signed number. The negative key -4 exercises the sign.
  if (v >= 106) b.U32(1).I32(9).U32(1).U32(2).U32(3).U32(4);
  return b;
}

// Loads the same logical record once for each class version from 1.00 to 1.06. A field the version
// lacks must come out absent or at its default, and a field it has must hold the value written by
// ParamsRecord.
TEST(SubstanceComponentParams, EveryStoredVersionLoads) {
  MaterialCreators();
  for (std::int32_t v = 100; v <= 106; ++v) {
    CStream s;
    Result r = QV_OK;
    // The version table passed to Load says which class version the bytes claim, and it must match
    // the v given to ParamsRecord. A mismatch would make the loader expect fields that the record
    // does not contain.
    auto* p = Load<CSubstanceComponentParams>(s, rtti::CSubstanceComponentParams.ClassId,
                                              {{rtti::CSubstanceComponentParams.ClassId, std::uint32_t(v)}},
                                              ParamsRecord(v), &r);
    ASSERT_EQ(r, QV_OK) << v;
    ASSERT_NE(p, nullptr) << v;
    EXPECT_FALSE(p->Visible);
    EXPECT_EQ(p->Opacity, 0.5f);
    EXPECT_EQ(p->ChannelValues[10], 7u) << v;
    EXPECT_EQ(p->ChannelValues[0], 0u);
    // Versions 1.01 and 1.02 store the content type without a name, yet it must be found under
    // "content_type" just as in the named list of 1.03. Only 1.00 leaves the key out.
    EXPECT_EQ(p->IntProperties.count("content_type"), v >= 101 ? 1u : 0u) << v;
    if (v >= 101) {
      EXPECT_EQ(p->IntProperties.at("content_type"), 3);
    }
    EXPECT_EQ(p->IntProperties.at("major_version"), 1);
    // Loading records the stored class version as two integer properties: 104 gives major 1 and
    // minor 4, 100 gives minor 0.
    EXPECT_EQ(p->IntProperties.at("minor_version"), v % 100);
    // The count is checked rather than the pointer, because the stored id is 0: the key must exist
    // even though no object hangs on it.
    EXPECT_EQ(p->ObjectProperties.count("graph"), v >= 104 ? 1u : 0u) << v;
    EXPECT_EQ(p->TextProperties.size(), v >= 105 ? 1u : 0u) << v;
    EXPECT_EQ(p->VectorProperties.size(), v >= 106 ? 1u : 0u) << v;
    if (v >= 106) {
      EXPECT_EQ(p->VectorProperties.at(9), (CSubstanceComponentParams::Words{1, 2, 3, 4}));
    }
  }
}

// Checks the current byte layout of an untouched record, then that the version noted at first load
// is carried along by later saves instead of being replaced by the version of the save.
TEST(SubstanceComponentParams, DefaultRecordAndVersionKeysSurviveSaving) {
  MaterialCreators();
  CPointer<CSubstanceComponentParams> fresh(new CSubstanceComponentParams);
  B tail;
  // In order: visible, opacity, attached object id, an empty integer list, and the channel count
  // with its 13 words. The three zeros after the loop are the empty object, text and vector lists.
  // The integer list is empty because a record that was never loaded has no version keys.
  tail.U8(1).F32(1.0f).U64(0).U32(0).U32(13);
  for (int i = 0; i < 13; ++i) tail.U32(0);
  tail.U32(0).U32(0).U32(0);
  // The sum is 1 + 4 + 8 + 4 + 4 for the fields up to the channel count, 13 * 4 = 52 for the
  // channels and 3 * 4 = 12 for the last counts, 85 in total. The disk size below must agree with
  // it.
  ASSERT_EQ(tail.v.size(), 85u);
  EXPECT_TRUE(Contains(SaveRoot(fresh.Get()), tail.v));
  EXPECT_EQ(fresh->GetDiskSize(), kBasePart + 85u);

  // Data first read at 1.02 keeps major 1 / minor 2 through a 1.06 save.
  CStream s;
  auto* old = Load<CSubstanceComponentParams>(s, rtti::CSubstanceComponentParams.ClassId,
                                              {{rtti::CSubstanceComponentParams.ClassId, 102}}, ParamsRecord(102));
  ASSERT_NE(old, nullptr);
  const Bytes saved = SaveRoot(old);
  CStream again;
  ASSERT_EQ(scene_test::ReadStream(again, saved), QV_OK);
  auto* back = ObjectCast<CSubstanceComponentParams>(again.GetRootNode(0));
  ASSERT_NE(back, nullptr);
  // The second load reads a current record that already contains minor_version 2 among its integer
  // properties. Getting 2 and not 6 shows that loading leaves keys that are already there alone.
  EXPECT_EQ(back->IntProperties.at("minor_version"), 2);
  EXPECT_EQ(back->IntProperties.at("content_type"), 3);
  EXPECT_EQ(back->GetDiskSize(), old->GetDiskSize());
}

// A stored channel count above 13 fills the 13 channels and passes the rest
// over; the fields after it still read in place.
TEST(SubstanceComponentParams, SurplusChannelWordsArePassedOver) {
  MaterialCreators();
  B b;
  // The count is 15 and the words run from 100 to 114. Channel 12 therefore takes 112, while 113
  // and 114 have no channel to go to but must still be consumed.
  b.U8(1).F32(1.0f).U64(0).U32(0).U32(15);
  for (std::uint32_t c = 0; c < 15; ++c) b.U32(100 + c);
  // An empty object list and one text property under key 5. If the two surplus words were left
  // unread, 113 would be taken for the object count and the text would never be found. At version
  // 1.05 no vector list follows.
  b.U32(0).U32(1).I32(5).Narrow("after");
  CStream s;
  auto* p = Load<CSubstanceComponentParams>(s, rtti::CSubstanceComponentParams.ClassId,
                                            {{rtti::CSubstanceComponentParams.ClassId, 105}}, b);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->ChannelValues[12], 112u);
  EXPECT_EQ(p->TextProperties.at(5), "after");
}

// Follows the objects a parameter record holds through three operations that treat them
// differently: saving and loading rebuilds them, CloneWithMap copies them, and CopyTo shares them
// with the target.
TEST(SubstanceComponentParams, HeldObjectsRoundTripAndClone) {
  MaterialCreators();
  // Ids are written into the saved bytes, so numbering restarts at a fixed value here and the
  // reloads are given the same one. Without that, two saves of equal graphs could differ in their
  // ids alone.
  ResetUniqueIDs(7000);
  CPointer<CSubstanceComponentParams> p(new CSubstanceComponentParams);
  CPointer<CTextureMap> attached(new CTextureMap), graph(new CTextureMap);
  attached->SetName(u"Attached");
  graph->SetName(u"Graph");
  p->AttachedObject.Reset(attached.Get());
  p->ObjectProperties["b-graph"].Reset(graph.Get());
  // Indexing alone creates the key with a null pointer. The entry has to survive the round trip as
  // a key without object, not vanish.
  p->ObjectProperties["a-empty"];
  EXPECT_TRUE(p->HasCustomData());
  const Bytes first = SaveRoot(p.Get());
  CStream s;
  auto* back = ObjectCast<CSubstanceComponentParams>(Reload(s, first, 7000));
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->AttachedObject, nullptr);
  EXPECT_EQ(back->AttachedObject->NameRef(), u"Attached");
  ASSERT_NE(back->ObjectProperties.at("b-graph"), nullptr);
  EXPECT_EQ(back->ObjectProperties.at("b-graph")->NameRef(), u"Graph");
  EXPECT_EQ(back->ObjectProperties.at("a-empty"), nullptr);
  // A loaded parameter record gains its version keys; from then on the
  // bytes stay as they are.
  {
    const Bytes second = SaveRoot(back);
    CStream t;
    CBase* again = Reload(t, second, 7000);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(SameBytes(SaveRoot(again), second));
  }

  // The map leads from each original to its copy. The clone's two pointers are compared with the
  // map's entries, so they must be the copies made in this run and not some further duplicates.
  CloneMap map;
  CPointer<CBase> clone;
  ASSERT_EQ(p->CloneWithMap(clone, map, nullptr), QV_OK);
  auto* c = ObjectCast<CSubstanceComponentParams>(clone.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c->AttachedObject.Get(), attached.Get());
  EXPECT_EQ(c->AttachedObject.Get(), map.at(attached.Get()));
  EXPECT_EQ(c->ObjectProperties.at("b-graph").Get(), map.at(graph.Get()));

  // CopyTo: the target shares the objects and gives up its own.
  CPointer<CSubstanceComponentParams> target(new CSubstanceComponentParams);
  CPointer<CTextureMap> old(new CTextureMap);
  // The same texture sits in two places of the target: in a slot the source overwrites and under a
  // key the source does not have. The copy must release the first and leave the second.
  target->AttachedObject.Reset(old.Get());
  target->ObjectProperties["z-own"].Reset(old.Get());
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(p->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->AttachedObject.Get(), attached.Get());
  EXPECT_EQ(target->ObjectProperties.at("b-graph").Get(), graph.Get());
  EXPECT_EQ(target->ObjectProperties.at("z-own").Get(), old.Get()) << "keys the source lacks stay";
  // One entry, although the target held the texture twice: only the attached object was replaced,
  // since "z-own" stays where it is. The displaced list holds counted pointers, so the caller
  // receives the replaced object still alive.
  ASSERT_EQ(displaced.size(), 1u);
  EXPECT_EQ(displaced[0].Get(), old.Get());
  CPointer<CTextureMap> other(new CTextureMap);
  // A texture map is not a parameter record, so the copy is refused with an error.
  EXPECT_EQ(p->CopyTo(other.Get(), displaced), QV_E_INVALID_ARG);
}

// ---------------------------------------------------------------- linked input parameters

TEST(SubstanceLinkedInputParams, StoredVersionsAndLayout) {
  MaterialCreators();
  const std::uint64_t id = rtti::CSubstanceLinkedInputParams.ClassId;
  struct Case {
    std::int32_t Version;
    B Record;
    std::size_t Excluded;
    std::uint64_t Relink;
    bool Active;
  };
  std::vector<Case> cases;
  // Version 1.00 holds just the count of linked objects. The expected values beside it are the
  // defaults a short record leaves in place: nothing excluded, relink id 0, active.
  cases.push_back({100, B().U32(0), 0, 0, true});
  // From 1.01 a counted list of excluded ids follows. They are given as 9, 4 on purpose, out of
  // order, for the sorting check further down.
  cases.push_back({101, B().U32(0).U32(2).U32(9).U32(4), 2, 0, true});
  // At 1.02 the relink id is 32 bits wide, and 1.03 widens it to 64. With the top bit set,
  // 0xFFFFFFFF must load as 0x00000000FFFFFFFF; a sign extension on the way would fill the upper
  // half.
  cases.push_back({102, B().U32(0).U32(0).U32(0xFFFFFFFFu), 0, 0xFFFFFFFFull, true});
  cases.push_back({103, B().U32(0).U32(0).U64(0x1122334455667788ull), 0, 0x1122334455667788ull, true});
  // Version 1.04 appends the active byte. It is written as 0 because the default is true, so a
  // loader that ignored the byte would be noticed.
  cases.push_back({104, B().U32(0).U32(1).U32(5).U64(3).U8(0), 1, 3, false});
  for (const Case& c : cases) {
    CStream s;
    auto* p = Load<CSubstanceLinkedInputParams>(s, id, {{id, std::uint32_t(c.Version)}}, c.Record);
    ASSERT_NE(p, nullptr) << c.Version;
    EXPECT_EQ(p->ExcludedCount(), c.Excluded) << c.Version;
    EXPECT_EQ(p->OptionalRelinkId, c.Relink) << c.Version;
    EXPECT_EQ(p->Active, c.Active) << c.Version;
  }
  CStream s;
  auto* p = Load<CSubstanceLinkedInputParams>(s, id, {{id, 101}}, cases[1].Record);
  ASSERT_NE(p, nullptr);
  // The record stored 9 before 4. Loading puts the ids in ascending order, and the save below
  // writes them that way, with the fields that 1.01 lacked added at their defaults.
  EXPECT_EQ(p->ExcludedUids(), (std::vector<std::uint32_t>{4, 9}));
  // The current layout of the same record, excluded ids in ascending order.
  EXPECT_TRUE(Contains(SaveRoot(p), B().U32(0).U32(2).U32(4).U32(9).U64(0).U8(1).v));
}

// Two bitplanes linked through one record: the record lists them in object
// id order, a null entry stands for an id that names nothing, a copy unites
// the lists, and an object that dies leaves every list it was in.
TEST(SubstanceLinkedInputParams, LinksFollowTheirObjects) {
  MaterialCreators();
  ResetUniqueIDs(9000);
  CPointer<CSubstanceBitplane> a(new CSubstanceBitplane), b(new CSubstanceBitplane);
  CPointer<CSubstanceLinkedInputParams> record(new CSubstanceLinkedInputParams);
  // b is made after a but added before it, so the ascending order checked below does not follow
  // from the order of insertion. A second add of the same object is refused and returns false.
  ASSERT_TRUE(record->AddLinkedObject(b.Get()));
  ASSERT_TRUE(record->AddLinkedObject(a.Get()));
  EXPECT_FALSE(record->AddLinkedObject(a.Get()));
  const std::vector<CSubstanceBase*> ordered = record->LinkedObjects();
  ASSERT_EQ(ordered.size(), 2u);
  EXPECT_LT(ordered[0]->GetNorqID(), ordered[1]->GetNorqID());
  EXPECT_TRUE(record->HasCustomData());
  const Bytes saved = SaveRoot(record.Get());
  // The expected bytes are the link count 2, the two ids in ascending order, the excluded count 0,
  // the relink id 0 and the active byte 1.
  EXPECT_TRUE(Contains(saved, B().U32(2).U64(ordered[0]->GetNorqID()).U64(ordered[1]->GetNorqID()).U32(0).U64(0).U8(1).v));

  // Loaded alone, the ids name nothing: one null entry, saved as id 0.
  CStream s;
  ASSERT_EQ(scene_test::ReadStream(s, saved), QV_OK);
  auto* alone = ObjectCast<CSubstanceLinkedInputParams>(s.GetRootNode(0));
  ASSERT_NE(alone, nullptr);
  // Both stored ids fail to resolve, since the bitplanes are not in this stream. The two misses
  // fold into a single null entry, which counts as linked but does not count as custom data.
  EXPECT_TRUE(alone->HasNullEntry());
  EXPECT_EQ(alone->LinkedCount(), 1u);
  EXPECT_FALSE(alone->HasCustomData());

  CPointer<CSubstanceLinkedInputParams> other(new CSubstanceLinkedInputParams);
  CPointer<CSubstanceBitplane> c(new CSubstanceBitplane);
  other->AddLinkedObject(c.Get());
  other->Active = false;
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(record->CopyTo(other.Get(), displaced), QV_OK);
  // The target had c and gains a and b, which makes 3. The active flag is not merged: the target's
  // false is overwritten by the source's true.
  EXPECT_EQ(other->LinkedCount(), 3u);
  EXPECT_TRUE(other->Active);

  // The address is taken before the reset because a is empty afterwards. It serves only to ask
  // whether the entry has gone.
  CSubstanceBitplane* dying = a.Get();
  a.Reset();  // no holder left: the bitplane dies
  // The dead bitplane was listed by both records, the second time through the copy alone, and must
  // leave both: 2 becomes 1 here and 3 becomes 2 in the other.
  EXPECT_EQ(record->LinkedCount(), 1u);
  EXPECT_EQ(other->LinkedCount(), 2u);
  EXPECT_FALSE(other->IsLinked(dying));

  Transcript t;
  other->DescribeMembers(t);
  // Two id values appear because b and c are what is left after the bitplane died. The excluded
  // group is printed even when it is empty.
  EXPECT_EQ(t.After(u"group CSubstanceLinkedInputParams Member"),
            (std::vector<std::u16string>{u"group CSubstanceLinkedInputParams Member", u"{",
                                         u"group LinkedSubstanceBases (unique id)", u"{", u"u64 value", u"u64 value",
                                         u"}", u"group ExcludedUid", u"{", u"}", u"bool Active",
                                         u"u64 OptionalRelinkId", u"}"}));
}

// ---------------------------------------------------------------- the base's outputs

TEST(SubstanceBase, OutputsAndChannelResolution) {
  CPointer<CSubstanceBitplane> plane(new CSubstanceBitplane);
  CSubstanceBase& base = *plane;
  // Valid channels run from 0 to 12, so -1 and 13 are the nearest values outside. They return null
  // and leave no entry behind, whereas asking for channel 4 below does create one: GetOutput is
  // not a pure read.
  EXPECT_EQ(base.GetOutput(-1), nullptr);
  EXPECT_EQ(base.GetOutput(13), nullptr);
  EXPECT_TRUE(base.Outputs().empty());
  EXPECT_EQ(base.GetOutput(4), nullptr);
  EXPECT_EQ(base.Outputs().count(4), 1u) << "an empty entry is made";
  EXPECT_FALSE(base.HasOutput(4));

  CPointer<CTextureMap> metal(new CTextureMap), blend(new CTextureMap), reflect(new CTextureMap);
  base.SetOutput(10, metal.Get());
  EXPECT_EQ(base.GetResolvedOutput(0), metal.Get()) << "Diffuse falls back on Metallic";
  // Channel 5 has an output of its own here, yet resolving it gives the one in channel 6. The
  // blend output takes precedence and is not merely a fallback for a missing one.
  base.SetOutput(5, reflect.Get());
  base.SetOutput(6, blend.Get());
  EXPECT_EQ(base.GetResolvedOutput(5), blend.Get()) << "Reflection yields to Diffuse_Blend";
  EXPECT_EQ(base.GetResolvedOutput(-1), nullptr);
  // Channel 10 has to be emptied first, otherwise its own output would answer and the fallback in
  // the other direction would not be reached.
  base.SetOutput(10, nullptr);
  base.SetOutput(0, metal.Get());
  EXPECT_EQ(base.GetResolvedOutput(10), metal.Get()) << "Metallic falls back on Diffuse";

  // The bitplane itself answers its own channel only.
  CPointer<CSubstanceBitplane> only(new CSubstanceBitplane);
  only->SetOutput(10, metal.Get());
  // With an output in channel 10 alone, HasResolvedOutput says no for channel 0, although
  // GetResolvedOutput above does fall back from 0 to 10. The two calls do not answer the same
  // question on a bitplane.
  EXPECT_FALSE(only->HasResolvedOutput(0));
  for (std::int32_t c : {13, -1, 0x7FFFFFFF}) EXPECT_FALSE(only->HasOutput(c)) << c;
  // A weight asked for outside 0 to 12 is answered with the neutral 1.0 instead of reading past
  // the array.
  EXPECT_EQ(only->GetChannelWeight(13), 1.0f);
  EXPECT_EQ(only->GetChannelWeight(-5), 1.0f);
}

// Raising the flag travels from an object to its owner, lowering it does not. An owner may have
// other reasons to update, so a member that is done must not clear them.
TEST(SubstanceBase, NeedsUpdateClimbsToTheOwner) {
  CPointer<CSubstanceBitplane> outer(new CSubstanceBitplane), inner(new CSubstanceBitplane);
  inner->SetOwnerComposite(outer.Get());
  // Both flags are lowered first, so that the raised flag on the outer bitplane can only have come
  // from the inner one.
  outer->SetNeedsUpdate(false);
  inner->SetNeedsUpdate(false);
  EXPECT_FALSE(outer->NeedsUpdate());
  inner->SetNeedsUpdate(true);
  EXPECT_TRUE(outer->NeedsUpdate());
  EXPECT_TRUE(inner->NeedsUpdate());
  outer->SetNeedsUpdate(true);
  inner->SetNeedsUpdate(false);
  EXPECT_TRUE(outer->NeedsUpdate()) << "lowering stays with the object";
}

TEST(SubstanceBase, CopyToSharesTheParameterRecord) {
  CPointer<CSubstanceBitplane> from(new CSubstanceBitplane), to(new CSubstanceBitplane);
  // This extra holder keeps the target's first parameter record alive and identifiable after the
  // copy has replaced it, so that it can be looked up in the displaced list.
  CPointer<CSubstanceComponentParams> former(to->GetComponentParams());
  to->SetNeedsUpdate(false);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(from->CopyTo(to.Get(), displaced), QV_OK);
  EXPECT_EQ(to->GetComponentParams(), from->GetComponentParams());
  EXPECT_TRUE(to->NeedsUpdate());
  EXPECT_NE(std::find(displaced.begin(), displaced.end(), CPointer<CBase>(former.Get())), displaced.end());
  CPointer<CStandardMaterial> material(new CStandardMaterial);
  EXPECT_EQ(from->CopyTo(material.Get(), displaced), QV_E_INVALID_ARG);
  CPointer<CBase> none;
  // The qualified name bypasses virtual dispatch and runs the base's own Clone, which cannot
  // produce an object and reports an error. Concrete classes have to supply theirs.
  EXPECT_EQ(static_cast<const CSubstanceBase&>(*from).CSubstanceBase::Clone(none), QV_E_INVALID_ARG);
}

// ---------------------------------------------------------------- bitplane

// The bitplane's class data after the world-object part, for class
// version v: the parameter id (when the base version holds it), channels 0
// to 12, Active false, the older 13 bytes (before 1.02), flags alternating,
// weights 0.5, then what the version holds.
B BitplaneRecord(std::int32_t v, bool baseId = true) {
  B b = stream_bytes::CurrentTelra();
  if (baseId) b.U64(0);
  b.U32(13);
  // Each entry is a 4-byte channel number and an 8-byte object id, here 0 for no object.
  for (int c = 0; c < 13; ++c) b.I32(c).U64(0);
  b.U8(0);
  // The text is exactly 13 characters long and stands in for bytes that current versions no longer
  // store. If the loader did not pass over them, the flags and weights after it would be read from
  // these letters.
  if (v < 102) b.Ascii("thirteen-byte");
  // Alternating flags, 0 for even and 1 for odd channels, reveal a shift by one byte, which equal
  // flags would hide.
  for (int c = 0; c < 13; ++c) b.U8(c % 2);
  for (int c = 0; c < 13; ++c) b.F32(0.5f);
  // The tail grows by one field per version: invert Y at 1.03, the linked record's id at 1.04, one
  // named object without object at 1.05 and the output size at 1.06.
  if (v >= 103) b.U8(1);
  if (v >= 104) b.U64(0);
  if (v >= 105) b.U32(1).Wide(u"Pattern").U64(0);
  if (v >= 106) b.I32(1024);
  return b;
}

TEST(SubstanceBitplane, EveryStoredVersionLoads) {
  MaterialCreators();
  const std::uint64_t id = rtti::CSubstanceBitplane.ClassId;
  for (std::int32_t v = 101; v <= 106; ++v) {
    CStream s;
    Result r = QV_OK;
    auto* plane = Load<CSubstanceBitplane>(s, id, {{id, std::uint32_t(v)}}, BitplaneRecord(v), &r);
    ASSERT_EQ(r, QV_OK) << v;
    ASSERT_NE(plane, nullptr) << v;
    EXPECT_FALSE(plane->IsActive());
    EXPECT_FALSE(plane->OutputEnabled[0]);
    EXPECT_TRUE(plane->OutputEnabled[1]) << v;
    EXPECT_EQ(plane->GetChannelWeight(12), 0.5f) << v;
    EXPECT_EQ(plane->IsInvertY(), v >= 103) << v;
    EXPECT_EQ(plane->GetNamedObjects().size(), v >= 105 ? 1u : 0u) << v;
    // Versions before 1.06 store no size and keep the default 256. The record uses 1024 so that a
    // stored size can be told from the default.
    EXPECT_EQ(plane->GetOutputSize(), v >= 106 ? 1024u : 256u) << v;
    EXPECT_EQ(plane->GetLinkedInputParams(), nullptr);
    // The id 0 was read and replaced the record the constructor had made. This differs from the
    // case at the end of this test, where no id is stored and the default record remains.
    EXPECT_EQ(plane->GetComponentParams(), nullptr) << "the stored id names nothing";
  }
  // Version 1.00 is refused with "newer than supported", as the format
  // always answered it.
  CStream old;
  Result r = QV_OK;
  EXPECT_EQ(Load<CSubstanceBitplane>(old, id, {{id, 100}}, BitplaneRecord(100), &r), nullptr);
  EXPECT_EQ(r, QV_E_TOO_NEW);
  // A base of class version 1.00 stores no parameter id.
  CStream noBase;
  // The version table lists two classes, because the base's version decides whether the parameter
  // id is present. The record leaves out those 8 bytes to match; the rest is the 1.06 layout.
  auto* plane = Load<CSubstanceBitplane>(noBase, id, {{id, 106}, {rtti::CSubstanceBase.ClassId, 100}},
                                         BitplaneRecord(106, false), &r);
  ASSERT_EQ(r, QV_OK);
  ASSERT_NE(plane, nullptr);
  EXPECT_EQ(plane->GetOutputSize(), 1024u);
  EXPECT_NE(plane->GetComponentParams(), nullptr) << "the default record stays";
}

TEST(SubstanceBitplane, DefaultLayoutAndDescription) {
  MaterialCreators();
  CPointer<CSubstanceBitplane> plane(new CSubstanceBitplane);
  B tail;
  tail.U32(13);
  for (int c = 0; c < 13; ++c) tail.I32(c).U64(0);
  tail.U8(1);
  for (int c = 0; c < 13; ++c) tail.U8(1);
  for (int c = 0; c < 13; ++c) tail.F32(1.0f);
  tail.U8(0).U64(0).U32(0).I32(256);
  // The 13 channel entries take 13 * 12 = 156 bytes and the other fields 95. That 95 includes the
  // 8-byte parameter id, which the expected tail omits because a new bitplane has a parameter
  // record with an id of its own, hence the minus 8.
  ASSERT_EQ(tail.v.size(), 95u + 156u - 8u);
  EXPECT_TRUE(Contains(SaveRoot(plane.Get()), tail.v));
  EXPECT_EQ(plane->GetDiskSize(), kTelraPart + 95u + 156u);
  EXPECT_TRUE(plane->HasCustomData());

  Transcript t;
  plane->DescribeMembers(t);
  EXPECT_EQ(t.After(u"group CSubstance Member"),
            (std::vector<std::u16string>{u"group CSubstance Member", u"{", u"bool Active", u"bool Invert Y",
                                         u"int Output Size", u"}"}));
}

TEST(SubstanceBitplane, SettersMarkOnlyChanges) {
  CPointer<CSubstanceBitplane> plane(new CSubstanceBitplane);
  // The flag is cleared so that the next calls are judged alone. Active true and invert Y false
  // are already the defaults, so setting them again must not mark the object.
  plane->SetModified(false);
  plane->SetActive(true);
  plane->SetInvertY(false);
  EXPECT_FALSE(plane->IsModified());
  plane->SetInvertY(true);
  EXPECT_TRUE(plane->IsModified());
  plane->SetModified(false);
  // Null is stored over null here. Unlike the boolean setters, this one does not compare first.
  plane->SetLinkedInputParams(plane->GetLinkedInputParams());
  EXPECT_TRUE(plane->IsModified()) << "storing the same record still marks";
}

// A graph of two bitplanes sharing one linked record and one texture,
// with channel and named objects: it saves, loads and saves again to the
// same bytes, and a clone of the graph keeps one record copy.
TEST(SubstanceBitplane, LinkedGraphRoundTripsAndClones) {
  MaterialCreators();
  ResetUniqueIDs(11000);
  // Made in saving order: a and its parameters, its channel objects (3,
  // then 20: b with its parameters and the linked record), its names.
  CPointer<CSubstanceBitplane> a(new CSubstanceBitplane);
  CPointer<CTextureMap> tex(new CTextureMap);
  CPointer<CSubstanceBitplane> b(new CSubstanceBitplane);
  CPointer<CSubstanceLinkedInputParams> record(new CSubstanceLinkedInputParams);
  CPointer<CTextureMap> named(new CTextureMap);
  tex->SetName(u"Albedo");
  named->SetName(u"Mask");
  a->SetChannelObject(3, tex.Get());
  a->SetNamedObject(u"mask", named.Get());
  a->SetNamedObject(u"empty", nullptr);
  a->OutputSize = 512;
  a->SetChannelObject(20, b.Get());  // a channel beyond the texture channels still stores
  // The link has two sides, the bitplane's pointer to the record and the record's list of
  // bitplanes. Both are set here, and both are checked after the reload.
  for (CSubstanceBitplane* p : {a.Get(), b.Get()}) {
    p->SetLinkedInputParams(record.Get());
    record->AddLinkedObject(p);
  }
  const Bytes first = SaveRoot(a.Get());
  CStream s;
  auto* back = ObjectCast<CSubstanceBitplane>(Reload(s, first, 11000));
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->GetChannelObjects().at(3), nullptr);
  EXPECT_EQ(back->GetChannelObjects().at(3)->NameRef(), u"Albedo");
  ASSERT_NE(back->GetNamedObjects().at(u"mask"), nullptr);
  EXPECT_EQ(back->GetNamedObjects().at(u"mask")->NameRef(), u"Mask");
  EXPECT_EQ(back->GetNamedObjects().at(u"empty"), nullptr);
  auto* otherBack = ObjectCast<CSubstanceBitplane>(back->GetChannelObjects().at(20).Get());
  ASSERT_NE(otherBack, nullptr);
  ASSERT_NE(back->GetLinkedInputParams(), nullptr);
  // Comparing the pointers shows that the shared record was loaded once and handed to both
  // bitplanes, not duplicated for each.
  EXPECT_EQ(back->GetLinkedInputParams(), otherBack->GetLinkedInputParams());
  // The listed ids resolve this time, because both bitplanes travel in the same stream as the
  // record.
  EXPECT_TRUE(back->GetLinkedInputParams()->IsLinked(back));
  EXPECT_TRUE(back->GetLinkedInputParams()->IsLinked(otherBack));
  EXPECT_EQ(back->GetOutputSize(), 512u);
  // A loaded parameter record gains its version keys; from then on the
  // bytes stay as they are.
  {
    const Bytes second = SaveRoot(back);
    CStream t;
    CBase* again = Reload(t, second, 11000);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(SameBytes(SaveRoot(again), second));
  }

  CloneMap map;
  CPointer<CBase> clone;
  ASSERT_EQ(a->CloneWithMap(clone, map, nullptr), QV_OK);
  auto* ca = ObjectCast<CSubstanceBitplane>(clone.Get());
  ASSERT_NE(ca, nullptr);
  auto* cb = ObjectCast<CSubstanceBitplane>(ca->GetChannelObjects().at(20).Get());
  ASSERT_NE(cb, nullptr);
  EXPECT_NE(ca->GetLinkedInputParams(), record.Get());
  EXPECT_EQ(ca->GetLinkedInputParams(), cb->GetLinkedInputParams()) << "one record copy";
  // Cloning with a map gives the copy a parameter record of its own, in contrast to the plain
  // clone at the end of this test.
  EXPECT_NE(ca->GetComponentParams(), a->GetComponentParams());
  // Remapping is a separate step after cloning, when the map knows the copies. It makes the
  // record's list name the cloned bitplanes in place of the originals, so b is no longer linked
  // while its copy is.
  ASSERT_EQ(ca->GetLinkedInputParams()->RemapReferences(map), QV_OK);
  EXPECT_TRUE(ca->GetLinkedInputParams()->IsLinked(cb));
  EXPECT_FALSE(ca->GetLinkedInputParams()->IsLinked(b.Get()));

  // A plain clone shares the parameter record.
  CPointer<CBase> plain;
  ASSERT_EQ(a->Clone(plain), QV_OK);
  EXPECT_EQ(ObjectCast<CSubstanceBitplane>(plain.Get())->GetComponentParams(), a->GetComponentParams());
}

// The source wins wherever both sides have an entry, and entries that only the target has are
// kept. Whatever was replaced goes to the displaced list, and nothing else from the target should
// appear there.
TEST(SubstanceBitplane, CopyToKeepsTargetEntriesAndHandsOverReplacedOnes) {
  CPointer<CSubstanceBitplane> from(new CSubstanceBitplane), to(new CSubstanceBitplane);
  CPointer<CTextureMap> mine(new CTextureMap), theirs(new CTextureMap), own(new CTextureMap);
  CPointer<CSubstanceLinkedInputParams> record(new CSubstanceLinkedInputParams);
  from->SetChannelObject(2, mine.Get());
  from->SetNamedObject(u"shared", mine.Get());
  from->SetInvertY(true);
  to->SetChannelObject(2, theirs.Get());
  to->SetNamedObject(u"shared", theirs.Get());
  to->SetNamedObject(u"own", own.Get());
  to->SetLinkedInputParams(record.Get());
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(from->CopyTo(to.Get(), displaced), QV_OK);
  EXPECT_EQ(to->GetChannelObjects().at(2).Get(), mine.Get());
  EXPECT_EQ(to->GetNamedObjects().at(u"shared").Get(), mine.Get());
  EXPECT_EQ(to->GetNamedObjects().at(u"own").Get(), own.Get());
  EXPECT_TRUE(to->IsInvertY());
  // The linked record is no keyed entry but a single slot, so the source's null is copied too. The
  // target loses its record, which is then found in the displaced list.
  EXPECT_EQ(to->GetLinkedInputParams(), nullptr);
  const auto has = [&](CBase* o) {
    return std::find(displaced.begin(), displaced.end(), CPointer<CBase>(o)) != displaced.end();
  };
  EXPECT_TRUE(has(theirs.Get()));
  EXPECT_TRUE(has(record.Get()));
  EXPECT_FALSE(has(own.Get()));
}

// Destroying one of two bitplanes linked through one record unlinks the
// other and leaves the record listing one object.
TEST(SubstanceBitplane, DestroyingOneOfTwoLinkedUnlinksTheOther) {
  CPointer<CSubstanceLinkedInputParams> record(new CSubstanceLinkedInputParams);
  CPointer<CSubstanceBitplane> a(new CSubstanceBitplane), b(new CSubstanceBitplane);
  for (CSubstanceBitplane* p : {a.Get(), b.Get()}) {
    p->SetLinkedInputParams(record.Get());
    record->AddLinkedObject(p);
  }
  // Cleared after the linking, so that the raised flag at the end must come from the bitplane's
  // destruction.
  record->SetModified(false);
  a.Reset();
  // The result is lopsided: b gives up its pointer to the record as the only one left, while the
  // record goes on listing b.
  EXPECT_EQ(b->GetLinkedInputParams(), nullptr);
  EXPECT_EQ(record->LinkedCount(), 1u);
  EXPECT_TRUE(record->IsLinked(b.Get()));
  EXPECT_TRUE(record->IsModified());
}

// A file that lists fewer channel entries than a default bitplane holds
// takes one id per stored entry, so the ids after the list stay in step.
TEST(SubstanceBitplane, ShortChannelListsTakeTheirOwnIds) {
  MaterialCreators();
  B shortList;
  // One entry, for channel 9, where a new bitplane already has 13. A loader that took 13 ids for
  // this list would use up ids belonging to the fields behind it.
  shortList.U32(1).I32(9).U64(0);
  B record = stream_bytes::CurrentTelra();
  record.U64(0).Append(shortList);
  record.U8(1);
  for (int c = 0; c < 13; ++c) record.U8(1);
  for (int c = 0; c < 13; ++c) record.F32(1.0f);
  record.U8(0).U64(0).U32(0).I32(256);
  CStream s;
  const std::uint64_t id = rtti::CSubstanceBitplane.ClassId;
  Result r = QV_OK;
  auto* back = Load<CSubstanceBitplane>(s, id, {{id, 106}}, record, &r);
  ASSERT_EQ(r, QV_OK);
  ASSERT_NE(back, nullptr);
  // The stored entry lands on a channel that already exists, so the list keeps its 13 default
  // entries instead of shrinking to the one in the file.
  EXPECT_EQ(back->GetChannelObjects().size(), 13u);
  for (const auto& [channel, object] : back->GetChannelObjects()) EXPECT_EQ(object, nullptr) << channel;
  EXPECT_EQ(back->GetOutputSize(), 256u);
}

// ---------------------------------------------------------------- composites

TEST(SubstanceComposite, StoredVersionsAndDefaultLayout) {
  MaterialCreators();
  const std::uint64_t id = rtti::CSubstanceComposite.ClassId;
  CPointer<CSubstanceComposite> fresh(new CSubstanceComposite);
  EXPECT_TRUE(Contains(SaveRoot(fresh.Get()), B().U64(0).U32(0).U32(0).U32(0).v));
  EXPECT_EQ(fresh->GetDiskSize(), kTelraPart + 20u);
  EXPECT_TRUE(fresh->IsValid());
  // With no sources there is nothing to aggregate, so an empty composite is valid but inactive,
  // has no output and reports size 0. The channel weight still answers with the neutral 1.0.
  EXPECT_FALSE(fresh->IsActive());
  EXPECT_FALSE(fresh->HasResolvedOutput(0));
  EXPECT_EQ(fresh->GetOutputSize(), 0u);
  EXPECT_EQ(fresh->GetChannelWeight(3), 1.0f);

  // 1.03 stores one channel pair per entry without a count; saved again it
  // carries the counts of 1.04.
  B old = stream_bytes::CurrentTelra();
  // After the parameter id come two empty object lists, then a table of one row with two entries.
  old.U64(0).U32(0).U32(0).U32(1).U32(2);
  // At 1.03 an entry is a channel pair and three values: 4 maps to 40 with 1, 2, 3, and the next
  // line maps 5 to 50 with 7, 8, 9.
  old.I32(4).I32(40).I32(1).I32(2).I32(3);
  old.I32(5).I32(50).I32(7).I32(8).I32(9);
  CStream s;
  auto* c = Load<CSubstanceComposite>(s, id, {{id, 103}}, old);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->CompositionTable.size(), 1u);
  ASSERT_EQ(c->CompositionTable[0].size(), 2u);
  EXPECT_EQ(c->CompositionTable[0][1].ChannelMap.at(5), 50);
  EXPECT_EQ(c->CompositionTable[0][1].Value3, 9);
  B current;
  // The same table in the current layout, where each entry starts with the number of its channel
  // pairs, here 1 both times.
  current.U32(1).U32(2).U32(1).I32(4).I32(40).I32(1).I32(2).I32(3).U32(1).I32(5).I32(50).I32(7).I32(8).I32(9);
  EXPECT_TRUE(Contains(SaveRoot(c), current.v));
  // The name "Sub" adds 6 bytes, two per character. The 20 bytes are those of an empty composite,
  // 4 more hold the row's entry count, and each entry takes 16 for its pair count and three values
  // plus 8 for its one pair.
  EXPECT_EQ(c->GetDiskSize(), kTelraPart + 6u + 20u + 4u + 2u * (16u + 8u));  // named "Sub"

  CStream older;
  Result r = QV_OK;
  EXPECT_EQ(Load<CSubstanceComposite>(older, id, {{id, 102}}, stream_bytes::CurrentTelra().U64(0), &r), nullptr);
  EXPECT_EQ(r, QV_E_TOO_NEW);
}

// A composite of two bitplane sources and a bitplane child: state is
// aggregated over the sources, the child's raised flag reaches the
// composite and its sources, and a round trip gives the child its owner.
TEST(SubstanceComposite, AggregatesSourcesAndOwnsChildren) {
  MaterialCreators();
  ResetUniqueIDs(13000);
  CPointer<CSubstanceComposite> comp(new CSubstanceComposite);
  CPointer<CSubstanceBitplane> s1(new CSubstanceBitplane), s2(new CSubstanceBitplane), a(new CSubstanceBitplane),
      b(new CSubstanceBitplane);
  comp->AddSource(s1.Get());
  comp->AddSource(s2.Get());
  comp->AddChild(a.Get());
  comp->AddChild(b.Get());
  b->ChannelWeights[2] = 0.25f;
  EXPECT_EQ(comp->GetChannelWeight(2), 0.25f) << "the last child answers";
  s1->SetActive(false);
  s2->SetActive(false);
  EXPECT_FALSE(comp->IsActive());
  // Activity is kept in the sources, so setting it on the composite passes the value on to both of
  // them.
  comp->SetActive(true);
  EXPECT_TRUE(s1->IsActive() && s2->IsActive());
  CPointer<CTextureMap> out(new CTextureMap);
  // Only the second source gets an output, which shows that one source with an output is enough
  // for the composite to report it.
  s2->SetOutput(4, out.Get());
  EXPECT_TRUE(comp->HasResolvedOutput(4));
  comp->SetNeedsUpdate(false);
  EXPECT_FALSE(s1->NeedsUpdate());
  // The flag goes up from the child to its owner and from there down to the sources, which were
  // lowered together with the composite just before.
  a->SetNeedsUpdate(true);
  EXPECT_TRUE(comp->NeedsUpdate());
  EXPECT_TRUE(s1->NeedsUpdate() && s2->NeedsUpdate());
  EXPECT_EQ(a->GetOwnerComposite(), comp.Get());

  const Bytes first = SaveRoot(comp.Get());
  CStream s;
  auto* back = ObjectCast<CSubstanceComposite>(Reload(s, first, 13000));
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->GetSources().size(), 2u);
  ASSERT_EQ(back->GetChildren().size(), 2u);
  ASSERT_NE(back->GetChildren()[0], nullptr);
  EXPECT_EQ(back->GetChildren()[0]->GetOwnerComposite(), back);
  // Only children are given an owner. Sources are referenced without one, also after loading.
  EXPECT_EQ(back->GetSources()[0]->GetOwnerComposite(), nullptr);
  // A loaded parameter record gains its version keys; from then on the
  // bytes stay as they are.
  {
    const Bytes second = SaveRoot(back);
    CStream t;
    CBase* again = Reload(t, second, 13000);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(SameBytes(SaveRoot(again), second));
  }

  CloneMap map;
  CPointer<CBase> clone;
  ASSERT_EQ(comp->CloneWithMap(clone, map, nullptr), QV_OK);
  auto* cc = ObjectCast<CSubstanceComposite>(clone.Get());
  ASSERT_NE(cc, nullptr);
  EXPECT_EQ(cc->GetChildren()[1].Get(), map.at(b.Get()));
  EXPECT_EQ(cc->GetSources()[0].Get(), map.at(s1.Get()));

  // A plain clone shares the children; when it goes, the children keep
  // the composite that owns them.
  CPointer<CBase> shared;
  ASSERT_EQ(comp->Clone(shared), QV_OK);
  shared.Reset();
  EXPECT_EQ(a->GetOwnerComposite(), comp.Get());
  // The local pointer keeps the child alive beyond its composite. The dying composite must clear
  // the child's owner pointer, or it would be left dangling.
  comp.Reset();
  EXPECT_EQ(a->GetOwnerComposite(), nullptr);
}

TEST(TextureComposite, LayoutCopyAndValidity) {
  MaterialCreators();
  CPointer<CTextureComposite> x(new CTextureComposite), y(new CTextureComposite);
  // The default data is an 8-byte id of 0, a child count of 0, the active byte 1 and the size 256,
  // together 8 + 4 + 1 + 4 = 17 bytes.
  EXPECT_TRUE(Contains(SaveRoot(x.Get()), B().U64(0).U32(0).U8(1).I32(256).v));
  EXPECT_EQ(x->GetDiskSize(), kTelraPart + 17u);
  // Validity is a state of the single object and is not copied: a clone of an invalidated
  // composite starts out valid.
  x->Invalidate();
  EXPECT_FALSE(x->IsValid());
  CPointer<CBase> clone;
  ASSERT_EQ(x->Clone(clone), QV_OK);
  EXPECT_TRUE(ObjectCast<CTextureComposite>(clone.Get())->IsValid());

  CPointer<CSubstanceBitplane> mine(new CSubstanceBitplane), former(new CSubstanceBitplane);
  x->AddChild(mine.Get());
  y->AddChild(former.Get());
  x->OutputSize = 1024;
  x->SetActive(false);
  std::vector<CPointer<CBase>> displaced;
  // CopyTo moves the children, since a child has one owner at a time. The source ends up empty,
  // the child's owner becomes the target, and the target's former child goes to the displaced
  // list.
  ASSERT_EQ(x->CopyTo(y.Get(), displaced), QV_OK);
  EXPECT_TRUE(x->GetChildren().empty()) << "the children move";
  ASSERT_EQ(y->GetChildren().size(), 1u);
  EXPECT_EQ(y->GetChildren()[0].Get(), mine.Get());
  EXPECT_EQ(mine->GetOwnerComposite(), y.Get());
  EXPECT_EQ(y->GetOutputSize(), 1024u);
  EXPECT_FALSE(y->IsActive());
  EXPECT_NE(std::find(displaced.begin(), displaced.end(), CPointer<CBase>(former.Get())), displaced.end());
  CPointer<CSubstanceComposite> other(new CSubstanceComposite);
  EXPECT_EQ(y->CopyTo(other.Get(), displaced), QV_E_INVALID_ARG);

  // Saved, loaded and saved again from the same first id, the bytes stay.
  CStream s, t;
  auto* back = ObjectCast<CTextureComposite>(Reload(s, SaveRoot(y.Get()), 15000));
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->GetChildren().size(), 1u);
  EXPECT_EQ(back->GetChildren()[0]->GetOwnerComposite(), back);
  EXPECT_EQ(back->GetOutputSize(), 1024u);
  // The comparison starts from the loaded object and not from y, whose ids were not numbered from
  // 15000. Both objects compared were loaded with that first id, so their saved ids can match.
  const Bytes first = SaveRoot(back);
  auto* again = Reload(t, first, 15000);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(SameBytes(SaveRoot(again), first));
}

}  // namespace
