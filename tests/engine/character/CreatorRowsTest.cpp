// Every row of the creator lists is meant to create its class. Rows whose
// class no library provides yet are listed here; the list may only shrink
// (a row that stops creating its class, or a new row without a class, fails).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "qv/audio/AudioClasses.h"
#include "qv/cameralight/CameraControls.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/charcreate/CharCreateClasses.h"
#include "qv/datacontrols/DataClipControl.h"
#include "qv/effects/EffectsClasses.h"
#include "qv/control/ControlClasses.h"
#include "qv/materials/Materials.h"
#include "qv/object/ClassCreator.h"
#include "qv/physics/SpringStateControls.h"
#include "qv/plugin/PluginRTSControl.h"
#include "qv/project/ProjectData.h"
#include "qv/renderscene/RenderSceneClasses.h"
#include "qv/scene/SceneClasses.h"
#include "qv/scenecontrols/MeshSelControl.h"
#include "qv/shape2d/Thumbnail.h"
#include "qv/vector2d/Styles.h"

namespace {

const std::set<std::string> kRecorded = {
#include "CreatorRowsWithoutClass.inc"
};

TEST(CreatorRows, OnlyTheRecordedRowsCreateNothing) {
  QV::RegisterSceneClasses();
  QV::RegisterControlClasses();
  QV::RegisterSceneControlClasses();
  QV::RegisterPhysicsClasses();
  QV::RegisterCharacterClasses();
  QV::RegisterShape2dClasses();
  QV::RegisterVectorShapeClasses();
  QV::RegisterMaterialClasses();
  QV::RegisterPluginControlClasses();
  QV::RegisterAudioClasses();
  QV::RegisterDataControlClasses();
  QV::RegisterCameraLightClasses();
  QV::RegisterRenderSceneClasses();
  QV::RegisterEffectsClasses();
  QV::RegisterCharCreateClasses();
  QV::RegisterProjectClasses();
  QV::RegisterCreatorLists();
  const auto& rows = QV::CreatorRowsWithoutClass();
  std::string list;
  for (const std::string& row : rows) list += " " + row;
  std::printf("%zu creator rows create nothing yet:%s\n", rows.size(), list.c_str());
  for (const std::string& row : rows) EXPECT_TRUE(kRecorded.count(row)) << row << " creates nothing";
  // Rows that gained their class leave the recorded list behind.
  std::size_t gone = 0;
  for (const std::string& row : kRecorded) gone += std::count(rows.begin(), rows.end(), row) == 0;
  if (gone) std::printf("%zu recorded rows create their class now: shrink the recorded list\n", gone);
}

}  // namespace
