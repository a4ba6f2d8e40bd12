// The soft-body description data: the simulation parameters of a soft body
// and the mesh that is soft; the partial data selects the soft and fixed
// parts of a mesh, the soft data pins groups of vertices to anchor nodes.
// Nothing simulates them here: they are held, shown, copied and persisted.
// The mesh, material and anchor references are not counted; they forget an
// object that is destroyed.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "qv/foundation/Transform.h"
#include "qv/object/Base.h"
#include "qv/object/Catalogue.h"
#include "qv/object/Fields.h"
#include "qv/object/Protocol.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"

namespace QV {

enum ESoftRigidCollisionType : std::int32_t { SRCT_SDF_RS = 0, SRCT_CL_RS = 1 };
enum ESoftSoftCollisionType : std::int32_t { SSCT_VF_SS = 0, SSCT_CL_SS = 1 };

class CPhysicsSoftDataBase : public CBase {
 public:
  QV_DECLARE_RTTI(rtti::CPhysicsSoftDataBase)
  static const TFieldTable<CPhysicsSoftDataBase>& Fields();
  static Result CreateInstance(CPointer<CBase>& out);

  CTriMesh* GetTriMesh() const { return TriMesh.Get(); }
  void SetTriMesh(CTriMesh* mesh) { TriMesh = mesh; }

  QV_PROTOCOL(Remap, Relink, CopyClone, CopyTo, LoadParts, Resolve, CollectSave, Save, Describe, Memory, HasCustom)

  float Mass = 0.1f;
  std::int32_t BendingConstraints = 2;
  float CollisionMargin = 1.0f;
  std::int32_t SolverIterationsP = 2;
  float LinearStiffness = 1.0f;
  float AreaAngularStiffness = 1.0f;
  float VolumeStiffness = 1.0f;
  float Damping = 0.0f;
  float Drag = 0.0f;
  float Lift = 0.0f;
  float Pressure = 0.0f;
  float VolumeConservationt = 0.0f;
  float DynamicFriction = 0.2f;
  float PoseMatching = 0.0f;
  float RigidContactsHardness = 1.0f;
  float KineticContactsHardness = 0.1f;
  float SoftContactsHardness = 1.0f;
  float AnchorsHardness = 0.7f;
  float SoftRigidHardness = 0.1f;
  float SoftKineticHardness = 1.0f;
  float SoftSoftHardness = 0.5f;
  float SoftRigidImpulseSplit = 0.5f;
  float SoftKineticImpulseSplit = 0.5f;
  float SoftSoftImpulseSplit = 0.5f;
  bool EnableSoftVersusRigidCollision = true;
  bool EnableSoftVersusSoftCollision = false;
  bool EnableSoftSelfCollision = false;
  bool MassFromFaces = false;
  bool GenerateBendingConstraints = true;
  std::int32_t SoftRigidCollisionType = SRCT_SDF_RS;
  std::int32_t SoftSoftCollisionType = SSCT_CL_SS;
  bool GenerateClusters = true;
  std::int32_t ClusterCount = 8;
  bool EnableRandomizeConstraints = true;
  float RestThreshold = 0.01f;
  float RestTimeThreshold = 0.5f;

 private:
  CWatchedPointer<CTriMesh> TriMesh;
};

class CPhysicsPartialSoftData : public CPhysicsSoftDataBase {
 public:
  QV_DECLARE_RTTI(rtti::CPhysicsPartialSoftData)
  CPhysicsPartialSoftData();
  CPhysicsPartialSoftData(const CPhysicsPartialSoftData&) = default;
  static Result CreateInstance(CPointer<CBase>& out);

  CBase* GetStandardMaterial() const { return StandardMaterial.Get(); }
  // Takes only a standard material (or none).
  Result SetStandardMaterial(CBase* material);

  QV_PROTOCOL(Remap, Relink, CopyClone, CopyTo, LoadParts, Resolve, Save, Describe, Memory, HasCustom)

  WString SoftName;
  WString FixedName;
  std::vector<std::uint32_t> SoftXyzId;
  std::vector<std::uint32_t> SoftXyzTriId;
  std::vector<std::uint32_t> FixedXyzId;
  std::vector<float> SoftXyzWeight;  // one per soft vertex; not shown
  std::map<WString, std::vector<std::uint32_t>> NamedXyzIdLists;  // not shown

 private:
  Result LoadLists(CIoStream& stream, bool weights);
  CWatchedPointer<CBase> StandardMaterial;
  bool MaterialQueued = false;  // the last load queued a material id
};

class CPhysicsSoftData : public CPhysicsSoftDataBase {
 public:
  QV_DECLARE_RTTI(rtti::CPhysicsSoftData)
  static Result CreateInstance(CPointer<CBase>& out);

  struct SFixedData {
    bool Enable = false;
    WString Name;
    std::vector<std::uint32_t> XyzId;
    CWatchedPointer<CNode> Anchor;
    CTransform<float> RelTransform;
  };

  QV_PROTOCOL(Remap, Relink, CopyClone, CopyTo, LoadParts, Resolve, Save, Describe, Memory, HasCustom)

  std::vector<SFixedData> FixedData;
};

}  // namespace QV
