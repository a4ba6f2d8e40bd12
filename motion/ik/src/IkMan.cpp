#include "qv/ik/IkMan.h"

#include <cmath>
#include <new>

#include "IkInternal.h"
#include "qv/character/CharacterTables.h"
#include "qv/control/Control.h"
#include "qv/foundation/Transform.h"
#include "qv/object/Catalogue.h"
#include "qv/object/ClassCreator.h"
#include "qv/persistence/StreamIo.h"
#include "qv/scene/Spatial.h"

namespace QV {

CIkMan::CIkMan(std::int32_t axisMode) : AxisMode(axisMode) {
  for (auto& q : EffectorTPoseRotations) q = CQuaternion<float>::Identity();
  ResetProperties();
  Core = CHumanServer::GetServer();
  (void)IkToSolverMatrix();
  RegisterLiveManager(this);
  CountCrossPreparer(1);  // its preparation prepares the root bone too
}

CIkMan::CIkMan(const CIkMan& o)
    : CTelra(o),
      Properties(o.Properties),
      InverseJointElbow(o.InverseJointElbow),
      InverseJointKnee(o.InverseJointKnee),
      ExtraSwitch(o.ExtraSwitch),
      AnkleHeightCompensationMode(o.AnkleHeightCompensationMode),
      AnkleProximityCompensationMode(o.AnkleProximityCompensationMode),
      HipsHeightCompensationMode(o.HipsHeightCompensationMode),
      ExtraValue(o.ExtraValue),
      EnableFootContact(o.EnableFootContact),
      EnableHandContact(o.EnableHandContact),
      AxisMode(o.AxisMode),
      Bones(o.Bones),
      HikIds(o.HikIds),
      TPoses(o.TPoses) {
  for (auto& q : EffectorTPoseRotations) q = CQuaternion<float>::Identity();
  Core = CHumanServer::GetServer();
  RegisterLiveManager(this);
  CountCrossPreparer(1);  // its preparation prepares the root bone too
}

CIkMan::~CIkMan() {
  ReleaseSolverCharacter();
  CHumanServer::Decrease(Core);
  Core = nullptr;
  UnregisterLiveManager(this);
  CountCrossPreparer(-1);
}

Result CIkMan::CreateInstance(CPointer<CBase>& out) {
  CIkMan* m = new (std::nothrow) CIkMan(2);
  if (!m) {
    out.Reset();
    return QV_E_OUT_OF_MEMORY;
  }
  out = m;
  return QV_OK;
}

// ---- bone table

Result CIkMan::SetBoneInfo(const std::vector<CNode*>& bones, const std::vector<std::int32_t>& hikIds,
                           const std::vector<CMatrix4<float>>& tPoses) {
  const std::size_t n = hikIds.size();
  if (n == 0 || bones.size() != n || tPoses.size() != n) return QV_E_INVALID_ARG;
  Bones = bones;
  HikIds = hikIds;
  TPoses = tPoses;
  RootBone = nullptr;
  QV_TRY(RemoveTPoseScale());
  SetModified(true);
  RebuildEffectorIndex();
  IkDiagnosticLine("SetBoneInfo:");
  return QV_OK;
}

Result CIkMan::RemoveTPoseScale() {
  if (TPoses.empty()) return QV_E_INVALID_ARG;
  for (CMatrix4<float>& m : TPoses) {
    CTransform<float> t;
    QV_TRY(CTransform<float>::FromMatrix(t, m));
    const bool scaled = std::fabs(1.0f - t.Scale.x) >= 0.003f || std::fabs(1.0f - t.Scale.y) >= 0.003f ||
                        std::fabs(1.0f - t.Scale.z) >= 0.003f;
    if (!scaled) continue;
    CMatrix3<float> r;
    CQuaternion<float>::ToMatrix3(t.Rotate, r);
    CMatrix4<float> out(r);
    out.SetTranslation(t.Translate);
    m = out;
  }
  return QV_OK;
}

CNode* CIkMan::GetBoneByHikId(std::int32_t hikId) const {
  for (std::size_t i = 0; i < HikIds.size() && i < Bones.size(); ++i)
    if (HikIds[i] == hikId) return Bones[i];
  return nullptr;
}

std::int32_t CIkMan::GetHikIdOfBone(const CBase* bone) const {
  for (std::size_t i = 0; i < Bones.size() && i < HikIds.size(); ++i)
    if (Bones[i] == bone) return HikIds[i];
  return -1;
}

CNode* CIkMan::GetBoneByEffector(std::int32_t effector) const {
  const std::int32_t h = GetHikIdOfEffector(effector);
  return h < 0 ? nullptr : GetBoneByHikId(h);
}

CMatrix4<float> CIkMan::GetTPoseByHikId(std::int32_t hikId) const {
  for (std::size_t i = 0; i < HikIds.size() && i < TPoses.size(); ++i)
    if (HikIds[i] == hikId) return TPoses[i];
  return CMatrix4<float>::Identity();
}

std::map<std::int32_t, std::pair<CMatrix4<float>, CNode*>> CIkMan::GetHikTPoseTable() const {
  std::map<std::int32_t, std::pair<CMatrix4<float>, CNode*>> table;
  const std::size_t n = std::min({HikIds.size(), TPoses.size(), Bones.size()});
  for (std::size_t i = 0; i < n; ++i) {
    try {
      table.emplace(HikIds[i], std::make_pair(TPoses[i], Bones[i]));
    } catch (const std::bad_alloc&) {
    }
  }
  return table;
}

Result CIkMan::RebuildEffectorIndex() {
  Reach.resize(Bones.size());
  EffectorIndex.clear();
  for (std::size_t i = 0; i < HikIds.size() && i < Bones.size(); ++i) {
    const std::int32_t e = GetEffectorOfHikId(HikIds[i]);
    if (e != -1) EffectorIndex.emplace(e, static_cast<std::int32_t>(i));
  }
  return QV_OK;
}

Result CIkMan::RaiseBoneRtsDepth(QVTime time, std::int32_t& depth) {
  for (CNode* bone : Bones) {
    if (!bone) continue;
    DepthProbe probe{bone, false};
    bone->RaiseRtsDepth(time, depth, probe);
  }
  return QV_OK;
}

// ---- effector and reach records

Result CIkMan::GetEffectorData(std::uint32_t effector, CEffectorData& out) const {
  if (effector >= static_cast<std::uint32_t>(kIkEffectorCount)) return QV_E_INVALID_ARG;
  out = Effectors[effector];
  return QV_OK;
}

Result CIkMan::SetEffectorData(std::uint32_t effector, const CEffectorData& data) {
  if (effector >= static_cast<std::uint32_t>(kIkEffectorCount)) return QV_E_INVALID_ARG;
  if (data.ActiveT > 0.0f || data.ActiveR > 0.0f) NeedToSolve = true;
  Effectors[effector] = data;
  return QV_OK;
}

Result CIkMan::GetReachData(std::int32_t effector, CReachData& out) const {
  auto it = EffectorIndex.find(effector);
  if (it == EffectorIndex.end() || it->second >= static_cast<std::int32_t>(Reach.size())) return QV_NOTHING;
  out = Reach[it->second];
  return QV_OK;
}

Result CIkMan::SetReachData(std::int32_t effector, const CReachData& data) {
  auto it = EffectorIndex.find(effector);
  if (it == EffectorIndex.end() || it->second >= static_cast<std::int32_t>(Reach.size())) return QV_NOTHING;
  if (data.TranslateActive > 0.0f || data.RotateActive > 0.0f) NeedToSolve = true;
  Reach[it->second] = data;
  return QV_OK;
}

Result CIkMan::ResetReachData() {
  for (const auto& [e, i] : EffectorIndex)
    if (e >= 0 && e < kIkEffectorCount && i < static_cast<std::int32_t>(Reach.size())) Reach[i] = CReachData();
  return QV_OK;
}

// ---- properties and switches

void CIkMan::ResetProperties() {
  for (std::uint32_t i = 0; i < kIkManPropertyCount; ++i) Properties[i] = IkPropertyDefault(i);
  AnkleHeightCompensationMode = 1;
  AnkleProximityCompensationMode = 1;
  HipsHeightCompensationMode = 1;
}

float CIkMan::GetProperty(std::uint32_t index) const {
  return index < kIkManPropertyCount ? Properties[index] : 0.0f;
}

void CIkMan::PushProperty(std::uint32_t index) {
  if (!Core || index >= kIkManPropertyCount) return;
  const std::int32_t n = IkPropertySolverNumber(index);
  Core->SetPropertyValue(PropertyState, n, Properties[index]);
  if (index >= kIkFirstRollProperty && index <= kIkLastRollProperty)
    Core->SetPropertyMode(PropertyState, n, Properties[index] > 0.0f ? 1 : 0);
}

void CIkMan::SetProperty(std::uint32_t index, float value) {
  if (index >= kIkManPropertyCount) return;
  Properties[index] = value;
  if (PropertyState) PushProperty(index);
  SetModified(true);
  IkDiagnosticLine("SetProperty:");
}

void CIkMan::SetAnkleHeightCompensationMode(std::int32_t mode) {
  AnkleHeightCompensationMode = mode;
  SetModified(true);
  if (!Core) return;
  if (Character) Core->SetPropertyMode(PropertyState, 3, mode);
  IkDiagnosticLine("SetAnkleHeightCompensationMode:");
}

void CIkMan::SetAnkleProximityCompensationMode(std::int32_t mode) {
  AnkleProximityCompensationMode = mode;
  SetModified(true);
  if (!Core) return;
  if (Character) Core->SetPropertyMode(PropertyState, 4, mode);
  IkDiagnosticLine("SetAnkleProximityCompensationMode:");
}

void CIkMan::SetHipsHeightCompensationMode(std::int32_t mode) {
  HipsHeightCompensationMode = mode;
  SetModified(true);
  if (!Core) return;
  if (Character) Core->SetPropertyMode(PropertyState, 5, mode);
  IkDiagnosticLine("SetHipsHeightCompensationMode:");
}

void CIkMan::EnableInverseJointElbow(bool on) {
  InverseJointElbow = on;
  SetModified(true);
  if (!Core) return;
  if (Character) {
    Core->SetInverseJoint(Character, 2, on);
    Core->SetInverseJoint(Character, 3, on);
  }
  IkDiagnosticLine("EnableInverseJointElbow:");
}

void CIkMan::EnableInverseJointKnee(bool on) {
  InverseJointKnee = on;
  SetModified(true);
  if (!Core) return;
  if (Character) {
    Core->SetInverseJoint(Character, 0, on);
    Core->SetInverseJoint(Character, 1, on);
  }
  IkDiagnosticLine("EnableInverseJointKnee:");
}

void CIkMan::SetFootContactEnable(bool on) {
  EnableFootContact = on;
  SetModified(true);
  IkDiagnosticLine("SetFootContactEnable:");
}

void CIkMan::SetHandContactEnable(bool on) {
  EnableHandContact = on;
  SetModified(true);
  IkDiagnosticLine("SetHandContactEnable:");
}

// ---- object protocol

Result CIkMan::RemapReferences(const CloneMap& map) {
  for (CNode*& bone : Bones) {
    auto it = map.find(bone);
    bone = it == map.end() ? nullptr : static_cast<CNode*>(DynamicCastToNode(it->second));
  }
  RootBone = nullptr;
  return QV_OK;
}

Result CIkMan::Clone(CPointer<CBase>& out) const {
  CPointer<CIkMan> copy(new (std::nothrow) CIkMan(*this));
  if (!copy) {
    out.Reset();
    return QV_E_OUT_OF_MEMORY;
  }
  QV_TRY(copy->RebuildEffectorIndex());
  const Result r = copy->CreateSolverCharacter();
  if (Failed(r)) return r;
  copy->EffectorTPosePositions = EffectorTPosePositions;
  copy->EffectorTPoseRotations = EffectorTPoseRotations;
  out = copy.Get();
  return QV_OK;
}

Result CIkMan::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CTelra::CopyTo(target, replaced));
  auto* t = ObjectCast<CIkMan>(target);
  if (!t) return QV_OK;
  t->HikIds = HikIds;
  if (t != this) t->TPoses = TPoses;
  t->Bones = Bones;
  t->Properties = Properties;
  t->InverseJointElbow = InverseJointElbow;
  t->InverseJointKnee = InverseJointKnee;
  t->AnkleHeightCompensationMode = AnkleHeightCompensationMode;
  t->AnkleProximityCompensationMode = AnkleProximityCompensationMode;
  t->HipsHeightCompensationMode = HipsHeightCompensationMode;
  t->RootBone = nullptr;
  t->ReleaseSolverCharacter();
  t->RebuildEffectorIndex();
  t->CreateSolverCharacter();
  return QV_OK;
}

namespace {

// The stored property count of a class version.
std::uint32_t StoredPropertyCount(std::int32_t v, bool legacy) {
  if (v <= 206) return 37;
  if (v <= 209) return 45;
  if (v == 210) return 50;
  return legacy ? 0 : kIkManPropertyCount;
}

}  // namespace

Result CIkMan::LoadBody(CIoStream& stream, CMemberLink& link, std::int32_t v, bool legacy) {
  QV_TRY(StreamReadObjectReferenceList(stream, link, Bones));
  QV_TRY(ReadCountedArray(stream, HikIds));
  QV_TRY(ReadCountedArray(stream, TPoses));
  const std::uint32_t stored = StoredPropertyCount(v, legacy);
  for (std::uint32_t i = 0; i < stored; ++i) QV_TRY(ReadValue(stream, Properties[i]));
  if (v == 208) {
    std::uint32_t dropped = 0;
    QV_TRY(ReadU32(stream, dropped));
  }
  QV_TRY(ReadBool8(stream, InverseJointElbow));
  QV_TRY(ReadBool8(stream, InverseJointKnee));
  if (v >= 210) {
    QV_TRY(ReadI32(stream, AnkleHeightCompensationMode));
    QV_TRY(ReadI32(stream, AnkleProximityCompensationMode));
    QV_TRY(ReadI32(stream, HipsHeightCompensationMode));
  }
  if (!legacy && v >= 212) {
    QV_TRY(ReadBool8(stream, EnableFootContact));
    QV_TRY(ReadBool8(stream, EnableHandContact));
  }
  if (!legacy && v >= 213) {
    QV_TRY(ReadBool8(stream, ExtraSwitch));
    QV_TRY(ReadValue(stream, ExtraValue));
  }
  // The three sequences run in parallel and every id indexes the solver's
  // flag table: a file that breaks either is refused.
  if (Bones.size() != HikIds.size() || TPoses.size() != HikIds.size()) return QV_E_BAD_DATA;
  for (std::int32_t h : HikIds)
    if (!IsValidHikId(static_cast<std::uint32_t>(h))) return QV_E_BAD_DATA;
  RootBone = nullptr;
  QV_TRY(RebuildEffectorIndex());
  const Result r = CreateSolverCharacter();
  return Failed(r) ? r : QV_OK;
}

Result CIkMan::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CIkMan::LoadLegacy(stream, link, progress);
  QV_TRY(CTelra::Load(stream, link, progress));
  return LoadBody(stream, link, StoredClassVersion(stream, rtti::CIkMan), false);
}

Result CIkMan::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CTelra::Load(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CIkMan, stream));
  return LoadBody(stream, link, StoredClassVersion(stream, rtti::CIkMan), true);
}

Result CIkMan::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CTelra::ResolveReferences(stream, link));
  for (CNode*& bone : Bones) bone = static_cast<CNode*>(DynamicCastToNode(::QV::ResolveNextReference(stream, link, nullptr)));
  RootBone = nullptr;
  return QV_OK;
}

Result CIkMan::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CTelra::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  for (CNode* bone : Bones)
    if (bone) QV_TRY(bone->CollectForSave(stream, context));
  return QV_OK;
}

Result CIkMan::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Bones.size())));
  for (const CNode* bone : Bones) QV_TRY(WriteObjectReference(stream, bone));
  QV_TRY(WriteCountedArray(stream, HikIds));
  QV_TRY(WriteCountedArray(stream, TPoses));
  QV_TRY(stream.Write(Properties.data(), sizeof(float) * kIkManPropertyCount));
  QV_TRY(WriteBool8(stream, InverseJointElbow));
  QV_TRY(WriteBool8(stream, InverseJointKnee));
  QV_TRY(WriteValue(stream, AnkleHeightCompensationMode));
  QV_TRY(WriteValue(stream, AnkleProximityCompensationMode));
  QV_TRY(WriteValue(stream, HipsHeightCompensationMode));
  QV_TRY(WriteBool8(stream, EnableFootContact));
  QV_TRY(WriteBool8(stream, EnableHandContact));
  QV_TRY(WriteBool8(stream, ExtraSwitch));
  return WriteValue(stream, ExtraValue);
}

namespace {

const WString kKeyTypeNames[] = {u"IKT_Target", u"IKT_PinFk", u"IKT_Release", u"IKT_Quantity"};

void DescribeMatrix(IMemberVisitor& v, const WString& name, CMatrix4<float>& m) {
  v.BeginList(name, 16);
  v.EnterGroup();
  for (int i = 0; i < 16; ++i) {
    v.BeginListItem(i);
    v.MemberFloat(name, &m.m[i / 4][i % 4], true);
  }
  v.LeaveGroup();
}

}  // namespace

void CIkMan::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"CIkMan Member");
  v.EnterGroup();
  const std::vector<WString>& effectorNames = GetHikEffectorNames();
  for (std::size_t i = 0; i < Bones.size(); ++i) {
    v.BeginListItem(static_cast<std::int32_t>(i));
    v.EnterGroup();
    v.MemberObject(u"Bone", Bones[i]);
    if (i < HikIds.size()) v.MemberInt(u"HikID", &HikIds[i], true);
    if (i < TPoses.size()) DescribeMatrix(v, u"TPose", TPoses[i]);
    v.BeginGroup(u"Effector");
    v.EnterGroup();
    std::int32_t e = i < HikIds.size() ? GetEffectorOfHikId(HikIds[i]) : -1;
    if (e < 0) {
      v.MemberText(u"HIKEffectorId", u"Invalid");
    } else {
      v.MemberEnum(u"HIKEffectorId", &e, effectorNames.data(), static_cast<std::int32_t>(effectorNames.size()), true);
      auto it = EffectorIndex.find(e);
      if (it != EffectorIndex.end()) {
        std::int32_t index = it->second;
        v.MemberInt(u"EffectorIndex", &index, true);
        CEffectorData& d = Effectors[e];
        v.BeginGroup(u"EffectorData");
        v.EnterGroup();
        v.MemberVector3(u"T", &d.T.x, true);
        v.MemberQuaternion(u"R", &d.R.x, true);
        v.MemberFloat(u"ActiveT", &d.ActiveT, true);
        v.MemberFloat(u"ActiveR", &d.ActiveR, true);
        v.MemberFloat(u"Pull", &d.Pull, true);
        v.MemberFloat(u"Resist", &d.Resist, true);
        v.LeaveGroup();
        if (index >= 0 && index < static_cast<std::int32_t>(Reach.size())) {
          CReachData& r = Reach[index];
          v.BeginGroup(u"ReachData");
          v.EnterGroup();
          if (r.IkKeyType < 0) {
            v.MemberText(u"KeyType", u"Invalid");
          } else {
            auto kt = static_cast<std::int32_t>(r.IkKeyType);
            v.MemberEnum(u"KeyType", &kt, kKeyTypeNames, 4, true);
          }
          DescribeReachValues(v, r, true);
          v.LeaveGroup();
        }
      }
    }
    v.LeaveGroup();
    v.LeaveGroup();
  }
  v.MemberInt(u"AnkleHeightCompensationMode", &AnkleHeightCompensationMode, false);
  v.MemberInt(u"AnkleProximityCompensationMode", &AnkleProximityCompensationMode, false);
  v.MemberInt(u"HipsHeightCompensationMode", &HipsHeightCompensationMode, false);
  v.MemberBool(u"EnableInverseJointElbow", &InverseJointElbow, false);
  v.MemberBool(u"EnableInverseJointKnee", &InverseJointKnee, false);
  v.MemberBool(u"NeedToSolve", &NeedToSolve, true);
  v.MemberBool(u"EnableFootContact", &EnableFootContact, false);
  v.MemberBool(u"EnableHandContact", &EnableHandContact, false);
  v.BeginGroup(u"PropertyValue");
  v.EnterGroup();
  for (std::uint32_t i = 0; i < kIkManPropertyCount; ++i) v.MemberFloat(IkPropertyNames[i], &Properties[i], false);
  v.LeaveGroup();
  v.LeaveGroup();
  CTelra::DescribeMembers(v);
}

std::uint64_t CIkMan::GetMemorySize() const {
  return CTelra::GetMemorySize() + sizeof(CIkMan) - sizeof(CTelra) + 64 * TPoses.size() + 4 * HikIds.size();
}

bool CIkMan::HasCustomData() const { return !Bones.empty() || CTelra::HasCustomData(); }

Result CIkMan::GatherRtsUpdate(UpdateSets& sets, bool onlyMarked) {
  for (CChainedControl* c = GetControl(); c; c = c->GetNextControl()) c->GatherInputs(sets, onlyMarked);
  for (CNode* bone : Bones)
    if (bone) bone->CTelra::GatherRtsUpdate(sets, onlyMarked);
  return QV_OK;
}

bool CIkMan::PrepareUpdate(QVTime time) {
  const bool r = CTelra::PrepareUpdate(time);
  if (!RootBone) {
    CNode* hips = nullptr;
    for (std::size_t i = 0; i < HikIds.size() && i < Bones.size(); ++i) {
      if (HikIds[i] == 49) RootBone = Bones[i];
      if (HikIds[i] == 1) hips = Bones[i];
    }
    if (!RootBone) RootBone = hips;
    if (!RootBone) return r;
  }
  return r || RootBone->CTelra::PrepareUpdate(time);
}

Result CIkMan::EvaluateRts(QVTime time) {
  NeedToSolve = false;
  const Result r = CTelra::EvaluateRts(time);
  return Failed(r) ? r : QV_OK;
}

}  // namespace QV
