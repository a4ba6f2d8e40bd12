// The renderable leaf of the scene graph: levels of detail of geometry data,
// world-space copies of vertices and normals, material, dynamic bounding
// boxes, deferred vertex updaters and the per-pass flags.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "qv/foundation/Buffer.h"
#include "qv/scene/GeometryData.h"
#include "qv/scene/Spatial.h"
#include "qv/object/Protocol.h"

namespace QV {

// Implemented by bounding-box objects: the eight corners of the box in the
// space of the object it is attached to.
class IBoxCorners {
 public:
  virtual ~IBoxCorners() = default;
  virtual const CVector3<float>* GetBoxCorners() const = 0;
};

class CGeometry : public CSpatial, public CRenderResHolder {
 public:
  QV_DECLARE_RTTI(rtti::CGeometry)

  using Updater = std::function<Result()>;
  struct DynamicBox {
    CPointer<CTelra> Box;             // a bounding-box object
    CSpatial* TransformBy = nullptr;  // not counted
  };

  CGeometry();
  CGeometry(const CGeometry& other);
  ~CGeometry() override;

  // ---- geometry operations (slot order)
  virtual void ReservedHook() {}
  virtual Result AppendGeometry(CGeometry* other, const CTransform<float>& transform);
  virtual void UpdateNormals() { NormalUpdated.store(true, std::memory_order_release); }
  virtual void UpdateWorldXYZ(bool updatersOnly) { WorldXYZUpdated.store(true, std::memory_order_release); }
  virtual Result SetGeometryData(CGeometryData* data);
  template <class D>
  Result AssignLodDatas(const std::vector<D*>& datas) {
    std::vector<CGeometryData*> base(datas.begin(), datas.end());
    return SetLodDatas(base);
  }
  virtual Result SetLodDatas(const std::vector<CGeometryData*>& datas);
  virtual Result AddLodData(CGeometryData* data);
  virtual Result ReplaceLodData(CGeometryData* oldData, CGeometryData* newData);
  virtual Result SetLodDataAt(std::size_t index, CGeometryData* data);
  virtual bool IsFastUpdateEligible() const { return false; }

  // ---- further operations
  CGeometryData* GetData(std::size_t index) const { return index < Datas.size() ? Datas[index].Get() : nullptr; }
  std::size_t GetDataCount() const { return Datas.size(); }
  void SetMaterial(CBase* material);
  CBase* GetMaterial() const { return Material.Get(); }
  Result AllocateWorldXYZ(std::uint64_t n) { return WorldXYZ.Assign(n, nullptr); }
  Result AllocateWorldNormal(std::uint64_t n) { return WorldNormal.Assign(n, nullptr); }
  Result AddUpdater(Updater updater);
  Result RemoveTransformBy(const CSpatial* object);
  Result AddDynamicBox(CTelra* box, CSpatial* transformBy);
  const std::vector<DynamicBox>& GetDynamicBoxes() const { return Boxes; }
  Result SetVertexValues(const CBase* source, const std::vector<std::vector<std::uint32_t>>& values);
  // Wrinkle strengths per wrinkle the mesh shows (by the wrinkle object's
  // id): 4 texture sets x 80 mask channels. Registering gives a wrinkle an
  // all-zero table; setting replaces a registered wrinkle's table with a
  // copy (0x80000003 for an unregistered one or a table of another size).
  static constexpr std::size_t kWrinkleTableSize = 4 * 80;
  Result RegisterWrinkle(const CBase* wrinkle);
  bool HasWrinkleTable(const CBase* wrinkle) const;
  Result SetWrinkleWeights(const CBase* wrinkle, const std::vector<float>& table);
  const std::vector<float>* GetWrinkleWeights(const CBase* wrinkle) const;

  static bool IsForceGeometryUpdate();
  static bool RaiseForceGeometryUpdate();
  static void RestoreForceGeometryUpdate(bool value);

  bool IsWorldXYZUpdated() const { return WorldXYZUpdated.load(std::memory_order_acquire); }
  // Deforming work that leaves world positions in the world buffer says so
  // here (from inside the mesh's world-vertex update, which holds the lock);
  // the mesh then does not move them by its own world matrix.
  void MarkWorldXYZUpdated(bool updated) { WorldXYZUpdated.store(updated, std::memory_order_release); }
  bool IsNormalUpdated() const { return NormalUpdated.load(std::memory_order_acquire); }

  // ---- protocol overrides
  QV_PROTOCOL(Remap, Walks)
  Result Clone(CPointer<CBase>& out) const override { return QV_E_INVALID_ARG; }
  QV_PROTOCOL(CloneMap, CopyTo, LoadParts, Resolve, CollectSave, Save, Describe, EnumRefs, Memory)
  Result GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                          bool onlyMarked) override;
  bool PrepareUpdate(QVTime time) override;
  bool HasDataUpdate() const override;
  Result UpdateWorldBound() override;
  Result ComputeBound(CBound& out, bool flag) override;

  CBuffer<CVector3<float>> WorldXYZ;
  CBuffer<CVector3<float>> WorldNormal;
  bool IsBone = false;
  bool UpdateDynamicWorldBoundFromVertex = false;
  bool ReCalculateNormal = true;
  // Pass flags, cleared by PrepareUpdate and raised by deforming controls.
  bool IsDynamic = false;
  bool MorphFlag = false;
  bool SkinFlag = false;
  bool ImmediateUpdateFlag = false;
  bool SurfaceOffsetFlag = false;
  bool SoftBodyFlag = false;
  bool ConnectFlag = false;
  bool ClothSimulating = false;
  bool SoftBodyClipFlag = false;
  bool EvaluatedOnce = false;
  // Set by controls that rewrite the world buffers after the mesh's own
  // update (a seam weld): the mesh's skin then takes its full update path.
  // Not described, not saved.
  bool FullUpdateRequired = false;

 protected:
  // Makes the world vertices current (repeated once when still not done).
  void EnsureWorldXYZ();

  std::vector<Updater> PendingUpdaters;
  std::atomic<bool> NormalUpdated{false};
  std::atomic<bool> WorldXYZUpdated{false};
  std::atomic<bool> UpdatersUpdated{false};
  CPointer<CBase> Material;
  std::map<const CBase*, std::vector<std::vector<std::uint32_t>>> VertexValues;
  std::map<std::uint64_t, std::vector<float>> WrinkleTables;  // by wrinkle id; not saved
  std::vector<CPointer<CGeometryData>> Datas;
  std::vector<DynamicBox> Boxes;
  // Leading data entries that came embedded in an old record (no id queued).
  std::size_t EmbeddedDataCount = 0;
};

}  // namespace QV
