// Objects with a place in the scene: parent link, basis and local transforms,
// world members, world bound, visibility and activity flags, and the
// transform side of the update protocol including the world update itself.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "qv/scene/Bound.h"
#include "qv/scene/SceneMath.h"
#include "qv/scene/Telra.h"
#include "qv/object/Protocol.h"

namespace QV {

// A forward declaration is enough because this header handles the type only through pointers and
// handles; code that dereferences what GetBoundingMesh answers needs the full definition.
class CBoundingMesh;
// Node types build on CSpatial, so their header needs this one first; including it back from here
// would close an include cycle.
class CNode;

enum ERenderState : std::int32_t {
  RS_WireFrame = 0,
  RS_GouraudShading = 1,
  RS_Normal = 2,
  RS_WireFrameOnShade = 3,
  RS_XRay = 4,
  RS_BoundingMesh = 5,
};

// Sign 1, unit scale, identity quaternions, no translation.
CTransform<float> IdentityTransform();

// Holds its parent as a plain pointer but its attached objects and bounding mesh through handles.
// Relations to a parent go through virtual methods, since a derived class may keep more than one
// parent, as CShareNode does. UpdateWorldBound is pure, so only derived classes can be
// instantiated.
class CSpatial : public CTelra {
 public:
  QV_DECLARE_RTTI(rtti::CSpatial)

  CSpatial();
  CSpatial(const CSpatial& other);
  ~CSpatial() override;

  // ---- transform protocol (slot order)
  virtual bool NeedsRtsUpdate(QVTime time) const;
  virtual bool NeedsDataUpdate(QVTime time) const;
  virtual Result CollectRtsUpdate(UpdateSets& sets, QVTime time, bool force, bool clearDepthDirty,
                                  bool onlyMarked);
  virtual Result ComputeRtsDepth(QVTime time, bool useMax, std::int32_t& depth, DepthProbe& probe);
  virtual Result RaiseRtsDepth(QVTime time, std::int32_t& depth, DepthProbe& probe);
  virtual bool HasSimulationControl() const;
  virtual CBase* FindObjectIf(const ObjectFilter& filter, std::uint32_t customId,
                              const std::function<bool(std::uint32_t, std::uint32_t)>& predicate);
  virtual void CollectObjectsIf(std::vector<CBase*>& out, std::uint32_t customId, const ObjectFilter& filter);
  // Sets this object's flag alone: neither children nor the modified state are touched, unlike
  // SetBasis.
  virtual void SetActive(bool active) { Active = active; }
  // CTriMesh adds an overload taking a selector, which would hide this one there without its
  // using-declaration.
  virtual Result UpdateLod() { return QV_NOTHING; }
  virtual Result UpdateWorldBound() = 0;
  // The default leaves `out` untouched, so a caller must look at the result before using the
  // bound.
  virtual Result ComputeBound(CBound& out, bool flag) { return QV_NOTHING; }
  // Ask this rather than reading Parent: CShareNode picks its answer from a list, depending on
  // which parents are active.
  virtual CSpatial* GetParent() const { return Parent; }
  // True does not imply that GetParent is null, because CShareNode answers true even while it
  // hangs under parents.
  virtual bool IsRoot() const { return Parent == nullptr; }
  virtual bool IsParent(const CSpatial* object) const { return Parent == object; }
  // Stores the link only; the child lists of the old and new parents are not changed here, so the
  // caller must keep both sides in step.
  virtual void SetParent(CSpatial* parent) { Parent = parent; }
  // Clears the link only if it still names the given parent. If an object has moved from A to B, a
  // late ForgetParent(A) leaves B in place.
  virtual void ForgetParent(const CSpatial* parent) {
    if (Parent == parent) Parent = nullptr;
  }
  virtual bool IsActive() const { return Active; }

  // ---- world-object protocol
  Result GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                          bool onlyMarked) override;
  Result GatherRtsUpdate(UpdateSets& sets, bool onlyMarked) override;
  Result ComputeDataDepth(QVTime time, std::int32_t& depth) override;
  Result BindDataControl(CTelra* object) override;
  void SetRtsUpToDate(bool upToDate) override;
  bool IsPlayingUpdate() const override { return PlayingUpdate; }
  void SetForceUpdate(bool force) override { ForceUpdate = force; }
  bool IsForceUpdate() const override { return ForceUpdate; }
  // Fixed to false, so setting ForceUpdate shows only through IsForceUpdate.
  bool IsGlobalForceUpdate() const override { return false; }
  // Reads and writes go to this class's own flag, not to the private one in CTelra, and calls
  // through IDepthMapHelper land here too.
  void SetDepthMapDirty(bool dirty) override { SpatialDepthMapDirty = dirty; }
  bool IsDepthMapDirty() const override { return SpatialDepthMapDirty; }

  // ---- object protocol
  QV_PROTOCOL(Walks, CloneMap, CopyTo, Load, LoadLegacy, Resolve, PostLoad, CollectSave, Save, Describe, EnumRefs, Memory, HasCustom)

  // ---- the world update
  // Brings this object and what it depends on to a time (see WorldUpdate.h
  // for the flag bits). lookBack and frameRate 0 disable sub-stepping.
  Result UpdateWorld(QVTime time, QVTime lookBack, float frameRate, bool boundAtRoot, std::uint32_t flags);
  Result UpdateGS(QVTime time, QVTime lookBack, float frameRate, UpdateLevels& levels,
                  SimulationLevels& simulationLevels, std::uint32_t flags);
  static Result DrainUpdateSets(UpdateSets& sets, bool onlyMarked);
  static Result BuildUpdateLevels(DataUpdateSet& dataSet, std::vector<CSpatial*>& transforms, QVTime time,
                                  UpdateLevels& levels, SimulationLevels& simulationLevels, bool singleStep);
  Result ScheduleDependentRtsUpdate(CSpatial* dependent, UpdateSets& sets, QVTime time, bool force,
                                    bool clearDepthDirty, bool onlyMarked);
  void ForceUpdateToRoot();

  // ---- other operations
  void SetHide(bool hide);
  // Basis is public, but assigning it directly skips the SetModified call made here.
  void SetBasis(const CTransform<float>& basis) {
    Basis = basis;
    SetModified(true);
  }
  bool IsNodeOrAncestor(const CSpatial* object) const;
  Result CollectNodesIf(std::vector<CNode*>& out, const std::function<bool(CNode*)>& predicate);
  // The set keeps each node once, ordered by address, so walk order is lost; use the vector
  // overload where order matters.
  Result CollectNodesIf(std::set<CNode*>& out, const std::function<bool(CNode*)>& predicate);
  Result CollectNodesByCustomId(std::vector<CNode*>& out, std::uint32_t customId);
  static Result ReadObjectReferenceList(CIoStream& stream, CMemberLink& link,
                                        std::vector<CPointer<CBase>>& list);

  CTelra* GetFirstAttached() const { return FirstAttached.Get(); }
  CTelra* GetSecondAttached() const { return SecondAttached.Get(); }
  CBoundingMesh* GetBoundingMesh() const { return BoundingMeshChain.Get(); }
  void SetFirstAttached(CTelra* object) { FirstAttached.Reset(object); }
  void SetSecondAttached(CTelra* object) { SecondAttached.Reset(object); }
  Result SetBoundingMesh(CBoundingMesh* mesh);

  // World members written by the object's transform control.
  std::uint32_t Inherited = 0;
  CTransform<float> Basis;
  CTransform<float> Local;
  CMatrix3<float> WorldScale;
  CMatrix3<float> WorldRotate;
  CMatrix4<float> WorldMatrix;
  CBound WorldBound;
  bool Active = true;
  bool IsHide = false;
  bool ForceCull = false;
  bool Freeze = false;
  // Kept as a plain integer, so nothing here confines it to the ERenderState values.
  std::int32_t RenderState = RS_Normal;
  bool PlayingUpdate = true;
  bool ForceUpdate = false;
  std::int32_t SelfDepth = 0;
  std::int32_t MaxDepth = 0;
  std::uint64_t CurrLod = 0;
  bool StickyEnable = false;
  QVTime StickyStart = 0;
  QVTime StickyEnd = 0;
  // Starts at kNoTime rather than 0, because 0 can be a real update time.
  QVTime RtsUpdateTime = kNoTime;

 protected:
  CPointer<CTelra> SecondAttached;
  // Not counted, so it does not keep the parent alive: a parent that goes away must first be
  // dropped through ForgetParent or SetParent, or this pointer dangles.
  CSpatial* Parent = nullptr;
  CPointer<CTelra> FirstAttached;
  CPointer<CBoundingMesh> BoundingMeshChain;

 private:
  // Starts true, whereas the CTelra flag starts false, so the dependency order counts as stale
  // until SetDepthMapDirty(false) is called.
  bool SpatialDepthMapDirty = true;
};

}  // namespace QV
