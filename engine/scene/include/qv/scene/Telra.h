// The base of every object of the animated world: two control chains, the
// update protocol the world update drives, and the depth-map interface.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "qv/foundation/Result.h"
#include "qv/object/Base.h"
#include "qv/object/Catalogue.h"
#include "qv/object/Handle.h"
#include "qv/persistence/MemberLink.h"
#include "qv/persistence/StreamIo.h"
#include "qv/scene/WorldUpdate.h"
#include "qv/object/Protocol.h"

namespace QV {

class CControl;
class CChainedControl;

// Tells the world update when its dependency ordering must be rebuilt.
class IDepthMapHelper {
 public:
  virtual ~IDepthMapHelper() = default;
  virtual void SetDepthMapDirty(bool dirty) = 0;
  virtual bool IsDepthMapDirty() const = 0;
};

class CTelra : public CBase, public IDepthMapHelper {
 public:
  QV_DECLARE_RTTI(rtti::CTelra)

  CTelra();
  CTelra(const CTelra& other);
  ~CTelra() override;

  // ---- update protocol
  virtual Result GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                                  bool onlyMarked);
  virtual Result GatherRtsUpdate(UpdateSets& sets, bool onlyMarked);
  virtual Result ComputeDataDepth(QVTime time, std::int32_t& depth);
  virtual Result RaiseDataDepth(QVTime time, std::int32_t& depth);
  virtual bool PrepareUpdate(QVTime time);
  virtual Result UpdateRts(QVTime time);
  virtual Result UpdateData(QVTime time);
  virtual bool HasDataUpdate() const;
  virtual Result AddControl(CChainedControl* control);
  virtual Result InsertControlAfter(CChainedControl* after, CChainedControl* control);
  virtual Result InsertControlBefore(CChainedControl* before, CChainedControl* control);
  virtual Result BindDataControl(CTelra* dataControl);
  virtual void SetRtsUpToDate(bool upToDate);
  virtual bool IsRtsUpToDate() const;
  virtual void SetDataUpToDate(bool upToDate);
  virtual bool IsDataUpToDate() const;
  virtual void InvalidateUpdate();
  virtual bool IsPlayingUpdate() const;
  virtual void SetForceUpdate(bool force);
  virtual bool IsForceUpdate() const;
  virtual bool IsGlobalForceUpdate() const;
  virtual Result EvaluateRts(QVTime time);
  virtual Result EvaluateData(QVTime time);

  // ---- IDepthMapHelper
  void SetDepthMapDirty(bool dirty) override { DepthMapDirty = dirty; }
  bool IsDepthMapDirty() const override { return DepthMapDirty; }

  // ---- object protocol
  QV_PROTOCOL(Walks, CloneMap, CopyTo, Load, LoadLegacy, Resolve, PostLoad, CollectSave, Save, Describe, EnumRefs, Memory, HasCustom)
  void OnModified(bool modified) override;

  // Whether `target` is `from` or can be reached from it through the
  // controls that objects hold (chains, successors, layers, channels, clip
  // sources). A control that reaches the object it would be held by closes
  // a cycle, which would make every walk of the chains endless.
  static bool ControlReaches(CBase* from, const CBase* target);

  // ---- chain operations
  CControl* GetControl() const;
  CControl* GetSecondaryControl() const;
  Result RemoveControl(CChainedControl* control);
  Result PlaceControlBefore(CChainedControl* before, CChainedControl* control);
  Result RemoveAllControls();
  // Inserts an unowned control directly before one of the chain.
  Result InsertControlAhead(CChainedControl* existing, CChainedControl* control) {
    return PlaceControlBefore(existing, control);
  }
  // Calls RemapReferences once on every distinct object that the tree's
  // CollectObjects reaches (custom data included), in address order; the
  // first failure is answered. A null object answers 0.
  static Result RemapReferencesInTree(CTelra* root, const CloneMap& map);
  Result ScheduleDependentDataUpdate(CTelra* dependent, DataUpdateSet& set, QVTime time, bool force,
                                     bool clearDepthDirty, bool onlyMarked);
  // Takes the load context's next pending id and stores the object found
  // under it (null when none) into the handle.
  // The object must be of class T (or derived); anything else stays null.
  template <class T>
  static void ResolveNextReference(CIoStream& stream, CMemberLink& link, CPointer<T>& handle) {
    CBase* found = ::QV::ResolveNextReference(stream, link, nullptr);
    if constexpr (std::is_same_v<T, CBase>)
      handle.Reset(found);
    else
      handle.Reset(ObjectCast<T>(found));
  }

  // Sets BlockModify for a scope and clears it again on leaving when it was
  // clear before.
  class RestoreBlockModifyOnExit {
   public:
    explicit RestoreBlockModifyOnExit(CBase* object);
    ~RestoreBlockModifyOnExit();
    RestoreBlockModifyOnExit(const RestoreBlockModifyOnExit&) = delete;
    RestoreBlockModifyOnExit& operator=(const RestoreBlockModifyOnExit&) = delete;

   private:
    CBase* Object;
    bool Previous;
  };

  // State of the update, read and written by the world update.
  bool RtsDepthDirty = false;
  bool DataDepthDirty = false;
  std::int32_t DataUpdateDepth = 0;
  QVTime DataUpdateTime = kNoTime;
  bool RtsUpToDate = true;
  bool DataUpToDate = false;
  bool RtsGathered = false;

 protected:
  // Binds a control and the controls behind it to this object.
  Result AttachChain(CChainedControl* control);
  static bool IsFreeControl(CChainedControl* control);

  CPointer<CChainedControl> ControlChain;
  CPointer<CChainedControl> SecondaryChain;

 private:
  bool DepthMapDirty = false;
};

}  // namespace QV
