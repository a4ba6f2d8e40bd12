/*
 * Computes per-mask wrinkle weights for a mesh and stores, clones and copies the objects that
 * describe them. CWrinkle holds the rules and object lists; CWrinkleDataControl turns keys into
 * one weight at a given time; CWrinkleDataLayerControl pairs rule i with layer i, reads expression
 * values from its weight sources and hands the finished table to a CGeometry.
 * CWrinkleCollectLayerControl updates several such layer controls. Loading takes two steps: Load
 * reads plain data and queues object ids in the link, then ResolveReferences must take them back
 * in exactly the order they were read.
 */
#include "qv/facial/Wrinkle.h"

#include <algorithm>
#include <new>

#include "qv/character/CustomDataIo.h"
#include "qv/facial/FacialWeights.h"
#include "qv/facial/HeldObjects.h"
#include "qv/facial/MorpherControl.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/MemberLink.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

// Rows of the weight table that EvaluateRules builds; a rule's uWrinkleTextureIndex picks the row.
constexpr std::size_t kTextureSets = 4;
// Each mask takes four neighbouring columns, one per channel, so 80 columns hold masks 0 to 19.
// Mask 19 with channel 3 lands in column 79; mask 20 would start at column 80, and EvaluateRules
// skips such a rule.
constexpr std::size_t kMaskColumns = 80;
// A stored rule of the 1.0 layout: head, flag, empty name, three indices,
// three floats.
constexpr std::uint64_t kFewestRuleBytes = 8 + 1 + 4 + 24 + 12;

// Fills the first `count` slots from the link's pending ids.
template <class List, class Resolve>
void ResolveSlots(List& list, std::size_t count, Resolve&& next) {
  // One id is taken per filled slot, so count has to equal the number of ids Load queued for this
  // list; otherwise the lists after it would receive each other's objects.
  for (std::size_t i = 0; i < count && i < list.size(); ++i) list[i] = next();
}

}  // namespace

// ---------------------------------------------------------------- rules

CWrinkle::CWrinkleRuleData::CWrinkleRuleData(const CWrinkleRuleData& o)
    : bActive(o.bActive),
      strExpressionName(o.strExpressionName),
      vecExpressionNames(o.vecExpressionNames),
      uWrinkleTextureIndex(o.uWrinkleTextureIndex),
      uMaskIndex(o.uMaskIndex),
      MaskChannel(o.MaskChannel),
      fRangeMin(o.fRangeMin),
      fRangeMax(o.fRangeMax),
      fWeight(o.fWeight),
      nChannelKind(o.nChannelKind),
      uChannelKey(o.uChannelKey) {}

// Reads the fields in the order Save writes them. uChannelKey and fRuntimeWeight are not in the
// stream, so loading leaves both as they were.
Result CWrinkle::CWrinkleRuleData::Load(CIoStream& stream) {
  std::int32_t v = 0;
  QV_TRY(ReadKeyVersion(stream, rtti::CWrinkleCWrinkleRuleData, v));
  QV_TRY(ReadBool8(stream, bActive));
  QV_TRY(ReadWString(stream, strExpressionName));
  QV_TRY(ReadU64(stream, uWrinkleTextureIndex));
  QV_TRY(ReadU64(stream, uMaskIndex));
  QV_TRY(ReadU64(stream, MaskChannel));
  QV_TRY(ReadValue(stream, fRangeMin));
  QV_TRY(ReadValue(stream, fRangeMax));
  QV_TRY(ReadValue(stream, fWeight));
  // Rules stored before version 101 end here. The name vector and nChannelKind then keep the
  // values they had before the call.
  if (v < 101) return QV_OK;
  QV_TRY(StreamReadWStringVector(stream, vecExpressionNames));
  return ReadI32(stream, nChannelKind);
}

// Writes the full layout whatever version the rule was loaded from. A field added here needs a
// matching version test in Load, and GetDiskSize has to grow with it.
Result CWrinkle::CWrinkleRuleData::Save(CIoStream& stream) const {
  QV_TRY(WriteKeyVersion(stream, rtti::CWrinkleCWrinkleRuleData));
  QV_TRY(WriteBool8(stream, bActive));
  QV_TRY(WriteWString(stream, strExpressionName));
  QV_TRY(WriteValue(stream, uWrinkleTextureIndex));
  QV_TRY(WriteValue(stream, uMaskIndex));
  QV_TRY(WriteValue(stream, MaskChannel));
  QV_TRY(WriteValue(stream, fRangeMin));
  QV_TRY(WriteValue(stream, fRangeMax));
  QV_TRY(WriteValue(stream, fWeight));
  QV_TRY(StreamWriteWStringVector(stream, vecExpressionNames));
  return WriteValue(stream, nChannelKind);
}

void CWrinkle::CWrinkleRuleData::DescribeMembers(IMemberVisitor& visitor) {
  visitor.MemberBool(u"bActive", &bActive, false);
  visitor.MemberString(u"strExpressionName", &strExpressionName, false);
  visitor.MemberUInt64(u"uWrinkleTextureIndex", &uWrinkleTextureIndex, false);
  visitor.MemberUInt64(u"uMaskIndex", &uMaskIndex, false);
  visitor.MemberUInt64(u"MaskChannel", &MaskChannel, false);
  visitor.MemberFloat(u"fRangeMin", &fRangeMin, false);
  visitor.MemberFloat(u"fRangeMax", &fRangeMax, false);
  visitor.MemberFloat(u"fWeight", &fWeight, false);
}

std::uint32_t CWrinkle::CWrinkleRuleData::GetDiskSize() const {
  // The 57 fixed bytes are the 49 of kFewestRuleBytes plus four for the count of names and four
  // for nChannelKind. Text takes two bytes per code unit: a three-unit expression name and one
  // two-unit entry in the vector give 57 + 6 + (4 + 4) = 71.
  std::uint64_t n = 57 + 2 * strExpressionName.size();
  for (const WString& name : vecExpressionNames) n += 4 + 2 * name.size();
  return static_cast<std::uint32_t>(n);
}

// ---------------------------------------------------------------- wrinkle

Result CWrinkle::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CWrinkle>(out); }

// Returns null both for a list or index out of range and for a slot that exists but is empty, so a
// caller can't tell these apart from the result. The list number is tested first because it
// indexes Lists in the same condition.
CBase* CWrinkle::GetListEntry(EList list, std::uint64_t index) const {
  if (list < 0 || list >= kListCount || index >= Lists[list].size()) return nullptr;
  return Lists[list][static_cast<std::size_t>(index)].Get();
}

// The value lasts until the next EvaluateRules that gets as far as this rule, which overwrites it
// with the weight of the rule's layer.
Result CWrinkle::SetRuleRuntimeWeight(std::uint64_t index, float weight) {
  if (index >= WrinkleRules.size()) return QV_E_FAIL;
  WrinkleRules[static_cast<std::size_t>(index)].fRuntimeWeight = weight;
  return QV_OK;
}

QV_HELD_OBJECT_WALKS(CWrinkle, CTelra)

Result CWrinkle::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  Result first = QV_OK;
  // The walk can't be broken off, so after the first failure the remaining objects are passed over
  // and that failure is kept. The base class is relinked only when no held object failed.
  EachHeld([&](CPointer<CBase>& p) {
    if (p && !Failed(first)) first = p->RelinkByName(root);
  });
  if (Failed(first)) return first;
  return CTelra::RelinkByName(root);
}

Result CWrinkle::Clone(CPointer<CBase>& out) const {
  try {
    return CloneByCopy(*this, out);
  } catch (const std::bad_alloc&) {
    // A clone that ran out of memory part way is dropped, so the caller gets the error code with
    // an empty pointer.
    out.Reset();
    return QV_E_OUT_OF_MEMORY;
  }
}

// Lets the base make the clone, then clones the held objects through the same map. QV_NOTHING from
// the base counts as success elsewhere, but is returned here at once, before out is used.
Result CWrinkle::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CTelra::CloneWithMap(out, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CWrinkle>(out.Get());
  if (clone == nullptr) return QV_E_BAD_DATA;
  QV_TRY(held_objects::CloneHeld(SkinWeightMesh, clone->SkinWeightMesh, map, context));
  QV_TRY(held_objects::CloneHeld(Character, clone->Character, map, context));
  for (EList l : kWalkOrder) {
    // Gives the clone one empty slot per source entry before any is filled, so every object keeps
    // its index, which GetListEntry callers rely on.
    clone->Lists[l].assign(Lists[l].size(), nullptr);
    for (std::size_t i = 0; i < Lists[l].size(); ++i)
      QV_TRY(held_objects::CloneHeld(Lists[l][i], clone->Lists[l][i], map, context));
  }
  return QV_OK;
}

// Makes the target refer to the same held objects as this one; nothing below it is cloned. Objects
// the target held before are added to displaced for the caller to deal with.
Result CWrinkle::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CTelra::CopyTo(target, displaced));
  auto* t = ObjectCast<CWrinkle>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // The base part has already run by now. Stopping here keeps a copy onto itself from reporting
  // its own objects as displaced.
  if (t == this) return QV_OK;
  auto take = [&](CPointer<CBase>& slot, const CPointer<CBase>& from) {
    // The old object must be recorded before the slot is overwritten, as the target has no other
    // note of it. Empty slots add nothing.
    if (slot) displaced.push_back(slot);
    slot = from;
  };
  take(t->SkinWeightMesh, SkinWeightMesh);
  take(t->Character, Character);
  // Assigned rule by rule, so that their run-time weights come along.
  t->WrinkleRules.resize(WrinkleRules.size());
  for (std::size_t i = 0; i < WrinkleRules.size(); ++i) t->WrinkleRules[i] = WrinkleRules[i];
  for (EList l : kWalkOrder) {
    if (t->Lists[l].size() < Lists[l].size()) t->Lists[l].resize(Lists[l].size());
    for (std::size_t i = 0; i < Lists[l].size(); ++i) take(t->Lists[l][i], Lists[l][i]);
  }
  t->bWrinkleFlag = bWrinkleFlag;
  t->GlobalWeight = GlobalWeight;
  t->GlobalDiffuseWeight = GlobalDiffuseWeight;
  t->GlobalNormalWeight = GlobalNormalWeight;
  t->GlobalRoughnessWeight = GlobalRoughnessWeight;
  t->WrinkleDiffuseWeights = WrinkleDiffuseWeights;
  t->WrinkleNormalWeights = WrinkleNormalWeights;
  t->WrinkleRoughnessWeights = WrinkleRoughnessWeights;
  // Values and weights are parallel arrays, one entry per object of the group, so they are copied
  // together.
  for (int g = 0; g < 3; ++g) {
    t->GroupValues[g] = GroupValues[g];
    t->GroupWeights[g] = GroupWeights[g];
  }
  return QV_OK;
}

Result CWrinkle::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // The value -1 means that no references of this class are waiting. The legacy path below returns
  // with it still set, and ResolveReferences then stops after the base part.
  m_LoadedVersion = -1;
  // A list that the stored version lacks, or that is stored empty, keeps a queued count of 0 and
  // so takes no ids later.
  std::fill(std::begin(m_Queued), std::end(m_Queued), 0u);
  if (StreamVersion(stream) <= 301) return CTelra::LoadLegacy(stream, link, progress);
  QV_TRY(CTelra::Load(stream, link, progress));
  const std::int32_t v = StoredClassVersion(stream, Rtti());
  m_LoadedVersion = v;
  // The first id belongs to SkinWeightMesh and the second to Character; only ResolveReferences
  // gives them that meaning, by taking them in this order.
  QV_TRY(StreamReadObjectReference64(stream, link));
  QV_TRY(StreamReadObjectReference64(stream, link));
  std::uint32_t rules = 0;
  QV_TRY(ReadU32(stream, rules));
  if (rules != 0) {
    // Checks the stored count against the smallest possible rule before the vector is sized by it:
    // ten rules need at least 490 bytes.
    QV_TRY(CheckStreamCount(stream, rules, kFewestRuleBytes));
    WrinkleRules.assign(rules, CWrinkleRuleData());
    for (CWrinkleRuleData& rule : WrinkleRules) QV_TRY(rule.Load(stream));
  }
  auto readList = [&](EList l) -> Result {
    std::uint32_t n = 0;
    QV_TRY(ReadU32(stream, n));
    if (n == 0) return QV_OK;
    QV_TRY(CheckStreamCount(stream, n, 8));
    // The slots are made now and stay unfilled until ResolveReferences. Each stored id takes 8
    // bytes, which is the size used in the count check.
    Lists[l].resize(n);
    for (std::uint32_t i = 0; i < n; ++i) QV_TRY(StreamReadObjectReference64(stream, link));
    m_Queued[l] = n;
    return QV_OK;
  };
  // These five lists are in every version that gets this far. Roughness joined in 101 and the
  // third group in 102, and both are stored after the mask list, so the order here can't be
  // changed for tidiness.
  for (EList l : {kGroup1, kGroup2, kDiffuse, kNormal, kMask}) QV_TRY(readList(l));
  if (v >= 101) QV_TRY(readList(kRoughness));
  if (v >= 102) QV_TRY(readList(kGroup3));
  if (v >= 103) QV_TRY(ReadBool8(stream, bWrinkleFlag));
  // Defaults for versions that store no pair: value 0 and weight 1 for each group.
  std::uint64_t value[3] = {0, 0, 0};
  float weight[3] = {1.0f, 1.0f, 1.0f};
  // Only versions 104 to 107 hold a single value and weight per group, placed ahead of the global
  // weights. From 108 on, whole arrays at the end of the data take their place.
  if (v >= 104 && v <= 107)
    for (int g = 0; g < 3; ++g) {
      QV_TRY(ReadU64(stream, value[g]));
      QV_TRY(ReadValue(stream, weight[g]));
    }
  if (v >= 105) QV_TRY(ReadValue(stream, GlobalWeight));
  if (v >= 106) {
    QV_TRY(ReadValue(stream, GlobalDiffuseWeight));
    QV_TRY(ReadValue(stream, GlobalNormalWeight));
    QV_TRY(ReadValue(stream, GlobalRoughnessWeight));
  }
  if (v >= 107) {
    QV_TRY(StreamReadFloatVector(stream, WrinkleDiffuseWeights));
    QV_TRY(StreamReadFloatVector(stream, WrinkleNormalWeights));
    QV_TRY(StreamReadFloatVector(stream, WrinkleRoughnessWeights));
  }
  if (v < 108) {
    // One pair per group until the references tell how many objects it has.
    for (int g = 0; g < 3; ++g) {
      // Version 107, for example, reads its pair above and parks it here as a one-element array;
      // version 103 parks the defaults 0 and 1.
      GroupValues[g] = {value[g]};
      GroupWeights[g] = {weight[g]};
    }
    return QV_OK;
  }
  for (int g = 0; g < 3; ++g) {
    QV_TRY(ReadU64Vector(stream, GroupValues[g]));
    QV_TRY(StreamReadFloatVector(stream, GroupWeights[g]));
  }
  return QV_OK;
}

// Second step of loading, run after Load on the same object. It repeats Load's version tests,
// since a list that was not read has no ids to take.
Result CWrinkle::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CTelra::ResolveReferences(stream, link));
  const std::int32_t v = m_LoadedVersion;
  if (v < 0) return QV_OK;
  auto next = [&]() -> CBase* { return ::QV::ResolveNextReference(stream, link, nullptr); };
  SkinWeightMesh = next();
  Character = next();
  for (EList l : {kGroup1, kGroup2, kDiffuse, kNormal, kMask}) ResolveSlots(Lists[l], m_Queued[l], next);
  if (v > 100) ResolveSlots(Lists[kRoughness], m_Queued[kRoughness], next);
  if (v > 101) ResolveSlots(Lists[kGroup3], m_Queued[kGroup3], next);
  // Before version 107 there were no weights per texture, so each entry gets the neutral weight 1.
  // This has to follow the lists' being sized.
  if (v < 107) {
    WrinkleDiffuseWeights.assign(Lists[kDiffuse].size(), 1.0f);
    WrinkleNormalWeights.assign(Lists[kNormal].size(), 1.0f);
    WrinkleRoughnessWeights.assign(Lists[kRoughness].size(), 1.0f);
  }
  if (v < 108) {
    // The pair older data stored per group goes to every object of it.
    const EList groups[3] = {kGroup1, kGroup2, kGroup3};
    for (int g = 0; g < 3; ++g) {
      const std::uint64_t value = GroupValues[g].empty() ? 0 : GroupValues[g].front();
      const float weight = GroupWeights[g].empty() ? 1.0f : GroupWeights[g].front();
      // A stored pair of 5 and 0.5 for a group of three objects becomes 5, 5, 5 and 0.5, 0.5, 0.5.
      // A group without objects ends up with empty arrays.
      GroupValues[g].assign(Lists[groups[g]].size(), value);
      GroupWeights[g].assign(Lists[groups[g]].size(), weight);
    }
  }
  // Marks the references as taken, so a second call would not draw ids that belong to other
  // objects.
  m_LoadedVersion = -1;
  return QV_OK;
}

// Writes the layout that Load reads for version 108 and later. The single pairs of versions 104 to
// 107 are left out, because the arrays at the end carry the group data.
Result CWrinkle::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  QV_TRY(WriteObjectReference(stream, SkinWeightMesh.Get()));
  QV_TRY(WriteObjectReference(stream, Character.Get()));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(WrinkleRules.size())));
  for (const CWrinkleRuleData& rule : WrinkleRules) QV_TRY(rule.Save(stream));
  // Same order as Load: the five original lists, then roughness, then the third group.
  for (EList l : {kGroup1, kGroup2, kDiffuse, kNormal, kMask, kRoughness, kGroup3})
    QV_TRY(StreamWriteObjectReferenceListB(stream, Lists[l]));
  QV_TRY(WriteBool8(stream, bWrinkleFlag));
  for (float f : {GlobalWeight, GlobalDiffuseWeight, GlobalNormalWeight, GlobalRoughnessWeight})
    QV_TRY(WriteValue(stream, f));
  QV_TRY(WriteCountedArray(stream, WrinkleDiffuseWeights));
  QV_TRY(WriteCountedArray(stream, WrinkleNormalWeights));
  QV_TRY(WriteCountedArray(stream, WrinkleRoughnessWeights));
  for (int g = 0; g < 3; ++g) {
    QV_TRY(WriteCountedArray(stream, GroupValues[g]));
    QV_TRY(WriteCountedArray(stream, GroupWeights[g]));
  }
  return QV_OK;
}

void CWrinkle::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CWrinkle Member");
  visitor.EnterGroup();
  visitor.MemberObject(u"Character", Character.Get());
  visitor.MemberObject(u"Skin Weight Mesh", SkinWeightMesh.Get());
  visitor.LeaveGroup();
  CTelra::DescribeMembers(visitor);
}

// Counts the slots of the lists but not the objects in them, and the rules without the text they
// own.
std::uint64_t CWrinkle::GetMemorySize() const {
  std::uint64_t bytes = 160 + WrinkleRules.size() * sizeof(CWrinkleRuleData);
  for (const ObjectList& list : Lists) bytes += list.size() * sizeof(void*);
  bytes += (WrinkleDiffuseWeights.size() + WrinkleNormalWeights.size() + WrinkleRoughnessWeights.size()) * 4;
  for (int g = 0; g < 3; ++g) bytes += GroupValues[g].size() * 8 + GroupWeights[g].size() * 4;
  return CTelra::GetMemorySize() + bytes;
}

// Tests for the presence of entries, not their content: a list of empty slots is enough to return
// true. The base decides only when this class holds nothing.
bool CWrinkle::HasCustomData() const {
  if (SkinWeightMesh || Character || !WrinkleRules.empty()) return true;
  for (const ObjectList& list : Lists)
    if (!list.empty()) return true;
  return CTelra::HasCustomData();
}

// ---------------------------------------------------------------- wrinkle data control

const TFieldTable<CWrinkleDataControl::CWrinkleDataKey>& CWrinkleDataControl::CWrinkleDataKey::Fields() {
  // Built on the first call and shared by all keys from then on.
  static const TFieldTable<CWrinkleDataKey> table(u"CWrinkleDataKey",
                                                  {Field<&CWrinkleDataKey::CustomWeight>(u"CustomWeight")});
  return table;
}

Result CWrinkleDataControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CWrinkleDataControl>(out); }

Result CWrinkleDataControl::InterpolateKeys(const CWrinkleDataKey& a, const CWrinkleDataKey& b, CWrinkleDataKey& out,
                                            float t) {
  // A straight line from a to b: 0.2 and 0.6 at t = 0.25 give 0.4 * 0.25 + 0.2 = 0.3. t is not
  // clamped, so a value outside 0 to 1 goes beyond the two keys.
  out.CustomWeight = (b.CustomWeight - a.CustomWeight) * t + a.CustomWeight;
  return QV_OK;
}

Result CWrinkleDataControl::EvaluateData(QVTime time) {
  const Result base = CDataControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  // A control without keys leaves its layer at full strength. When the base returns early, the
  // weight of the previous evaluation stays instead.
  EvaluatedWeight = 1.0f;
  float f = 0.0f;
  std::uint32_t lo = 0, hi = 0;
  if (FindKeyIndexAtTime(time, Keys, LastIndex, f, lo, hi) == KS_NO_KEYS) return QV_OK;
  // The later key of the pair decides the shape of the transition towards it; the curve bends the
  // fraction f before the two weights are mixed.
  const float e = EvaluateTransitionCurve(f, Keys[hi].TransitionType, Keys[hi].TransitionStrength);
  CWrinkleDataKey out;
  Interpolate(Keys[lo], Keys[hi], out, e);
  EvaluatedWeight = out.CustomWeight;
  return QV_OK;
}

Result CWrinkleDataControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CWrinkleDataControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CDataControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CWrinkleDataControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t != this) t->Keys = Keys;
  return QV_OK;
}

QV_LOAD_PARTS(CWrinkleDataControl, CDataControl)

Result CWrinkleDataControl::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t v, bool) {
  // Older layouts held object ids that nothing uses any more.
  int ids = v <= 100 ? 2 : (v <= 103 ? (v >= 102 ? 4 : 3) : 0);
  // The ids are read to bring the stream to what follows them: two up to version 100, three in
  // 101, four in 102 and 103, none from 104 on.
  for (int i = 0; i < ids; ++i) QV_TRY(StreamReadObjectReference64(stream, link));
  // Keys are stored from version 103 on, so that version has both the four ids and a key list.
  if (v <= 102) return QV_OK;
  std::uint32_t n = 0;
  QV_TRY(ReadU32(stream, n));
  if (n == 0) return QV_OK;
  QV_TRY(CheckStreamCount(stream, n, 40));
  // Keys are read into a local vector and moved over once all have arrived; a failure part way
  // leaves the old Keys untouched.
  std::vector<CWrinkleDataKey> keys(n);
  for (CWrinkleDataKey& k : keys) QV_TRY(k.Load(stream));
  Keys = std::move(keys);
  return QV_OK;
}

Result CWrinkleDataControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Keys.size())));
  for (const CWrinkleDataKey& k : Keys) QV_TRY(k.Save(stream));
  return QV_OK;
}

void CWrinkleDataControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CWrinkleDataControl Member");
  visitor.EnterGroup();
  DescribeListItems(visitor, Keys);
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CWrinkleDataControl::GetMemorySize() const {
  return CDataControl::GetMemorySize() + 40 + Keys.size() * sizeof(CWrinkleDataKey);
}

// ---------------------------------------------------------------- wrinkle data layer control

Result CWrinkleDataLayerControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CWrinkleDataLayerControl>(out);
}

// Order matters, because EvaluateRules takes the value of the first source that answers. The same
// source may be added twice.
Result CWrinkleDataLayerControl::AddWeightSource(CControl* source) {
  if (source == nullptr) return QV_E_INVALID_ARG;
  WeightSources.emplace_back(source);
  SetModified(true);
  return QV_OK;
}

// Updates the layers, then turns each active rule into one table cell. Without a source wrinkle
// the table comes back all zero, though the layers have been updated by then.
std::vector<float> CWrinkleDataLayerControl::EvaluateRules(QVTime time) {
  std::vector<float> table(kTextureSets * kMaskColumns, 0.0f);
  // An empty layer slot keeps weight 1, so its rule still works at full strength. A rule with no
  // slot at all is skipped further down.
  std::vector<float> layerWeight(Layers.size(), 1.0f);
  for (std::size_t i = 0; i < Layers.size(); ++i) {
    CWrinkleDataControl* layer = Layers[i].Get();
    if (layer == nullptr) continue;
    layer->UpdateData(time);
    layerWeight[i] = layer->EvaluatedWeight;
  }
  CWrinkle* wrinkle = SourceWrinkle.Get();
  if (wrinkle == nullptr) return table;
  const float global = wrinkle->GlobalWeight;
  std::vector<CWrinkle::CWrinkleRuleData>& rules = wrinkle->Rules();
  for (std::size_t i = 0; i < rules.size(); ++i) {
    CWrinkle::CWrinkleRuleData& rule = rules[i];
    // An inactive rule leaves its cell alone and keeps the fRuntimeWeight it had.
    if (!rule.bActive) continue;
    // A rule without a layer or outside the table writes nothing.
    if (i >= layerWeight.size() || rule.uWrinkleTextureIndex >= kTextureSets || rule.uMaskIndex >= kMaskColumns ||
        rule.MaskChannel >= 4 || 4 * rule.uMaskIndex + rule.MaskChannel >= kMaskColumns)
      continue;
    // Stays 0 when no source knows the channel. The rule is still evaluated then, and a positive
    // fRangeMin lifts the result above 0.
    float x = 0.0f;
    for (const auto& source : WeightSources) {
      float value = 0.0f;
      bool answered = false;
      // A morpher takes 32-bit keys. A larger key counts as unanswered instead of being cut down
      // to some other channel, and the search goes on with the next source.
      if (auto* morpher = ObjectCast<CMorpherControl>(source.Get()))
        answered = rule.uChannelKey <= 0xFFFFFFFFu &&
                   morpher->GetChannelValue(static_cast<std::uint32_t>(rule.uChannelKey), rule.nChannelKind, value);
      else if (auto* weights = ObjectCast<CFacialWeightObject>(source.Get()))
        answered = weights->GetChannelValue(rule.uChannelKey, rule.nChannelKind, value);
      if (answered) {
        x = value;
        break;
      }
    }
    // Clamps without rescaling: with a range of 0.2 to 0.8, an x of 1.0 gives 0.8 and an x of 0.1
    // gives 0.2.
    const float a = x >= rule.fRangeMax ? rule.fRangeMax : std::max(rule.fRangeMin, x);
    const float v = a * rule.fWeight * global * layerWeight[i];
    // Texture 2, mask 3, channel 1 is cell 2 * 80 + 4 * 3 + 1 = 173.
    float& cell = table[static_cast<std::size_t>(rule.uWrinkleTextureIndex) * kMaskColumns +
                        static_cast<std::size_t>(4 * rule.uMaskIndex + rule.MaskChannel)];
    // Rules that share a cell don't add up; the strongest wins. As cells start at 0, a negative
    // product has no effect.
    cell = std::max(cell, v);
    // Keeps the layer's weight alone, not the product written to the table.
    rule.fRuntimeWeight = layerWeight[i];
  }
  return table;
}

Result CWrinkleDataLayerControl::EvaluateData(QVTime time) {
  const Result base = CDataControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  auto* mesh = ObjectCast<CGeometry>(GetControlledObject());
  // Without layers, a source wrinkle or a mesh that already has a table for this wrinkle there is
  // nothing to write to, so the call succeeds and the layers are not updated.
  if (Layers.empty() || !SourceWrinkle || mesh == nullptr || !mesh->HasWrinkleTable(SourceWrinkle.Get())) return QV_OK;
  mesh->SetWrinkleWeights(SourceWrinkle.Get(), EvaluateRules(time));
  return QV_OK;
}

// Passes the depth through the objects that the weight sources control, since the table depends on
// their values.
Result CWrinkleDataLayerControl::ComputeDataDepth(QVTime time, std::int32_t& depth) {
  for (const auto& source : WeightSources)
    if (source)
      if (CTelra* object = source->GetControlledObject()) object->RaiseDataDepth(time, depth);
  return QV_OK;
}

// Pointers whose object is not in the map stay on the original. An object mapped to one of another
// class leaves the pointer null, as the cast fails.
Result CWrinkleDataLayerControl::RemapReferences(const CloneMap& map) {
  if (SourceWrinkle)
    if (auto it = map.find(SourceWrinkle.Get()); it != map.end()) SourceWrinkle = ObjectCast<CWrinkle>(it->second);
  for (auto& source : WeightSources)
    if (source)
      if (auto it = map.find(source.Get()); it != map.end()) source = ObjectCast<CControl>(it->second);
  return CDataControl::RemapReferences(map);
}

Result CWrinkleDataLayerControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CDataControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CWrinkleDataLayerControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  t->SourceWrinkle = SourceWrinkle.Get();
  if (t == this) return QV_OK;
  HandOverLayersTo(*t, displaced);
  // Both controls now refer to the same sources and the same wrinkle; RemapReferences can move
  // them to clones later.
  t->WeightSources = WeightSources;
  return QV_OK;
}

Result CWrinkleDataLayerControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CDataControl::Load(stream, link, progress));
  // Older streams hold only the base part. ResolveReferences makes the same test, and the two must
  // agree or it would take ids that were never queued.
  if (StreamVersion(stream) <= 301) return QV_OK;
  QV_TRY(StreamReadObjectReferenceList(stream, link, Layers));
  QV_TRY(StreamReadObjectReference64(stream, link));
  std::uint32_t n = 0;
  QV_TRY(ReadU32(stream, n));
  if (n == 0) return QV_OK;
  QV_TRY(CheckStreamCount(stream, n, 8));
  // One empty slot per id, so that ResolveReferences knows how many to take.
  WeightSources.assign(n, nullptr);
  for (std::uint32_t i = 0; i < n; ++i) QV_TRY(StreamReadObjectReference64(stream, link));
  return QV_OK;
}

Result CWrinkleDataLayerControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CDataControl::ResolveReferences(stream, link));
  if (StreamVersion(stream) <= 301) return QV_OK;
  // Layers, source wrinkle, weight sources: the order in which Load queued them.
  for (auto& slot : Layers) slot.Reset(ResolveNextReferenceAs<CWrinkleDataControl>(stream, link));
  SourceWrinkle = ResolveNextReferenceAs<CWrinkle>(stream, link);
  for (auto& source : WeightSources) source = ResolveNextReferenceAs<CControl>(stream, link);
  return QV_OK;
}

Result CWrinkleDataLayerControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  QV_TRY(StreamWriteObjectReferenceListB(stream, Layers));
  QV_TRY(WriteObjectReference(stream, SourceWrinkle.Get()));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(WeightSources.size())));
  for (const auto& source : WeightSources) QV_TRY(WriteObjectReference(stream, source.Get()));
  return QV_OK;
}

void CWrinkleDataLayerControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CWrinkleDataLayerControl Member");
  visitor.EnterGroup();
  visitor.MemberObject(u"Source Wrinkle", SourceWrinkle.Get());
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CWrinkleDataLayerControl::GetMemorySize() const {
  return CDataControl::GetMemorySize() + 64 + Layers.size() * sizeof(void*) + WeightSources.size() * sizeof(void*);
}

// ---------------------------------------------------------------- wrinkle collect control

Result CWrinkleCollectLayerControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CWrinkleCollectLayerControl>(out);
}

// Updating a layer control makes it evaluate its own rules and write to its own mesh; nothing is
// combined here.
Result CWrinkleCollectLayerControl::EvaluateData(QVTime time) {
  const Result base = CDataControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  for (auto& layer : Layers)
    if (layer) layer->UpdateData(time);
  return QV_OK;
}

Result CWrinkleCollectLayerControl::ComputeDataDepth(QVTime time, std::int32_t& depth) {
  for (auto& layer : Layers)
    if (layer) layer->ComputeDataDepth(time, depth);
  return QV_OK;
}

Result CWrinkleCollectLayerControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CDataControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CWrinkleCollectLayerControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t == this) return QV_OK;
  HandOverLayersTo(*t, displaced);
  return QV_OK;
}

Result CWrinkleCollectLayerControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CDataControl::Load(stream, link, progress));
  if (StreamVersion(stream) <= 301) return QV_OK;
  return StreamReadObjectReferenceList(stream, link, Layers);
}

Result CWrinkleCollectLayerControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CDataControl::ResolveReferences(stream, link));
  if (StreamVersion(stream) <= 301) return QV_OK;
  // The slots were sized by Load, and each takes one id in stored order.
  for (auto& slot : Layers) slot.Reset(ResolveNextReferenceAs<CWrinkleDataLayerControl>(stream, link));
  return QV_OK;
}

Result CWrinkleCollectLayerControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  return StreamWriteObjectReferenceListB(stream, Layers);
}

// The group is sent without members, under a title that differs from the class name.
void CWrinkleCollectLayerControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CWrinkleDataLayerCollectControl Member");
  visitor.EnterGroup();
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CWrinkleCollectLayerControl::GetMemorySize() const {
  return CDataControl::GetMemorySize() + 32 + Layers.size() * sizeof(void*);
}

}  // namespace QV
