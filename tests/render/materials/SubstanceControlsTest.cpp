// The Substance key and layer controls against a small Substance double:
// the key blend and its search, initial keys, comparison, the records with
// their version branches and damaged counts, the layer sum over inputs of
// the added type, the layer list with one weight per layer, copies and a
// whole-stream round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "MaterialControlRecords.h"
#include "SceneFixtures.h"
#include "qv/materials/Materials.h"
#include "qv/materials/Substance.h"
#include "qv/materials/SubstanceControls.h"
#include "qv/scene/Node.h"
#include "qv/uniqueid/UniqueId.h"

namespace {

using namespace QV;
using control_test::B;
using control_test::Bytes;
using control_test::MemStream;
using Key = CSubstanceControl::CInputKey;

// A node that keeps Substance inputs: their values, the descriptor type of
// each (0 unless set) and the image inputs, which read 0 for a new key.
class SubstanceDouble : public CNode, public ISubstanceTarget {
 public:
  // Counting the calls lets tests tell an evaluation that applied nothing from one that applied an
  // equal map, and shows that layers don't apply on their own.
  Result ApplySubstanceValues(const SubstanceValueMap& values) override {
    Applied = values;
    ++Applies;
    return QV_OK;
  }
  SubstanceValueMap GetSubstanceValues() const override { return Inputs; }
  // Image uids answer with a default value even when Inputs holds something else; other uids go
  // through the interface's own lookup.
  SubstanceValue GetSubstanceInputValue(std::uint32_t uid) override {
    if (Images.count(uid) != 0) return SubstanceValue{};
    return ISubstanceTarget::GetSubstanceInputValue(uid);
  }
  std::int32_t GetSubstanceInputType(std::uint32_t uid) override {
    const auto it = Types.find(uid);
    return it != Types.end() ? it->second : 0;
  }

  SubstanceValueMap Inputs, Applied;
  std::map<std::uint32_t, std::int32_t> Types;
  std::set<std::uint32_t> Images;
  int Applies = 0;
};

// Leaves the transition strength at the key's default, so tests that need another one set it
// afterwards.
Key MakeKey(QVTime time, SubstanceValueMap data, std::int32_t type = TT_LINEAR) {
  Key k;
  k.Time = time;
  k.TransitionType = type;
  k.Data = std::move(data);
  return k;
}

// Evaluating a plain base control leaves Values alone, which is what makes it usable as a layer
// with the same result at any time.
CPointer<CSubstanceBaseControl> Constant(SubstanceValueMap values) {
  CPointer<CSubstanceBaseControl> c(new CSubstanceBaseControl);
  c->Values = std::move(values);
  return c;
}

// A Substance control whose evaluation fails.
class FailingControl : public CSubstanceBaseControl {
 public:
  Result EvaluateData(QVTime) override { return QV_E_FAIL; }
};

// A key control on a Substance double with uids 7 and 9: keys at 0 and
// 6000 hold uid 7 as (0, 0, 0, 0) and (1, 2, 3, 4); the later one also
// holds uid 11, which the object does not have.
struct Keyed {
  CPointer<SubstanceDouble> substance{new SubstanceDouble};
  CPointer<CSubstanceControl> control{new CSubstanceControl};
  // The type goes to the later key only, since that key governs the transition leading up to it.
  // The earlier key stays linear.
  explicit Keyed(std::int32_t secondType = TT_LINEAR) {
    substance->Inputs = {{7, {9, 9, 9, 9}}, {9, {5, 5, 5, 5}}};
    EXPECT_EQ(substance->AddControl(control.Get()), QV_OK);
    control->Keys = {MakeKey(0, {{7, {0, 0, 0, 0}}}), MakeKey(6000, {{7, {1, 2, 3, 4}}, {11, {8, 8, 8, 8}}}, secondType)};
  }
};

TEST(SubstanceKeyControl, BlendsTheKeysAroundATime) {
  struct Case {
    QVTime time;
    std::int32_t type;
    SubstanceValue uid7;
  };
  // Linear cases weigh by elapsed time: 1500 of 6000 is 0.25, so (1, 2, 3, 4) gives (0.25, 0.5,
  // 0.75, 1). Times before the first key or after the last take that key's values unchanged. A
  // step holds the earlier key until the later key's time is reached, so 3000 still reads 0 and
  // 6000 reads the later key.
  const Case cases[] = {
      {3000, TT_LINEAR, {0.5f, 1.0f, 1.5f, 2.0f}}, {-100, TT_LINEAR, {0, 0, 0, 0}},
      {9000, TT_LINEAR, {1, 2, 3, 4}},             {6000, TT_LINEAR, {1, 2, 3, 4}},
      {0, TT_LINEAR, {0, 0, 0, 0}},                {1500, TT_LINEAR, {0.25f, 0.5f, 0.75f, 1.0f}},
      {3000, TT_STEP, {0, 0, 0, 0}},               {6000, TT_STEP, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "time " << c.time << " type " << c.type);
    // A fresh fixture for each case, because evaluating writes into the keys as well as into
    // Values.
    Keyed k(c.type);
    ASSERT_EQ(k.control->EvaluateData(c.time), QV_OK);
    ASSERT_EQ(k.control->Values.size(), 2u) << "the object's inputs, not the keys' (uid 11)";
    for (std::size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(k.control->Values.at(7)[i], c.uid7[i]);
    EXPECT_EQ(k.control->Values.at(9), (SubstanceValue{0, 0, 0, 0})) << "no key holds uid 9";
  }

  // An eased transition uses the later key's type and strength.
  Keyed eased(TT_EASE_IN);
  // The earlier key is linear with its default strength, so a control that took the curve from
  // that key would give 2 here, not the eased value.
  eased.control->Keys[1].TransitionStrength = 100.0f;
  ASSERT_EQ(eased.control->EvaluateData(3000), QV_OK);
  EXPECT_FLOAT_EQ(eased.control->Values.at(7)[3], 4.0f * EvaluateTransitionCurve(0.5f, TT_EASE_IN, 100.0f));
  // Component 3 runs from 0 to 4, so 2 is the linear midpoint; easing in must still be below it
  // halfway through.
  EXPECT_LT(eased.control->Values.at(7)[3], 2.0f);

  // The bracketing keys keep the zero entry they read for uid 9.
  Keyed k;
  ASSERT_EQ(k.control->EvaluateData(3000), QV_OK);
  // Looking up a uid that a key lacks adds it to that key, so evaluating changes Keys and a later
  // save would contain the extra entries. Entries for uids the object lacks, such as 11, are not
  // removed.
  for (const Key& key : k.control->Keys) EXPECT_EQ(key.Data.at(9), (SubstanceValue{0, 0, 0, 0}));
  EXPECT_EQ(k.control->Keys[1].Data.count(11), 1u);

  // Applying through the object's data update hands the map over.
  ASSERT_EQ(k.substance->EvaluateData(3000), QV_OK);
  EXPECT_EQ(k.substance->Applies, 1);
  EXPECT_FLOAT_EQ(k.substance->Applied.at(7)[1], 1.0f);
  EXPECT_EQ(k.control->GetLastKeyTime(), 6000);
}

TEST(SubstanceKeyControl, WithoutKeysObjectOrActivity) {
  CPointer<CSubstanceControl> loose(new CSubstanceControl);
  loose->Keys = {MakeKey(0, {{7, {1, 1, 1, 1}}})};
  // The missing object is reported even though the control has a key, because the object decides
  // which uids are evaluated.
  EXPECT_EQ(loose->EvaluateData(0), QV_E_INVALID_ARG);
  EXPECT_EQ(loose->AddInitialKey(), QV_E_INVALID_ARG);
  CPointer<CNode> plain(new CNode);
  // Adding the control to a node that isn't a Substance target succeeds; the mismatch only shows
  // when the control is evaluated.
  ASSERT_EQ(plain->AddControl(loose.Get()), QV_OK);
  EXPECT_EQ(loose->EvaluateData(0), QV_E_INVALID_ARG) << "bound to an object that is no Substance";

  Keyed k;
  k.control->Keys.clear();
  // Left over on purpose, to show that evaluating without keys empties the map instead of leaving
  // old values to be applied.
  k.control->Values = {{7, {3, 3, 3, 3}}};
  EXPECT_EQ(k.control->EvaluateData(100), QV_NOTHING);
  EXPECT_TRUE(k.control->Values.empty());
  // The node's update still succeeds although its control answered QV_NOTHING, so that answer
  // doesn't count as a failure.
  ASSERT_EQ(k.substance->EvaluateData(100), QV_OK);
  EXPECT_EQ(k.substance->Applies, 0) << "an empty map writes nothing";
  EXPECT_EQ(k.control->GetKeyAtTime(100).Data, k.substance->Inputs) << "without keys the object's own values";
  EXPECT_EQ(k.control->GetLastKeyTime(), 0);

  Keyed inactive;
  inactive.control->Active = false;
  inactive.control->Values = {{7, {3, 3, 3, 3}}};
  // An inactive control returns before touching Values, unlike an active one without keys, which
  // clears them.
  EXPECT_EQ(inactive.control->EvaluateData(3000), QV_NOTHING);
  EXPECT_EQ(inactive.control->Values.size(), 1u);
}

TEST(SubstanceKeyControl, InitialKeyAndClearing) {
  Keyed k;
  k.control->Keys.clear();
  // From here uid 9 reads 0 as an image although Inputs still holds 5 for it, so the key below
  // shows which of the two was asked.
  k.substance->Images = {9};
  // Reset first, so that the flag checked below can only come from AddInitialKey.
  k.control->SetModified(false);
  ASSERT_EQ(k.control->AddInitialKey(), QV_OK);
  ASSERT_EQ(k.control->Keys.size(), 1u);
  const Key& first = k.control->Keys[0];
  EXPECT_EQ(first.Time, 0);
  EXPECT_EQ(first.TransitionType, TT_LINEAR);
  EXPECT_FLOAT_EQ(first.TransitionStrength, 50.0f);
  EXPECT_EQ(first.Data, (SubstanceValueMap{{7, {9, 9, 9, 9}}, {9, {0, 0, 0, 0}}})) << "an image input reads 0";
  EXPECT_TRUE(k.control->IsModified());

  // If a second call took a new key, uid 7 would read 1; the 9 found below is from the first call.
  k.substance->Inputs[7] = {1, 1, 1, 1};
  ASSERT_EQ(k.control->AddInitialKey(), QV_OK);
  ASSERT_EQ(k.control->Keys.size(), 1u) << "a control with keys is left as it is";
  EXPECT_EQ(k.control->Keys[0].Data.at(7)[0], 9.0f);

  k.control->SetModified(false);
  k.control->ClearKeys();
  EXPECT_TRUE(k.control->Keys.empty());
  EXPECT_TRUE(k.control->IsModified());
  k.control->SetModified(false);
  // Clearing an empty list must not mark the control as modified, or a call without effect would
  // look like an edit.
  k.control->ClearKeys();
  EXPECT_FALSE(k.control->IsModified()) << "nothing to clear";
}

TEST(SubstanceKeyControl, ComparesKeysAndTheValuesThisSideHolds) {
  Keyed k;
  CPointer<CBase> copy;
  ASSERT_EQ(k.control->Clone(copy), QV_OK);
  auto* twin = ObjectCast<CSubstanceControl>(copy.Get());
  ASSERT_NE(twin, nullptr);
  EXPECT_TRUE(k.control->CanControl(twin));

  // The comparison walks the entries of the control it is called on, so it isn't symmetric: uid 40
  // is missed from one side and found missing from the other. Code that needs equality has to ask
  // both ways.
  twin->Keys[0].Data[40] = {1, 1, 1, 1};
  EXPECT_TRUE(k.control->CanControl(twin)) << "entries only the other key holds are not looked at";
  EXPECT_FALSE(twin->CanControl(k.control.Get()));
  twin->Keys[0].Data.erase(40);

  // Floats near 3 lie about 2.4e-7 apart, so adding 1e-6 really does change the stored value.
  twin->Keys[1].Data[7][2] += 1e-6f;
  EXPECT_FALSE(k.control->CanControl(twin)) << "values compare exactly";
  // Each difference that made the comparison fail is put back before the next one is tried, so
  // that each refusal has a single cause.
  twin->Keys[1].Data[7][2] = 3.0f;
  twin->Keys[1].TransitionStrength += 5e-6f;
  EXPECT_TRUE(k.control->CanControl(twin)) << "strengths within 1e-5";
  twin->Keys[1].TransitionType = TT_STEP;
  EXPECT_FALSE(k.control->CanControl(twin));
  twin->Keys[1].TransitionType = TT_LINEAR;
  twin->Keys.pop_back();
  EXPECT_FALSE(k.control->CanControl(twin));

  k.control->Keys = {MakeKey(0, {{1, {std::numeric_limits<float>::quiet_NaN(), 0, 0, 0}}})};
  // The keys are exact copies, NaN included, and still don't match, since a NaN is unequal even to
  // itself. A control holding one therefore differs from its own copy.
  twin->Keys = k.control->Keys;
  EXPECT_FALSE(k.control->CanControl(twin)) << "a NaN never matches";

  // Two controls without keys match, but another class of Substance control or a null pointer does
  // not.
  CPointer<CSubstanceControl> a(new CSubstanceControl), b(new CSubstanceControl);
  EXPECT_TRUE(a->CanControl(b.Get()));
  CPointer<CSubstanceLayerControl> layer(new CSubstanceLayerControl);
  EXPECT_FALSE(a->CanControl(layer.Get()));
  EXPECT_FALSE(a->CanControl(nullptr));
}

// What a control's record holds after the Substance base part: the key
// count and the keys, each after its transition part.
B KeyList(const std::vector<Key>& keys) {
  B b;
  b.U32(static_cast<std::uint32_t>(keys.size()));
  for (const Key& k : keys) {
    b.U32(1).U32(1).I32(k.Time).U32(1).U32(0).I32(k.TransitionType).F32(k.TransitionStrength);
    b.U32(1).U32(0).U32(static_cast<std::uint32_t>(k.Data.size()));
    for (const auto& [uid, v] : k.Data) b.U32(uid).F32(v[0]).F32(v[1]).F32(v[2]).F32(v[3]);
  }
  return b;
}

TEST(SubstanceKeyControl, RecordLayoutAndLoading) {
  Keyed k;
  k.control->SlaveMode = SUBSTANCE_IDENTITY;
  k.control->Keys[1].Data[0x80000001u] = {5, 6, 7, 8};  // a uid above the int32 range sorts last
  const Bytes record = material_records::RecordOf(*k.control);
  const B current = control_test::CurrentDataControlParts(u"").I32(SUBSTANCE_IDENTITY).Append(KeyList(k.control->Keys));
  ASSERT_GE(record.size(), KeyList(k.control->Keys).Size());
  // Only the end of the saved record is compared with the hand-built key list; what comes before
  // it belongs to the base parts and the slave mode.
  const Bytes tail(record.end() - static_cast<std::ptrdiff_t>(KeyList(k.control->Keys).Size()), record.end());
  EXPECT_EQ(tail, KeyList(k.control->Keys).v);
  // The fixed part is ten fields of 4 bytes, and each entry is a uid and four floats, 20 bytes.
  // This key holds uids 7, 11 and 0x80000001, so it takes 100 bytes.
  EXPECT_EQ(k.control->Keys[1].GetDiskSize(), 40u + 20u * 3u);
  EXPECT_EQ(k.control->Keys[1].Data.rbegin()->first, 0x80000001u);

  CPointer<CSubstanceControl> back;
  ASSERT_EQ(control_test::LoadRecord(306, current, back), QV_OK);
  EXPECT_EQ(back->SlaveMode, SUBSTANCE_IDENTITY);
  // Asked in both directions because either side alone would overlook entries that only the other
  // holds.
  EXPECT_TRUE(back->CanControl(k.control.Get()));
  EXPECT_TRUE(k.control->CanControl(back.Get()));
  material_records::LoadsOnlyWhole<CSubstanceControl>(current.v, 306);

  // Class version 100 holds no slave mode, which keeps its value.
  {
    // The same record without the slave mode field. Were the loader to read that field anyway, it
    // would take the key count for it and everything after would shift; ending exactly at the end
    // of the stream rules that out.
    const B older = control_test::CurrentDataControlParts(u"").Append(KeyList(k.control->Keys));
    MemStream s(306, older.v);
    ASSERT_EQ(s.Stream.SetClassVersion(&rtti::CSubstanceControl, 100), QV_OK);
    CPointer<CSubstanceControl> c(new CSubstanceControl);
    // Set before loading to a value other than the default, so that keeping it can be told from
    // resetting it.
    c->SlaveMode = SUBSTANCE_IDENTITY;
    ASSERT_EQ(c->Load(s.Stream, *s.Link, nullptr), QV_OK);
    EXPECT_TRUE(s.AtEnd());
    EXPECT_EQ(c->SlaveMode, SUBSTANCE_IDENTITY);
    EXPECT_EQ(c->Keys.size(), 2u);
  }

  // A key count of 0 keeps the keys; the first entry of a uid wins.
  {
    // The first 0 is the slave mode and the second the key count. The existing key stays, so
    // loading into a control that is in use doesn't necessarily replace its keys.
    const B none = control_test::CurrentDataControlParts(u"").I32(0).U32(0);
    MemStream s(306, none.v);
    CPointer<CSubstanceControl> c(new CSubstanceControl);
    c->Keys = {MakeKey(5, {})};
    ASSERT_EQ(c->Load(s.Stream, *s.Link, nullptr), QV_OK);
    EXPECT_EQ(c->Keys.size(), 1u);

    B twice = control_test::CurrentDataControlParts(u"").I32(0).U32(1);
    // One key that announces two entries, both for uid 3. The second still has to be read past,
    // but its values are dropped.
    twice.U32(1).U32(1).I32(0).U32(1).U32(0).I32(0).F32(50.0f).U32(1).U32(0).U32(2);
    twice.U32(3).Floats({1, 1, 1, 1}).U32(3).Floats({2, 2, 2, 2});
    CPointer<CSubstanceControl> d;
    ASSERT_EQ(control_test::LoadRecord(306, twice, d), QV_OK);
    EXPECT_EQ(d->Keys.at(0).Data, (SubstanceValueMap{{3, {1, 1, 1, 1}}}));
  }

  // A newer key record, and counts that the bytes left cannot hold.
  struct Bad {
    const char* what;
    B record;
    Result expected;
  };
  // The first and third records stop here at a key count of 1 and get their key below; the second
  // ends right after its count.
  Bad bad[] = {
      {"key 1.1", control_test::CurrentDataControlParts(u"").I32(0).U32(1), QV_E_TOO_NEW},
      {"key count", control_test::CurrentDataControlParts(u"").I32(0).U32(0xFFFFFFFFu), QV_E_BAD_DATA},
      {"entry count", control_test::CurrentDataControlParts(u"").I32(0).U32(1), QV_E_BAD_DATA},
  };
  // Differs from a loadable key with no entries only in the second number of the key's own
  // version, 1 in place of 0, which is enough for QV_E_TOO_NEW.
  bad[0].record.U32(1).U32(1).I32(0).U32(1).U32(0).I32(0).F32(50.0f).U32(1).U32(1).U32(0);
  // At 20 bytes an entry this count would need over 5 GB, while the record ends right after it.
  // The count has to be checked against the bytes left before any entries are read.
  bad[2].record.U32(1).U32(1).I32(0).U32(1).U32(0).I32(0).F32(50.0f).U32(1).U32(0).U32(0x10000000u);
  for (const Bad& b : bad) {
    CPointer<CSubstanceControl> c;
    EXPECT_EQ(control_test::LoadRecord(306, b.record, c), b.expected) << b.what;
  }
}

TEST(SubstanceKeyControl, CopiesOnlyOntoKeyControls) {
  Keyed k;
  k.control->SlaveMode = SUBSTANCE_IDENTITY;
  CPointer<CSubstanceControl> target(new CSubstanceControl);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(k.control->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->SlaveMode, SUBSTANCE_IDENTITY);
  EXPECT_TRUE(target->CanControl(k.control.Get()));
  // Copying a control onto itself must not clear the keys before they are read.
  ASSERT_EQ(k.control->CopyTo(k.control.Get(), displaced), QV_OK);
  EXPECT_EQ(k.control->Keys.size(), 2u);

  // The target is a Substance control too, but not a key control. The class is checked before
  // anything is written, so even the shared slave mode stays as it was.
  CPointer<CSubstanceClipControl> clip(new CSubstanceClipControl);
  EXPECT_EQ(k.control->CopyTo(clip.Get(), displaced), QV_E_BAD_DATA);
  EXPECT_EQ(clip->SlaveMode, SUBSTANCE_OBJECT_STATE) << "a refused copy leaves the target as it was";
}

// ---------------------------------------------------------------- layer control

// A layer control on a Substance double whose uid 1 adds up (type 1) and
// uid 2 does not.
struct Layered {
  CPointer<SubstanceDouble> substance{new SubstanceDouble};
  CPointer<CSubstanceLayerControl> control{new CSubstanceLayerControl};
  Layered() {
    // Uid 3 gets no type below, so the double reports 0 for it and it doesn't add up either. Its 7
    // makes it visible whether a value came from the object or from a layer.
    substance->Inputs = {{1, {0, 0, 0, 0}}, {2, {0, 0, 0, 0}}, {3, {7, 7, 7, 7}}};
    substance->Types = {{1, kSubstanceAddedInputType}, {2, 4}};
    EXPECT_EQ(substance->AddControl(control.Get()), QV_OK);
  }
};

TEST(SubstanceLayerControl, AddsLaterLayersToTheAddedInputs) {
  Layered l;
  ASSERT_EQ(l.control->EvaluateData(0), QV_OK);
  EXPECT_EQ(l.control->Values, l.substance->Inputs) << "without layers the object's own values";

  // Layer 0 is a key control (1 at 6000), layer 1 a constant with a uid
  // of its own, layer 2 holds nothing.
  CPointer<CSubstanceControl> keyed(new CSubstanceControl);
  // Both uids run from 0 to 1 with the same times, so any difference between them in the results
  // comes from their input types.
  keyed->Keys = {MakeKey(0, {{1, {0, 0, 0, 0}}, {2, {0, 0, 0, 0}}}), MakeKey(6000, {{1, {1, 1, 1, 1}}, {2, {1, 1, 1, 1}}})};
  CPointer<CSubstanceBaseControl> two = Constant({{1, {2, 2, 2, 2}}, {2, {2, 2, 2, 2}}, {5, {9, 9, 9, 9}}});
  CPointer<CSubstanceBaseControl> empty = Constant({});
  // The cast gives the elements of the braced list one common type, without which the loop's list
  // can't be deduced.
  for (CSubstanceBaseControl* c : {static_cast<CSubstanceBaseControl*>(keyed.Get()), two.Get(), empty.Get()})
    ASSERT_EQ(l.control->InsertLayer(c), QV_OK);
  // Inserting binds the layer to the object the layer control is on; the key control needs that
  // object to evaluate.
  EXPECT_EQ(keyed->GetControlledObject(), l.substance.Get());

  ASSERT_EQ(l.control->EvaluateData(6000), QV_OK);
  // Layer 0 gives 1 at its last key and the constant adds 2; the empty layer contributes nothing.
  EXPECT_EQ(l.control->Values.at(1), (SubstanceValue{3, 3, 3, 3}));
  EXPECT_EQ(l.control->Values.at(2), (SubstanceValue{1, 1, 1, 1})) << "another type keeps layer 0's value";
  // The key control makes an entry for each of the object's inputs, 0 where its keys have none, so
  // the object's own 7 for uid 3 is replaced.
  EXPECT_EQ(l.control->Values.at(3), (SubstanceValue{0, 0, 0, 0})) << "layer 0 gives every input";
  EXPECT_EQ(l.control->Values.count(5), 0u) << "uids only later layers hold are not added";
  ASSERT_EQ(l.control->EvaluateData(3000), QV_OK);
  // Halfway between its keys layer 0 gives 0.5, plus the constant 2.
  EXPECT_EQ(l.control->Values.at(1), (SubstanceValue{2.5f, 2.5f, 2.5f, 2.5f}));

  ASSERT_EQ(l.substance->EvaluateData(6000), QV_OK);
  EXPECT_EQ(l.substance->Applied.at(1), (SubstanceValue{3, 3, 3, 3})) << "only the layer control applies";
  EXPECT_EQ(l.substance->Applies, 1);

  // A failing layer ends the evaluation; the map keeps what it held.
  CPointer<FailingControl> failing(new FailingControl);
  ASSERT_EQ(l.control->InsertLayer(failing.Get()), QV_OK);
  // Uid 1 stands at 3 here, from the update at 6000. At time 0 the working layers would sum to 2,
  // so a map written before the failure would differ from this copy.
  const SubstanceValueMap before = l.control->Values;
  EXPECT_EQ(l.control->EvaluateData(0), QV_E_FAIL);
  EXPECT_EQ(l.control->Values, before);

  l.control->Active = false;
  // The failing layer is still in the list, so this answer also shows that an inactive layer
  // control doesn't evaluate its layers.
  EXPECT_EQ(l.control->EvaluateData(0), QV_NOTHING);
  CPointer<CSubstanceLayerControl> loose(new CSubstanceLayerControl);
  EXPECT_EQ(loose->EvaluateData(0), QV_E_INVALID_ARG);
}

TEST(SubstanceLayerControl, KeepsOneWeightPerLayer) {
  Layered l;
  CPointer<CSubstanceBaseControl> a = Constant({}), b = Constant({}), c = Constant({});
  l.control->SetModified(false);
  ASSERT_EQ(l.control->InsertLayer(a.Get()), QV_OK);
  EXPECT_TRUE(l.control->IsModified());
  ASSERT_EQ(l.control->InsertLayer(b.Get()), QV_OK);
  EXPECT_EQ(l.control->ChannelWeights, (std::vector<float>{1.0f, 1.0f}));
  // Makes the two slots distinguishable, so the later steps can show which weight moved or went.
  l.control->ChannelWeights[1] = 0.5f;

  // Refused layers: none, and one bound to another object.
  CPointer<SubstanceDouble> elsewhere(new SubstanceDouble);
  CPointer<CSubstanceBaseControl> foreign = Constant({});
  ASSERT_EQ(elsewhere->AddControl(foreign.Get()), QV_OK);
  for (CSubstanceBaseControl* refused : {static_cast<CSubstanceBaseControl*>(nullptr), foreign.Get()})
    EXPECT_EQ(l.control->InsertLayer(refused), QV_E_INVALID_ARG);
  // Here c was never inserted. A refused insert or removal leaves both the layers and the weights
  // alone, as the count below shows.
  EXPECT_EQ(l.control->RemoveLayer(c.Get()), QV_E_INVALID_ARG);
  EXPECT_EQ(l.control->RemoveLayer(nullptr), QV_E_INVALID_ARG);
  EXPECT_EQ(l.control->ChannelWeights.size(), 2u);

  // Replacing a layer releases the old one: b loses its object, while slot 1 keeps its 0.5 for c.
  ASSERT_EQ(l.control->SetLayerAt(1, c.Get()), QV_OK);
  EXPECT_EQ(l.control->ChannelWeights, (std::vector<float>{1.0f, 0.5f})) << "the weight stays with its slot";
  EXPECT_EQ(b->GetControlledObject(), nullptr);
  // Removing slot 0 takes its weight of 1 along, so c, now the only layer, still has 0.5. The
  // removed layer loses both its object and its parent entry.
  ASSERT_EQ(l.control->RemoveLayer(a.Get()), QV_OK);
  EXPECT_EQ(l.control->GetLayerCount(), 1u);
  EXPECT_EQ(l.control->ChannelWeights, (std::vector<float>{0.5f}));
  EXPECT_EQ(a->GetControlledObject(), nullptr);
  EXPECT_FALSE(a->HasParentObjects());

  l.control->SetModified(false);
  ASSERT_EQ(l.control->RemoveAllLayers(false), QV_OK);
  EXPECT_EQ(l.control->GetLayerCount(), 0u);
  EXPECT_TRUE(l.control->ChannelWeights.empty());
  EXPECT_FALSE(c->HasParentObjects());
  EXPECT_EQ(c->GetControlledObject(), nullptr);
}

TEST(SubstanceLayerControl, ComparesLayersAndWeightCounts) {
  // Builds an unattached layer control with one key control per map, each with a single key at 0.
  // Layers can be inserted before there is an object to bind them to.
  auto make = [](std::vector<SubstanceValueMap> keys) {
    CPointer<CSubstanceLayerControl> c(new CSubstanceLayerControl);
    for (auto& data : keys) {
      CPointer<CSubstanceControl> layer(new CSubstanceControl);
      layer->Keys = {MakeKey(0, data)};
      EXPECT_EQ(c->InsertLayer(layer.Get()), QV_OK);
    }
    return c;
  };
  auto a = make({{{1, {1, 1, 1, 1}}}, {{2, {2, 2, 2, 2}}}});
  auto b = make({{{1, {1, 1, 1, 1}}}, {{2, {2, 2, 2, 2}}}});
  b->ChannelWeights = {0.25f, 4.0f};
  EXPECT_TRUE(a->CanControl(b.Get())) << "weight values are not compared";
  // Three weights against two layers: adding to ChannelWeights directly leaves the layer list as
  // it is.
  b->ChannelWeights.push_back(1.0f);
  EXPECT_FALSE(a->CanControl(b.Get())) << "weight counts are";
  EXPECT_FALSE(a->CanControl(make({{{1, {1, 1, 1, 1}}}}).Get()));
  // Differs from a only in the last component of uid 2, 3 against 2, so the comparison reaches
  // into the layers and not just their number.
  EXPECT_FALSE(a->CanControl(make({{{1, {1, 1, 1, 1}}}, {{2, {2, 2, 2, 3}}}}).Get()));
  EXPECT_FALSE(a->CanControl(nullptr));
  EXPECT_FALSE(a->CanControl(CPointer<CSubstanceControl>(new CSubstanceControl).Get()));
  EXPECT_TRUE(make({})->CanControl(make({}).Get()));
}

TEST(SubstanceLayerControl, CopiesHandTheLayersOver) {
  Layered from, onto;
  CPointer<CSubstanceBaseControl> a = Constant({}), b = Constant({}), old = Constant({});
  ASSERT_EQ(from.control->InsertLayer(a.Get()), QV_OK);
  ASSERT_EQ(from.control->InsertLayer(b.Get()), QV_OK);
  from.control->ChannelWeights = {0.5f, 2.0f};
  ASSERT_EQ(onto.control->InsertLayer(old.Get()), QV_OK);

  // Clones: a plain clone has the weights but no layers; a clone through a
  // map clones the layers without adding weights.
  CPointer<CBase> shallow;
  ASSERT_EQ(from.control->Clone(shallow), QV_OK);
  auto* s = ObjectCast<CSubstanceLayerControl>(shallow.Get());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetLayerCount(), 0u);
  EXPECT_EQ(s->ChannelWeights, from.control->ChannelWeights);
  // The map makes this clone a deep one: its layers are new objects whose only parent is the
  // clone.
  CloneMap map;
  CPointer<CBase> deep;
  ASSERT_EQ(from.control->CloneWithMap(deep, map, nullptr), QV_OK);
  auto* d = ObjectCast<CSubstanceLayerControl>(deep.Get());
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->GetLayerCount(), 2u);
  EXPECT_NE(d->GetLayer(0), a.Get());
  EXPECT_EQ(d->GetLayer(0)->GetParentObjects(), (std::vector<CControl*>{d}));
  // Still two weights: adding the cloned layers must not append 1.0 for each, or the clone would
  // end up with four.
  EXPECT_EQ(d->ChannelWeights, from.control->ChannelWeights);

  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(from.control->CopyTo(from.control.Get(), displaced), QV_OK);
  EXPECT_EQ(from.control->GetLayerCount(), 2u) << "a copy onto itself keeps the layers";
  EXPECT_TRUE(displaced.empty());

  CPointer<CSubstanceClipControl> clip(new CSubstanceClipControl);
  // Refused before anything moves; the copy below still finds both layers in from.
  EXPECT_EQ(from.control->CopyTo(clip.Get(), displaced), QV_E_BAD_DATA);

  // Layers are handed over, not duplicated: from loses them, and the layer that onto held before
  // goes to displaced. The self copy and the refused copy added nothing to that list, so it holds
  // exactly one entry.
  ASSERT_EQ(from.control->CopyTo(onto.control.Get(), displaced), QV_OK);
  EXPECT_EQ(from.control->GetLayerCount(), 0u);
  // After a copy the source has two weights and no layers, so the count of one per layer doesn't
  // hold for it any more.
  EXPECT_EQ(from.control->ChannelWeights.size(), 2u) << "the source keeps its weights";
  ASSERT_EQ(onto.control->GetLayerCount(), 2u);
  EXPECT_EQ(onto.control->GetLayer(0), a.Get());
  EXPECT_EQ(onto.control->ChannelWeights, (std::vector<float>{0.5f, 2.0f}));
  EXPECT_EQ(a->GetParentObjects(), (std::vector<CControl*>{onto.control.Get()})) << "the parent lists follow";
  // Both layers were bound to from's object until now; a layer left bound there would be evaluated
  // for the wrong inputs.
  EXPECT_EQ(a->GetControlledObject(), onto.control->GetControlledObject());
  ASSERT_EQ(displaced.size(), 1u);
  EXPECT_EQ(displaced[0].Get(), old.Get());
  EXPECT_FALSE(old->HasParentObjects());
}

TEST(SubstanceLayerControl, RecordAndStreamRoundTrip) {
  scene_test::Creators();
  RegisterMaterialClasses();
  // Loading finds classes by these names, so each creator must exist and make an object that
  // reports the same name.
  for (const char* name : {"CSubstanceControl", "CSubstanceLayerControl"}) {
    CPointer<CBase> made;
    ASSERT_NE(FindClassCreator(name), nullptr) << name;
    ASSERT_EQ(FindClassCreator(name)(made), QV_OK);
    EXPECT_STREQ(made->GetRtti().Name, name);
  }

  ResetUniqueIDs(700);
  Layered l;
  CPointer<CSubstanceControl> keyed(new CSubstanceControl);
  keyed->Keys = {MakeKey(0, {{1, {1, 1, 1, 1}}}), MakeKey(6000, {{1, {3, 3, 3, 3}}})};
  keyed->Frequency = 2.0f;
  // An empty layer control as a layer, to cover nesting and a control that has no keys at all.
  CPointer<CSubstanceLayerControl> inner(new CSubstanceLayerControl);
  ASSERT_EQ(l.control->InsertLayer(keyed.Get()), QV_OK);
  ASSERT_EQ(l.control->InsertLayer(inner.Get()), QV_OK);
  l.control->ChannelWeights = {0.5f, 0.75f};
  l.control->SlaveMode = SUBSTANCE_IDENTITY;
  // The key control's last key is at 6000 and its frequency is 2, so it is reached at 3000; the
  // empty inner control counts as 0.
  EXPECT_EQ(l.control->GetLastKeyTime(), 3000) << "a layer's last key over its frequency";
  EXPECT_EQ(inner->GetLastKeyTime(), 0);

  // The layer control's own part: layer ids, then the weights.
  const Bytes record = material_records::RecordOf(*l.control);
  B own;
  // Two counts of 4 bytes, two ids of 8 and two weights of 4 make 32 bytes at the end of the
  // record. The layers are stored as ids, in layer order, not as nested records.
  own.U32(2).U64(keyed->GetNorqID()).U64(inner->GetNorqID()).U32(2).F32(0.5f).F32(0.75f);
  ASSERT_GE(record.size(), own.Size());
  EXPECT_EQ(Bytes(record.end() - static_cast<std::ptrdiff_t>(own.Size()), record.end()), own.v);

  // Adds a 4 to members described as quaternions, which is how a key's four floats appear as
  // kData4 in the list below.
  struct Names : material_records::MemberNames {
    void MemberQuaternion(const WString& n, float*, bool) override { Add(n, "4"); }
  } names;
  l.control->DescribeMembers(names);
  ASSERT_GE(names.Lines.size(), 5u);
  // A class lists its own members before those of its base, so the five lines end where the base
  // part begins.
  EXPECT_EQ(std::vector<std::string>(names.Lines.begin(), names.Lines.begin() + 5),
            (std::vector<std::string>{"[CSubstanceLayerControl Member", "ChannelWeights(2", "0", "1",
                                      "[CSubstanceBaseControl Member"}));
  Names keyNames;
  keyed->Keys[0].DescribeMembers(keyNames);
  EXPECT_EQ(keyNames.Lines, (std::vector<std::string>{"Time", "kData4", "TransitionType", "TransitionStrength"}));

  const scene_test::Bytes first = scene_test::SaveRoot(l.substance.Get());
  ASSERT_FALSE(first.empty());
  CStream loaded;
  // Ids are part of the saved bytes, so numbering starts again from the same value as before the
  // first save; the byte comparison below relies on it.
  ResetUniqueIDs(700);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  // The double declares no class information of its own, so the root comes back as a plain CNode.
  // Structure and bindings can be checked on it, but its controls have no Substance to evaluate.
  auto* node = ObjectCast<CNode>(loaded.GetRootNode(0));
  ASSERT_NE(node, nullptr);
  auto* back = ObjectCast<CSubstanceLayerControl>(node->GetControl());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->SlaveMode, SUBSTANCE_IDENTITY);
  EXPECT_EQ(back->ChannelWeights, l.control->ChannelWeights);
  ASSERT_EQ(back->GetLayerCount(), 2u);
  auto* keyedBack = ObjectCast<CSubstanceControl>(back->GetLayer(0));
  ASSERT_NE(keyedBack, nullptr);
  EXPECT_TRUE(keyedBack->CanControl(keyed.Get()));
  // Neither the parent nor the object is taken for granted after loading: both links have to be
  // rebuilt to the loaded objects, not to those that were saved.
  EXPECT_EQ(keyedBack->GetParentObjects(), (std::vector<CControl*>{back}));
  EXPECT_EQ(keyedBack->GetControlledObject(), node);
  EXPECT_NE(ObjectCast<CSubstanceLayerControl>(back->GetLayer(1)), nullptr);
  EXPECT_TRUE(back->CanControl(l.control.Get()));
  EXPECT_EQ(scene_test::SaveRoot(node), first) << "save, load and save again give the same bytes";

  // A weight count of 0 keeps the weights; one the bytes cannot hold fails.
  const Bytes base = material_records::RecordOf(*CPointer<CSubstanceBaseControl>(new CSubstanceBaseControl));
  {
    // No layers and no weights; the weight set before loading stays.
    MemStream s(306, B().Append(base).U32(0).U32(0).v);
    CPointer<CSubstanceLayerControl> c(new CSubstanceLayerControl);
    c->ChannelWeights = {3.0f};
    ASSERT_EQ(c->Load(s.Stream, *s.Link, nullptr), QV_OK);
    EXPECT_EQ(c->ChannelWeights, (std::vector<float>{3.0f}));
  }
  // The first record claims too many weights, the second too many layers. At 4 bytes each,
  // 0x40000000 weights are exactly 2 to the power of 32 bytes, a product that becomes 0 in 32-bit
  // arithmetic and would then seem to fit.
  for (const B& damaged : {B().Append(base).U32(0).U32(0x40000000u), B().Append(base).U32(0x40000000u)}) {
    CPointer<CSubstanceLayerControl> c;
    EXPECT_EQ(control_test::LoadRecord(306, damaged, c), QV_E_BAD_DATA);
  }
}

// ---------------------------------------------------------------- the real object

// A layer control of two key controls on a Substance object: the image
// input starts its key at 0, the layers add up only for the input whose
// descriptor says so, and the object stores what changed once per update.
TEST(SubstanceControls, DriveASubstanceObject) {
  CPointer<CSubstance> substance(new CSubstance);
  substance->InputValues[1] = {0, 1, {0.5f, 0.5f, 0.5f, 0.5f}};
  substance->InputValues[2] = {0, 2, {0.25f, 0, 0, 0}};
  substance->InputValues[3] = {0, 3, {7, 7, 7, 7}};
  substance->ImageInputs[3].Uid = 3;
  // Only uid 1 gets the added type; uid 2 keeps type 0, so the second layer must not change it.
  substance->GetInputDescriptor(1).Type = kSubstanceAddedInputType;
  int changes = 0;
  // Counts the object's change notices, to tell an update that stored something from one that
  // found equal values.
  substance->ChangeHook = [&](CSubstance*) { ++changes; };

  CPointer<CSubstanceLayerControl> layers(new CSubstanceLayerControl);
  ASSERT_EQ(substance->AddControl(layers.Get()), QV_OK);
  CPointer<CSubstanceControl> base(new CSubstanceControl), extra(new CSubstanceControl);
  // The layer control is already on the object, so inserting binds base to it as well.
  // AddInitialKey depends on that and fails for a control without an object.
  ASSERT_EQ(layers->InsertLayer(base.Get()), QV_OK);
  ASSERT_EQ(layers->InsertLayer(extra.Get()), QV_OK);
  ASSERT_EQ(base->AddInitialKey(), QV_OK);
  EXPECT_EQ(base->Keys.at(0).Data.at(3), (SubstanceValue{0, 0, 0, 0})) << "an image input reads 0";
  EXPECT_EQ(base->Keys.at(0).Data.at(1), substance->InputValues[1].Value);
  // At 3000 this layer gives 0.5 for uids 1 and 2 and nothing for uid 3.
  extra->Keys = {MakeKey(0, {{1, {0, 0, 0, 0}}, {2, {0, 0, 0, 0}}}), MakeKey(6000, {{1, {1, 1, 1, 1}}, {2, {1, 1, 1, 1}}})};

  ASSERT_EQ(substance->EvaluateData(3000), QV_OK);
  // Two inputs change in this update, uid 1 from 0.5 to 1 and uid 3 from 7 to 0, but the hook runs
  // once.
  EXPECT_EQ(changes, 1);
  // Layer 0's initial key holds 0.5 and the second layer adds 0.5.
  EXPECT_EQ(substance->InputValues[1].Value, (SubstanceValue{1, 1, 1, 1}));
  EXPECT_EQ(substance->InputValues[2].Value, (SubstanceValue{0.25f, 0, 0, 0})) << "type 0 keeps layer 0's value";
  EXPECT_EQ(substance->InputValues[3].Value, (SubstanceValue{0, 0, 0, 0}));
  // The same time gives the same values, and since they equal what is stored the hook must stay
  // silent.
  ASSERT_EQ(substance->EvaluateData(3000), QV_OK);
  EXPECT_EQ(changes, 1) << "nothing moved";
}

}  // namespace
