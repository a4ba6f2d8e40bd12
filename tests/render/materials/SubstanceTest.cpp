// The Substance object, its archive, the raw-data marker search and the
// kit settings: stored versions written from the layouts, round trips of a
// graph with shared archive, images and linked record, copies and clones,
// the inputs the Substance controls read and write, and a Substance clip
// control driving the object through the world's data update.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "MaterialTestSupport.h"
#include "SubstanceTestSupport.h"
#include "qv/materials/Materials.h"
#include "qv/materials/Substance.h"
#include "qv/materials/SubstanceArchive.h"
#include "qv/materials/SubstanceBitplane.h"
#include "qv/materials/SubstanceComposites.h"
#include "qv/materials/SubstanceControls.h"
#include "qv/object/CustomData.h"
#include "qv/persistence/ExternalFileManager.h"
#include "qv/shape2d/Thumbnail.h"
#include "qv/uniqueid/UniqueId.h"

using namespace QV;
using material_test::MaterialCreators;
using material_test::Transcript;
using scene_test::SaveRoot;
using stream_bytes::B;
using stream_bytes::Bytes;
using substance_test::Contains;
using substance_test::kTelraPart;
using substance_test::Load;
using substance_test::Reload;
using substance_test::SameBytes;

namespace {

// Loads a record whose version table names this one class with version v. The result is a raw
// pointer, so the callers keep the stream in scope for as long as they use the object. A caller
// expecting refusal passes answer to read the error code.
CSubstance* LoadSubstance(CStream& s, std::int32_t v, const B& record, Result* answer = nullptr) {
  const std::uint64_t id = rtti::CSubstance.ClassId;
  return Load<CSubstance>(s, id, {{id, std::uint32_t(v)}}, record, answer);
}

// The name is what the tests recognise an image by after loading, when its address is a new one.
CPointer<CImage> NamedImage(const char16_t* name) {
  CPointer<CImage> image(new CImage(1));
  image->SetName(name);
  return image;
}

// The class data of a Substance record of class version v, written from
// the layout: bytes "abc", text "text", graph 2, two value inputs stored
// out of uid order (30: type 1, 0.5; 10: type 2, 7), one image input (uid
// 20, tag 4242), Active false, no channel wanted, the given external file
// name, External true, size input 30, locked input 10, one list text, every
// channel produced, one descriptor (uid 30), weights 0.25, second locked
// input 99, Invert Y true, one stored image (key -2), and what older
// versions carry in its place.
B SubstanceRecord(std::int32_t v, const std::u16string& external = u"C:/graphs/rock.sbsar") {
  B b = stream_bytes::CurrentTelra();
  // From 1.09 on an eight-byte slot comes before the archive bytes. Writing it for an older
  // version would shift each later field by eight bytes, so the condition has to match the
  // reader's.
  if (v >= 109) b.U64(0);
  b.U32(3).Ascii("abc").Narrow("text").I32(2);
  // Each value entry is type, uid and four floats, 4 + 4 + 16 = 24 bytes. The type comes before
  // the uid here, while the map is keyed by uid, so a reader that mixed the two up would file the
  // first entry under 1 instead of 30.
  b.U32(2).I32(1).U32(30).Floats({0.5f, 0, 0, 0}).I32(2).U32(10).Floats({7, 0, 0, 0});
  // An image input takes 20 bytes: type, uid, tag and an eight-byte image reference, which is zero
  // here for no image.
  b.U32(1).I32(5).U32(20).I32(4242).U64(0);
  b.U8(0);
  // The wanted flags, one byte per channel. Versions before 1.04 know 8 channels, later ones 13,
  // and the produced flags further down follow the same split.
  for (int c = 0; c < (v < 104 ? 8 : 13); ++c) b.U8(0);
  b.Wide(external);
  // The last loaded and the relative name are stored from 1.12 on. Their values differ from the
  // external name so that a test can tell a name that was read from one that was derived.
  if (v >= 112) b.Wide(u"D:/last/rock.sbsar").Wide(u"$/rock.sbsar");
  b.U8(1);
  if (v >= 101) b.U32(30).U32(10);
  if (v >= 102) b.U64(0);
  if (v >= 103) {
    b.U32(1).Narrow("listed");
    for (int c = 0; c < (v < 104 ? 8 : 13); ++c) b.U8(1);
    // One descriptor: uid 30, five texts, type 1, three rows of four floats numbered 1 to 12, one
    // numbered text (3, "three") and the tag 77. Without the characters of its texts it takes 84
    // bytes before the numbered text, which adds 8 more for its key and length.
    b.U32(1).U32(30);
    for (const char* t : {"a", "b", "c", "d", "e"}) b.Narrow(t);
    b.I32(1);
    for (int i = 1; i <= 12; ++i) b.F32(float(i));
    b.U32(1).I32(3).Narrow("three").I32(77);
    // This extra text exists in 1.05 alone, hence the equality test. A reader that forgot it would
    // take its length for the start of the channel weights.
    if (v == 105) b.Narrow("dropped");
  }
  // The weights are 0.25 because the default is 1.0. A reader that skipped them would otherwise go
  // unnoticed.
  if (v >= 104)
    for (int c = 0; c < 13; ++c) b.F32(0.25f);
  if (v >= 107) b.U32(99);
  if (v >= 108) b.U8(1);
  if (v >= 109) b.U32(1).I32(-2).U64(0);
  // 1.10 holds the parameters inline as visible flag, opacity and one channel value, followed by
  // an eight-byte record id.
  if (v == 110) b.U8(0).F32(0.5f).U32(7).U64(0);
  // 1.11 and 1.12 end in an eight-byte id, 1.13 has none, and 1.14 has one again. The two
  // conditions leave 1.13 out on purpose and can't be merged into one "from 1.11 on" test.
  if (v == 111 || v == 112) b.U64(0);
  if (v >= 114) b.U64(0);
  return b;
}

// ---------------------------------------------------------------- defaults and stored versions

TEST(Substance, DefaultObjectAndItsLayout) {
  // Registers the class creators the material tests rely on. The tests that save or load objects
  // call it first.
  MaterialCreators();
  CPointer<CSubstance> s(new CSubstance);
  // With no size input set the size falls back to 256.
  EXPECT_EQ(s->GetOutputSize(), 256u);
  // The valid channels are 0 to 12, so -1 and 13 probe one step past each end. Out of range the
  // queries answer false and weight 1 and don't touch the arrays.
  for (std::int32_t c = -1; c <= 13; ++c) {
    EXPECT_FALSE(s->HasOutput(c)) << c;
    EXPECT_FALSE(s->HasResolvedOutput(c)) << c;
    EXPECT_EQ(s->GetChannelWeight(c), 1.0f) << c;
  }
  // The lowest integer checks that the range test handles a far negative index, not just -1.
  EXPECT_EQ(s->GetChannelWeight(std::numeric_limits<std::int32_t>::min()), 1.0f);
  EXPECT_TRUE(s->IsInvertY());
  EXPECT_TRUE(s->IsActive());
  EXPECT_FALSE(s->IsValid());
  EXPECT_EQ(s->GetComponentParams(), nullptr);
  EXPECT_FALSE(s->HasCustomData());

  B tail;
  // The current layout with each list empty, in the same order as SubstanceRecord: the leading
  // slot, byte count, text length, graph, value count, image-input count, then Active. All 13
  // wanted flags follow as 1, since a new object wants each channel.
  tail.U64(0).U32(0).U32(0).I32(0).U32(0).U32(0).U8(1);
  for (int c = 0; c < 13; ++c) tail.U8(1);
  // Three empty file names, External false, size and locked uid 0, an eight-byte slot and an empty
  // text list. The 13 produced flags after it are 0, for nothing has been produced yet.
  tail.U32(0).U32(0).U32(0).U8(0).U32(0).U32(0).U64(0).U32(0);
  for (int c = 0; c < 13; ++c) tail.U8(0);
  tail.U32(0);
  for (int c = 0; c < 13; ++c) tail.F32(1.0f);
  // Second locked uid, Invert Y on, no stored images and the last eight-byte slot.
  tail.U32(0).U8(1).U32(0).U64(0);
  // The sum by blocks: 29 bytes up to Active, 13 wanted flags, 33 up to the text list, 13 produced
  // flags, 4 for the descriptor count, 52 for the weights and 17 for the rest, 161 in all. Later
  // size checks build on this number.
  ASSERT_EQ(tail.v.size(), 161u);
  const Bytes saved = SaveRoot(s.Get());
  // A search for the byte run, so whatever the stream writes around the record doesn't matter.
  EXPECT_TRUE(Contains(saved, B().Append(stream_bytes::CurrentTelra()).Append(tail).v));
  // The announced size has to agree with the bytes that were written, so a field added to the
  // layout must be added to GetDiskSize too.
  EXPECT_EQ(s->GetDiskSize(), kTelraPart + 161u);
}

TEST(Substance, EveryStoredVersionLoads) {
  MaterialCreators();
  for (std::int32_t v = 100; v <= 114; ++v) {
    SCOPED_TRACE(v);
    CStream stream;
    Result r = QV_OK;
    CSubstance* s = LoadSubstance(stream, v, SubstanceRecord(v), &r);
    // The fatal checks come before the first use of s, because a refused record leaves a null
    // pointer behind.
    ASSERT_EQ(r, QV_OK);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->ArchiveBytes.GetCount(), 3u);
    EXPECT_EQ(s->ArchiveText, "text");
    EXPECT_EQ(s->GraphIndex, 2);
    ASSERT_EQ(s->InputValues.size(), 2u);
    // Looked up by uid, which shows that the stored order (30, then 10) plays no part after
    // loading.
    EXPECT_EQ(s->InputValues.at(10).Type, 2);
    EXPECT_EQ(s->InputValues.at(30).Value[0], 0.5f);
    ASSERT_EQ(s->ImageInputs.count(20), 1u);
    EXPECT_EQ(s->ImageInputs.at(20).Tag, 4242);
    EXPECT_FALSE(s->IsActive());
    EXPECT_TRUE(s->External);
    // Older records store 8 channel bytes; channels 8 to 12 keep their
    // defaults (wanted, not produced).
    const bool shortChannels = v < 104;
    EXPECT_FALSE(s->OutputEnabled[7]);
    EXPECT_EQ(s->OutputEnabled[8], shortChannels);
    EXPECT_EQ(s->OutputEnabled[12], shortChannels);
    // The produced flags begin with 1.03, which stores 8 of them. Channel 0 is therefore set from
    // 1.03 on, but channel 12 needs the 13 flags of 1.04.
    EXPECT_EQ(s->OutputAvailable[0], v >= 103);
    EXPECT_EQ(s->OutputAvailable[12], v >= 104);
    EXPECT_EQ(s->OutputSizeInputUid, v >= 101 ? 30u : 0u);
    EXPECT_EQ(s->LockedInputUid1, v >= 101 ? 10u : 0u);
    EXPECT_EQ(s->TextList.size(), v >= 103 ? 1u : 0u);
    ASSERT_EQ(s->InputDescriptors.size(), v >= 103 ? 1u : 0u);
    if (v >= 103) {
      const CSubstance::InputDescriptor& d = s->InputDescriptors.at(30);
      EXPECT_EQ(d.Texts[4], "e");
      EXPECT_EQ(d.Type, 1);
      // Row 2, column 3 is number 2 * 4 + 3 + 1 = 12 of the stored run, the last one. A wrong row
      // length would show here.
      EXPECT_EQ(d.Vectors[2][3], 12.0f);
      EXPECT_EQ(d.NumberedTexts.at(3), "three");
      EXPECT_EQ(d.Tag, 77) << "the extra text of 1.05 is passed over";
    }
    EXPECT_EQ(s->GetChannelWeight(5), v >= 104 ? 0.25f : 1.0f);
    EXPECT_EQ(s->LockedInputUid2, v >= 107 ? 99u : 0u);
    // A new object starts with Invert Y on, so the loader has to switch it off for records that
    // lack the field. Leaving the constructor's value in place would change how old data loads.
    EXPECT_EQ(s->IsInvertY(), v >= 108) << "records before 1.08 load with Invert Y off";
    EXPECT_EQ(s->StoredImages.size(), v >= 109 ? 1u : 0u);
    if (v >= 112) {
      EXPECT_EQ(s->LastLoadedFileName, u"D:/last/rock.sbsar");
      EXPECT_EQ(s->RelativeFileName, u"$/rock.sbsar");
    } else {
      // Versions before 1.12 store a single name. The last loaded name becomes a copy of it, and
      // the relative name is computed from it.
      EXPECT_EQ(s->LastLoadedFileName, s->ExternalFileName);
      EXPECT_EQ(s->RelativeFileName, CExternalFileManager::AbsolutePathToRelativePath(s->ExternalFileName));
    }
    // 1.10 stored the parameters inline; the stored record id names
    // nothing, so the inline values stay.
    if (v == 110) {
      CSubstanceComponentParams* p = s->GetComponentParams();
      ASSERT_NE(p, nullptr);
      EXPECT_FALSE(p->Visible);
      EXPECT_EQ(p->Opacity, 0.5f);
      EXPECT_EQ(p->ChannelValues[SUBSTANCE_METALLIC], 7u);
    } else {
      EXPECT_EQ(s->GetComponentParams(), nullptr);
    }
    // Loading does not count as evaluation: the object comes back invalid and due for an update.
    EXPECT_FALSE(s->IsValid());
    EXPECT_TRUE(s->NeedsUpdate());
  }
  // A newer record than this reader knows is refused.
  CStream newer;
  Result r = QV_OK;
  // The body is a good 1.14 record, so the version number alone must cause the refusal, with a
  // code of its own that differs from damaged data.
  EXPECT_EQ(LoadSubstance(newer, 115, SubstanceRecord(114), &r), nullptr);
  EXPECT_EQ(r, QV_E_TOO_NEW);
}

TEST(Substance, OldTemplateFolderMovesToTheTemplateRoot) {
  MaterialCreators();
  const std::u16string folder = u"$/Morvik Template/Murvanti/";
  // Each pair is the stored name and the name after loading. The full folder prefix is replaced by
  // "$/", so the folder followed by rock.sbsar becomes "$/rock.sbsar" and the bare folder becomes
  // "$/". A name holding just the first half of the prefix stays as it is.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {folder + u"rock.sbsar", u"$/rock.sbsar"},
      {folder, u"$/"},
      {u"$/Morvik Template/", u"$/Morvik Template/"},
      {u"C:/graphs/rock.sbsar", u"C:/graphs/rock.sbsar"},
      // The same text further into a path is an ordinary part of it.
      {u"C:/copy" + folder + u"rock.sbsar", u"C:/copy" + folder + u"rock.sbsar"},
  };
  // 1.11 derives the last loaded name and 1.14 stores it. Both versions have to move the external
  // name.
  for (std::int32_t v : {111, 114}) {
    for (const auto& [stored, loaded] : cases) {
      CStream stream;
      CSubstance* s = LoadSubstance(stream, v, SubstanceRecord(v, stored));
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->ExternalFileName, loaded) << v;
      if (v == 111) {
        // The derived name takes the moved path, so the move has to happen before the external
        // name is copied. For 1.14 the stored "D:/last/rock.sbsar" would be there instead, which
        // is why this check is for 1.11.
        EXPECT_EQ(s->LastLoadedFileName, loaded);
      }
    }
  }
}

TEST(Substance, DamagedRecordsAreRefused) {
  MaterialCreators();
  struct Case {
    const char* What;
    B Record;
  };
  // The sound start of a 1.14 record, up to the archive byte count. Each case appends its fields
  // by hand until it reaches the damaged one.
  const auto prefix = [] {
    B b = stream_bytes::CurrentTelra();
    b.U64(0);
    return b;
  };
  std::vector<Case> cases;
  // A byte count of 2 GiB less one, with nothing behind it. The count has to be compared with what
  // is left of the record before a buffer of that size is made.
  cases.push_back({"archive bytes beyond the record", prefix().U32(0x7FFFFFFF)});
  // Empty bytes, empty text and graph 0 lead up to the value count. 0x10000000 entries of 24 bytes
  // would be 6 GiB, so the count can't be believed without comparing it with the remaining data.
  cases.push_back({"value count beyond the record", prefix().U32(0).U32(0).I32(0).U32(0x10000000)});
  cases.push_back({"image-input count beyond the record", prefix().U32(0).U32(0).I32(0).U32(0).U32(0x10000000)});
  // One value is announced but only its type follows; the uid and the four floats, 20 bytes, are
  // absent. The count itself is plausible here, so the failure has to come from reading the entry.
  cases.push_back({"cut short", prefix().U32(0).U32(0).I32(0).U32(1).I32(0)});
  for (const Case& c : cases) {
    CStream stream;
    Result r = QV_OK;
    EXPECT_EQ(LoadSubstance(stream, 114, c.Record, &r), nullptr) << c.What;
    EXPECT_TRUE(Failed(r)) << c.What;
  }
  // The loop accepts any failure code. This second load pins down the one for an impossible count,
  // which callers can tell apart from a version that is too new.
  CStream stream;
  Result r = QV_OK;
  EXPECT_EQ(LoadSubstance(stream, 114, cases[1].Record, &r), nullptr);
  EXPECT_EQ(r, QV_E_BAD_DATA);
}

// ---------------------------------------------------------------- inputs

TEST(Substance, OutputSizeFollowsItsInput) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The size is two to the power of the input, cut to a whole number: 10.9 gives 10 and 1024, -0.5
  // gives 0 and 1. Results that don't fit 32 bits, exponents of -1 and below, and NaN give 0. The
  // range has to be tested before the float is converted, because converting 1e30 or NaN to an
  // integer is undefined in C++.
  const std::pair<float, std::uint32_t> cases[] = {{10.0f, 1024},      {10.9f, 1024}, {0.0f, 1}, {-0.5f, 1},
                                                   {-1.0f, 0},         {31.0f, 0x80000000u},     {32.0f, 0},
                                                   {1e30f, 0},         {nan, 0}};
  for (const auto& [value, size] : cases) {
    CSubstance s;
    // GetInputValue makes the entry, so uid 7 exists by the time the size is asked for.
    s.GetInputValue(7).Value[0] = value;
    s.OutputSizeInputUid = 7;
    EXPECT_EQ(s.GetOutputSize(), size) << value;
    EXPECT_EQ(s.OutputSizeInputUid, 7u);
  }
  CSubstance s;
  s.ImageInputs[8].Uid = 8;
  s.OutputSizeInputUid = 8;
  // Two to the power of 0 is 1. The uid names an existing input, so the fallback of 256 does not
  // apply.
  EXPECT_EQ(s.GetOutputSize(), 1u) << "an image input reads as zero";
  s.OutputSizeInputUid = 9;
  // The getter changes the object: with no input 9 it answers the default and resets the uid, as
  // the next check shows. Code that needs the stored uid must read it before asking for the size.
  EXPECT_EQ(s.GetOutputSize(), 256u);
  EXPECT_EQ(s.OutputSizeInputUid, 0u) << "a size uid naming no input is cleared";
}

TEST(Substance, InputLookupsMakeEntriesOnFirstUse) {
  MaterialCreators();
  CPointer<CSubstance> s(new CSubstance);
  // Plain map access does not fill in the uid, so the test sets it by hand to match the key.
  s->ImageInputs[5].Uid = 5;
  s->InputValues[3] = {1, 3, {1, 2, 3, 4}};
  const CSubstance::InputValue& image = s->GetInputValue(5);
  // Type 5 was not set above; it is what a fresh image input starts with. It is also the type
  // whose images are cloned deeply further down.
  EXPECT_EQ(image.Type, 5);
  EXPECT_EQ(image.Uid, 5u);
  EXPECT_EQ(image.Value, (CSubstance::Float4{}));
  EXPECT_EQ(s->InputValues.size(), 1u) << "an image input makes no value entry";
  EXPECT_EQ(s->GetInputValue(3).Value[3], 4.0f);

  // An unknown uid gets a new entry with that uid, type 0 and zero values. The caller receives a
  // reference into the object, so the assignment below changes the stored input.
  CSubstance::InputValue& made = s->GetInputValue(900);
  EXPECT_EQ(made.Uid, 900u);
  EXPECT_EQ(made.Type, 0);
  made.Value = {0.25f, 0, 0, 0};
  EXPECT_TRUE(s->HasInput(900));
  EXPECT_TRUE(s->HasInput(5));
  EXPECT_FALSE(s->HasInput(4));
  std::vector<std::uint32_t> uids;
  ASSERT_EQ(s->GetInputUids(uids), QV_OK);
  // The list comes in ascending order and leaves out image input 5, although HasInput answers true
  // for it.
  EXPECT_EQ(uids, (std::vector<std::uint32_t>{3, 900}));
  std::map<std::uint32_t, CSubstance::Float4> values;
  s->GetInputValues(values);
  EXPECT_EQ(values.size(), 2u);
  EXPECT_EQ(s->GetSubstanceValues().at(900)[0], 0.25f);

  CSubstance::InputDescriptor& d = s->GetInputDescriptor(41);
  // Descriptors are made on first use as well, and 99999 is the tag they start with. Image inputs
  // start with 99998, which the reload below checks.
  EXPECT_EQ(d.Tag, 99999);
  EXPECT_EQ(d.Type, 0);
  EXPECT_EQ(s->InputDescriptors.size(), 1u);

  // The entry made on first use is saved and found again under its uid.
  CStream stream;
  // An entry that kept uid 0 inside while filed under 900 would come back in the wrong place,
  // since the record stores the uid of the entry.
  auto* back = ObjectCast<CSubstance>(Reload(stream, SaveRoot(s.Get()), 1));
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->InputValues.count(900), 1u);
  EXPECT_EQ(back->InputValues.at(900).Uid, 900u);
  EXPECT_EQ(back->InputValues.at(900).Value[0], 0.25f);
  EXPECT_EQ(back->ImageInputs.at(5).Tag, 99998);
  EXPECT_EQ(back->InputDescriptors.at(41).Tag, 99999);
}

TEST(Substance, AppliedValuesNeedAChangeHookAndSpareLockedInputs) {
  CSubstance s;
  s.InputValues[1] = {0, 1, {0, 0, 0, 0}};
  // The value differs clearly, so the absent hook is the sole reason it is not applied.
  s.ApplyInputValues({{1, {1, 1, 1, 1}}});
  EXPECT_EQ(s.InputValues.at(1).Value, (CSubstance::Float4{})) << "nothing is written without a change hook";

  int calls = 0;
  // The hook is handed the object itself, so one function can serve several objects.
  s.ChangeHook = [&](CSubstance* o) {
    EXPECT_EQ(o, &s);
    ++calls;
  };
  // Three ways to protect an input: it sets the output size, or it is one of the two locked uids.
  // Applied values pass over all three, and with nothing written the hook stays silent.
  s.OutputSizeInputUid = 2;
  s.LockedInputUid1 = 3;
  s.LockedInputUid2 = 4;
  for (std::uint32_t uid : {2u, 3u, 4u}) s.InputValues[uid] = {0, uid, {5, 5, 5, 5}};
  s.ApplyInputValues({{2, {1, 1, 1, 1}}, {3, {1, 1, 1, 1}}, {4, {1, 1, 1, 1}}});
  EXPECT_EQ(calls, 0);
  for (std::uint32_t uid : {2u, 3u, 4u}) EXPECT_EQ(s.InputValues.at(uid).Value[0], 5.0f) << uid;

  // A move whose squared distance stays below 1e-5 is no change.
  s.ApplyInputValues({{1, {0.001f, 0.001f, 0.001f, 0}}});
  // Three components of 0.001 give a squared distance of 3 * 0.000001 = 3e-6, below the limit of
  // 1e-5.
  EXPECT_EQ(calls, 0);
  // The old value stays, so the next move is measured from 0 again and not from the skipped value.
  EXPECT_EQ(s.InputValues.at(1).Value[0], 0.0f);
  s.ApplyInputValues({{1, {0.5f, 0, 0, 0}}, {6, {2, 0, 0, 0}}});
  // Both inputs changed, uid 1 by a squared distance of 0.25 and the new uid 6 by 4 from its zero
  // start. The hook runs once after the map instead of once per input.
  EXPECT_EQ(calls, 1) << "one call for the whole map";
  EXPECT_EQ(s.InputValues.at(1).Value[0], 0.5f);
  EXPECT_EQ(s.InputValues.at(6).Uid, 6u) << "an input the object lacked is made";
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A distance with NaN in it compares false with any limit. The comparison has to be phrased so
  // that NaN counts as a change; the opposite phrasing would drop the value without a word.
  s.ApplyInputValues({{1, {nan, 0, 0, 0}}});
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(std::isnan(s.InputValues.at(1).Value[0]));

  // Through the family interface the ids are the uids' bits.
  const auto top = static_cast<SubstanceValueMap::key_type>(0xFFFFFFFFu);
  // The highest uid has all 32 bits set. It must pass through the interface's key type and back
  // without being altered or rejected, whatever the sign of that type.
  ASSERT_EQ(s.ApplySubstanceValues({{top, {3, 0, 0, 0}}}), QV_OK);
  EXPECT_EQ(s.InputValues.at(0xFFFFFFFFu).Value[0], 3.0f);
  EXPECT_EQ(s.GetSubstanceValues().at(top)[0], 3.0f);
}

// ---------------------------------------------------------------- channels, flags, validity

TEST(Substance, ResolvedOutputsNeedActiveProducedAndWantedChannels) {
  CSubstance s;
  // The wanted flags start out true, so marking a channel as produced is enough to resolve it.
  s.OutputAvailable[SUBSTANCE_METALLIC] = true;
  EXPECT_TRUE(s.HasResolvedOutput(SUBSTANCE_DIFFUSE)) << "Diffuse falls back on Metallic";
  s.OutputEnabled[SUBSTANCE_METALLIC] = false;
  // The fallback checks the flags of Metallic, not those of Diffuse: Metallic is still produced
  // but no longer wanted.
  EXPECT_FALSE(s.HasResolvedOutput(SUBSTANCE_DIFFUSE));
  s.OutputAvailable[SUBSTANCE_REFLECTION] = true;
  s.OutputAvailable[SUBSTANCE_DIFFUSE_BLEND] = true;
  s.OutputEnabled[SUBSTANCE_DIFFUSE_BLEND] = false;
  // Reflection is both produced and wanted here. It is the Diffuse_Blend channel, produced but
  // switched off, that holds it back, and wanting that channel again brings Reflection back.
  EXPECT_FALSE(s.HasResolvedOutput(SUBSTANCE_REFLECTION)) << "Reflection yields to Diffuse_Blend";
  s.OutputEnabled[SUBSTANCE_DIFFUSE_BLEND] = true;
  EXPECT_TRUE(s.HasResolvedOutput(SUBSTANCE_REFLECTION));
  s.SetModified(false);
  s.SetActive(true);
  EXPECT_TRUE(s.IsModified()) << "the setter marks also when nothing changes";
  s.SetActive(false);
  // Inactive overrules the channel flags, which are all still set as in the check that passed
  // above.
  EXPECT_FALSE(s.HasResolvedOutput(SUBSTANCE_REFLECTION));
  s.SetModified(false);
  // Invert Y is on already, so this is again a call that changes nothing and still marks the
  // object.
  s.SetInvertY(true);
  EXPECT_TRUE(s.IsModified());

  CPointer<CTextureMap> texture(new CTextureMap);
  // Validated first, so that the invalid state below can come from attaching the output and from
  // nothing else.
  s.Validate();
  EXPECT_TRUE(s.IsValid());
  s.SetOutput(SUBSTANCE_DIFFUSE, texture.Get());
  EXPECT_FALSE(s.IsValid()) << "an attached output waits for validation";
}

TEST(Substance, MaterialLinksAndValidity) {
  CPointer<CStandardMaterial> material(new CStandardMaterial);
  CPointer<CSubstance> substance(new CSubstance);
  CPointer<CSubstanceBitplane> plane(new CSubstanceBitplane);
  // The material's own state is made valid up front. What follows then shows the effect of the
  // linked object alone.
  material->Validate();
  EXPECT_EQ(material->GetSubstance(), nullptr);
  material->SetSubstanceLink(plane.Get());
  EXPECT_EQ(material->GetSubstance(), nullptr) << "a bitplane is not a Substance object proper";
  // The bitplane has not been validated either, yet it doesn't count: validity looks at the same
  // proper Substance object that GetSubstance reports.
  EXPECT_TRUE(material->IsValid());
  material->SetSubstanceLink(substance.Get());
  EXPECT_EQ(material->GetSubstance(), substance.Get());
  // Nothing was called on the material to invalidate it. The answer is worked out from the linked
  // object when asked, so the link has to be in place and alive at that time.
  EXPECT_FALSE(material->IsValid()) << "an active, invalid Substance object";
  substance->Validate();
  EXPECT_TRUE(material->IsValid());
  material->Invalidate();
  // Both sides have to be valid: the Substance object still is, but the material's own flag is now
  // cleared.
  EXPECT_FALSE(material->IsValid());
  material->Validate();
  // The object is made invalid again before it is switched off, so it would spoil the material if
  // activity were not looked at.
  substance->Invalidate();
  substance->SetActive(false);
  EXPECT_TRUE(material->IsValid()) << "an inactive Substance object does not count";
}

// ---------------------------------------------------------------- graphs

// Two Substance objects sharing one archive and one linked record, with an
// image input, a stored image and a parameter record, made in saving order
// from the same first id that Reload hands out again.
struct SubstanceGraph {
  // Members are initialised in the order they are declared, and that order decides which id each
  // object gets. Moving one of these lines changes the saved bytes.
  CPointer<CSubstance> a{new CSubstance};
  CPointer<CSubstanceComponentParams> params{new CSubstanceComponentParams};
  CPointer<CImage> input = NamedImage(u"Input");
  CPointer<CSubstanceArchive> archive{new CSubstanceArchive};
  CPointer<CImage> stored = NamedImage(u"Stored");
  CPointer<CSubstance> b{new CSubstance};
  CPointer<CSubstanceLinkedInputParams> record{new CSubstanceLinkedInputParams};

  SubstanceGraph() {
    a->SetName(u"A");
    b->SetName(u"B");
    a->SetComponentParams(params.Get());
    a->ImageInputs[20].Uid = 20;
    a->ImageInputs[20].Image = input;
    a->ImageInputs[21].Uid = 21;  // no image
    a->Archive = archive;
    b->Archive = archive;
    // A constructor can't hold the fatal ASSERT checks, since those return from the function, so
    // the non-fatal form is used.
    EXPECT_EQ(archive->ArchiveBytes.Assign(5, "bytes"), QV_OK);
    a->StoredImages[-2] = stored;
    // Naming the key is enough to make an entry with a null image. The graph needs such an entry
    // to show that empty ones are kept and walked over.
    a->StoredImages[4];  // no image
    a->InputValues[1] = {0, 1, {1, 2, 3, 4}};
    a->ExternalFileName = u"C:/graphs/rock.sbsar";
    a->TextList = {"one", "two"};
    a->InputDescriptors[1].NumberedTexts[2] = "second";
    EXPECT_EQ(a->ArchiveBytes.Assign(2, "hi"), QV_OK);
    for (CSubstance* s : {a.Get(), b.Get()}) {
      // A link has two ends, the object's pointer to the record and the record's list of objects.
      // Setting one does not stand in for the other here, so both are set.
      s->SetLinkedInputParams(record.Get());
      record->AddLinkedObject(s);
    }
  }
};

TEST(Substance, GraphRoundTripsAndBindsEveryReference) {
  MaterialCreators();
  RegisterShape2dClasses();
  // The numbering is reset before the graph is made and again before it is read, so both runs
  // start from 21000.
  ResetUniqueIDs(21000);
  SubstanceGraph g;
  // A material holds both so that one root saves the whole graph.
  CPointer<CBlendMaterial> root(new CBlendMaterial);
  // Two materials, because each holds one Substance link and the blend material takes a pair.
  CPointer<CStandardMaterial> ma(new CStandardMaterial), mb(new CStandardMaterial);
  ma->SetSubstanceLink(g.a.Get());
  mb->SetSubstanceLink(g.b.Get());
  root->SetMaterials(ma.Get(), mb.Get());
  const Bytes first = SaveRoot(root.Get());
  ASSERT_FALSE(first.empty());
  CStream stream;
  ResetUniqueIDs(21000);
  ASSERT_EQ(scene_test::ReadStream(stream, first), QV_OK);
  auto* back = ObjectCast<CBlendMaterial>(stream.GetRootNode(0));
  ASSERT_NE(back, nullptr);
  auto* a = ObjectCast<CStandardMaterial>(back->GetMaterial1())->GetSubstance();
  auto* b = ObjectCast<CStandardMaterial>(back->GetMaterial2())->GetSubstance();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(a->ImageInputs.at(20).Image, nullptr);
  EXPECT_EQ(a->ImageInputs.at(20).Image->NameRef(), u"Input");
  EXPECT_EQ(a->ImageInputs.at(21).Image, nullptr);
  ASSERT_NE(a->StoredImages.at(-2), nullptr);
  EXPECT_EQ(a->StoredImages.at(-2)->NameRef(), u"Stored");
  EXPECT_EQ(a->StoredImages.at(4), nullptr);
  ASSERT_NE(a->Archive, nullptr);
  // Equal addresses show that the shared archive was not loaded as two copies with the same
  // content.
  EXPECT_EQ(a->Archive.Get(), b->Archive.Get()) << "one archive object";
  EXPECT_EQ(a->Archive->ArchiveBytes.GetCount(), 5u);
  EXPECT_EQ(a->ArchiveBytes.GetCount(), 2u);
  ASSERT_NE(a->GetLinkedInputParams(), nullptr);
  EXPECT_EQ(a->GetLinkedInputParams(), b->GetLinkedInputParams());
  // Holding the record is not enough. Its list must name the two loaded objects too, or destroying
  // one could not reach the other.
  EXPECT_TRUE(a->GetLinkedInputParams()->IsLinked(a));
  EXPECT_TRUE(a->GetLinkedInputParams()->IsLinked(b));
  ASSERT_NE(a->GetComponentParams(), nullptr);
  EXPECT_EQ(b->GetComponentParams(), nullptr);
  EXPECT_EQ(a->TextList, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(a->InputDescriptors.at(1).NumberedTexts.at(2), "second");
  EXPECT_EQ(a->InputValues.at(1).Value[2], 3.0f);
  // The external name was set directly and the relative name left empty. The current version
  // stores both, so the empty one comes back empty and is not derived as it is for records before
  // 1.12.
  EXPECT_EQ(a->RelativeFileName, u"");
  // Loaded parameter records gain their version keys; from then on the
  // bytes stay as they are.
  const Bytes second = SaveRoot(back);
  // The comparison runs between the second and the third save. The first may differ from them,
  // because the version keys are gained on loading.
  CStream again;
  CBase* twice = Reload(again, second, 21000);
  ASSERT_NE(twice, nullptr);
  EXPECT_TRUE(SameBytes(SaveRoot(twice), second));
  // The name "A", the bytes, one value, two image inputs, the external
  // name, two list texts, one descriptor with one numbered text, two stored
  // images.
  EXPECT_EQ(g.a->GetDiskSize(), kTelraPart + 2 + 161u + 2 + 24 + 2 * 20 + 2 * 20 + (4 + 3) + (4 + 3) + (84 + 8 + 6) +
                                    2 * 12)
      << "the sizes the layout gives";
}

TEST(Substance, CopyToSharesHeldObjectsAndHandsOverReplacedOnes) {
  SubstanceGraph g;
  CPointer<CSubstance> target(new CSubstance);
  // The objects named former are the ones the copy will replace. The test keeps its own pointers
  // to them so that it can look for them in the displaced list.
  CPointer<CSubstanceArchive> formerArchive(new CSubstanceArchive);
  CPointer<CSubstanceLinkedInputParams> formerRecord(new CSubstanceLinkedInputParams);
  CPointer<CImage> formerStored = NamedImage(u"Former"), own = NamedImage(u"Own");
  target->Archive = formerArchive;
  target->SetLinkedInputParams(formerRecord.Get());
  // Key -2 exists in the source as well and will be replaced, while key 50 exists in the target
  // alone.
  target->StoredImages[-2] = formerStored;
  target->StoredImages[50] = own;
  target->TextList = {"mine"};
  target->InputValues[77] = {0, 77, {}};
  target->ImageInputs[78].Uid = 78;
  int changes = 0;
  target->ChangeHook = [&](CSubstance*) { ++changes; };
  std::vector<CPointer<CBase>> displaced;
  // Replaced objects are moved into the displaced list instead of being let go during the copy.
  // They stay alive until the caller clears the list.
  ASSERT_EQ(g.a->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(target->Archive.Get(), g.archive.Get());
  EXPECT_EQ(target->GetLinkedInputParams(), g.a->GetLinkedInputParams());
  EXPECT_EQ(target->GetComponentParams(), g.a->GetComponentParams());
  EXPECT_EQ(target->TextList, (std::vector<std::string>{"mine"})) << "the text list is the target's own";
  // Values and image inputs are replaced as whole maps, so the target's own entries disappear.
  // Stored images are merged by key instead, as the check on entry 50 shows.
  EXPECT_EQ(target->InputValues.count(77), 0u);
  EXPECT_EQ(target->ImageInputs.count(78), 0u);
  EXPECT_EQ(target->ImageInputs.at(20).Image.Get(), g.input.Get());
  EXPECT_EQ(target->StoredImages.at(-2).Get(), g.stored.Get());
  EXPECT_EQ(target->StoredImages.at(50).Get(), own.Get()) << "entries the source lacks stay";
  EXPECT_EQ(target->ExternalFileName, u"C:/graphs/rock.sbsar");
  ASSERT_EQ(target->ArchiveBytes.GetCount(), 2u);
  // Different block ids mean two buffers, so a later change to one object's bytes can't show in
  // the other.
  EXPECT_NE(target->ArchiveBytes.GetBlockId(), g.a->ArchiveBytes.GetBlockId()) << "the bytes are duplicated";
  const auto has = [&](CBase* o) {
    return std::find(displaced.begin(), displaced.end(), CPointer<CBase>(o)) != displaced.end();
  };
  EXPECT_TRUE(has(formerArchive.Get()));
  EXPECT_TRUE(has(formerRecord.Get()));
  EXPECT_TRUE(has(formerStored.Get()));
  // The image under key 50 was not replaced and so must not be handed over.
  EXPECT_FALSE(has(own.Get()));

  // Onto another Substance kind the base part is shared first, then refused.
  CPointer<CSubstanceBitplane> plane(new CSubstanceBitplane);
  // A refused copy is not a copy without effect: the parameter record has been shared by the time
  // the error is returned. A caller can't take the target as unchanged.
  EXPECT_EQ(g.a->CopyTo(plane.Get(), displaced), QV_E_INVALID_ARG);
  EXPECT_EQ(plane->GetComponentParams(), g.a->GetComponentParams());
  CPointer<CStandardMaterial> material(new CStandardMaterial);
  EXPECT_EQ(g.a->CopyTo(material.Get(), displaced), QV_E_INVALID_ARG);
  // Onto itself nothing is lost.
  ASSERT_EQ(g.a->CopyTo(g.a.Get(), displaced), QV_OK);
  // Copying replaces the target's maps and bytes. With source and target the same object, clearing
  // first would lose the very data to be copied.
  EXPECT_EQ(g.a->ImageInputs.size(), 2u);
  EXPECT_EQ(g.a->ArchiveBytes.GetCount(), 2u);
}

TEST(Substance, ClonesShareOrCopyWhatTheyShould) {
  SubstanceGraph g;
  int destroyed = 0;
  g.a->DestroyHook = [&](CSubstance*) { ++destroyed; };
  g.a->SpareHook = [] {};
  // The source is valid, so the invalid state of the copy is the clone's own doing and not
  // something it inherited.
  g.a->Validate();
  // The braces give type 3, uid 22, tag 1 and the image. Type 3 instead of 5 is what makes the
  // deep clone share this image.
  g.a->ImageInputs[22] = {3, 22, 1, NamedImage(u"Typed")};  // not an image type
  CPointer<CBase> plain;
  // The plain clone shares the images, the archive, the linked record and the parameter record.
  // Only the raw bytes are duplicated, as the block ids below show.
  ASSERT_EQ(g.a->Clone(plain), QV_OK);
  auto* copy = ObjectCast<CSubstance>(plain.Get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->ImageInputs.at(20).Image.Get(), g.input.Get());
  EXPECT_EQ(copy->Archive.Get(), g.archive.Get());
  EXPECT_EQ(copy->GetLinkedInputParams(), g.record.Get());
  EXPECT_EQ(copy->GetComponentParams(), g.params.Get());
  EXPECT_FALSE(copy->IsValid());
  EXPECT_TRUE(static_cast<bool>(copy->DestroyHook));
  EXPECT_FALSE(static_cast<bool>(copy->SpareHook)) << "the spare hook is not copied";
  EXPECT_EQ(copy->ArchiveBytes.GetCount(), 2u);
  EXPECT_NE(copy->ArchiveBytes.GetBlockId(), g.a->ArchiveBytes.GetBlockId());
  // This drops the last reference to the copy. The source is still alive, so the one call counted
  // next comes from the copy.
  plain.Reset();
  EXPECT_EQ(destroyed, 1) << "the copy carries the destroy hook";

  CSubstanceBase* hooked = nullptr;
  g.a->CloneHook = [&](CSubstanceBase* clone) { hooked = clone; };
  CloneMap map;
  CPointer<CBase> deep;
  // The deep clone records each original with its copy in the map. Looking objects up there shows
  // that a reference was redirected to the one copy made in this run, and at() would throw if the
  // original had not been cloned.
  ASSERT_EQ(g.a->CloneWithMap(deep, map, nullptr), QV_OK);
  auto* clone = ObjectCast<CSubstance>(deep.Get());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(hooked, clone);
  EXPECT_EQ(clone->ImageInputs.at(20).Image.Get(), map.at(g.input.Get()));
  // An entry without an image stays in the clone, with a null image, so the input itself is not
  // lost.
  EXPECT_EQ(clone->ImageInputs.at(21).Image, nullptr);
  EXPECT_EQ(clone->ImageInputs.at(22).Image.Get(), g.a->ImageInputs.at(22).Image.Get()) << "other types share";
  EXPECT_EQ(clone->StoredImages.at(-2).Get(), map.at(g.stored.Get()));
  // The archive is left out of the deep copy: both objects go on using the same one, and its
  // content is common to them.
  EXPECT_EQ(clone->Archive.Get(), g.archive.Get()) << "the archive stays shared";
  EXPECT_NE(clone->GetLinkedInputParams(), g.record.Get());
  EXPECT_EQ(clone->GetLinkedInputParams(), map.at(g.record.Get()));
  EXPECT_NE(clone->GetComponentParams(), g.params.Get());
}

TEST(Substance, DestroyingOneOfTwoLinkedUnlinksTheOther) {
  CPointer<CSubstanceLinkedInputParams> record(new CSubstanceLinkedInputParams);
  CPointer<CSubstance> a(new CSubstance), b(new CSubstance);
  // Both ends of each link are set, as in SubstanceGraph. Without the record's list the dying
  // object could not find its partner.
  for (CSubstance* s : {a.Get(), b.Get()}) {
    s->SetLinkedInputParams(record.Get());
    record->AddLinkedObject(s);
  }
  CSubstance* seen = nullptr;
  a->DestroyHook = [&](CSubstance* s) { seen = s; };
  // The raw pointer is kept to compare addresses after the object is gone. It must not be
  // dereferenced then.
  CSubstance* dying = a.Get();
  // Cleared here because adding the links may have marked the record. The mark found at the end
  // then comes from the destruction.
  record->SetModified(false);
  a.Reset();
  EXPECT_EQ(seen, dying);
  EXPECT_EQ(b->GetLinkedInputParams(), nullptr);
  // The count drops from two to one, although by now neither object holds the record: a is gone
  // and b's pointer is null. The count is therefore no measure of how many objects still point
  // here.
  EXPECT_EQ(record->LinkedCount(), 1u);
  EXPECT_TRUE(record->IsModified());
}

TEST(Substance, WalksReachEveryHeldObject) {
  SubstanceGraph g;
  std::vector<CBase*> found;
  ObjectFilter images;
  images.Rtti = &rtti::CImage;
  g.a->CollectObjects(found, images);
  // The two images are the input and the stored one. The entries 21 and 4 hold no image, and the
  // walk passes over them without adding null to the list.
  EXPECT_EQ(found.size(), 2u);
  // The filter keeps a pointer to the name, so the string has to be a variable that lives through
  // the search.
  const WString name = u"Stored";
  ObjectFilter byName;
  byName.Name = &name;
  EXPECT_EQ(g.a->FindObject(byName), g.stored.Get());
  // The id belongs to the linked record, so a true answer shows that the marking walk reaches that
  // object as well.
  EXPECT_TRUE(g.a->MarkByIdSet({g.record->GetNorqID()}));
  // Marks stay on the objects until they are cleared, so they are removed before the next attempt.
  g.a->ClearMarks();
  EXPECT_FALSE(g.a->MarkByIdSet({12345678901ull}));

  struct Refs : IReferenceVisitor {
    std::vector<CBase*> Seen;
    void Visit(CBase* o, bool owned) override {
      EXPECT_TRUE(owned);
      Seen.push_back(o);
    }
  } refs;
  CPointer<CSubstance> bare(new CSubstance);
  bare->EnumReferences(refs);
  // The size is checked before the first two entries are taken, because the iterator range would
  // otherwise run past the end. More references may follow these two.
  ASSERT_GE(refs.Seen.size(), 2u);
  EXPECT_EQ(std::vector<CBase*>(refs.Seen.begin(), refs.Seen.begin() + 2), (std::vector<CBase*>{nullptr, nullptr}))
      << "archive and linked record, also when null";
  refs.Seen.clear();
  g.a->EnumReferences(refs);
  // The order is image inputs, stored images, archive, linked record, parameter record. The empty
  // entries 21 and 4 leave no null in between, unlike the archive and the linked record, which are
  // reported even when null.
  EXPECT_EQ(std::vector<CBase*>(refs.Seen.begin(), refs.Seen.begin() + 5),
            (std::vector<CBase*>{g.input.Get(), g.stored.Get(), g.archive.Get(), g.record.Get(), g.params.Get()}));
  EXPECT_TRUE(g.a->HasCustomData());
  EXPECT_GT(g.a->GetMemorySize(), bare->GetMemorySize());
}

TEST(Substance, DescriptionShowsWhereTheArchiveWouldBeFound) {
  CPointer<CSubstance> s(new CSubstance);
  Transcript t;
  s->DescribeMembers(t);
  EXPECT_EQ(t.After(u"group CSubstance Member"),
            (std::vector<std::u16string>{u"group CSubstance Member", u"{", u"int GraphIndex", u"bool Active",
                                         u"bool External", u"bool InvertY", u"string External file name",
                                         u"string Last Loaded file name", u"string Relative file name", u"}",
                                         u"group debug info", u"{", u"bool external", u"string active path",
                                         u"bool exist (read-only)", u"}"}));
  // Without an archive object the data counts as external, although the External member is still
  // false. The debug row shows a computed answer, not the member.
  EXPECT_TRUE(t.Bools.at(u"external"));
  EXPECT_FALSE(t.Bools.at(u"exist"));

  const std::filesystem::path file = std::filesystem::temp_directory_path() / "qv_substance_describe.sbsar";
  // The stream is a temporary that closes at the end of the statement, so the file is complete on
  // disk before the object is described.
  std::ofstream(file) << "x";
  s->ExternalFileName = QV::Utf8ToWide(file.string());
  Transcript found;
  s->DescribeMembers(found);
  EXPECT_FALSE(found.Texts.at(u"active path").empty());
  EXPECT_TRUE(found.Bools.at(u"exist"));
  std::filesystem::remove(file);

  // An archive object that holds bytes is not external.
  s->Archive.Reset(new CSubstanceArchive);
  // The bytes decide, not the mere presence of an archive object. Once it holds some, the row for
  // the active path is left out as well.
  ASSERT_EQ(s->Archive->ArchiveBytes.Assign(1, "z"), QV_OK);
  Transcript held;
  s->DescribeMembers(held);
  EXPECT_FALSE(held.Bools.at(u"external"));
  EXPECT_EQ(held.Texts.count(u"active path"), 0u);
}

// The Substance object that produces a channel first hears of a clone of
// the composite holding it, once per such channel.
TEST(Substance, CompositeClonesCallTheProducingSourcesCloneHook) {
  CPointer<CSubstanceComposite> composite(new CSubstanceComposite);
  CPointer<CSubstance> first(new CSubstance), second(new CSubstance);
  // Diffuse is produced by the first source alone, Bump by both and AO by the second alone. Bump
  // is the case that tests the rule, since the source added first takes it.
  first->OutputAvailable[SUBSTANCE_DIFFUSE] = true;
  first->OutputAvailable[SUBSTANCE_BUMP] = true;
  second->OutputAvailable[SUBSTANCE_BUMP] = true;
  second->OutputAvailable[SUBSTANCE_AO] = true;
  std::vector<std::pair<int, CSubstanceBase*>> calls;
  first->CloneHook = [&](CSubstanceBase* o) { calls.emplace_back(1, o); };
  second->CloneHook = [&](CSubstanceBase* o) { calls.emplace_back(2, o); };
  composite->AddSource(first.Get());
  composite->AddSource(second.Get());
  CloneMap map;
  CPointer<CBase> clone;
  // Five calls: each source runs its hook once for its own clone, then the composite's clone adds
  // two for the first source (Diffuse, Bump) and one for the second (AO).
  ASSERT_EQ(composite->CloneWithMap(clone, map, nullptr), QV_OK);
  // The sources' own clones ran their hooks first (with themselves).
  ASSERT_EQ(calls.size(), 5u);
  const auto* cloneSecond = ObjectCast<CSubstanceComposite>(clone.Get())->GetSources()[1].Get();
  EXPECT_EQ(calls[1].second, cloneSecond);
  auto* cloned = ObjectCast<CSubstanceBase>(clone.Get());
  using Calls = std::vector<std::pair<int, CSubstanceBase*>>;
  const Calls expected{{1, cloned}, {1, cloned}, {2, cloned}};
  // The first two calls belong to the sources' own clones and are skipped. In the rest the hook
  // receives the cloned composite, not a cloned source.
  EXPECT_EQ(Calls(calls.begin() + 2, calls.end()), expected);
}

// ---------------------------------------------------------------- the controls drive the object

TEST(Substance, ClipControlDrivesTheObjectThroughTheDataUpdate) {
  CPointer<CSubstance> substance(new CSubstance);
  // Input 1 is free and input 2 is locked. Both clips carry values for both inputs, so the lock is
  // tested with each update.
  substance->InputValues[1] = {1, 1, {0, 0, 0, 0}};
  substance->InputValues[2] = {1, 2, {9, 9, 9, 9}};
  substance->LockedInputUid1 = 2;
  int changes = 0;
  substance->ChangeHook = [&](CSubstance*) { ++changes; };

  // Without clip keys the control reports the object's own inputs.
  CPointer<CSubstanceClipControl> clip(new CSubstanceClipControl);
  ASSERT_EQ(substance->AddControl(clip.Get()), QV_OK);
  // The answer says that there was nothing to evaluate, yet Values is filled from the object. A
  // caller can't take this result to mean that Values was left alone.
  EXPECT_EQ(clip->EvaluateData(0), QV_NOTHING);
  EXPECT_EQ(clip->Values, substance->GetSubstanceValues());

  CPointer<CSubstanceBaseControl> a(new CSubstanceBaseControl), b(new CSubstanceBaseControl);
  a->Values = {{1, {1, 1, 1, 1}}, {2, {1, 1, 1, 1}}};
  b->Values = {{1, {3, 3, 3, 3}}, {2, {3, 3, 3, 3}}};
  ASSERT_EQ(clip->AddClip(a.Get(), false), QV_OK);
  ASSERT_EQ(clip->AddClip(b.Get(), true), QV_OK);
  // Clip 0 covers 0 to 6000 and clip 1 begins at 12000. The update at 3000 falls inside the first,
  // the one at 12000 on the start of the second.
  for (auto [time, id] : {std::pair<QVTime, std::int32_t>{0, 0}, {12000, 1}}) {
    CClipKey k;
    k.Time = time;
    k.ClipID = id;
    k.Length = 6000;
    ASSERT_EQ(clip->SetClipKey(k), QV_OK);
  }
  for (QVTime time : {QVTime(3000), QVTime(12000)}) {
    // Marks the object as due again, so that each of the two times is really evaluated.
    substance->InvalidateUpdate();
    ASSERT_EQ(substance->UpdateData(time), QV_OK) << time;
  }
  // Input 1 goes from 0 to 1 at the first time and from 1 to 3 at the second, each a real change
  // and so one hook call. The skipped input 2 adds none.
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(substance->InputValues.at(1).Value, (CSubstance::Float4{3, 3, 3, 3}));
  EXPECT_EQ(substance->InputValues.at(2).Value[0], 9.0f) << "a locked input keeps its value";

  // A plain Substance data control applies its values into the object.
  CPointer<CSubstanceBaseControl> direct(new CSubstanceBaseControl);
  direct->Values = {{1, {0.5f, 0, 0, 0}}};
  // This control is not added to the object's controls. Naming the object as its target is enough
  // for ApplyData to write into it, with no update pass involved.
  direct->SetControlledObject(substance.Get());
  EXPECT_EQ(direct->ApplyData(), QV_OK);
  EXPECT_EQ(substance->InputValues.at(1).Value[0], 0.5f);
}

// ---------------------------------------------------------------- archive

B ArchiveRecord(bool strings) {
  // Version 1.00 ends after the text, 1.01 adds the string pairs. The keys are stored out of order
  // and k2 twice, to test both sorting and duplicates.
  B b = stream_bytes::CurrentTelra();
  b.U32(4).Ascii("SBSA").Narrow("note");
  if (strings) b.U32(3).Narrow("k2").Narrow("first").Narrow("k1").Narrow("v1").Narrow("k2").Narrow("second");
  return b;
}

TEST(SubstanceArchive, StoredVersionsAndLayout) {
  MaterialCreators();
  const std::uint64_t id = rtti::CSubstanceArchive.ClassId;
  CPointer<CSubstanceArchive> empty(new CSubstanceArchive);
  B zeros;
  // Byte count, text length and number of strings, three zeros of 4 bytes each, which gives the 12
  // of the size check.
  zeros.U32(0).U32(0).U32(0);
  EXPECT_TRUE(Contains(SaveRoot(empty.Get()), B().Append(stream_bytes::CurrentTelra()).Append(zeros).v));
  EXPECT_EQ(empty->GetDiskSize(), kTelraPart + 12u);

  CStream old;
  auto* a = Load<CSubstanceArchive>(old, id, {{id, 100}}, ArchiveRecord(false));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->ArchiveBytes.GetCount(), 4u);
  EXPECT_EQ(a->ArchiveText, "note");
  EXPECT_TRUE(a->OptionalStrings.empty());

  CStream current;
  auto* b = Load<CSubstanceArchive>(current, id, {{id, 101}}, ArchiveRecord(true));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->OptionalStrings, (std::map<std::string, std::string>{{"k1", "v1"}, {"k2", "first"}}))
      << "a key stored twice keeps its first value";
  const Bytes saved = SaveRoot(b);
  // Saving writes what the map holds: two pairs instead of the three that were read, sorted by
  // key. The bytes therefore differ from the record the object came from.
  EXPECT_TRUE(Contains(saved, B().U32(4).Ascii("SBSA").Narrow("note").U32(2).Narrow("k1").Narrow("v1").Narrow("k2").Narrow("first").v));
  // Beyond the 12 fixed bytes: 4 for "SBSA", 4 for "note", 12 for k1 with v1, 15 for k2 with
  // first, and 6 for the wide name. Each pair costs 8 bytes for its two lengths, so the sum is 53.
  EXPECT_EQ(b->GetDiskSize(), kTelraPart + 12u + 4 + 4 + (8 + 2 + 2) + (8 + 2 + 5) + 2 * 3 /* name "Sub" */);

  CStream damaged;
  Result r = QV_OK;
  // A length of 1000 with no bytes behind it is refused as damaged data, not as a version problem.
  EXPECT_EQ(Load<CSubstanceArchive>(damaged, id, {{id, 101}}, B(stream_bytes::CurrentTelra()).U32(1000), &r), nullptr);
  EXPECT_EQ(r, QV_E_BAD_DATA);
}

TEST(SubstanceArchive, CloneCopyAndDescription) {
  CPointer<CSubstanceArchive> a(new CSubstanceArchive);
  a->SetName(u"Archive");
  std::vector<char> bytes(1000, 'q');
  ASSERT_EQ(a->ArchiveBytes.Assign(bytes.size(), bytes.data()), QV_OK);
  a->ArchiveText = "text";
  // The second key holds the single byte E9 twice, which is not valid UTF-8. The description below
  // has to show it as the character U+00E9, so the narrow text is widened as single-byte
  // characters here.
  a->OptionalStrings = {{"author", "me"}, {"\xe9t\xe9", "summer"}};
  CPointer<CBase> out;
  ASSERT_EQ(a->Clone(out), QV_OK);
  auto* clone = ObjectCast<CSubstanceArchive>(out.Get());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->NameRef(), u"") << "the name is not carried over";
  EXPECT_EQ(clone->ArchiveBytes.GetCount(), 1000u);
  EXPECT_NE(clone->ArchiveBytes.GetBlockId(), a->ArchiveBytes.GetBlockId());
  EXPECT_EQ(clone->ArchiveText, "text");
  EXPECT_EQ(clone->OptionalStrings, a->OptionalStrings);

  Transcript t;
  a->DescribeMembers(t);
  // The strings are listed in the order of the map, with "author" ahead of the key that starts
  // with E9. The archive text has no row of its own.
  EXPECT_EQ(t.Lines, (std::vector<std::u16string>{u"group CSubstanceArchive Member", u"{", u"u64 BufferSize",
                                                  u"group OptionalString", u"{", u"text author", u"text \u00e9t\u00e9",
                                                  u"}", u"}"}));
  EXPECT_EQ(t.U64s.at(u"BufferSize"), 1000u);
  EXPECT_EQ(t.Texts.at(u"author"), u"me");

  CPointer<CSubstanceArchive> target(new CSubstanceArchive);
  target->OptionalStrings = {{"own", "x"}};
  ASSERT_EQ(target->ArchiveBytes.Assign(3, "old"), QV_OK);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(a->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->ArchiveBytes.GetCount(), 1000u);
  // The strings are replaced, not merged: the key "own" is gone after the copy.
  EXPECT_EQ(target->OptionalStrings, a->OptionalStrings) << "the target's own strings go first";
  CPointer<CSubstanceArchive> none(new CSubstanceArchive);
  // The target holds 1000 bytes from the copy before. An empty source has to clear them, or the
  // target would pass for a copy while keeping foreign data.
  ASSERT_EQ(none->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_TRUE(target->ArchiveBytes.IsEmpty()) << "an archive without bytes empties the target's";
  // Onto itself the bytes and strings must survive, so the target can't be emptied before the
  // source has been read.
  ASSERT_EQ(a->CopyTo(a.Get(), displaced), QV_OK);
  EXPECT_EQ(a->ArchiveBytes.GetCount(), 1000u);
  EXPECT_EQ(a->OptionalStrings.size(), 2u);
  CPointer<CSubstance> foreign(new CSubstance);
  EXPECT_EQ(a->CopyTo(foreign.Get(), displaced), QV_E_INVALID_ARG);
  EXPECT_EQ(a->CopyTo(nullptr, displaced), QV_E_INVALID_ARG);
}

// ---------------------------------------------------------------- marker and settings

TEST(SubstanceArchive, RawDataMarkerSearch) {
  CPointer<CStandardMaterial> material(new CStandardMaterial);
  CPointer<CRawData> found;
  EXPECT_EQ(FindSubstanceRawDataFlag(material.Get(), found), QV_E_BAD_DATA) << "no custom data";
  CPointer<CRawData> other(new CRawData), lower(new CRawData), marker(new CRawData);
  other->SetName(u"Other");
  // The same letters as the marker, but in lower case. Alone they must not count as a match.
  lower->SetName(u"_substance_raw_data_flag_");
  ASSERT_EQ(material->AddCustomData(other.Get()), QV_OK);
  ASSERT_EQ(material->AddCustomData(lower.Get()), QV_OK);
  EXPECT_EQ(FindSubstanceRawDataFlag(material.Get(), found), QV_E_BAD_DATA) << "names compare exactly";
  EXPECT_EQ(found, nullptr);
  marker->SetName(u"_SUBSTANCE_RAW_DATA_FLAG_");
  ASSERT_EQ(material->AddCustomData(marker.Get()), QV_OK);
  // The marker is the third entry, so the search has to go on past names that don't match.
  EXPECT_EQ(FindSubstanceRawDataFlag(material.Get(), found), QV_OK);
  EXPECT_EQ(found.Get(), marker.Get());
  EXPECT_EQ(FindSubstanceRawDataFlag(nullptr, found), QV_E_INVALID_ARG);
  // found still held the marker from the search before. A failed call resets it, so callers can't
  // pick up an old result.
  EXPECT_EQ(found, nullptr);
}

// Answers each question with the default it was given, so reading from it brings out the defaults
// that ReadSettings passes along.
struct EmptySource : IInternalSettingSource {
  WString GetString(const WString&, const WString&, const WString& def) override { return def; }
  WString GetPath(const WString&, const WString&, const WString& def) override { return def; }
  float GetFloat(const WString&, const WString&, float def) override { return def; }
  bool GetBool(const WString&, const WString&, bool def) override { return def; }
};

TEST(SubstanceArchive, KitSettings) {
  CSubstanceKitSettings fresh;
  EXPECT_EQ(fresh.EmbedFormat, u"");
  EXPECT_TRUE(fresh.NormalOnly);
  EmptySource source;
  fresh.ReadSettings(source);
  // A new object has an empty format; "png" is the default that reading supplies. Until
  // ReadSettings has run, the format can't be relied on.
  EXPECT_EQ(fresh.EmbedFormat, u"png");
  EXPECT_TRUE(fresh.NormalOnly);

  // Overrides two of the questions, notes what was asked, and answers with values other than the
  // defaults, so a setting that ignored the answer would be noticed.
  struct Answers : EmptySource {
    std::vector<std::u16string> Asked;
    WString GetString(const WString& s, const WString& k, const WString&) override {
      Asked.push_back(s + u"/" + k);
      return u"tga";
    }
    bool GetBool(const WString& s, const WString& k, bool) override {
      Asked.push_back(s + u"/" + k);
      return false;
    }
  } answers;
  fresh.ReadSettings(answers);
  EXPECT_EQ(fresh.EmbedFormat, u"tga");
  EXPECT_FALSE(fresh.NormalOnly);
  // Both settings are asked for once, in this order and under one section. The section and key
  // names are what stored settings are found by, so renaming one would lose the user's value.
  EXPECT_EQ(answers.Asked, (std::vector<std::u16string>{u"SubstanceKitSettings_BakeTexture/EmbedFormat",
                                                        u"SubstanceKitSettings_BakeTexture/NormalOnly"}));

  // The program's one object registers while the classes register.
  MaterialCreators();
  const auto& all = GetInternalSettings().GetSettings();
  // Searched by address: it must be the very object that GetSubstanceKitSettings returns, not an
  // equal one.
  EXPECT_NE(std::find(all.begin(), all.end(), &GetSubstanceKitSettings()), all.end());
}

}  // namespace
