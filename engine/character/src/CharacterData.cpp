#include "qv/character/CharacterData.h"

#include "qv/object/MemberReports.h"

#include <cstring>
#include <mutex>

#include "qv/object/Catalogue.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/control/Keys.h"

namespace QV {

// ---------------------------------------------------------------- key watch

void CBoneKeyWatch::Use(CBase* bone) {
  if (!bone) return;
  if (Uses[bone]++ == 0) bone->AddWatcher(this);
}

void CBoneKeyWatch::Unuse(CBase* bone) {
  if (!bone) return;
  auto it = Uses.find(bone);
  if (it == Uses.end()) return;
  if (--it->second == 0) {
    Uses.erase(it);
    bone->RemoveWatcher(this);
  }
}

void CBoneKeyWatch::WatchExactly(const std::set<CBase*>& bones) {
  for (auto it = Uses.begin(); it != Uses.end();) {
    auto* bone = static_cast<CBase*>(const_cast<CDestoryWatchableObject*>(it->first));
    if (bones.count(bone)) {
      it->second = 1;
      ++it;
      continue;
    }
    bone->RemoveWatcher(this);
    it = Uses.erase(it);
  }
  for (CBase* bone : bones)
    if (bone && !Uses.count(bone)) {
      Uses[bone] = 1;
      bone->AddWatcher(this);
    }
}

void CBoneKeyWatch::OnWatchedDestroyed(CDestoryWatchableObject* object) {
  Uses.erase(object);
  // The address alone: a dying object is no longer of its own class.
  if (Forget) Forget(static_cast<const void*>(object));
}

Result SetCollisionOrderEntry(std::map<std::uint32_t, std::vector<std::uint32_t>>& map, std::uint32_t key,
                              const std::vector<std::uint32_t>& value, bool assign) {
  return InsertOrAssign(map, key, value, assign);
}

Result SetObjectVector3MapEntry(CBoneKeyedMap<CVector3<float>>& map, CBase* bone, const CVector3<float>& value,
                                bool assign) {
  return map.Insert(bone, value, assign);
}

Result RemapObjectVector3MapKeys(CBoneKeyedMap<CVector3<float>>& map, const CloneMap& clones) {
  if (map.empty()) return QV_OK;
  const std::vector<std::pair<CBase*, CVector3<float>>> old(map.begin(), map.end());
  map.clear();
  for (const auto& [bone, value] : old) {
    auto it = clones.find(bone);
    if (it != clones.end()) SetObjectVector3MapEntry(map, it->second, value, false);
  }
  return QV_OK;
}

// ---------------------------------------------------------------- record

CCharacterData::CCharacterData() : Watch([this](const void* bone) { ForgetBone(bone); }) {}

CCharacterData::CCharacterData(const CCharacterData& o)
    : CCustomData(o),
      Watch([this](const void* bone) { ForgetBone(bone); }),
      VocalLoop(o.VocalLoop),
      VisemeWeight(o.VisemeWeight),
      ScenarioWeight(o.ScenarioWeight),
      AdjustedSkinColor(o.AdjustedSkinColor),
      OriginalSkinColor(o.OriginalSkinColor),
      Pelvis(o.Pelvis),
      Shose(o.Shose),
      ActiveIdleMotion(o.ActiveIdleMotion),
      OwnedObjectA(o.OwnedObjectA),
      OwnedObjectB(o.OwnedObjectB),
      CharRootName(o.CharRootName),
      LengthBone(o.LengthBone),
      IKTypeMap(o.IKTypeMap),
      IKConstraint(o.IKConstraint),
      BoneMirror(o.BoneMirror),
      BSM(o.BSM),
      BoneScale(o.BoneScale),
      SerializedDataFlag(o.SerializedDataFlag),
      ImmediateChildBoneT(o.ImmediateChildBoneT),
      kOriginalHipT(o.kOriginalHipT),
      HipAuxVector(o.HipAuxVector),
      AutoBlinkInfo(o.AutoBlinkInfo),
      PhysicsCollisionShapeActive(o.PhysicsCollisionShapeActive),
      ShowAllPhysicsCollisionShapeGizmos(o.ShowAllPhysicsCollisionShapeGizmos),
      CustomCollisionOrders(o.CustomCollisionOrders),
      OriginHipOffset(o.OriginHipOffset) {
  // ShowTeeth and BodyScale keep their defaults; the bytes are copied by Clone.
  OriginScaleMap = o.OriginScaleMap;
  TempScaleMap = o.TempScaleMap;
  ScaleRatio = o.ScaleRatio;
  m_mpNonStdOriginalTPose = o.m_mpNonStdOriginalTPose;
}

CCharacterData::~CCharacterData() {
  OriginScaleMap.clear();
  TempScaleMap.clear();
  ScaleRatio.clear();
  m_mpNonStdOriginalTPose.clear();
}

void CCharacterData::ForgetBone(const void* bone) {
  OriginScaleMap.Forget(bone);
  TempScaleMap.Forget(bone);
  ScaleRatio.Forget(bone);
  m_mpNonStdOriginalTPose.Forget(bone);
}

Result CCharacterData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CCharacterData>(out); }

namespace {

Result CopyBytes(const CBuffer<std::uint8_t>& from, CBuffer<std::uint8_t>& to) {
  if (from.GetData() == to.GetData()) return QV_OK;
  if (!from.GetData() || from.GetCount() == 0) {
    to.Clear();
    return QV_OK;
  }
  return to.Assign(from.GetCount(), from.GetData());
}

}  // namespace

Result CCharacterData::SetSerializedData(bool flag, const CBuffer<std::uint8_t>& data) {
  SerializedDataFlag = flag;
  const Result r = CopyBytes(data, SerializedData);
  SetModified(true);
  return r < 0 ? r : QV_OK;
}

Result CCharacterData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  if (!target) return QV_E_INVALID_ARG;
  if (!target->GetRtti().IsA(rtti::CCharacterData)) return QV_E_BAD_DATA;
  QV_TRY(CCustomData::CopyTo(target, replaced));
  auto* t = static_cast<CCharacterData*>(target);
  const bool same = t == this;
  t->ShowTeeth = ShowTeeth;
  t->VocalLoop = VocalLoop;
  if (!same) t->AutoBlinkInfo = AutoBlinkInfo;
  t->VisemeWeight = VisemeWeight;
  t->ScenarioWeight = ScenarioWeight;
  t->AdjustedSkinColor = AdjustedSkinColor;
  t->OriginalSkinColor = OriginalSkinColor;
  t->Pelvis = Pelvis;
  t->Shose = Shose;
  t->BoneScale = BoneScale;
  t->OwnedObjectA = OwnedObjectA;
  t->OwnedObjectB = OwnedObjectB;
  if (!same) {
    t->OriginScaleMap = OriginScaleMap;
    t->ScaleRatio = ScaleRatio;
    t->TempScaleMap = TempScaleMap;
    t->CharRootName = CharRootName;
  }
  t->LengthBone = LengthBone;
  if (!same) {
    t->IKTypeMap = IKTypeMap;
    t->IKConstraint = IKConstraint;
    t->BoneMirror = BoneMirror;
    t->BSM = BSM;
  }
  QV_TRY(CopyBytes(SerializedData, t->SerializedData));
  t->SerializedDataFlag = SerializedDataFlag;
  t->ActiveIdleMotion = ActiveIdleMotion;
  if (!same) t->m_mpNonStdOriginalTPose = m_mpNonStdOriginalTPose;
  t->PhysicsCollisionShapeActive = PhysicsCollisionShapeActive;
  t->ShowAllPhysicsCollisionShapeGizmos = ShowAllPhysicsCollisionShapeGizmos;
  if (!same) t->CustomCollisionOrders = CustomCollisionOrders;
  t->OriginHipOffset = OriginHipOffset;
  return QV_OK;
}

Result CCharacterData::Clone(CPointer<CBase>& out) const {
  CPointer<CCharacterData> copy(new (std::nothrow) CCharacterData(*this));
  if (!copy) return QV_E_OUT_OF_MEMORY;
  QV_TRY(CopyBytes(SerializedData, copy->SerializedData));
  out = copy.Get();
  return QV_OK;
}

Result CCharacterData::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CCustomData::CloneWithMap(out, map, context);
  if (r < 0 || r == QV_NOTHING) return r;
  auto* clone = static_cast<CCharacterData*>(out.Get());
  for (auto [from, to] : {std::pair{&OwnedObjectA, &clone->OwnedObjectA}, std::pair{&OwnedObjectB, &clone->OwnedObjectB}}) {
    if (!*from) continue;
    CPointer<CBase> owned;
    const Result c = from->Get()->CloneWithMap(owned, map, context);
    if (c < 0) return c;
    *to = owned;
  }
  return QV_OK;
}

Result CCharacterData::RemapReferences(const CloneMap& map) {
  const std::vector<std::pair<CBase*, CTransform<float>>> old(m_mpNonStdOriginalTPose.begin(),
                                                               m_mpNonStdOriginalTPose.end());
  m_mpNonStdOriginalTPose.clear();
  for (const auto& [bone, t] : old) {
    auto it = map.find(bone);
    if (it != map.end()) m_mpNonStdOriginalTPose.Insert(it->second, t, false);
  }
  RemapObjectVector3MapKeys(OriginScaleMap, map);
  RemapObjectVector3MapKeys(TempScaleMap, map);
  RemapObjectVector3MapKeys(ScaleRatio, map);
  return QV_OK;
}

Result CCharacterData::RelinkByName(CBase* newRoot) {
  if (!newRoot) return QV_E_INVALID_ARG;
  const std::vector<std::pair<CBase*, CTransform<float>>> old(m_mpNonStdOriginalTPose.begin(),
                                                               m_mpNonStdOriginalTPose.end());
  m_mpNonStdOriginalTPose.clear();
  for (const auto& [bone, t] : old) {
    CBase* found = nullptr;
    if (bone) {
      const WString name = bone->NameRef();
      ObjectFilter filter;
      filter.Name = &name;
      filter.Rtti = &rtti::CNode;
      filter.Derived = true;
      found = newRoot->FindObject(filter);
    }
    m_mpNonStdOriginalTPose.Insert(found, t, false);
  }
  return CCustomData::RelinkByName(newRoot);
}

CBase* CCharacterData::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CCustomData::FindObject(filter)) return found;
  // Both owned objects are searched, the second also when the first is empty.
  if (OwnedObjectA)
    if (CBase* found = OwnedObjectA->FindObject(filter)) return found;
  if (OwnedObjectB) return OwnedObjectB->FindObject(filter);
  return nullptr;
}

void CCharacterData::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CCustomData::CollectObjects(out, filter);
  if (OwnedObjectA) OwnedObjectA->CollectObjects(out, filter);
  if (OwnedObjectB) OwnedObjectB->CollectObjects(out, filter);
}

bool CCharacterData::MarkByIdSet(const ObjectIdSet& ids) {
  bool marked = CCustomData::MarkByIdSet(ids);
  if (OwnedObjectA) marked = OwnedObjectA->MarkByIdSet(ids) || marked;
  if (OwnedObjectB) marked = OwnedObjectB->MarkByIdSet(ids) || marked;
  SetMarked(marked);
  return marked;
}

void CCharacterData::ClearMarks() {
  CCustomData::ClearMarks();
  if (OwnedObjectA) OwnedObjectA->ClearMarks();
  if (OwnedObjectB) OwnedObjectB->ClearMarks();
}

Result CCharacterData::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CCustomData::CollectForSave(stream, context);
  if (r < 0 || r == QV_NOTHING) return r;
  for (CBase* owned : {OwnedObjectA.Get(), OwnedObjectB.Get()}) {
    if (!owned) continue;
    const Result c = owned->CollectForSave(stream, context);
    if (c < 0) return c;
  }
  return QV_OK;
}

void CCharacterData::EnumReferences(IReferenceVisitor& visitor) {
  visitor.Visit(OwnedObjectA.Get(), true);
  visitor.Visit(OwnedObjectB.Get(), true);
  CCustomData::EnumReferences(visitor);
}

bool CCharacterData::HasCustomData() const {
  if (OwnedObjectA || OwnedObjectB || !OriginScaleMap.empty() || !TempScaleMap.empty() || !ScaleRatio.empty() ||
      !m_mpNonStdOriginalTPose.empty())
    return true;
  return CCustomData::HasCustomData();
}

std::uint64_t CCharacterData::GetMemorySize() const {
  std::uint64_t size = CCustomData::GetMemorySize() + 604 + SerializedData.GetCount() + 2 * CharRootName.size();
  for (const auto& [n, v] : IKTypeMap) size += 8 + 2 * n.size();
  for (const auto& [n, v] : IKConstraint) size += 24 + 2 * n.size();
  for (const auto& [n, v] : BoneMirror) size += 2 * (n.size() + v.size());
  for (const auto& [n, v] : BSM) size += 12 + 2 * n.size();
  size += 20 * (OriginScaleMap.size() + TempScaleMap.size() + ScaleRatio.size());
  size += 68 * m_mpNonStdOriginalTPose.size();
  for (const auto& [k, v] : CustomCollisionOrders) size += 4 + 4 * v.size();
  return size;
}

namespace {

const WString kIkTypeNames[] = {u"IKTYPE_IKAN", u"IKTYPE_QIK", u"IKTYPE_ROOT"};
const WString kIkanTypeNames[] = {u"IKANTYPE_NONE", u"IKANTYPE_LH", u"IKANTYPE_RH", u"IKANTYPE_F",
                                  u"IKANTYPE_FInv"};

const std::vector<WString>& TransitionNames() {
  static const std::vector<WString> names(TransitionTypeNames(), TransitionTypeNames() + 36);
  return names;
}

void ScaleGroup(IMemberVisitor& v, const WString& title, CBoneKeyedMap<CVector3<float>>& map) {
  v.BeginGroup(title);
  v.EnterGroup();
  for (auto& [bone, value] : map) v.MemberVector3(bone ? bone->NameRef() : WString(), &value.x, false);
  v.LeaveGroup();
}

}  // namespace

void CCharacterData::DescribeMembers(IMemberVisitor& v) {
  const std::vector<WString>& tt = TransitionNames();
  CAutoBlinkInfo& a = AutoBlinkInfo;
  v.BeginGroup(u"CCharacterData Member");
  v.EnterGroup();
  v.MemberBool(u"ShowTeeth", &ShowTeeth, false);
  v.MemberBool(u"VocalLoop", &VocalLoop, false);
  v.MemberFloat(u"AutoBlinkInfo.BlinkDown", &a.BlinkDown, false);
  v.MemberEnum(u"AutoBlinkInfo.BlinkDownTransition", &a.BlinkDownTransition, tt.data(),
               static_cast<std::int32_t>(tt.size()), false);
  v.MemberFloat(u"AutoBlinkInfo.BlinkDownTransitionStrength", &a.BlinkDownTransitionStrength, false);
  v.MemberFloat(u"AutoBlinkInfo.BlinkUp", &a.BlinkUp, false);
  v.MemberEnum(u"AutoBlinkInfo.BlinkUpTransition", &a.BlinkUpTransition, tt.data(),
               static_cast<std::int32_t>(tt.size()), false);
  v.MemberFloat(u"AutoBlinkInfo.BlinkUpTransitionStrength", &a.BlinkUpTransitionStrength, false);
  v.MemberFloat(u"AutoBlinkInfo.BlinkIntervalMax", &a.BlinkIntervalMax, false);
  v.MemberFloat(u"AutoBlinkInfo.BlinkIntervalMin", &a.BlinkIntervalMin, false);
  ReportNumberList(v, u"AutoBlinkInfo.FrequencyMax", a.FrequencyMax);
  ReportNumberList(v, u"AutoBlinkInfo.FrequencyMin", a.FrequencyMin);
  ReportNumberList(v, u"AutoBlinkInfo.FrequencyRatio", a.FrequencyRatio);
  ReportNumberList(v, u"AutoBlinkInfo.FrequencyMaxTime", a.FrequencyMaxTime);
  v.MemberFloat(u"VisemeWeight", &VisemeWeight, false);
  v.MemberFloat(u"ScenarioWeight", &ScenarioWeight, false);
  ReportFloat4(v, u"AdjustedSkinColor", AdjustedSkinColor);
  ReportFloat4(v, u"OriginalSkinColor", OriginalSkinColor);
  v.MemberFloat(u"Pelvis", &Pelvis, false);
  v.MemberFloat(u"Shose", &Shose, false);
  v.MemberBool(u"ActiveIdleMotion", &ActiveIdleMotion, false);

  v.BeginGroup(u"CCharacterData Bone Info");
  v.EnterGroup();
  v.MemberString(u"CharRootName", &CharRootName, false);
  v.MemberInt(u"LengthBone", &LengthBone, false);
  v.BeginGroup(u"IKTypeMap");
  v.EnterGroup();
  for (auto& [bone, ik] : IKTypeMap) {
    v.BeginGroup(bone);
    v.EnterGroup();
    v.MemberEnum(u"IKtype", &ik.IKtype, kIkTypeNames, 3, false);
    v.MemberEnum(u"IKANtype", &ik.IKANtype, kIkanTypeNames, 5, false);
    v.LeaveGroup();
  }
  v.LeaveGroup();
  v.BeginGroup(u"IKConstraint");
  v.EnterGroup();
  for (auto& [bone, c] : IKConstraint) {
    v.BeginGroup(bone);
    v.EnterGroup();
    v.MemberVector3(u"Lower", &c.Lower.x, false);
    v.MemberVector3(u"Higher", &c.Higher.x, false);
    v.LeaveGroup();
  }
  v.LeaveGroup();
  v.BeginGroup(u"BoneMirror");
  v.EnterGroup();
  for (auto& [bone, mirror] : BoneMirror) v.MemberString(bone, &mirror, false);
  v.LeaveGroup();
  v.BeginGroup(u"BSM");
  v.EnterGroup();
  for (auto& [bone, s] : BSM) v.MemberVector3(bone, &s.x, false);
  v.LeaveGroup();
  v.MemberInt(u"BodyScale", &BodyScale, false);
  v.MemberVector3(u"BoneScale", &BoneScale.x, false);
  ScaleGroup(v, u"OriginScaleMap", OriginScaleMap);
  ScaleGroup(v, u"TempScaleMap", TempScaleMap);
  ScaleGroup(v, u"ScaleRatio", ScaleRatio);
  v.LeaveGroup();

  v.MemberVector3(u"kOriginalHipT", &kOriginalHipT.x, false);
  v.BeginGroup(u"Immediate Child Bone T");
  v.EnterGroup();
  for (auto& [bone, t] : ImmediateChildBoneT) v.MemberVector3(bone, &t.x, false);
  v.LeaveGroup();
  v.BeginGroup(u"m_mpNonStdOriginalTPose");
  v.EnterGroup();
  for (auto& [bone, t] : m_mpNonStdOriginalTPose) ReportTransform(v, bone ? bone->NameRef() : WString(), t);
  v.LeaveGroup();
  v.MemberBool(u"Physics Collision Shape Active", &PhysicsCollisionShapeActive, false);
  v.MemberBool(u"Show All Physics Collision Shape Gizmos", &ShowAllPhysicsCollisionShapeGizmos, false);
  v.BeginGroup(u"CustomCollisionOrders");
  v.EnterGroup();
  for (const auto& entry : CustomCollisionOrders) {
    std::uint32_t cloth = entry.first;
    const std::vector<std::uint32_t> insides = entry.second;
    v.MemberUInt(u"Cloth CustomID", &cloth, false);
    v.EnterGroup();
    for (std::uint32_t inside : insides) v.MemberUInt(u"Inside-Cloth CustomIDs", &inside, false);
    v.LeaveGroup();
  }
  v.LeaveGroup();
  v.MemberVector3(u"Origin Hip Offset", &OriginHipOffset.x, false);
  v.LeaveGroup();
  CCustomData::DescribeMembers(v);
}

bool CCharacterData::SameMembers(const CCharacterData& o,
                                 const std::function<bool(const CBase*, const CBase*)>& sameBone) const {
  auto sameKeyed = [&](const auto& a, const auto& b, auto equal) {
    if (a.size() != b.size()) return false;
    auto j = b.begin();
    for (auto i = a.begin(); i != a.end(); ++i, ++j)
      if (!sameBone(i->first, j->first) || !equal(i->second, j->second)) return false;
    return true;
  };
  auto vec = [](const CVector3<float>& x, const CVector3<float>& y) { return x == y; };
  auto tr = [](const CTransform<float>& x, const CTransform<float>& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
  const bool bytes = SerializedData.GetCount() == o.SerializedData.GetCount() &&
                     (SerializedData.GetCount() == 0 ||
                      std::memcmp(SerializedData.GetData(), o.SerializedData.GetData(), SerializedData.GetCount()) == 0);
  return VocalLoop == o.VocalLoop && VisemeWeight == o.VisemeWeight && ScenarioWeight == o.ScenarioWeight &&
         AdjustedSkinColor == o.AdjustedSkinColor && OriginalSkinColor == o.OriginalSkinColor && Pelvis == o.Pelvis &&
         Shose == o.Shose && ActiveIdleMotion == o.ActiveIdleMotion && sameBone(OwnedObjectA.Get(), o.OwnedObjectA.Get()) &&
         sameBone(OwnedObjectB.Get(), o.OwnedObjectB.Get()) && CharRootName == o.CharRootName &&
         LengthBone == o.LengthBone && IKTypeMap == o.IKTypeMap && IKConstraint == o.IKConstraint &&
         BoneMirror == o.BoneMirror && BSM == o.BSM && BoneScale == o.BoneScale &&
         sameKeyed(OriginScaleMap, o.OriginScaleMap, vec) && sameKeyed(TempScaleMap, o.TempScaleMap, vec) &&
         sameKeyed(ScaleRatio, o.ScaleRatio, vec) && SerializedDataFlag == o.SerializedDataFlag && bytes &&
         ImmediateChildBoneT == o.ImmediateChildBoneT && kOriginalHipT == o.kOriginalHipT &&
         HipAuxVector == o.HipAuxVector && sameKeyed(m_mpNonStdOriginalTPose, o.m_mpNonStdOriginalTPose, tr) &&
         AutoBlinkInfo == o.AutoBlinkInfo && PhysicsCollisionShapeActive == o.PhysicsCollisionShapeActive &&
         ShowAllPhysicsCollisionShapeGizmos == o.ShowAllPhysicsCollisionShapeGizmos &&
         CustomCollisionOrders == o.CustomCollisionOrders && OriginHipOffset == o.OriginHipOffset;
}

void RegisterCharacterDataClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    ProvideAndRegisterClassCreators({{"CCharacterData", &CCharacterData::CreateInstance}});
  });
}

}  // namespace QV
