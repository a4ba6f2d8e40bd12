// The channel key controls of sprite nodes: several independent channels of
// (SpriteID, AngleID) step keys whose current pairs together select an
// entry of a shared data map (layer numbers for a selection node, or a
// patch table entry), and the clip controls that play such key controls
// one after another.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/Clip.h"
#include "qv/control/DataControl.h"
#include "qv/datacontrols/SpriteKeyControls.h"
#include "qv/datacontrols/SpriteMaps.h"
#include "qv/object/Protocol.h"

namespace QV {

using CChannelDataKey = TSpriteDataKey<rtti::CNodeChannelKeyBaseControlCDataKey>;

class CNodeChannelKeyBaseControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CNodeChannelKeyBaseControl)
  using CDataKey = CChannelDataKey;
  using Channel = std::vector<CDataKey>;

  CNodeChannelKeyBaseControl() = default;
  CNodeChannelKeyBaseControl(const CNodeChannelKeyBaseControl&) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  std::size_t GetChannelCount() const { return Channels.size(); }
  // The pair of the key in force in one channel at an (unscaled) time:
  // 0x80000004 for a channel that is not there, 1 for an empty channel
  // (the pair is left alone).
  Result EvaluateChannel(std::size_t index, QVTime time, ChannelPair& pair);
  // Replaces the channels (each time-sorted); the search starts over.
  void SetChannels(std::vector<Channel> channels);
  const std::vector<Channel>& GetChannels() const { return Channels; }
  const std::vector<std::uint32_t>& GetLastIndices() const { return LastIndex; }

  // The control's evaluation, then every channel's search; an empty
  // channel ends it with 1 (later channels keep their caches).
  Result EvaluateData(QVTime time) override;
  Result ApplyData() override { return QV_NOTHING; }
  // The latest last key over the channels.
  QVTime GetLastKeyTime() const override;
  QV_PROTOCOL(CopyClone, CopyTo, LoadParts, Resolve, Save, Describe, Memory)

 protected:
  QVTime LocalTime(QVTime time) const { return RoundTicks(static_cast<float>(time) * Frequency); }
  // Every channel's current pair at the time, in channel order.
  PairList CollectChannelPairs(QVTime time);

 private:
  std::vector<std::uint32_t> LastIndex;  // one per channel; not stored
  std::vector<Channel> Channels;
};

// The part the layer and patch data maps share: an object of the object
// graph with no references of its own, copied field by field onto a map of
// its class (Derived::CopyFieldsTo); 0x80000003 for a target that is none.
template <class Derived>
class TSpriteDataMap : public CBase {
 public:
  Result Clone(CPointer<CBase>& out) const override { return CloneByCopy(static_cast<const Derived&>(*this), out); }
  Result CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const override {
    if (target == nullptr) return QV_E_INVALID_ARG;
    QV_TRY(CBase::CopyTo(target, replaced));
    auto* t = ObjectCast<Derived>(target);
    if (t == nullptr) return QV_E_INVALID_ARG;
    if (t != this) static_cast<const Derived&>(*this).CopyFieldsTo(*t);
    return QV_OK;
  }
  // Failures stay; anything else is 0 (1 too, for collecting).
  Result ResolveReferences(CIoStream& stream, CMemberLink& link) override {
    const Result r = CBase::ResolveReferences(stream, link);
    return Failed(r) ? r : QV_OK;
  }
  Result CollectForSave(CIoStream& stream, void* context) override {
    const Result r = CBase::CollectForSave(stream, context);
    return FailedOrNothing(r) ? r : QV_OK;
  }
};

// A dense table of layer lists over the combinations of channel values.
class CLayerDataMap : public TSpriteDataMap<CLayerDataMap> {
 public:
  QV_DECLARE_RTTI(rtti::CLayerDataMap)

  static Result CreateInstance(CPointer<CBase>& out);

  // Ids (sorted, their lists following them) and the values each can take
  // (sorted); the table takes the product of the non-empty lists' sizes.
  // 0x80000003 without ids or for a list count other than the id count.
  Result SetDimensions(std::vector<std::uint32_t> ids, NestedIndexList lists);
  // The layer list of one combination; 0x80000000 without dimensions or
  // for a value its id does not take.
  Result SetEntry(const PairList& pairs, std::vector<std::uint32_t> values);
  // 0 with the entry of a combination, 1 when the pairs select nothing.
  Result GetEntry(const PairList& pairs, std::vector<std::uint32_t>& values) const;
  // Dimensions and table from one record per combination (older files).
  Result RebuildFromEntries(const std::vector<PairList>& pairLists, const NestedIndexList& valueLists);

  QV_PROTOCOL(LoadParts, Save, Memory)
  void CopyFieldsTo(CLayerDataMap& t) const {
    t.Ids = Ids;
    t.ValueLists = ValueLists;
    t.Entries = Entries;
  }

  std::vector<std::uint32_t> Ids;
  NestedIndexList ValueLists;
  NestedIndexList Entries;

 private:
  // The table index of a combination, false when a value is not found or
  // the index lies outside the table.
  bool IndexOf(const PairList& pairs, std::size_t& index) const;
  Result LoadRecords(CIoStream& stream);
};

// One patch table, shared by patch channel key controls.
class CPatchDataMap : public TSpriteDataMap<CPatchDataMap> {
 public:
  QV_DECLARE_RTTI(rtti::CPatchDataMap)

  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(LoadParts, Save, Memory)
  void CopyFieldsTo(CPatchDataMap& t) const { t.PatchTable = PatchTable; }

  PairListMap<PairList> PatchTable;
};

// The part the layer and patch channel key controls share: a counted
// handle to their data map (Map), stored as its 8-byte id after the
// channel key control's record, walked, cloned through a clone map and
// shared by copies.
template <class Derived, class Map>
class TMapChannelKeyControl : public CNodeChannelKeyBaseControl {
 public:
  TMapChannelKeyControl() = default;
  TMapChannelKeyControl(const TMapChannelKeyControl& other) : CNodeChannelKeyBaseControl(other) {}

  Map* GetDataMap() const { return DataMap.Get(); }

  CBase* FindObject(const ObjectFilter& filter) override {
    if (CBase* found = CNodeChannelKeyBaseControl::FindObject(filter)) return found;
    return DataMap ? DataMap->FindObject(filter) : nullptr;
  }
  void CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) override {
    CNodeChannelKeyBaseControl::CollectObjects(out, filter);
    if (DataMap) DataMap->CollectObjects(out, filter);
  }
  bool MarkByIdSet(const ObjectIdSet& ids) override {
    const bool own = CNodeChannelKeyBaseControl::MarkByIdSet(ids);
    const bool found = (DataMap && DataMap->MarkByIdSet(ids)) || own;
    SetMarked(found);
    return found;
  }
  void ClearMarks() override {
    CNodeChannelKeyBaseControl::ClearMarks();
    if (DataMap) DataMap->ClearMarks();
  }
  Result CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const override {
    const Result r = CNodeChannelKeyBaseControl::CloneWithMap(clone, map, context);
    if (FailedOrNothing(r)) return r;
    auto* target = ObjectCast<Derived>(clone.Get());
    if (target == nullptr) return QV_E_BAD_DATA;
    if (!DataMap) return QV_OK;
    CPointer<CBase> mapClone;
    const Result m = DataMap->CloneWithMap(mapClone, map, context);
    if (Failed(m)) return m;
    target->DataMap.Reset(ObjectCast<Map>(mapClone.Get()));
    return QV_OK;
  }
  // The channels, then the target shares this control's map (the map it
  // held goes to the caller).
  Result CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const override {
    if (target == nullptr) return QV_E_INVALID_ARG;
    QV_TRY(CNodeChannelKeyBaseControl::CopyTo(target, replaced));
    auto* t = ObjectCast<Derived>(target);
    if (t == nullptr) return QV_E_BAD_DATA;
    if (t->DataMap && t->DataMap.Get() != DataMap.Get()) replaced.emplace_back(t->DataMap.Get());
    t->DataMap = DataMap;
    return QV_OK;
  }
  Result Load(CIoStream& stream, CMemberLink& link, CProgress* progress) override {
    if (StreamVersion(stream) <= 301) return TMapChannelKeyControl::LoadLegacy(stream, link, progress);
    QV_TRY(CNodeChannelKeyBaseControl::Load(stream, link, progress));
    return StreamReadObjectReference64(stream, link);
  }
  Result LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) override {
    QV_TRY(CNodeChannelKeyBaseControl::LoadLegacy(stream, link, progress));
    QV_TRY(ReadClassVersion(Derived::Rtti(), stream));
    return StreamReadObjectReference64(stream, link);
  }
  // A map id that names an object of another class leaves no map.
  Result ResolveReferences(CIoStream& stream, CMemberLink& link) override {
    QV_TRY(CNodeChannelKeyBaseControl::ResolveReferences(stream, link));
    DataMap.Reset(ResolveNextReferenceAs<Map>(stream, link));
    return QV_OK;
  }
  Result CollectForSave(CIoStream& stream, void* context) override {
    const Result r = CNodeChannelKeyBaseControl::CollectForSave(stream, context);
    if (FailedOrNothing(r)) return r;
    if (DataMap) QV_TRY(DataMap->CollectForSave(stream, context));
    return QV_OK;
  }
  Result Save(CIoStream& stream, CProgress* progress) const override {
    QV_TRY(CNodeChannelKeyBaseControl::Save(stream, progress));
    return WriteObjectReference(stream, DataMap.Get());
  }
  void EnumReferences(IReferenceVisitor& visitor) override {
    visitor.Visit(DataMap.Get(), true);
    CNodeChannelKeyBaseControl::EnumReferences(visitor);
  }
  std::uint64_t GetMemorySize() const override { return CNodeChannelKeyBaseControl::GetMemorySize() + 8; }
  bool HasCustomData() const override { return DataMap || CNodeChannelKeyBaseControl::HasCustomData(); }

 protected:
  CPointer<Map> DataMap;
};

// Writes the layer list that the channels' pairs select into the
// controlled selection node's "Relative Layer".
class CNodeLayerChannelKeyControl : public TMapChannelKeyControl<CNodeLayerChannelKeyControl, CLayerDataMap> {
 public:
  QV_DECLARE_RTTI(rtti::CNodeLayerChannelKeyControl)

  CNodeLayerChannelKeyControl() = default;
  // The channels; a copy has no map.
  CNodeLayerChannelKeyControl(const CNodeLayerChannelKeyControl& other) : TMapChannelKeyControl(other) {}

  static Result CreateInstance(CPointer<CBase>& out);

  // Replaces the map; the control is marked changed.
  Result SetDataMap(CLayerDataMap* map);
  // 1 without a map or when the pairs select nothing (the node keeps its
  // list).
  Result EvaluateData(QVTime time) override;
  QV_PROTOCOL(CopyClone)
};

// Tells whether the channels' pairs select an entry of its patch table.
class CNodePatchChannelKeyControl : public TMapChannelKeyControl<CNodePatchChannelKeyControl, CPatchDataMap> {
 public:
  QV_DECLARE_RTTI(rtti::CNodePatchChannelKeyControl)

  CNodePatchChannelKeyControl() = default;
  // The channels; a copy shares the map.
  CNodePatchChannelKeyControl(const CNodePatchChannelKeyControl& other) : TMapChannelKeyControl(other) {
    DataMap = other.DataMap;
  }

  static Result CreateInstance(CPointer<CBase>& out);

  // Replaces the map without marking the control changed.
  Result SetDataMap(CPatchDataMap* map) {
    DataMap.Reset(map);
    return QV_OK;
  }
  // 0 when an entry matches, 1 otherwise (also without a map or with an
  // empty table); nothing is written.
  Result EvaluateData(QVTime time) override;
  QV_PROTOCOL(CopyClone)
};

// A channel key control (KeyControl) that plays key controls of its kind as
// clips: after its own channels it lets the key control of the clip in
// force update the controlled object. The layered key controls share this
// control's data map. Derived says whether a replaced layer takes the map
// and a removed one loses it (kMapFollowsReplace), and whether its last
// key is the end of its clips (kClipsEndTimeline) or of its own channels.
template <class Derived, class KeyControl>
class TChannelClipControl : public KeyControl, public CClipBase<CClipKey> {
 public:
  TChannelClipControl() : CClipBase<CClipKey>(this) {}
  // The key control's copy, the clip keys and the update type; no layered
  // controls and no flags.
  TChannelClipControl(const TChannelClipControl& other)
      : KeyControl(other), CClipBase<CClipKey>(this), UpdateType(other.UpdateType) {
    Keys = other.Keys;
  }
  ~TChannelClipControl() override { RemoveAllLayers(false); }

  // Layered controls join through InsertClip only.
  Result InsertLayer(CControl*) { return QV_E_INVALID_ARG; }
  // Appends a key control, which takes this control's data map.
  Result InsertClip(KeyControl* control, bool isStatic) {
    QV_TRY(AddClip(control, isStatic));
    control->SetDataMap(this->DataMap.Get());
    return QV_OK;
  }
  Result SetLayerAt(std::size_t index, KeyControl* control) {
    QV_TRY(CClipBase<CClipKey>::SetLayerAt(index, control));
    if (Derived::kMapFollowsReplace) control->SetDataMap(this->DataMap.Get());
    return QV_OK;
  }
  // Removes a key control and the clip keys that play it.
  Result RemoveLayer(KeyControl* control) {
    if (control == nullptr) return QV_E_INVALID_ARG;
    if (Derived::kMapFollowsReplace) control->SetDataMap(nullptr);
    return CClipBase<CClipKey>::RemoveLayer(control);
  }
  Result ClearLayers(bool validRelateToBody) { return RemoveAllLayers(validRelateToBody); }

  // The own channels (a failure or 1 is answered and no clip plays), then
  // the latest clip key at the time whose key control is defined at its
  // source time plays there; before the first key the first key's control
  // plays its start.
  Result EvaluateData(QVTime time) override {
    const Result own = KeyControl::EvaluateData(time);
    if (FailedOrNothing(own)) return own;
    if (this->GetControlledObject() == nullptr) return QV_E_INVALID_ARG;
    const QVTime s = RoundTicks(static_cast<float>(time) * this->Frequency);
    std::uint32_t found = 0;
    const std::int32_t code = FindStepKeyIndexAtTime(s, Keys, CurrentClipIndex, found);
    if (code == SKS_NO_KEYS) {
      CurrentClipIndex = 0;
      return QV_NOTHING;
    }
    CurrentClipIndex = found;
    if (code == SKS_BEFORE_FIRST) return PlayKey(0, ToSourceTime(0, Keys[0]));
    for (std::uint32_t n = found + 1; n-- > 0;) {
      const CControl* source = SourceOf(Keys[n]);
      if (source != nullptr && source->IsDefinedAt(SourceTimeOf(s, n))) {
        CurrentClipIndex = n;
        break;
      }
    }
    return PlayKey(CurrentClipIndex, SourceTimeOf(s, CurrentClipIndex));
  }
  QVTime GetLastKeyTime() const override {
    return Derived::kClipsEndTimeline ? GetClipsLastKeyTime() : KeyControl::GetLastKeyTime();
  }
  Result SetControlledObject(CTelra* object) override {
    return SourcesFollow(object, KeyControl::SetControlledObject(object));
  }

  // ---- object protocol
  CBase* FindObject(const ObjectFilter& filter) override {
    if (CBase* found = KeyControl::FindObject(filter)) return found;
    return child_controls::Find(Layers, filter);
  }
  void CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) override {
    KeyControl::CollectObjects(out, filter);
    child_controls::Collect(Layers, out, filter);
  }
  bool MarkByIdSet(const ObjectIdSet& ids) override {
    const bool found = child_controls::Mark(Layers, ids, KeyControl::MarkByIdSet(ids));
    this->SetMarked(found);
    return found;
  }
  // This control's own mark and the layered controls'; its map and next
  // control keep theirs.
  void ClearMarks() override {
    CTelra::ClearMarks();
    child_controls::ClearMarks(Layers);
  }
  Result Clone(CPointer<CBase>& out) const override { return CloneByCopy(static_cast<const Derived&>(*this), out); }
  Result CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const override {
    const Result r = KeyControl::CloneWithMap(clone, map, context);
    if (FailedOrNothing(r)) return r;
    auto* target = ObjectCast<Derived>(clone.Get());
    if (target == nullptr) return QV_E_BAD_DATA;
    return CloneSourcesThrough(map, context, [&](CControl* c, bool isStatic) {
      auto* key = ObjectCast<KeyControl>(c);
      return key != nullptr ? target->InsertClip(key, isStatic) : QV_E_BAD_DATA;
    });
  }
  Result CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const override {
    QV_TRY(KeyControl::CopyTo(target, replaced));
    return CopyClipsTo<Derived>(target, replaced, [&](Derived& t) { t.CurrentClipIndex = CurrentClipIndex; });
  }
  Result Load(CIoStream& stream, CMemberLink& link, CProgress* progress) override {
    if (StreamVersion(stream) <= 301) return TChannelClipControl::LoadLegacy(stream, link, progress);
    QV_TRY(KeyControl::Load(stream, link, progress));
    return LoadClipPart(stream, link, CClipKey().GetDiskSize(), EClipPartOrder::KeysFirst);
  }
  // Class versions up to 1.0 hold no flags: every layered control is
  // taken as not static.
  Result LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) override {
    QV_TRY(KeyControl::LoadLegacy(stream, link, progress));
    QV_TRY(CBase::ReadClassVersion(Derived::Rtti(), stream));
    if (StoredClassVersion(stream, Derived::Rtti()) > 100)
      return LoadClipPart(stream, link, CClipKey().GetDiskSize(), EClipPartOrder::KeysFirst);
    QV_TRY(StreamReadObjectReferenceList(stream, link, Layers));
    QV_TRY(ReadClipKeys(stream, CClipKey().GetDiskSize()));
    ControlStatic.assign(Layers.size(), false);
    return QV_OK;
  }
  Result ResolveReferences(CIoStream& stream, CMemberLink& link) override {
    QV_TRY(KeyControl::ResolveReferences(stream, link));
    ResolveSources(stream, link);
    return QV_OK;
  }
  // Layered controls that lead back here are dropped; keys of class
  // versions before 1.2 (with clip keys before 1.3) measured their length
  // from the source plus an offset.
  Result PostLoad(CIoStream& stream) override {
    const Result cycles = child_controls::DropCycles(*this, Layers);
    QV_TRY(KeyControl::PostLoad(stream));
    if (Failed(cycles)) return cycles;
    const std::int32_t c = StoredClassVersion(stream, Derived::Rtti());
    if (c < 102 && !Keys.empty() && (c < 100 || StoredClassVersion(stream, rtti::CClipKey) < 103))
      ResolveLegacyKeyLengths();
    return QV_OK;
  }
  Result CollectForSave(CIoStream& stream, void* context) override {
    const Result r = KeyControl::CollectForSave(stream, context);
    if (FailedOrNothing(r)) return r;
    for (auto& c : Layers)
      if (c) QV_TRY(c->CollectForSave(stream, context));
    return QV_OK;
  }
  Result Save(CIoStream& stream, CProgress* progress) const override {
    QV_TRY(KeyControl::Save(stream, progress));
    return SaveClipPart(stream, EClipPartOrder::KeysFirst);
  }
  // Both channel clip controls show the same member table.
  void DescribeMembers(IMemberVisitor& visitor) override {
    static const WString kUpdateNames[] = {u"NORMAL_CLIP", u"SINGLE_FRAME_TO_KEY", u""};
    visitor.BeginGroup(u"CNodeLayerChannelClipControl Member");
    visitor.EnterGroup();
    visitor.BeginGroup(u"CClip Member");
    visitor.EnterGroup();
    visitor.MemberEnum(u"Update Type", &UpdateType, kUpdateNames, 3, false);
    visitor.LeaveGroup();
    DescribeClipPart(visitor);
    visitor.LeaveGroup();
    KeyControl::DescribeMembers(visitor);
  }
  void EnumReferences(IReferenceVisitor& visitor) override {
    for (auto& c : Layers) visitor.Visit(c.Get(), true);
    KeyControl::EnumReferences(visitor);
  }
  std::uint64_t GetMemorySize() const override {
    return KeyControl::GetMemorySize() + 96 + 8 * Layers.size() + sizeof(CClipKey) * Keys.size() + ControlStatic.size();
  }
  bool HasCustomData() const override { return !Layers.empty() || KeyControl::HasCustomData(); }

  std::int32_t UpdateType = NORMAL_CLIP;  // shown, not stored
  std::uint32_t CurrentClipIndex = 0;     // the clip key played last; not stored

 private:
  QVTime SourceTimeOf(QVTime s, std::uint32_t n) const {
    return ToSourceTime(TickSum(std::int64_t(s) - Keys[n].Time), Keys[n]);
  }
  Result PlayKey(std::uint32_t n, QVTime sourceTime) {
    CControl* source = SourceOf(Keys[n]);
    if (source == nullptr) return QV_NOTHING;
    const Result r = source->UpdateData(sourceTime);
    return Failed(r) ? r : QV_OK;
  }
};

class CNodeLayerChannelClipControl
    : public TChannelClipControl<CNodeLayerChannelClipControl, CNodeLayerChannelKeyControl> {
 public:
  QV_DECLARE_RTTI(rtti::CNodeLayerChannelClipControl)
  static constexpr bool kMapFollowsReplace = true;
  static constexpr bool kClipsEndTimeline = true;
  static Result CreateInstance(CPointer<CBase>& out);
};

class CNodePatchChannelClipControl
    : public TChannelClipControl<CNodePatchChannelClipControl, CNodePatchChannelKeyControl> {
 public:
  QV_DECLARE_RTTI(rtti::CNodePatchChannelClipControl)
  static constexpr bool kMapFollowsReplace = false;
  static constexpr bool kClipsEndTimeline = false;
  static Result CreateInstance(CPointer<CBase>& out);
};

}  // namespace QV
