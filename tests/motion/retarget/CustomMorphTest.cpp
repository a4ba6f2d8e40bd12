// Custom-morph channels: keying a weight (and the weights of combined
// morphs on other meshes), clearing a target's channel, and the reset of the
// save-time clear that leaves every custom-morph weight as one key at time
// zero holding the weight the channel showed; the clips of combined morphs
// are linked, and clearing one clears its partners.
#include <gtest/gtest.h>

#include "CustomMorphFixture.h"
#include "qv/character/ClipLinkData.h"
#include "qv/charcreate/CombinedMorph.h"
#include "qv/facial/MorphData.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/facial/MorphWeightControls.h"
#include "qv/facial/MorpherControl.h"
#include "qv/motion/ChannelReset.h"
#include "qv/retarget/CustomMorphChannels.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"

namespace QV {
namespace {

using qvtest::MorphMesh;

// The weight key that the clip at time zero of the layer holds.
float OnlyKeyWeight(const CMorphWeightClipControl& layer) {
  EXPECT_EQ(layer.Keys.size(), 1u);
  EXPECT_EQ(layer.Layers.size(), 1u);
  if (layer.Keys.size() != 1 || layer.Layers.size() != 1) return -1.0f;
  EXPECT_EQ(layer.Keys[0].Time, 0);
  auto* keys = ObjectCast<CMorphWeightKeyControl>(layer.Layers[0].Get());
  if (keys == nullptr || keys->EvaluateData(5000) < 0 || keys->GetWeights().size() != 1) return -1.0f;
  return keys->GetWeights()[0];
}

// Target i of the mesh drives the first target of the partner mesh too.
void Combine(MorphMesh& mesh, std::size_t target, MorphMesh& partnerMesh) {
  CPointer<CCombineMorphCustomData> combined(new CCombineMorphCustomData);
  CCombineMorphCustomData::CMorph partner;
  partner.MorpherControl = partnerMesh.Morpher.Get();
  partner.Morph = partnerMesh.Targets[0].Get();
  combined->Morphs.push_back(partner);
  EXPECT_EQ(mesh.Targets[target]->AddCustomData(combined.Get()), QV_OK);
}

TEST(CustomMorph, ResetLeavesTheShownWeightAsOneKeyAtZero) {
  CPointer<CNode> root(new CNode);
  MorphMesh body(2), shirt(1);
  root->AttachChild(body.Mesh.Get());
  root->AttachChild(shirt.Mesh.Get());
  for (auto& l : body.Layers) ASSERT_GE(l->EvaluateData(3600), 0);
  ASSERT_GE(shirt.Layers[0]->EvaluateData(3600), 0);
  const float shown0 = body.Layers[0]->GetWeights()[0], shown1 = body.Layers[1]->GetWeights()[0];
  EXPECT_NEAR(shown1, 0.1f, 1e-5f) << "halfway up the ramp to 0.2";

  ASSERT_EQ(ResetCustomMorphChannels({static_cast<CTelra*>(root.Get())}, 60.0f), QV_OK);
  EXPECT_NEAR(OnlyKeyWeight(*body.Layers[0]), shown0, 1e-6f);
  EXPECT_NEAR(OnlyKeyWeight(*body.Layers[1]), shown1, 1e-6f);
  EXPECT_NEAR(OnlyKeyWeight(*shirt.Layers[0]), 0.05f, 1e-6f);

  // Through the save-time clear's slot.
  SAnimationClearServices services;
  FillAnimationClearServices(services);
  ASSERT_TRUE(services.ResetCustomMorphChannels);
  EXPECT_EQ(services.ResetCustomMorphChannels(*root, 60), QV_OK);
  EXPECT_NEAR(OnlyKeyWeight(*body.Layers[1]), shown1, 1e-6f) << "a second reset changes nothing";

  MorphMesh none(0);
  EXPECT_EQ(ResetCustomMorphChannels({static_cast<CTelra*>(none.Mesh.Get())}, 60.0f), QV_OK) << "a morpher without targets";
}

TEST(CustomMorph, CombinedMorphsAreKeyedAlike) {
  MorphMesh body(2), shirt(1);
  Combine(body, 1, shirt);

  bool has = true;
  ASSERT_EQ(HasCombinedMorphs(body.Mesh.Get(), 0, has), QV_OK);
  EXPECT_FALSE(has);
  ASSERT_EQ(HasCombinedMorphs(body.Mesh.Get(), 1, has), QV_OK);
  EXPECT_TRUE(has);
  ASSERT_EQ(HasCombinedMorphs(body.Mesh.Get(), 7, has), QV_OK);
  EXPECT_FALSE(has) << "a missing target";
  std::vector<CCombineMorphCustomData::CMorph> list;
  ASSERT_EQ(GetCombinedMorphs(body.Mesh.Get(), 1, list), QV_OK);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].MorpherControl.Get(), shirt.Morpher.Get());

  ASSERT_EQ(KeyCustomMorphWeight(body.Mesh.Get(), 600, 600, 1, 0.75f), QV_OK);
  for (CMorphWeightClipControl* layer : {body.Layers[1].Get(), shirt.Layers[0].Get()}) {
    ASSERT_EQ(layer->Keys.size(), 1u) << "the clip at 600 was replaced";
    EXPECT_EQ(layer->Keys[0].Time, 600);
    ASSERT_GE(layer->EvaluateData(600), 0);
    EXPECT_NEAR(layer->GetWeights()[0], 0.75f, 1e-6f);
  }
  ASSERT_GE(body.Layers[0]->EvaluateData(6600), 0);
  EXPECT_NEAR(body.Layers[0]->GetWeights()[0], 0.1f, 1e-6f) << "the other target untouched";

  ASSERT_EQ(ClearCustomMorphChannel(body.Mesh.Get(), 0, 60.0f), QV_OK);
  EXPECT_TRUE(body.Layers[0]->Keys.empty());
  EXPECT_TRUE(body.Layers[0]->Layers.empty());

  CPointer<CTriMesh> plain(new CTriMesh);
  EXPECT_EQ(HasCombinedMorphs(plain.Get(), 0, has), QV_E_BAD_DATA);
  EXPECT_EQ(KeyCustomMorphWeight(plain.Get(), 0, 0, 0, 1.0f), QV_E_BAD_DATA);
  EXPECT_EQ(ClearCustomMorphChannel(body.Mesh.Get(), 5, 60.0f), QV_E_BAD_DATA) << "no such layer";
}

// The link record on the clip that the layer keyed at the time, or null.
const CClipLinkData* LinkAt(const CMorphWeightClipControl& layer, QVTime time) {
  for (const CClipKey& k : layer.Keys)
    if (k.Time == time)
      for (CCustomData* d = layer.SourceOf(k)->GetCustomData(); d; d = d->GetNext())
        if (auto* links = ObjectCast<CClipLinkData>(d)) return links;
  return nullptr;
}

TEST(CustomMorph, CombinedClipsAreLinkedAndClearedTogether) {
  MorphMesh body(2), shirt(1);
  Combine(body, 1, shirt);

  ASSERT_EQ(KeyCustomMorphWeight(body.Mesh.Get(), 1200, 1200, 1, 0.5f), QV_OK);
  ASSERT_EQ(KeyCustomMorphWeight(body.Mesh.Get(), 1200, 1200, 0, 0.25f), QV_OK);
  EXPECT_EQ(LinkAt(*body.Layers[0], 1200), nullptr) << "a morph without partners is not linked";
  const CClipLinkData* onBody = LinkAt(*body.Layers[1], 1200);
  const CClipLinkData* onShirt = LinkAt(*shirt.Layers[0], 1200);
  ASSERT_NE(onBody, nullptr);
  ASSERT_NE(onShirt, nullptr);
  EXPECT_NE(onBody, onShirt) << "each clip holds its own copy";
  for (const CClipLinkData* links : {onBody, onShirt}) {
    ASSERT_EQ(links->GetLinkCount(), 2u);
    EXPECT_EQ(links->GetLinkedObject(0), body.Layers[1].Get());
    EXPECT_EQ(links->GetLinkedObject(1), shirt.Layers[0].Get());
    EXPECT_EQ(links->GetLinkType(0), LCT_CUSTOM_MORPH);
    EXPECT_EQ(links->GetLinkType(1), LCT_CUSTOM_MORPH);
  }

  // Keying the shirt alone replaces its clip at 1200 and takes the body's
  // linked clip with it; an unlinked clip in the same frame stays.
  ASSERT_EQ(KeyCustomMorphWeight(shirt.Mesh.Get(), 1200, 1200, 0, 0.9f), QV_OK);
  for (const CClipKey& k : body.Layers[1]->Keys) EXPECT_NE(k.Time, 1200) << "the linked partner was cleared";
  EXPECT_EQ(LinkAt(*shirt.Layers[0], 1200), nullptr);
  bool bodyKept = false;
  for (const CClipKey& k : body.Layers[0]->Keys) bodyKept = bodyKept || k.Time == 1200;
  EXPECT_TRUE(bodyKept);
}

}  // namespace
}  // namespace QV
