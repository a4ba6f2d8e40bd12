// The stepped controls of sprite nodes: the patch control (keys of part and
// mask pairs) with its clip variant, the sprite-map key control (keys of a
// sprite id and an angle id), its layered form, and the two layered
// controls that look the combination of their layers' sprites up in a map:
// the layer map control (layer numbers for a selection node) and the patch
// object map control (a list of patch objects).
//
// A key holds from its time until the next key's; the local time of a
// query is the time times Frequency, rounded (Repeat is not applied).
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/ChildControls.h"
#include "qv/control/DataControl.h"
#include "qv/control/Keys.h"
#include "qv/control/StepKeys.h"
#include "qv/datacontrols/ControlRecords.h"
#include "qv/datacontrols/DataClipControl.h"
#include "qv/datacontrols/Layer.h"
#include "qv/datacontrols/NodeSelControls.h"
#include "qv/datacontrols/SpriteMaps.h"
#include "qv/object/Protocol.h"

namespace QV {

// ---------------------------------------------------------------- keys

// A step key of a (SpriteID, AngleID) pair; two key classes share this
// record under their own names.
template <const CRtti& Record>
class TSpriteDataKey : public TKeyRecord<TSpriteDataKey<Record>, CTimeKey, Record> {
 public:
  static const TFieldTable<TSpriteDataKey>& Fields() {
    static const TFieldTable<TSpriteDataKey> table(nullptr, {
        Field<&TSpriteDataKey::SpriteID>(u"SpriteID"),
        Field<&TSpriteDataKey::AngleID>(u"AngleID"),
    });
    return table;
  }
  // An entry of its own: the time, the sprite and the angle.
  void DescribeMembers(IMemberVisitor& visitor) override {
    visitor.EnterGroup();
    CTimeKey::DescribeMembers(visitor);
    Fields().DescribeFields(visitor, *this);
    visitor.LeaveGroup();
  }
  ChannelPair Pair() const { return MakeChannelPair(SpriteID, AngleID); }

  std::uint32_t SpriteID = 0;
  std::uint32_t AngleID = 0;
};

// ---------------------------------------------------------------- stepped key list

// The part the patch and sprite-map key controls share: the time-sorted
// keys (nothing here sorts them), the search cache, their stream form (the
// data control's record, in streams of version 301 and older the class's
// version chunk, then a u32 count and the keys; a count of 0 leaves the
// keys as they were), copies onto a control of the class and the member
// table Derived::kMemberGroup.
template <class Derived, class Key>
class TSpriteKeyControl : public CDataControl {
 public:
  TSpriteKeyControl() = default;
  TSpriteKeyControl(const TSpriteKeyControl&) = default;

  QVTime GetLastKeyTime() const override { return Keys.empty() ? 0 : Keys.back().Time; }

  Result Load(CIoStream& stream, CMemberLink& link, CProgress* progress) override {
    if (StreamVersion(stream) <= 301) return TSpriteKeyControl::LoadLegacy(stream, link, progress);
    QV_TRY(CDataControl::Load(stream, link, progress));
    return ReadKeysUnlessNone(stream, Keys, Key().GetDiskSize());
  }
  Result LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) override {
    QV_TRY(CDataControl::LoadLegacy(stream, link, progress));
    QV_TRY(ReadClassVersion(Derived::Rtti(), stream));
    return ReadKeysUnlessNone(stream, Keys, Key().GetDiskSize());
  }
  Result Save(CIoStream& stream, CProgress* progress) const override {
    QV_TRY(CDataControl::Save(stream, progress));
    return WriteKeys(stream, Keys);
  }
  // The data control's members, then (onto a control of the class) the
  // keys; the search cache stays the target's.
  Result CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const override {
    QV_TRY(CDataControl::CopyTo(target, replaced));
    auto* t = ObjectCast<Derived>(target);
    if (t == nullptr) return QV_E_BAD_DATA;
    if (t != this) t->Keys = Keys;
    return QV_OK;
  }
  void DescribeMembers(IMemberVisitor& visitor) override {
    visitor.BeginGroup(Derived::kMemberGroup);
    visitor.EnterGroup();
    visitor.MemberUInt(u"LastIndex", &LastIndex, true);
    DescribeListItems(visitor, Keys);
    visitor.LeaveGroup();
    CDataControl::DescribeMembers(visitor);
  }
  std::uint64_t GetMemorySize() const override {
    return CDataControl::GetMemorySize() + 32 + sizeof(Key) * static_cast<std::uint64_t>(Keys.size());
  }

  std::vector<Key> Keys;
  std::uint32_t LastIndex = 0;  // the key found last; not stored

 protected:
  QVTime LocalTime(QVTime time) const { return RoundTicks(static_cast<float>(time) * Frequency); }
  // The search from LastIndex, which it moves to the key in force (the
  // first key before every key).
  std::int32_t SearchFromLast(QVTime local) {
    const std::int32_t code = FindStepKeyIndexAtTime(local, Keys, LastIndex, LastIndex);
    if (code == SKS_BEFORE_FIRST) LastIndex = 0;
    return code;
  }
};

// ---------------------------------------------------------------- patch control

class CNodePatchControl;

// One (Part, Mask) pair of a patch key.
struct CPatchPair {
  std::uint32_t Part = 0;
  std::uint32_t Mask = 0;
  bool operator==(const CPatchPair&) const = default;
};

class CPatchObjKey : public CTimeKey {
 public:
  QV_SIMPLE_RECORD(rtti::CNodePatchControlCPatchObjKey)
  std::uint32_t GetDiskSize() const override { return 24 + 8 * static_cast<std::uint32_t>(Pairs.size()); }

  std::vector<CPatchPair> Pairs;
};

// The key in force (LastIndex) is the control's value; nothing is written
// into the controlled object.
class CNodePatchControl : public TSpriteKeyControl<CNodePatchControl, CPatchObjKey> {
 public:
  QV_DECLARE_RTTI(rtti::CNodePatchControl)
  using CPatchObjKey = QV::CPatchObjKey;
  static constexpr const char16_t* kMemberGroup = u"CNodePatchControl Member";

  static Result CreateInstance(CPointer<CBase>& out);

  // The control's evaluation, then LastIndex moves to the key in force (0
  // before the first key and without keys).
  Result EvaluateData(QVTime time) override;
  // The time of the key in force when it is newer than the best time, or
  // as new with a higher priority (the key's own time is compared).
  int QueryPriority(QVTime time, QVTime& bestTime, QVTime& keyTime, float& bestPriority) override;
  bool IsDefinedAt(QVTime time) const override { return !Keys.empty() && LocalTime(time) >= Keys.front().Time; }
  QV_PROTOCOL(CopyClone)
};

// A data clip control under its own record and member title.
class CNodePatchClipControl : public CSelNodeClipControl {
 public:
  QV_DECLARE_RTTI(rtti::CNodePatchClipControl)

  static Result CreateInstance(CPointer<CBase>& out);

  // Plays the clip in force; answers 0 whatever the clip answered.
  Result EvaluateData(QVTime time) override;
  Result RelinkByName(CBase* root) override { return CControl::RelinkByName(root); }
  QV_PROTOCOL(CopyClone, CopyTo, Resolve, CollectSave, Save)
};

// ---------------------------------------------------------------- sprite-map key control

using CMapDataKey = TSpriteDataKey<rtti::CNodeMapKeyControlCDataKey>;

// Its value is the (SpriteID, AngleID) of the key in force at the last
// evaluation, which its layered owners read.
class CNodeMapKeyControl : public TSpriteKeyControl<CNodeMapKeyControl, CMapDataKey> {
 public:
  QV_DECLARE_RTTI(rtti::CNodeMapKeyControl)
  using CDataKey = CMapDataKey;
  static constexpr const char16_t* kMemberGroup = u"CNodeMapKeyControl Member";

  CNodeMapKeyControl() = default;
  // Keys and search cache; the current value starts at 0, 0.
  CNodeMapKeyControl(const CNodeMapKeyControl& other) : TSpriteKeyControl(other) {}

  static Result CreateInstance(CPointer<CBase>& out);

  // The control's evaluation, then the value of the key in force; 1
  // without keys (the value stays).
  Result EvaluateData(QVTime time) override;
  QV_PROTOCOL(CopyClone)

  ChannelPair GetCurrentPair() const { return Current; }

 private:
  ChannelPair Current = 0;
};

// A sprite-map key control that holds sprite-map key controls as layers,
// bound to its object. It evaluates only its own keys (1 without layers);
// its owners below update the layers and combine their values.
class CNodeMapBaseControl : public CNodeMapKeyControl, public CLayer<CNodeMapKeyControl> {
 public:
  QV_DECLARE_RTTI(rtti::CNodeMapBaseControl)

  CNodeMapBaseControl() : CLayer<CNodeMapKeyControl>(this) {}
  // The sprite-map key control's part; no layers.
  CNodeMapBaseControl(const CNodeMapBaseControl& other)
      : CNodeMapKeyControl(other), CLayer<CNodeMapKeyControl>(this) {}

  static Result CreateInstance(CPointer<CBase>& out);

  Result EvaluateData(QVTime time) override;
  Result ApplyData() override { return QV_NOTHING; }
  Result SetControlledObject(CTelra* object) override {
    return LayersFollow(object, CNodeMapKeyControl::SetControlledObject(object));
  }
  // The latest of the layers' last keys on this control's timeline; the
  // own keys are not counted.
  QVTime GetLastKeyTime() const override { return LayersLastKeyTime(); }
  Result ClearLayers(bool validRelateToBody) { return RemoveAllLayers(validRelateToBody); }
  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, CopyClone, CloneMap, CopyTo, LoadParts, Resolve, PostLoad, CollectSave,
              Save, EnumRefs, Memory, HasCustom)

 protected:
  // The own evaluation (a failure or 1 is answered), then every layer's
  // update at the time, the layers' values collected in layer order; a
  // layer's failure or 1 is answered at once.
  Result UpdateLayers(QVTime time, PairList& values);
};

// A layered sprite-map control that looks the combination of its layers'
// current pairs up in a pair-list map of Value lists (Derived::Table()) and
// keeps the entry found last (Derived::Current(), emptied by a miss); both
// are copied by Clone and CopyTo, the table alone is stored. Derived::Found()
// runs after a hit.
template <class Derived, class Value>
class TPairMapControl : public CNodeMapBaseControl {
 public:
  // 0 when the combination was found, 1 when nothing applies (the own
  // keys, the layers or the table).
  Result EvaluateData(QVTime time) override {
    PairList key;
    const Result updated = UpdateLayers(time, key);
    if (FailedOrNothing(updated)) return updated;
    self().Current().clear();
    const Value* found = LookupPairList(self().Table(), key);
    if (found == nullptr) return QV_NOTHING;
    self().Current() = *found;
    self().Found();
    return QV_OK;
  }
  Result Clone(CPointer<CBase>& out) const override { return CloneByCopy(cself(), out); }
  // Onto a control of the class only (refused before anything moves): the
  // layers move, the table and the entry found last are copied.
  Result CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const override {
    return CopyOntoSameClass<Derived, CNodeMapBaseControl>(cself(), target, replaced, [&](Derived& t) {
      t.Current() = cself().Current();
      t.Table() = cself().Table();
    });
  }
  Result Load(CIoStream& stream, CMemberLink& link, CProgress* progress) override {
    if (StreamVersion(stream) <= 301) return TPairMapControl::LoadLegacy(stream, link, progress);
    QV_TRY(CNodeMapBaseControl::Load(stream, link, progress));
    return ReadPairListMap(stream, self().Table());
  }
  Result LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) override {
    QV_TRY(CNodeMapBaseControl::LoadLegacy(stream, link, progress));
    QV_TRY(ReadClassVersion(Derived::Rtti(), stream));
    return ReadPairListMap(stream, self().Table());
  }
  Result Save(CIoStream& stream, CProgress* progress) const override {
    QV_TRY(CNodeMapBaseControl::Save(stream, progress));
    return WritePairListMap(stream, cself().Table());
  }
  std::uint64_t GetMemorySize() const override {
    return CNodeMapBaseControl::GetMemorySize() + 72 +
           sizeof(typename Value::value_type) * cself().Current().size() + PairListMapPayload(cself().Table());
  }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
  const Derived& cself() const { return static_cast<const Derived&>(*this); }
};

// Layer numbers for each combination of the layers' sprites, written into
// the controlled selection node's "Relative Layer".
class CNodeLayerMapControl : public TPairMapControl<CNodeLayerMapControl, std::vector<std::uint32_t>> {
 public:
  QV_DECLARE_RTTI(rtti::CNodeLayerMapControl)

  static Result CreateInstance(CPointer<CBase>& out);

  std::vector<std::uint32_t> CurrentLayers;  // the entry found last; not stored
  PairListMap<std::vector<std::uint32_t>> LayerMap;

  std::vector<std::uint32_t>& Current() { return CurrentLayers; }
  const std::vector<std::uint32_t>& Current() const { return CurrentLayers; }
  PairListMap<std::vector<std::uint32_t>>& Table() { return LayerMap; }
  const PairListMap<std::vector<std::uint32_t>>& Table() const { return LayerMap; }
  // A selection node takes the layers found.
  void Found();
};

// A pair list of patch objects for each combination of the layers' sprites;
// nothing is written into the controlled object.
class CNodePatchObjMapControl : public TPairMapControl<CNodePatchObjMapControl, PairList> {
 public:
  QV_DECLARE_RTTI(rtti::CNodePatchObjMapControl)

  static Result CreateInstance(CPointer<CBase>& out);

  PairList CurrentPatchObjects;  // the entry found last; not stored
  PairListMap<PairList> PatchTable;

  PairList& Current() { return CurrentPatchObjects; }
  const PairList& Current() const { return CurrentPatchObjects; }
  PairListMap<PairList>& Table() { return PatchTable; }
  const PairListMap<PairList>& Table() const { return PatchTable; }
  void Found() {}
};

// Replaces the "Relative Layer" list of a selection node; other objects
// take nothing.
void WriteRelativeLayers(CTelra* object, const std::vector<std::uint32_t>& layers);

// Enters the creators of the sprite controls and their data maps.
void RegisterSpriteControlClasses();

}  // namespace QV
