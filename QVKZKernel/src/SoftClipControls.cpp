// The soft-body clip controls that the final stage of the character load
// gives the meshes of a character's soft bodies.
#include <algorithm>
#include <new>
#include <vector>

#include "qv/ik/IkSolverAccess.h"
#include "qv/kernel/KZKernel.h"
#include "qv/motion/ChannelTree.h"
#include "qv/physics/PhysXBody.h"
#include "qv/physics/PhysicsBody.h"
#include "qv/physics/SoftBodyClipControl.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"

namespace QV {

namespace {

template <class T>
void AddOnce(std::vector<T*>& list, T* item) {
  if (item != nullptr && std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

}  // namespace

CNode* FindSoftClipTarget(CNode* node) {
  if (node == nullptr) return nullptr;
  const std::uint32_t type = node->GetCustomIdType();
  if (type == 0x01000100u || type == 0x01000200u || type == 0x01000300u) {
    CNode* root = node->GetObjectRoot(0xFFFFFFFFu);
    if (root == nullptr) return nullptr;
    if (CNode* hips = GetHikBoneNode(root, 1)) return hips;
    const WString boneRoot = u"QV_BoneRoot";
    return ObjectCast<CNode>(root->FindChild(&boneRoot, &rtti::CNode, true, false));
  }
  if (type == 0x0F000100u) return node->GetObjectRoot(0xFFFFFFFFu);
  return nullptr;
}

Result EnsureSoftClipControl(CSpatial* node) {
  if (node == nullptr) return QV_E_BAD_DATA;
  for (CControl* c = node->GetControl(); c != nullptr; c = c->GetNextControl())
    if (c->IsKindOf(rtti::CPhysicsSoftClipControl)) return QV_OK;
  CPointer<CPhysicsSoftClipControl> clip(new (std::nothrow) CPhysicsSoftClipControl);
  if (!clip) return QV_E_OUT_OF_MEMORY;
  clip->Reference = FindSoftClipTarget(ObjectCast<CNode>(node->GetParent()));
  clip->SetModified(true);
  QV_TRY(node->AddControl(clip.Get()));
  return MoveDeformControlsLast(node);
}

namespace {

// The bodies of the class under the character, each once.
template <class Body>
std::vector<Body*> BodiesUnder(CNode& character) {
  std::vector<CBase*> found;
  ObjectFilter bodies;
  bodies.Rtti = &Body::Rtti();
  bodies.Derived = true;
  character.CollectObjects(found, bodies);
  std::vector<Body*> once;
  for (CBase* b : found) AddOnce(once, ObjectCast<Body>(b));
  return once;
}

}  // namespace

Result EnsureSoftClipControls(CNode& character, std::int32_t physicsModel) {
  // The model shaped after the runtime deforms the meshes of its cloth
  // bodies; the other one those of its soft bodies.
  std::vector<CSpatial*> meshes;
  if (physicsModel == 1) {
    for (CPhysXBody* body : BodiesUnder<CPhysXBody>(character)) {
      if (body->ObjectType != PXOT_CLOTH) continue;
      for (const auto& cloth : body->ClothDataList)
        if (cloth) AddOnce<CSpatial>(meshes, cloth->GetTriangleMesh());
    }
  } else {
    for (CPhysicsBody* body : BodiesUnder<CPhysicsBody>(character)) {
      if (body->ObjectType != POT_SOFT) continue;
      for (const auto& soft : body->SoftDataList)
        if (soft) AddOnce<CSpatial>(meshes, soft->GetTriMesh());
    }
  }
  for (CSpatial* mesh : meshes) QV_TRY(EnsureSoftClipControl(mesh));
  return QV_OK;
}

}  // namespace QV
