// A mesh node with custom morphs: a "CustomMorpher" of some targets and
// its "CustomMorphChannel", whose layer i ramps target i's weight from 0 to
// (i + 1) / 10 over a clip at 600 ticks.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "qv/facial/MorphData.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/facial/MorphWeightControls.h"
#include "qv/facial/MorpherControl.h"
#include "qv/scene/TriMesh.h"

namespace qvtest {

using namespace QV;

// Everything is held by smart pointers in the struct, so a test can reach each piece directly.
// Targets[i] and Layers[i] belong together because the constructor appends one of each per pass.
struct MorphMesh {
  CPointer<CTriMesh> Mesh{new CTriMesh};
  CPointer<CMorpherControl> Morpher{new CMorpherControl};
  CPointer<CMorphWeightLayerControl> Channel{new CMorphWeightLayerControl};
  std::vector<CPointer<CMorphData>> Targets;
  std::vector<CPointer<CMorphWeightClipControl>> Layers;

  // Failures are recorded with EXPECT, so construction carries on after one and the test still
  // ends as failed. With zero targets the morpher and its channel exist but stay empty.
  explicit MorphMesh(std::size_t targets) {
    Morpher->SetName(u"CustomMorpher");
    Channel->SetName(u"CustomMorphChannel");
    EXPECT_EQ(Mesh->AddControl(Morpher.Get()), QV_OK);
    EXPECT_EQ(Morpher->AddControl(Channel.Get()), QV_OK);
    for (std::size_t i = 0; i < targets; ++i) {
      Targets.emplace_back(new CMorphData);
      EXPECT_EQ(Morpher->AddMorphTarget(Targets.back().Get()), QV_OK);
      Layers.emplace_back(new CMorphWeightClipControl);
      EXPECT_EQ(Channel->InsertLayer(Layers.back().Get()), QV_OK);
      CPointer<CMorphWeightKeyControl> keys(new CMorphWeightKeyControl);
      EXPECT_EQ(keys->SetChannelCount(1, true), QV_OK);
      EXPECT_EQ(keys->SetWeightKey(0, 0, 0.0f), QV_OK);
      // The peak grows with the index so that layers can be told apart: i = 2 ends at 0.3 and i =
      // 9 at 1.0. Nothing here limits it, so i = 10 would ask for 1.1.
      EXPECT_EQ(keys->SetWeightKey(0, 6000, 0.1f * static_cast<float>(i + 1)), QV_OK);
      EXPECT_EQ(Layers.back()->InsertClip(keys.Get(), false), QV_OK);
      CClipKey key;
      key.Time = 600;
      // Refers to the layer's only clip, which is why the clip is inserted before this key is set.
      key.ClipID = 0;
      EXPECT_EQ(Layers.back()->SetClipKey(key), QV_OK);
    }
  }
};

}  // namespace qvtest
