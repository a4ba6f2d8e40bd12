// Substance material objects: the parameter records they share and the
// common base of every Substance object kind (the Substance object, the
// bitplane and the composites). The system holds and stores the material
// descriptions only; it runs no Substance graph. Produced textures are
// attached from outside per texture channel through SetOutput.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qv/object/Protocol.h"
#include "qv/scene/Telra.h"

namespace QV {

class CSubstanceBase;

// Texture channels of a Substance object. -1 (none) and 13 (alpha remap)
// are never Substance channels.
enum ESubstanceChannel : std::int32_t {
  SUBSTANCE_DIFFUSE = 0,
  SUBSTANCE_OPACITY = 1,
  SUBSTANCE_BUMP = 2,
  SUBSTANCE_SPECULAR = 3,
  SUBSTANCE_GLOW = 4,
  SUBSTANCE_REFLECTION = 5,
  SUBSTANCE_DIFFUSE_BLEND = 6,
  SUBSTANCE_REFRACTION = 7,
  SUBSTANCE_CUBE = 8,
  SUBSTANCE_DISPLACEMENT = 9,
  SUBSTANCE_METALLIC = 10,
  SUBSTANCE_ROUGHNESS = 11,
  SUBSTANCE_AO = 12,
  SUBSTANCE_ALPHA_REMAP = 13,
  SUBSTANCE_NO_CHANNEL = -1,
};
inline constexpr std::size_t kSubstanceChannelCount = 13;
inline bool IsSubstanceChannel(std::int32_t channel) { return channel >= 0 && channel < 13; }

// The component parameters of a Substance object: visibility, opacity, a
// raw word per channel, an attached object and four keyed property maps.
// A Substance object's copy shares the record; a clone through a clone map
// gets a clone of it.
class CSubstanceComponentParams : public CBase {
 public:
  QV_DECLARE_RTTI(rtti::CSubstanceComponentParams)
  using Words = std::array<std::uint32_t, 4>;

  CSubstanceComponentParams() = default;
  CSubstanceComponentParams(const CSubstanceComponentParams& other) = default;

  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, Clone, CloneMap, CopyTo, Load, Resolve, CollectSave, Save, Describe,
              EnumRefs, Memory, HasCustom)

  bool Visible = true;
  float Opacity = 1.0f;
  std::array<std::uint32_t, kSubstanceChannelCount> ChannelValues{};
  CPointer<CBase> AttachedObject;
  // Narrow keys order byte-wise, as unsigned bytes.
  std::map<std::string, std::int32_t> IntProperties;
  std::map<std::string, CPointer<CBase>> ObjectProperties;
  std::map<std::int32_t, std::string> TextProperties;
  std::map<std::int32_t, Words> VectorProperties;

 private:
  // The held objects in walk order: the attached object, then the property
  // objects in key order.
  std::vector<CBase*> HeldObjects() const;
  // The object-property key of each id the last load queued, in reading
  // order; empty for a key stored twice (its id is dropped).
  std::vector<std::string> PendingKeys;
};

// One record shared by Substance objects linked together: the objects it
// links, the excluded input ids and two settings. The record does not own
// the linked objects; it watches them, so an object that dies leaves the
// list. Linked objects are listed and stored in object-id order.
class CSubstanceLinkedInputParams : public CBase, private CDestroyWatcher {
 public:
  QV_DECLARE_RTTI(rtti::CSubstanceLinkedInputParams)

  CSubstanceLinkedInputParams() = default;
  CSubstanceLinkedInputParams(const CSubstanceLinkedInputParams& other);
  ~CSubstanceLinkedInputParams() override;

  QV_PROTOCOL(Remap, Clone, CopyTo, Load, Resolve, CollectSave, Save, Describe, Memory, HasCustom)

  // Adds an object to the list (null is the loaded "unknown object" entry);
  // false when it was there.
  bool AddLinkedObject(CSubstanceBase* object);
  // Takes an object (or the null entry) out of the list; false when absent.
  bool RemoveLinkedObject(CSubstanceBase* object);
  bool IsLinked(const CSubstanceBase* object) const;
  // The linked objects in object-id order; the null entry is not listed.
  std::vector<CSubstanceBase*> LinkedObjects() const;
  bool HasNullEntry() const { return NullEntry; }
  // Entries of the list, the null entry included.
  std::size_t LinkedCount() const { return Linked.size() + (NullEntry ? 1 : 0); }

  std::size_t ExcludedCount() const { return ExcludedUid.size(); }
  std::vector<std::uint32_t> ExcludedUids() const { return {ExcludedUid.begin(), ExcludedUid.end()}; }
  void SetExcludedUids(const std::vector<std::uint32_t>& uids) { ExcludedUid = {uids.begin(), uids.end()}; }

  bool Active = true;
  std::uint64_t OptionalRelinkId = 0;

 private:
  void OnWatchedDestroyed(CDestoryWatchableObject* object) override;
  void Forget();

  std::vector<CSubstanceBase*> Linked;  // watched, not counted
  bool NullEntry = false;
  std::set<std::uint32_t> ExcludedUid;
  // Ids the last load queued for the list.
  std::uint32_t PendingLinks = 0;
};

// The common base of the Substance object kinds.
class CSubstanceBase : public CTelra {
 public:
  QV_DECLARE_RTTI(rtti::CSubstanceBase)
  using OutputMap = std::map<std::int32_t, CPointer<CBase>>;

  CSubstanceBase() = default;
  // Shares the component parameters; no outputs, no owner, needs updating.
  CSubstanceBase(const CSubstanceBase& other);
  ~CSubstanceBase() override;

  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, Clone, CloneMap, CopyTo, Load, Resolve, CollectSave, Save, Describe,
              EnumRefs, Memory, HasCustom)

  virtual bool IsActive() const { return false; }
  virtual void SetActive(bool) {}
  virtual bool IsValid() const { return true; }
  virtual void Validate() {}
  virtual void Invalidate() {}
  virtual bool NeedsUpdate() const { return UpdateNeeded; }
  // Raising the flag climbs to the outermost composite first, then tells
  // every attached output.
  virtual void SetNeedsUpdate(bool needed);
  virtual bool HasOutput(std::int32_t channel) const;
  virtual bool HasResolvedOutput(std::int32_t channel) const { return HasOutput(ResolveChannel(channel)); }
  virtual float GetChannelWeight(std::int32_t) const { return 1.0f; }
  virtual bool IsInvertY() const { return false; }
  virtual void SetInvertY(bool) {}
  virtual void SetComponentParams(CSubstanceComponentParams* params);
  virtual CSubstanceComponentParams* GetComponentParams() const { return ComponentParams.Get(); }
  virtual std::uint32_t GetOutputSize() const = 0;
  // Any channel number is taken.
  virtual void SetOutput(std::int32_t channel, CBase* object);
  virtual CBase* GetResolvedOutput(std::int32_t channel);
  // Null for -1 and 13; otherwise the channel's entry, made empty when absent.
  virtual CBase* GetOutput(std::int32_t channel);
  virtual void SetLinkedInputParams(CSubstanceLinkedInputParams* params) = 0;
  virtual CSubstanceLinkedInputParams* GetLinkedInputParams() const = 0;

  // Diffuse falls back on Metallic and Metallic on Diffuse when the channel
  // has no output; Reflection yields to Diffuse_Blend when that has one.
  std::int32_t ResolveChannel(std::int32_t channel) const;
  const OutputMap& Outputs() const { return OutputTable; }
  CSubstanceBase* GetOwnerComposite() const { return OwnerComposite; }
  // Set and cleared by the composite that holds this object.
  void SetOwnerComposite(CSubstanceBase* owner) { OwnerComposite = owner; }

 protected:
  CPointer<CSubstanceComponentParams> ComponentParams;

 private:
  OutputMap OutputTable;
  CSubstanceBase* OwnerComposite = nullptr;
  bool UpdateNeeded = true;
};

}  // namespace QV
