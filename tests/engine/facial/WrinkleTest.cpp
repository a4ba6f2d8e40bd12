// Wrinkle data and its controls: the wrinkle's layouts old and new (weights
// and group pairs spread after its references resolve), rule records,
// clones and copies; the keyed layer weight; the rule evaluation into the
// mesh's 4 x 80 table (range, factor, strongest contribution, rules that
// cannot be placed), and the layer controls' lists through a load and a
// copy, with sources that go away.
#include <gtest/gtest.h>

#include "../character/ByteStream.h"
#include "../character/SavedRecord.h"
#include "../scene/SceneFixtures.h"
#include "FacialClassSet.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/control/ControlClasses.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/facial/FacialClasses.h"
#include "qv/facial/FacialWeightClipLayer.h"
#include "qv/facial/Wrinkle.h"
#include "qv/object/Helpers.h"
#include "qv/persistence/MemberLink.h"
#include "qv/scene/TriMesh.h"
#include "qv/uniqueid/UniqueId.h"

namespace QV {
namespace {

using qvtest::B;
using qvtest::ByteStream;
using qvtest::Bytes;
using Rule = CWrinkle::CWrinkleRuleData;

void Classes() { facial_test::RegisterFacialTestClasses(); }

using qvtest::Saved;
using qvtest::AfterId;

// The evaluation finds the facial weight through uChannelKey, not through the name: a case further
// down replaces the key alone and the rule then finds no source. set, mask and channel choose the
// table cell that the rule writes.
Rule MakeRule(float lo, float hi, float weight, std::uint64_t set = 0, std::uint64_t mask = 0, std::uint64_t channel = 0) {
  Rule r;
  r.bActive = true;
  r.strExpressionName = u"Smile";
  r.fRangeMin = lo;
  r.fRangeMax = hi;
  r.fWeight = weight;
  r.uWrinkleTextureIndex = set;
  r.uMaskIndex = mask;
  r.MaskChannel = channel;
  r.uChannelKey = FacialWeightNameHash(u"Smile");
  return r;
}

TEST(Wrinkle, LayoutRulesCopiesAndClones) {
  Classes();
  CWrinkle w;
  // Sizes are measured against a saved CTelra, so the added terms are what the wrinkle itself
  // writes. The second size exceeds the first by 79 bytes for one rule, 4 for one diffuse weight
  // and 12 for one group value (8) with its weight (4).
  const std::size_t base = Saved(CTelra()).size();
  EXPECT_EQ(Saved(w).size(), base + 16 + 4 + 7 * 4 + 1 + 16 + 3 * 4 + 3 * 8);
  w.Rules().push_back(MakeRule(0.2f, 0.8f, 0.5f));
  w.Rules()[0].vecExpressionNames = {u"Grin"};
  // The fixed 57 bytes are 8 of version, 1 active flag, 4 of name length, 24 for three indices, 12
  // for three floats, 4 for the name count and 4 for the channel kind. "Smile" adds 5 x 2 bytes,
  // "Grin" a length word and 4 x 2, which makes 79. The run-time weight takes no room in the
  // record.
  EXPECT_EQ(w.GetRules()[0].GetDiskSize(), 57u + 10 + 4 + 8);
  w.GlobalWeight = 0.75f;
  w.WrinkleDiffuseWeights = {0.5f};
  w.GroupValues[1] = {9};
  w.GroupWeights[1] = {0.25f};
  w.bWrinkleFlag = true;
  const Bytes bytes = Saved(w);
  EXPECT_EQ(bytes.size(), base + 16 + 4 + 79 + 7 * 4 + 1 + 16 + 3 * 4 + 4 + 3 * 8 + 12);
  {
    // Load reads from byte 12 of the record onward; with the first 12 bytes left in, every field
    // would be read from the wrong place.
    ByteStream in(Bytes(bytes.begin() + 12, bytes.end()));
    CLoadContext link;
    CWrinkle back;
    ASSERT_EQ(back.Load(in, link, nullptr), QV_OK);
    EXPECT_EQ(in.BytesLeft(), 0u);
    ASSERT_EQ(back.ResolveReferences(in, link), QV_OK);
    ASSERT_EQ(back.GetRules().size(), 1u);
    EXPECT_EQ(back.GetRules()[0].vecExpressionNames, std::vector<WString>{u"Grin"});
    EXPECT_EQ(back.GroupValues[1], std::vector<std::uint64_t>{9});
    // Saving the loaded copy again must give the same bytes. The comparison starts after the id
    // because back is a different object from w.
    EXPECT_EQ(AfterId(Saved(back)), AfterId(bytes));
  }

  // Rules: 1.0 ends after the weight; 1.2 is refused.
  for (std::uint32_t minor : {0u, 2u}) {
    B r;
    r.u32(1).u32(minor).u8(1).wstr(u"A").u64(1).u64(2).u64(3).floats({0.1f, 0.9f, 2});
    // The name count and the channel kind follow the three floats only from minor version 1 on.
    // The 1.2 record has them too, so it is refused for its number and not for missing bytes.
    if (minor > 0) r.u32(0).i32(1);
    ByteStream in(r.d);
    Rule rule;
    // A value preset before the load shows that a 1.0 record, which has no channel kind, leaves
    // the member as it was.
    rule.nChannelKind = 5;
    const Result res = rule.Load(in);
    if (minor == 2) {
      EXPECT_EQ(res, QV_E_TOO_NEW);
      continue;
    }
    ASSERT_EQ(res, QV_OK);
    EXPECT_EQ(in.BytesLeft(), 0u);
    EXPECT_EQ(rule.MaskChannel, 3u);
    EXPECT_EQ(rule.nChannelKind, 5);
  }

  // Clones restart the run-time weights; copies keep them and the target's
  // surplus entries.
  CPointer<CNode> a = scene_test::MakeNode(u"A"), b = scene_test::MakeNode(u"B"), c = scene_test::MakeNode(u"C");
  w.List(CWrinkle::kMask) = {CPointer<CBase>(a.Get())};
  ASSERT_EQ(w.SetRuleRuntimeWeight(0, 0.3f), QV_OK);
  // The wrinkle has one rule, so index 1 is out of range and the call fails.
  EXPECT_EQ(w.SetRuleRuntimeWeight(1, 0.3f), QV_E_FAIL);
  CPointer<CBase> clone;
  ASSERT_EQ(w.Clone(clone), QV_OK);
  EXPECT_EQ(ObjectCast<CWrinkle>(clone.Get())->GetRules()[0].fRuntimeWeight, 1.0f);
  // A plain clone shares the listed node with its source, while the mapped clone below gets a node
  // of its own.
  EXPECT_EQ(ObjectCast<CWrinkle>(clone.Get())->GetListEntry(CWrinkle::kMask, 0), a.Get());
  CloneMap map;
  CPointer<CBase> mapped;
  ASSERT_EQ(w.CloneWithMap(mapped, map, nullptr), QV_OK);
  CBase* mappedMask = ObjectCast<CWrinkle>(mapped.Get())->GetListEntry(CWrinkle::kMask, 0);
  ASSERT_NE(mappedMask, nullptr);
  EXPECT_NE(mappedMask, a.Get());
  CWrinkle target;
  target.List(CWrinkle::kMask) = {CPointer<CBase>(b.Get()), CPointer<CBase>(c.Get())};
  std::vector<CPointer<CBase>> displaced;
  // Copying one mask entry (a) onto two (b, c) gives a, c: index 0 is overwritten, index 1 stays.
  // The replaced b is handed back in displaced, which keeps it alive until the caller lets go of
  // it.
  ASSERT_EQ(w.CopyTo(&target, displaced), QV_OK);
  EXPECT_EQ(target.GetRules()[0].fRuntimeWeight, 0.3f);
  EXPECT_EQ(target.GetListEntry(CWrinkle::kMask, 0), a.Get());
  EXPECT_EQ(target.GetListEntry(CWrinkle::kMask, 1), c.Get());
  EXPECT_EQ(target.GetListEntry(CWrinkle::kMask, 2), nullptr);
  ASSERT_EQ(displaced.size(), 1u);
  EXPECT_EQ(displaced[0].Get(), b.Get());
  EXPECT_EQ(target.GlobalWeight, 0.75f);
  EXPECT_TRUE(target.HasCustomData());
}

TEST(Wrinkle, OlderLayoutsSpreadTheirPairsOverTheGroups) {
  Classes();
  const Bytes head = Saved(CTelra());
  std::vector<CPointer<CNode>> nodes;
  // Writes a list as its count and then the node ids. The nodes are kept in the outer vector so
  // that they still exist when the references are resolved.
  auto ids = [&](B& b, int n) {
    b.u32(static_cast<std::uint32_t>(n));
    for (int i = 0; i < n; ++i) {
      nodes.push_back(scene_test::MakeNode(u"N"));
      b.u64(nodes.back()->GetNorqID());
    }
  };
  for (std::int32_t v : {103, 105}) {
    SCOPED_TRACE(v);
    nodes.clear();
    B b;
    b.bytes(Bytes(head.begin() + 12, head.end())).u64(0).u64(0).u32(0);
    ids(b, 1);            // group 1
    ids(b, v == 105 ? 4 : 0);  // group 2
    ids(b, 3);            // diffuse
    ids(b, 0);            // normal
    ids(b, 0);            // mask
    ids(b, 0);            // roughness
    ids(b, 0);            // group 3
    b.u8(1);
    // Version 104 brought one value and weight pair for each of the three groups, 105 the global
    // weight. At 103 none of this is in the stream, so the wrinkle must fill in defaults.
    if (v >= 104) b.u64(0).f32(1).u64(7).f32(0.25f).u64(0).f32(1);
    if (v >= 105) b.f32(0.5f);
    ByteStream in(b.d);
    // The stream tells Load which class version it holds; without this entry the old bytes would
    // be read in the current layout.
    in.ClassVersions[&rtti::CWrinkle] = v;
    for (auto& n : nodes) in.Objects[n->GetNorqID()] = n.Get();
    CLoadContext link;
    CWrinkle w;
    ASSERT_EQ(w.Load(in, link, nullptr), QV_OK);
    EXPECT_EQ(in.BytesLeft(), 0u);
    // The pairs can be spread only now, because a group's entry count is the length of its node
    // list.
    ASSERT_EQ(w.ResolveReferences(in, link), QV_OK);
    // These layouts store no diffuse weights, so the three diffuse nodes get 1 each.
    EXPECT_EQ(w.WrinkleDiffuseWeights, (std::vector<float>{1, 1, 1}));
    EXPECT_NE(w.GetListEntry(CWrinkle::kDiffuse, 2), nullptr);
    EXPECT_EQ(w.GlobalWeight, v == 105 ? 0.5f : 0.0f);
    // Group 1 has one node and ends with value 0 and weight 1 in both versions: read from the
    // stream at 105, filled in at 103.
    EXPECT_EQ(w.GroupValues[0], std::vector<std::uint64_t>{0});
    EXPECT_EQ(w.GroupWeights[0], std::vector<float>{1.0f});
    if (v == 105) {
      // The single stored pair (7, 0.25) is repeated for the four nodes of group 2.
      EXPECT_EQ(w.GroupValues[1], (std::vector<std::uint64_t>{7, 7, 7, 7}));
      EXPECT_EQ(w.GroupWeights[1], (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f}));
    } else {
      EXPECT_TRUE(w.GroupValues[1].empty());
    }
    // Group 3 has no nodes, so its stored pair (0, 1) at version 105 leaves no entry behind.
    EXPECT_TRUE(w.GroupValues[2].empty());
    EXPECT_TRUE(w.bWrinkleFlag);
  }
}

CWrinkleDataControl::CWrinkleDataKey WrinkleKey(QVTime t, float w) {
  CWrinkleDataControl::CWrinkleDataKey k;
  k.Time = t;
  k.CustomWeight = w;
  return k;
}

TEST(WrinkleDataControl, KeyedWeightsAndOlderLayouts) {
  CWrinkleDataControl c;
  ASSERT_EQ(c.EvaluateData(100), QV_OK);
  // Without keys the weight is 1, so a layer that nobody has keyed leaves its rule at full
  // strength.
  EXPECT_EQ(c.EvaluatedWeight, 1.0f);
  c.Keys = {WrinkleKey(0, 0.3f)};
  // A single key holds at any time, even far past its own.
  ASSERT_EQ(c.EvaluateData(99999), QV_OK);
  EXPECT_FLOAT_EQ(c.EvaluatedWeight, 0.3f);
  c.Keys = {WrinkleKey(0, 0), WrinkleKey(6000, 1)};
  // Between two keys the weight runs linearly: 1500 of 6000 ticks from 0 to 1 gives 0.25.
  ASSERT_EQ(c.EvaluateData(1500), QV_OK);
  EXPECT_FLOAT_EQ(c.EvaluatedWeight, 0.25f);
  const std::size_t base = Saved(CDataControl()).size();
  const Bytes bytes = Saved(c);
  // The count takes 4 bytes and the two keys 40 each.
  EXPECT_EQ(bytes.size(), base + 4 + 80);

  // 1.2 holds four unused ids and no keys, 1.3 four ids and the keys, 1.4
  // the keys alone.
  const Bytes head(bytes.begin() + 12, bytes.begin() + static_cast<std::ptrdiff_t>(base));
  // What follows the base class is the count and the keys, 84 bytes, which are reused unchanged
  // for the old layouts that hold keys.
  const Bytes keys(bytes.begin() + static_cast<std::ptrdiff_t>(base), bytes.end());
  for (std::int32_t v : {100, 101, 102, 103, 104}) {
    B b;
    b.bytes(head);
    // Version 1.0 has two of the unused ids and 1.1 three. They must be read past even though
    // nothing keeps them, or the key count would be taken from an id.
    const int ids = v == 100 ? 2 : v == 101 ? 3 : v <= 103 ? 4 : 0;
    for (int i = 0; i < ids; ++i) b.u64(0);
    if (v >= 103) b.bytes(keys);
    ByteStream in(b.d);
    in.ClassVersions[&rtti::CWrinkleDataControl] = v;
    CLoadContext link;
    CWrinkleDataControl o;
    ASSERT_EQ(o.Load(in, link, nullptr), QV_OK) << v;
    EXPECT_EQ(in.BytesLeft(), 0u) << v;
    EXPECT_EQ(o.Keys.size(), v >= 103 ? 2u : 0u) << v;
  }
  B newer;
  // One key of the usual 40 bytes under the current class version: the stream is long enough, so
  // the refusal comes from the version numbers inside the key.
  newer.bytes(head).u32(1).u32(1).u32(1).i32(0).u32(1).u32(0).i32(0).f32(50).u32(1).u32(1).f32(1);
  ByteStream in(newer.d);
  CLoadContext link;
  CWrinkleDataControl refused;
  EXPECT_EQ(refused.Load(in, link, nullptr), QV_E_TOO_NEW);
}

// A mesh showing one wrinkle, a facial weight object answering "Smile",
// and a layer control over the wrinkle with one layer per rule.
struct Face {
  CPointer<CNode> Character;
  CPointer<CTriMesh> Mesh;
  CPointer<CWrinkle> Wrinkle;
  CPointer<CFacialWeightObject> Object;
  CPointer<CFacialWeightKeyControl> Keys;
  CPointer<CWrinkleDataLayerControl> Layer;

  // The order matters: the wrinkle is registered before anything evaluates, which gives the mesh
  // the table that Cell reads, and the weight object is attached and evaluated before the layer
  // control asks it for "Smile".
  explicit Face(float smile) {
    Classes();
    Character = scene_test::MakeNode(u"Char");
    CPointer<CTriMeshData> data(new CTriMeshData);
    data->AllocateXYZ(3);
    Mesh = scene_test::MakeMesh(data.Get());
    Character->AttachChild(Mesh.Get());
    Wrinkle = new CWrinkle;
    Wrinkle->GlobalWeight = 1.0f;
    EXPECT_EQ(Mesh->RegisterWrinkle(Wrinkle.Get()), QV_OK);
    Object = new CFacialWeightObject;
    EXPECT_EQ(Character->AddControl(Object.Get()), QV_OK);
    Keys = new CFacialWeightKeyControl;
    // Names come first, then the curves built from them, then the key that is set on the curve of
    // that name.
    Keys->SetWeightNames({u"Smile"});
    EXPECT_EQ(Keys->BuildWeightCurves(), QV_OK);
    Keys->SetWeightKey(smile, 0, u"Smile");
    EXPECT_EQ(Object->SetWeightControl(0, Keys.Get()), QV_OK);
    // The tests evaluate only the layer control, so the object must already hold its weight for
    // time 0 here.
    EXPECT_EQ(Object->EvaluateRts(0), QV_OK);
    Layer = new CWrinkleDataLayerControl;
    EXPECT_EQ(Mesh->AddControl(Layer.Get()), QV_OK);
    Layer->SourceWrinkle = Wrinkle.Get();
    EXPECT_EQ(Layer->AddWeightSource(Object.Get()), QV_OK);
  }
  // Rules and layers are paired by index, so both lists grow together. The new layer has no keys
  // and therefore counts as 1.
  void AddRule(const Rule& r) {
    Wrinkle->Rules().push_back(r);
    CPointer<CWrinkleDataControl> layer(new CWrinkleDataControl);
    EXPECT_EQ(Layer->InsertLayer(layer.Get()), QV_OK);
  }
  // The table is flat, with 80 columns to a set, and a column is mask * 4 + channel. The wrinkle
  // must be registered with the mesh, since the pointer is dereferenced unchecked.
  float Cell(std::size_t set, std::size_t column) const { return (*Mesh->GetWrinkleWeights(Wrinkle.Get()))[set * 80 + column]; }
};

TEST(WrinkleDataLayer, RulesGiveTheStrongestClampedContribution) {
  struct Row {
    float Smile;
    bool Source;
    float Cell;
  } rows[] = {{0.9f, true, 0.4f}, {0.1f, true, 0.1f}, {0.5f, true, 0.25f}, {0.9f, false, 0.1f}};
  // The weight is clamped to 0.2..0.8 and then multiplied by 0.5: 0.9 gives 0.8 * 0.5 = 0.4, and
  // 0.1 gives 0.2 * 0.5 = 0.1. With no source the weight counts as 0 and is still raised to 0.2,
  // which again gives 0.1.
  for (const Row& r : rows) {
    Face f(r.Smile);
    // Set 1, mask 2 and channel 3 lead to column 2 * 4 + 3 = 11.
    Rule rule = MakeRule(0.2f, 0.8f, 0.5f, 1, 2, 3);
    if (!r.Source) rule.uChannelKey = FacialWeightNameHash(u"Frown");  // no source knows it
    f.AddRule(rule);
    ASSERT_EQ(f.Layer->EvaluateData(0), QV_OK);
    EXPECT_FLOAT_EQ(f.Cell(1, 11), r.Cell) << r.Smile << " " << r.Source;
  }

  // Two rules on one cell keep the larger; a negative factor leaves 0; a
  // rule beyond the table, or inactive, writes nothing; a layer weight
  // scales its rule and becomes its run-time weight.
  Face f(1.0f);
  f.AddRule(MakeRule(0, 1, 0.6f));
  f.AddRule(MakeRule(0, 1, 0.3f));
  f.AddRule(MakeRule(0, 1, -1.0f, 2));
  // Set 4 is one past the last of the four sets.
  f.AddRule(MakeRule(0, 1, 1.0f, 4));
  // Mask 20 would give column 80, one past the row; in the flat table that index is the first cell
  // of set 1.
  f.AddRule(MakeRule(0, 1, 1.0f, 0, 20));
  // Mask 19 with channel 3 is column 79, so in set 3 this is the last cell of the table.
  f.AddRule(MakeRule(0, 1, 1.0f, 3, 19, 3));
  Rule off = MakeRule(0, 1, 1.0f, 3, 0, 0);
  off.bActive = false;
  f.AddRule(off);
  // A recognisable value: it must survive the evaluation, since an inactive rule is skipped before
  // its run-time weight is written.
  ASSERT_EQ(f.Wrinkle->SetRuleRuntimeWeight(6, 0.125f), QV_OK);
  f.Layer->GetLayer(5)->Keys = {WrinkleKey(0, 0.5f)};
  ASSERT_EQ(f.Layer->EvaluateData(0), QV_OK);
  EXPECT_FLOAT_EQ(f.Cell(0, 0), 0.6f);
  EXPECT_EQ(f.Cell(2, 0), 0.0f);
  EXPECT_FLOAT_EQ(f.Cell(3, 79), 0.5f);
  EXPECT_EQ(f.Cell(3, 0), 0.0f);
  EXPECT_FLOAT_EQ(f.Wrinkle->GetRules()[5].fRuntimeWeight, 0.5f);
  EXPECT_EQ(f.Wrinkle->GetRules()[6].fRuntimeWeight, 0.125f);
  // A rule without a layer writes nothing either.
  f.Wrinkle->Rules().push_back(MakeRule(0, 1, 1.0f, 1, 5, 0));
  // There are now eight rules and seven layers. The new rule would write set 1, column 5 * 4 = 20.
  ASSERT_EQ(f.Layer->EvaluateData(0), QV_OK);
  EXPECT_EQ(f.Cell(1, 20), 0.0f);

  // A mesh without a table for the wrinkle: nothing is computed.
  Face none(1.0f);
  none.AddRule(MakeRule(0, 1, 1.0f));
  CPointer<CWrinkle> other(new CWrinkle);
  none.Layer->SourceWrinkle = other.Get();
  // With the same rules and a matching layer, the missing table is the only thing that can stop
  // the evaluation.
  other->Rules() = none.Wrinkle->Rules();
  // A run through the rules would replace this 0.75 with the layer's weight of 1.
  ASSERT_EQ(other->SetRuleRuntimeWeight(0, 0.75f), QV_OK);
  ASSERT_EQ(none.Layer->EvaluateData(0), QV_OK);
  EXPECT_EQ(other->GetRules()[0].fRuntimeWeight, 0.75f);
}

TEST(WrinkleDataLayer, ListsThroughALoadACopyAndDeletedSources) {
  Face f(0.5f);
  f.AddRule(MakeRule(0, 1, 1));
  f.AddRule(MakeRule(0, 1, 1));
  CPointer<CFacialWeightObject> second(new CFacialWeightObject), third(new CFacialWeightObject);
  ASSERT_EQ(f.Layer->AddWeightSource(second.Get()), QV_OK);
  ASSERT_EQ(f.Layer->AddWeightSource(third.Get()), QV_OK);
  const std::size_t base = Saved(CDataControl()).size();
  // The last two terms are two layer ids and three source ids of 8 bytes each.
  EXPECT_EQ(Saved(*f.Layer).size(), base + 16 + 16 + 24);
  auto* collect = new CWrinkleCollectLayerControl;
  // The layer control moves under a collect control on the mesh.
  CPointer<CWrinkleDataLayerControl> layer = f.Layer;
  ASSERT_EQ(f.Mesh->RemoveControl(layer.Get()), QV_OK);
  ASSERT_EQ(f.Mesh->AddControl(collect), QV_OK);
  ASSERT_EQ(collect->InsertLayer(layer.Get()), QV_OK);

  ResetUniqueIDs(900);
  const Bytes tree = scene_test::SaveRoot(f.Character.Get());
  CStream loaded;
  ASSERT_EQ(scene_test::ReadStream(loaded, tree), QV_OK);
  auto* c = ObjectCast<CWrinkleCollectLayerControl>(
      FindObjectOfClass(loaded.GetRootNode(0), rtti::CWrinkleCollectLayerControl));
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->GetLayerCount(), 1u);
  auto* l = ObjectCast<CWrinkleDataLayerControl>(FindObjectOfClass(loaded.GetRootNode(0), rtti::CWrinkleDataLayerControl));
  ASSERT_NE(l, nullptr);
  // Both levels come back: the data layers hang under the layer control, which itself is a layer
  // of the collect control.
  EXPECT_EQ(l->GetLayerCount(), 2u);
  // The character's weight object is in the file; the other sources are not.
  ASSERT_EQ(l->GetWeightSourceCount(), 3u);
  EXPECT_NE(l->GetWeightSource(0), nullptr);
  // A source that cannot be resolved keeps its place as a null entry, so the count stays 3 and the
  // other indices do not shift.
  EXPECT_EQ(l->GetWeightSource(1), nullptr);

  // A copy moves the layers; removing a control that is no layer fails.
  CWrinkleDataLayerControl target;
  std::vector<CPointer<CBase>> displaced;
  // Layers change owner instead of being shared, so the source is left with none.
  ASSERT_EQ(layer->CopyTo(&target, displaced), QV_OK);
  EXPECT_EQ(layer->GetLayerCount(), 0u);
  EXPECT_EQ(target.GetLayerCount(), 2u);
  EXPECT_EQ(target.GetWeightSourceCount(), 3u);
  EXPECT_EQ(target.SourceWrinkle.Get(), f.Wrinkle.Get());
  CWrinkleDataControl stranger;
  EXPECT_EQ(target.RemoveLayer(&stranger), QV_E_INVALID_ARG);
  ASSERT_EQ(target.RemoveLayer(target.GetLayer(0)), QV_OK);
  EXPECT_EQ(target.GetLayerCount(), 1u);

  // The wrinkle and a source go away: nothing is left pointing at them.
  second.Reset();
  // The entry becomes null and is not removed; otherwise the third source, still alive, would have
  // moved to index 1.
  EXPECT_EQ(target.GetWeightSource(1), nullptr);
  // This drops the last owning reference, so neither the mesh's registration nor SourceWrinkle may
  // keep the wrinkle alive.
  f.Wrinkle.Reset();
  EXPECT_EQ(target.SourceWrinkle.Get(), nullptr);
  // With no wrinkle to work on, the evaluation does nothing and still succeeds.
  EXPECT_EQ(target.EvaluateData(0), QV_OK);
}

}  // namespace
}  // namespace QV
