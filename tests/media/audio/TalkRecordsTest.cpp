// The voice filter and talk records: their stored bytes, every older layout
// they read, their copies and clones, the objects they hold and what they
// show.
#include <gtest/gtest.h>

#include <cmath>

#include "LipsyncFixtures.h"
#include "qv/audio/TalkData.h"
#include "qv/audio/TalkTemplate.h"
#include "qv/audio/VoiceFilterData.h"
#include "qv/uniqueid/UniqueId.h"

namespace {

using namespace lipsync_test;

// ---------------------------------------------------------------- voice filter

TEST(VoiceFilterData, StoredRecordAndMembers) {
  CPointer<CQVVoiceFilterData> filter(new CQVVoiceFilterData);
  // The sizes add up to 28: an 8-byte id, then four pairs of a 4-byte value and a 1-byte flag.
  EXPECT_EQ(OwnPart(*filter), Bytes(28, 0)) << "id 0, two zero floats, two zero integers, four zero flags";

  // Values in stored order; a flag byte of 2 reads as set and is saved as 1.
  const Bytes stored = B().U64(0).F32(1.5f).U8(2).F32(0.25f).U8(0).I32(-3).U8(1).I32(7).U8(0).v;
  CPointer<CQVVoiceFilterData> loaded(new CQVVoiceFilterData);
  // The number is the class version as major * 100 + minor, so 100 stands for 1.0 here and 103 for
  // 1.3 further down.
  ASSERT_EQ(LoadCurrent(*loaded, 100, stored), QV_OK);
  EXPECT_FLOAT_EQ(loaded->PitchScale, 1.5f);
  EXPECT_TRUE(loaded->UsingPitch);
  EXPECT_FLOAT_EQ(loaded->HeadSize, 0.25f);
  EXPECT_FALSE(loaded->UsingHeadSize);
  EXPECT_EQ(loaded->Robot, -3);
  EXPECT_TRUE(loaded->UsingRobot);
  EXPECT_EQ(loaded->Echo, 7);
  Bytes expected = stored;
  // Offset 12 is the UsingPitch flag, after the 8-byte id and the 4-byte PitchScale. It was stored
  // as 2, and it is the one byte that differs after saving.
  expected[12] = 1;
  EXPECT_EQ(OwnPart(*loaded), expected);

  // The older form holds the class version after the custom-data part;
  // a version above 1.0 is refused.
  CPointer<CQVVoiceFilterData> older(new CQVVoiceFilterData);
  EXPECT_EQ(LoadOlder(*older, Cat(B().Ver(1, 0).v, stored)), QV_OK);
  EXPECT_EQ(older->Echo, 7);
  EXPECT_EQ(LoadOlder(*older, Cat(B().Ver(1, 1).v, stored)), QV_E_TOO_NEW);

  Names names;
  filter->DescribeMembers(names);
  // The class lists its own heading and eight members first, so the first nine names are enough to
  // check. They are compared letter for letter, including their order.
  const std::vector<std::u16string> own(names.List.begin(), names.List.begin() + 9);
  EXPECT_EQ(own, (std::vector<std::u16string>{u"[CQVVoiceFilterData Members", u"Pitch Scale", u"Using Picth",
                                               u"Head Size", u"Using Head Size", u"Robot", u"Using Robot", u"Echo",
                                               u"Using Echo"}));
}

// The linked object is held by reference: clones and copies point at the same object instead of
// getting one of their own.
TEST(VoiceFilterData, LinkedObjectIsSharedByClonesAndCopies) {
  Classes();
  CPointer<CQVVoiceFilterData> filter(new CQVVoiceFilterData);
  CPointer<CTalkTemplate> linked(new CTalkTemplate);
  filter->Linked = linked.Get();
  filter->Echo = 4;
  EXPECT_TRUE(filter->HasCustomData());

  CPointer<CBase> clone;
  ASSERT_EQ(filter->Clone(clone), QV_OK);
  Refs a, b;
  filter->EnumReferences(a);
  clone->EnumReferences(b);
  ASSERT_FALSE(a.Seen.empty());
  // The linked object is the first reference reported, ahead of whatever the base class adds, and
  // the clone reports the very same pointer.
  EXPECT_EQ(a.Seen.front(), linked.Get());
  EXPECT_EQ(b.Seen.front(), linked.Get());

  CPointer<CQVVoiceFilterData> target(new CQVVoiceFilterData);
  CPointer<CTalkTemplate> previous(new CTalkTemplate);
  target->Linked = previous.Get();
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(filter->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->Linked.Get(), linked.Get());
  EXPECT_EQ(target->Echo, 4);
  ASSERT_FALSE(displaced.empty());
  // The target's former object is handed to the caller through the list rather than released
  // inside the copy.
  EXPECT_EQ(displaced.front().Get(), previous.Get()) << "the target's linked object goes to the displaced list";

  CPointer<CTalkTemplate> other(new CTalkTemplate);
  // The two refusals differ: a target of another class is QV_E_BAD_DATA, a null target is
  // QV_E_INVALID_ARG.
  EXPECT_EQ(filter->CopyTo(other.Get(), displaced), QV_E_BAD_DATA);
  EXPECT_EQ(filter->CopyTo(nullptr, displaced), QV_E_INVALID_ARG);

  // Through a whole stream the linked object comes back with the record.
  CPointer<CBase> back = qvtest::ExpectStreamRoundTrip([] {
    CPointer<CQVVoiceFilterData> f(new CQVVoiceFilterData);
    f->Linked = CPointer<CBase>(new CTalkTemplate);
    return CPointer<CBase>(f.Get());
  });
  auto* f = ObjectCast<CQVVoiceFilterData>(back.Get());
  ASSERT_NE(f, nullptr);
  EXPECT_NE(ObjectCast<CTalkTemplate>(f->Linked.Get()), nullptr);
}

// ---------------------------------------------------------------- talk data

B Key(QVTime time, float first, std::int32_t last, std::uint32_t minor = 1) {
  B k;
  // A key carries two version pairs, one before the time and one before the ten values. `minor`
  // changes just the second, which lets a test write a key that is too new.
  k.U32(1).U32(1).I32(time).U32(1).U32(minor);
  // The whole key is 60 bytes: 8 for each version pair, 4 for the time, 32 for the floats and 8
  // for the two integers.
  k.Floats({first, 2, 3, 4, 5, 6, 7, 8}).I32(9).I32(last);
  return k;
}

TEST(TalkData, StoredKeysAndTheVersionTag) {
  CPointer<CTalkData> data(new CTalkData);
  EXPECT_EQ(OwnPart(*data), B().U32(0).I32(0).v) << "no keys: a zero count and the version tag";
  CTalkData::CExtendKey key;
  key.Time = 120;
  key.fVar1 = 1;
  key.fVar2 = 2, key.fVar3 = 3, key.fVar4 = 4, key.fVar5 = 5, key.fVar6 = 6, key.fVar7 = 7, key.fVar8 = 8;
  key.nVar1 = 9;
  key.nVar2 = -1;
  data->CExtendKeys = {key};
  data->TalkDataVersion = 3;
  const Bytes own = B().U32(1).Append(Key(120, 1, -1).v).I32(3).v;
  EXPECT_EQ(OwnPart(*data), own);
  // The 8 bytes are the key count and the version tag; the 60 are the single key.
  EXPECT_EQ(data->GetDiskSize(), kCustomDataPart + 8 + 60);

  CPointer<CTalkData> back(new CTalkData);
  ASSERT_EQ(LoadCurrent(*back, 103, own), QV_OK);
  ASSERT_EQ(back->CExtendKeys.size(), 1u);
  EXPECT_EQ(back->CExtendKeys[0].Time, 120);
  EXPECT_FLOAT_EQ(back->CExtendKeys[0].fVar8, 8.0f);
  EXPECT_EQ(back->CExtendKeys[0].nVar2, -1);
  EXPECT_EQ(back->TalkDataVersion, 3);

  // Class version 1.2 stores no version tag: the previous value stays.
  back->TalkDataVersion = 5;
  ASSERT_EQ(LoadCurrent(*back, 102, B().U32(1).Append(Key(60, 1, 0).v).v), QV_OK);
  EXPECT_EQ(back->TalkDataVersion, 5);
  EXPECT_EQ(back->CExtendKeys[0].Time, 60);
  // A count of 0 leaves the keys as they were.
  ASSERT_EQ(LoadCurrent(*back, 103, B().U32(0).I32(1).v), QV_OK);
  EXPECT_EQ(back->CExtendKeys.size(), 1u);
  // A key newer than 1.1 fails the whole load.
  EXPECT_EQ(LoadCurrent(*back, 103, B().U32(1).Append(Key(0, 1, 0, 2).v).I32(0).v), QV_E_TOO_NEW);
}

TEST(TalkData, OlderKeyLayoutsHoldMilliseconds) {
  // Talk base 1.1 and talk data 1.0: 28-byte keys with 16-bit channels.
  B v10 = B().Ver(1, 1).Ver(1, 0);
  // Each key takes 28 bytes: a 4-byte time, eight 16-bit channels and two 4-byte integers.
  v10.U32(2);
  // The first channel is stored as 0xFFFE and has to be read as signed: it must become -2.0, not
  // 65534.
  v10.U32(1000).U16(static_cast<std::uint16_t>(-2)).U16(1).U16(2).U16(3).U16(4).U16(5).U16(6).U16(7).I32(8).I32(9);
  v10.U32(1200000).U16(0).U16(0).U16(0).U16(0).U16(0).U16(0).U16(0).U16(0).I32(0).I32(0);
  CPointer<CTalkData> data(new CTalkData);
  data->TalkDataVersion = 4;
  ASSERT_EQ(LoadOlder(*data, v10.v), QV_OK);
  ASSERT_EQ(data->CExtendKeys.size(), 2u);
  // Older times are converted at 6 units per millisecond, so 1000 becomes 6000; the second key's
  // 1200000 becomes 7200000.
  EXPECT_EQ(data->CExtendKeys[0].Time, 6000);
  EXPECT_FLOAT_EQ(data->CExtendKeys[0].fVar1, -2.0f);
  EXPECT_FLOAT_EQ(data->CExtendKeys[0].fVar8, 7.0f);
  EXPECT_EQ(data->CExtendKeys[0].nVar2, 9);
  EXPECT_EQ(data->CExtendKeys[1].Time, 7200000) << "20 minutes";
  EXPECT_EQ(data->TalkDataVersion, 4) << "older streams hold no version tag";

  // 1.1: 44-byte keys whose ten values are copied as they are.
  B v11 = B().Ver(1, 1).Ver(1, 1);
  // A key is now 4 + 32 + 8 = 44 bytes. Its time is still in milliseconds, so 5 loads as 30.
  v11.U32(1).U32(5).Floats({0.5f, 1, 2, 3, 4, 5, 6, 7}).I32(-8).I32(9);
  ASSERT_EQ(LoadOlder(*data, v11.v), QV_OK);
  // The same object is loaded again, so its two earlier keys must be replaced, not added to.
  ASSERT_EQ(data->CExtendKeys.size(), 1u);
  EXPECT_EQ(data->CExtendKeys[0].Time, 30);
  EXPECT_FLOAT_EQ(data->CExtendKeys[0].fVar1, 0.5f);
  EXPECT_EQ(data->CExtendKeys[0].nVar1, -8);

  // 1.2 and later hold keys of the current form in older streams too.
  ASSERT_EQ(LoadOlder(*data, B().Ver(1, 1).Ver(1, 2).U32(1).Append(Key(42, 1, 0).v).v), QV_OK);
  // Keys in the current form already hold time units, so 42 is not multiplied.
  EXPECT_EQ(data->CExtendKeys[0].Time, 42);

  // Versions above the class records, and counts past the bytes left.
  EXPECT_EQ(LoadOlder(*data, B().Ver(1, 2).Ver(1, 0).U32(0).v), QV_E_TOO_NEW);
  EXPECT_EQ(LoadOlder(*data, B().Ver(1, 1).Ver(1, 4).U32(0).v), QV_E_TOO_NEW);
  // A thousand keys of 28 bytes would need 28000 bytes, and none follow the count.
  EXPECT_EQ(LoadOlder(*data, B().Ver(1, 1).Ver(1, 0).U32(1000).v), QV_E_BAD_DATA);
}

TEST(TalkData, CopiesClonesAndMembers) {
  CPointer<CTalkData> data(new CTalkData);
  data->CExtendKeys.resize(2);
  data->CExtendKeys[1].fVar3 = 3;
  data->TalkDataVersion = 2;
  std::vector<CPointer<CBase>> displaced;
  // Source and target are the same object here, so clearing the target's keys before reading the
  // source's would lose them.
  ASSERT_EQ(data->CopyTo(data.Get(), displaced), QV_OK);
  EXPECT_EQ(data->CExtendKeys.size(), 2u) << "a copy onto itself keeps the keys";

  CPointer<CBase> clone;
  ASSERT_EQ(data->Clone(clone), QV_OK);
  auto* c = ObjectCast<CTalkData>(clone.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_FLOAT_EQ(c->CExtendKeys[1].fVar3, 3.0f);
  EXPECT_EQ(c->TalkDataVersion, 2);
  CPointer<CTalkLayer> layer(new CTalkLayer);
  EXPECT_EQ(data->CopyTo(layer.Get(), displaced), QV_E_BAD_DATA);

  Names names;
  data->DescribeMembers(names);
  EXPECT_EQ(names.List.front(), u"[CTalkData Member");
  // The order matters as well as the presence: the list heading comes before the members of its
  // keys, and the time before the values.
  EXPECT_LT(names.At(u"[CExtendKeys"), names.At(u"fVar1"));
  EXPECT_LT(names.At(u"Time"), names.At(u"fVar1"));
  EXPECT_TRUE(names.Has(u"nVar2"));
  EXPECT_TRUE(names.Has(u"TalkDataVersion"));
}

// ---------------------------------------------------------------- layers, clips, collections

// An older empty template collection (class version 1.0) with an object
// id, named after the id.
Bytes OlderCollectionItem(std::uint64_t id) {
  // Loading gives objects other ids than the stored ones, so the stored id is also written as the
  // name, 12 as "12". IdsOf reads it back from there.
  const std::string digits = std::to_string(id);
  const std::u16string name(digits.begin(), digits.end());
  return qvtest::Item301("CTalkTemplateCollection",
                         B().Append(qvtest::LegacyCustomData(id, 0, name)).Ver(1, 0).U32(0).v);
}

// The stored ids of the entries, read back from their names (0 for none).
std::vector<std::uint64_t> IdsOf(const HeldList& list) {
  std::vector<std::uint64_t> out;
  for (const CPointer<CBase>& p : list) {
    // The conditional yields a temporary string, which the reference keeps alive until the end of
    // the loop body. A null entry gives an empty name and so the id 0.
    const WString& name = p ? p->NameRef() : WString();
    out.push_back(name.empty() ? 0 : std::stoull(std::string(name.begin(), name.end())));
  }
  return out;
}

TEST(TalkLayer, OlderLayersStoredTheirFirstListInAnotherOrder) {
  Classes();
  // With exactly four entries, layers 1.0 and 1.1 have their second stored entry moved to the end:
  // 11, 12, 13, 14 loads as 11, 13, 14, 12. Three entries, or version 1.2, load as stored.
  struct Case {
    std::uint32_t minor;
    std::vector<std::uint64_t> stored;
    std::vector<std::uint64_t> loaded;
  };
  const Case cases[] = {
      {0, {11, 12, 13, 14}, {11, 13, 14, 12}},
      {1, {11, 12, 13, 14}, {11, 13, 14, 12}},
      {0, {11, 12, 13}, {11, 12, 13}},  // another count keeps the stored order
      {2, {11, 12, 13, 14}, {11, 12, 13, 14}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "1." << c.minor << " with " << c.stored.size() << " entries");
    // The record begins with the custom-data part, here with id 10, then the talk base version 1.1
    // and the layer's own version.
    B layer = B().Append(qvtest::LegacyCustomData(10)).Ver(1, 1).Ver(1, c.minor);
    layer.U32(static_cast<std::uint32_t>(c.stored.size()));
    for (std::uint64_t id : c.stored) {
      // Version 1.0 stores ids in 4 bytes and 1.1 in 8, so the width used here has to follow the
      // version written above.
      if (c.minor == 0)
        layer.U32(static_cast<std::uint32_t>(id));
      else
        layer.U64(id);
    }
    // The second list holds 14 alone, an object that the four-entry rows also store in the first
    // list, so one object can be linked from both.
    if (c.minor == 0)
      layer.U32(1).U32(14);
    else
      layer.U32(1).U64(14);
    Bytes items = qvtest::Item301("CTalkLayer", layer.v, true);
    // All four collections follow the layer that refers to them, so the links can be resolved only
    // after the later records are read. The three-entry row still needs 14 for its second list.
    for (std::uint64_t id : {11, 12, 13, 14}) items = Cat(items, OlderCollectionItem(id));
    CStream stream;
    ASSERT_EQ(qvtest::ReadStream(stream, qvtest::Stream301(items)), QV_OK);
    auto* loaded = ObjectCast<CTalkLayer>(stream.GetRootNode(0));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(IdsOf(loaded->PrimaryObjects), c.loaded);
    EXPECT_EQ(IdsOf(loaded->SecondaryObjects), std::vector<std::uint64_t>{14});
  }
}

TEST(TalkLayer, VersionOnePointThreeCarriesTwoDroppedValues) {
  CPointer<CTalkLayer> layer(new CTalkLayer);
  // The record holds one null id in the first list and an empty second list; the trailing 5 and 6
  // are the two values that are read past and not kept.
  ASSERT_EQ(LoadOlder(*layer, B().Ver(1, 1).Ver(1, 3).U32(1).U64(0).U32(0).U32(5).U32(6).v), QV_OK);
  EXPECT_EQ(layer->PrimaryObjects.size(), 1u);
  EXPECT_EQ(OwnPart(*layer), B().U32(1).U64(0).U32(0).v) << "saved in the current layout without them";
  // The first 8 bytes are the two list counts; the other 8 are the null id, which takes as much
  // room as a real one.
  EXPECT_EQ(layer->GetDiskSize(), kCustomDataPart + 8 + 8);
}

// Head.x serves as a marker: it survives saving and loading, so a test can tell which template
// ended up at which place.
CPointer<CBase> NewTemplate(float head) {
  CPointer<CTalkTemplate> t(new CTalkTemplate);
  t->Head = {head, 0, 0};
  return CPointer<CBase>(t.Get());
}

TEST(TalkLayer, HeldObjectsThroughStreamsClonesAndCopies) {
  Classes();
  // Empty entries are saved as the null id and come back empty.
  CPointer<CBase> back = qvtest::ExpectStreamRoundTrip([] {
    CPointer<CTalkLayer> layer(new CTalkLayer);
    layer->PrimaryObjects = {NewTemplate(1), CPointer<CBase>(), NewTemplate(2)};
    layer->SecondaryObjects = {NewTemplate(3)};
    return CPointer<CBase>(layer.Get());
  });
  auto* layer = ObjectCast<CTalkLayer>(back.Get());
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(layer->PrimaryObjects.size(), 3u);
  // The empty entry keeps its place, so the template marked 2 must still be found at index 2.
  EXPECT_FALSE(layer->PrimaryObjects[1]);
  auto head = [](const CPointer<CBase>& p) { return ObjectCast<CTalkTemplate>(p.Get())->Head.x; };
  EXPECT_FLOAT_EQ(head(layer->PrimaryObjects[2]), 2.0f);
  EXPECT_FLOAT_EQ(head(layer->SecondaryObjects[0]), 3.0f);

  Refs refs;
  layer->EnumReferences(refs);
  // The layer holds three objects and one empty entry, so at least three references are reported.
  ASSERT_GE(refs.Seen.size(), 3u);
  EXPECT_EQ(refs.Seen[0], layer->SecondaryObjects[0].Get()) << "the second list is reported first";
  EXPECT_EQ(refs.Seen[1], layer->PrimaryObjects[0].Get());

  CPointer<CBase> shallow;
  ASSERT_EQ(layer->Clone(shallow), QV_OK);
  // A plain clone of a layer has none of the held objects. This differs from a clip, whose clone
  // shares its objects.
  EXPECT_TRUE(ObjectCast<CTalkLayer>(shallow.Get())->PrimaryObjects.empty());
  CloneMap map;
  CPointer<CBase> deep;
  ASSERT_EQ(layer->CloneWithMap(deep, map, nullptr), QV_OK);
  auto* d = ObjectCast<CTalkLayer>(deep.Get());
  ASSERT_EQ(d->PrimaryObjects.size(), 3u);
  // The map leads from each original to its clone, so this checks that the layer's list was
  // redirected to the cloned object and not filled with the original.
  EXPECT_EQ(d->PrimaryObjects[0].Get(), map.at(layer->PrimaryObjects[0].Get()));
  EXPECT_NE(d->PrimaryObjects[0].Get(), layer->PrimaryObjects[0].Get());
  EXPECT_FALSE(d->PrimaryObjects[1]);
  EXPECT_EQ(d->SecondaryObjects[0].Get(), map.at(layer->SecondaryObjects[0].Get()));

  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(layer->CopyTo(layer, displaced), QV_OK);
  // Two templates of the first list and one of the second make three; the empty entry is not
  // passed on. The lists still have to be complete afterwards, although source and target are the
  // same.
  EXPECT_EQ(displaced.size(), 3u) << "its own objects go to the displaced list";
  EXPECT_EQ(layer->PrimaryObjects.size(), 3u);
  CPointer<CTalkClip> clip(new CTalkClip);
  EXPECT_EQ(layer->CopyTo(clip.Get(), displaced), QV_E_BAD_DATA);
}

// Objects, Times, ClipIDs and Loops are separate lists with separate counts. The test gives them
// 1, 3, 2 and 0 entries, so a length shared between them would show up at once.
TEST(TalkClip, PlacementListsKeepTheirOwnCounts) {
  Classes();
  CPointer<CBase> back = qvtest::ExpectStreamRoundTrip([] {
    CPointer<CTalkClip> clip(new CTalkClip);
    clip->Objects = {NewTemplate(1)};
    clip->Times = {10, 20, 30};
    clip->ClipIDs = {7, 8};
    return CPointer<CBase>(clip.Get());
  });
  auto* clip = ObjectCast<CTalkClip>(back.Get());
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->Times, (std::vector<std::int32_t>{10, 20, 30}));
  EXPECT_EQ(clip->ClipIDs, (std::vector<std::int32_t>{7, 8}));
  EXPECT_TRUE(clip->Loops.empty());
  ASSERT_EQ(clip->Objects.size(), 1u);
  // The object is stored by its current id, so the expected bytes take the id from the loaded
  // template. The closing zero is the count of the empty Loops list.
  EXPECT_EQ(OwnPart(*clip), B().U32(1).U64(clip->Objects[0]->GetNorqID()).U32(3).I32(10).I32(20).I32(30).U32(2)
                                .I32(7).I32(8).U32(0).v);

  // A clone shares the placed objects; a copy takes every list.
  CPointer<CBase> clone;
  ASSERT_EQ(clip->Clone(clone), QV_OK);
  EXPECT_EQ(ObjectCast<CTalkClip>(clone.Get())->Objects[0].Get(), clip->Objects[0].Get());
  CPointer<CTalkClip> target(new CTalkClip);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(clip->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->Times, clip->Times);
  EXPECT_EQ(target->Objects[0].Get(), clip->Objects[0].Get());

  // The older form before 1.1 stores 4-byte ids.
  CPointer<CTalkClip> older(new CTalkClip);
  // The record is two 4-byte ids, 5 and 0, then one time, then two empty lists. If the ids were
  // read as 8 bytes, the counts after them would be taken from the wrong place.
  ASSERT_EQ(LoadOlder(*older, B().Ver(1, 1).Ver(1, 0).U32(2).U32(5).U32(0).U32(1).I32(4).U32(0).U32(0).v), QV_OK);
  // No object with the id 5 is loaded here, so just the number of entries is checked, not what
  // they point to.
  EXPECT_EQ(older->Objects.size(), 2u);
  EXPECT_EQ(older->Times, std::vector<std::int32_t>{4});

  Names names;
  clip->DescribeMembers(names);
  EXPECT_EQ(names.List.front(), u"[CTalkClip Member");
  EXPECT_LT(names.At(u"[Times"), names.At(u"[ClipIDs"));
  EXPECT_LT(names.At(u"[ClipIDs"), names.At(u"[Loops"));
}

// ---------------------------------------------------------------- templates

TEST(TalkTemplate, StoredLayoutAndOlderTurns) {
  CPointer<CTalkTemplate> empty(new CTalkTemplate);
  // Without weights the record is two 4-byte counts and nine floats, 8 + 36 = 44 bytes.
  EXPECT_EQ(OwnPart(*empty).size(), 44u);
  CPointer<CTalkTemplate> t(new CTalkTemplate);
  t->MorphWeight = {0.5f};
  t->CustomWeight = {1, 2};
  t->Head = {1, 2, 3};
  t->JawMove = {0, 0, 9};
  // The morph weights come first and the custom weights last, with Head, Jaw and JawMove between
  // them. The values differ from part to part, so a changed order changes the bytes.
  const Bytes own = B().U32(1).F32(0.5f).Floats({1, 2, 3}).Floats({0, 0, 0}).Floats({0, 0, 9}).U32(2).Floats({1, 2}).v;
  EXPECT_EQ(OwnPart(*t), own);
  CPointer<CTalkTemplate> back(new CTalkTemplate);
  ASSERT_EQ(LoadCurrent(*back, 102, own), QV_OK);
  EXPECT_EQ(back->CustomWeight, t->CustomWeight);
  EXPECT_FLOAT_EQ(back->JawMove.z, 9.0f);

  // 1.0: turns in radians about other zero points, the jaw's y and z
  // crosswise; no jaw move and no custom weights.
  struct Case {
    // For version 1.0 each turn is scaled and shifted. A stored Head of zero gives the zero points
    // -0.704906, 0.707844 and 0.702344, and one radian on x or y adds 0.447623: 0.707844 +
    // 0.447623 = 1.155467. The jaw's stored y lands in z, so its 1 makes z 1.155467 while y stays
    // at 0.702344.
    CVector3<float> head, jaw;
    CVector3<float> wantHead, wantJaw;
  };
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 0}, {-0.704906f, 0.707844f, 0.702344f}, {-0.704906f, 0.702344f, 0.707844f}},
      {{1, 1, 0}, {0, 1, 0}, {-0.257283f, 1.155467f, 0.702344f}, {-0.704906f, 0.702344f, 1.155467f}},
  };
  for (const Case& c : cases) {
    CPointer<CTalkTemplate> older(new CTalkTemplate);
    // Values other than zero are set before the load, so a JawMove that was left alone can be told
    // from one that was cleared.
    older->JawMove = {4, 5, 6};
    B rest = B().Ver(1, 0).U32(0);
    rest.Floats({c.head.x, c.head.y, c.head.z}).Floats({c.jaw.x, c.jaw.y, c.jaw.z});
    ASSERT_EQ(LoadOlder(*older, rest.v), QV_OK);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR((&older->Head.x)[i], (&c.wantHead.x)[i], 1e-5f);
      EXPECT_NEAR((&older->Jaw.x)[i], (&c.wantJaw.x)[i], 1e-5f);
    }
    EXPECT_FLOAT_EQ(older->JawMove.y, 5.0f) << "absent: keeps its value";
    EXPECT_TRUE(older->CustomWeight.empty());
  }
  // 1.1 holds the jaw move and no custom weights; turns stay as stored.
  CPointer<CTalkTemplate> v11(new CTalkTemplate);
  // The nine floats are Head, Jaw and JawMove in turn, so the 1 is Head.x and the 3 is JawMove.z.
  // Head.x stays 1.0, where the conversion of version 1.0 would have made it -0.257283.
  ASSERT_EQ(LoadOlder(*v11, B().Ver(1, 1).U32(0).Floats({1, 0, 0, 0, 0, 0, 0, 0, 3}).v), QV_OK);
  EXPECT_FLOAT_EQ(v11->Head.x, 1.0f);
  EXPECT_FLOAT_EQ(v11->JawMove.z, 3.0f);
  EXPECT_EQ(LoadOlder(*v11, B().Ver(1, 3).U32(0).v), QV_E_TOO_NEW);

  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(t->CopyTo(back.Get(), displaced), QV_OK);
  EXPECT_EQ(back->MorphWeight, t->MorphWeight);
  CPointer<CTalkData> data(new CTalkData);
  EXPECT_EQ(t->CopyTo(data.Get(), displaced), QV_E_BAD_DATA);
}

TEST(TalkTemplateCollection, EntriesComeBackInOrder) {
  Classes();
  CPointer<CBase> back = qvtest::ExpectStreamRoundTrip([] {
    CPointer<CTalkTemplateCollection> c(new CTalkTemplateCollection);
    c->Templates = {NewTemplate(1), CPointer<CBase>(), NewTemplate(2)};
    return CPointer<CBase>(c.Get());
  });
  auto* c = ObjectCast<CTalkTemplateCollection>(back.Get());
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->Templates.size(), 3u);
  // An empty entry is kept as an empty place, so the entries after it do not move up.
  EXPECT_FALSE(c->Templates[1]);
  EXPECT_FLOAT_EQ(ObjectCast<CTalkTemplate>(c->Templates[2].Get())->Head.x, 2.0f);
  // A 4-byte count is followed by three ids of 8 bytes each; the empty entry is stored too, as an
  // id.
  EXPECT_EQ(c->GetDiskSize(), kCustomDataPart + 4 + 24);
  // Older collections before 1.1 store 4-byte ids.
  CPointer<CTalkTemplateCollection> older(new CTalkTemplateCollection);
  // The ids 3 and 0 take 4 bytes each in version 1.0, and both count as entries, the null one
  // included.
  ASSERT_EQ(LoadOlder(*older, B().Ver(1, 0).U32(2).U32(3).U32(0).v), QV_OK);
  EXPECT_EQ(older->Templates.size(), 2u);
}

}  // namespace
