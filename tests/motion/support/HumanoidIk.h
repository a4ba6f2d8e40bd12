// An IK manager for a generated humanoid: a manager over its humanoid bones
// in their rest pose, held by the character's IK data record (with a live
// solver while solver cores are loaded), and the solver cores themselves.
#pragma once

#include <vector>

#include "HumanoidFixture.h"
#include "qv/ik/IkMan.h"
#include "qv/ik/IkSolverAccess.h"
#include "qv/motion/BoneCatalog.h"

namespace qvtest {

// One core of the full-body solver (or of what `make` builds) while it
// lives, so that managers made meanwhile have a live solver; unloaded at
// the end.
class SolverCores {
 public:
  explicit SolverCores(QV::CHumanServer::CoreFactory make = {}) {
    QV::CHumanServer::SetCoreFactory(std::move(make));
    QV::ReloadHumanCore(u"/opt/qv/QVHumanCore2016.so", 1);
  }
  ~SolverCores() {
    QV::CHumanServer::Unload();
    QV::CHumanServer::SetCoreFactory({});
  }
  SolverCores(const SolverCores&) = delete;
  SolverCores& operator=(const SolverCores&) = delete;
};

inline QV::Result AttachIkSolver(Humanoid& h) {
  using namespace QV;
  std::vector<CNode*> bones;
  std::vector<std::int32_t> ids;
  QV_TRY(HikBonesFromAvatarProfile(h.Character.Get(), bones, ids));
  // The rest pose from the bases, parents first (a bone without a control
  // has no world update of its own).
  std::vector<CNode*> nodes;
  CollectObjectNodes(h.BoneRoot, nodes);
  for (CNode* n : nodes) {
    const auto* parent = ObjectCast<CNode>(n->GetParent());
    const CMatrix4<float> world = n == h.BoneRoot || parent == nullptr ? n->Basis.GetMatrix()
                                                                       : n->Basis.GetMatrix() * parent->WorldMatrix;
    n->WorldMatrix = world;
    n->WorldRotate = world.GetMatrix3();
  }
  CPointer<CIkMan> manager;
  QV_TRY(CreateCharacterIkMan(manager, bones, ids));
  CPointer<CIkManData> record(new CIkManData);
  record->IkMan = manager;
  return h.Character->AddCustomData(record.Get());
}

}  // namespace qvtest
