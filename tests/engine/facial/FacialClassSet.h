// The classes the facial tests' scenes, saved records and keyed controls
// name: scene nodes and meshes, the character and control classes, the
// facial classes and the curve plug-in's keys.
#pragma once

#include "../scene/SceneFixtures.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/control/ControlClasses.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/facial/FacialClasses.h"

namespace facial_test {

inline void RegisterFacialTestClasses() {
  scene_test::Creators();
  QV::RegisterCharacterClasses();
  QV::RegisterControlClasses();
  QV::RegisterFacialClasses();
  QV::RegisterCurvePlugin();
}

}  // namespace facial_test
