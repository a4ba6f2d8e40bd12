// The member dumps of filled character records against their golden text:
// every member shown in its own form, in the order and groups the older
// tools show them, whatever the records' code is made of.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "MemberDump.h"
#include "qv/character/AvatarProfile.h"
#include "qv/character/CharacterData.h"
#include "qv/object/AutoRigNodeRecordData.h"
#include "qv/object/RawData.h"

namespace QV {
namespace {

namespace fs = std::filesystem;
using P = CAvatarProfile;

CPointer<CRawData> Named(const char16_t* name) {
  CPointer<CRawData> o(new CRawData);
  o->SetName(name);
  return o;
}

CPointer<P> FilledProfile() {
  CPointer<P> p(new P);
  p->Version = 0x10002;
  WString* names[] = {&p->Generation, &p->GenerationName, &p->RootBoneName, &p->HipBoneName,
                      &p->SkinMaterialKeyword, &p->BodyMeshName, &p->TongueMeshName, &p->FaceSubstancePath,
                      &p->UpperTeethBoneName, &p->LowerTeethBoneName, &p->TongueBoneName};
  int n = 0;  // one letter a name: a to z, then A to Z
  auto next = [&n] {
    const int i = n++;
    return WString(1, static_cast<char16_t>(i < 26 ? u'a' + i : u'A' + (i - 26)));
  };
  for (WString* s : names) *s = next();
  CFloorContactBoneData foot;
  foot.Name = u"foot";
  foot.Naked.Translate = {1, 2, 3};
  foot.ContactFlags = CFloorContactBoneData::kFootContact;
  p->FloorContactData = {foot};
  std::vector<WString>* lists[] = {&p->SpringBones, &p->UnusedBones, &p->MeshNameList, &p->EyesMaterials,
                                   &p->TeethMaterials, &p->UpperSkinBoneList, &p->LowerSkinBoneList,
                                   &p->ShoesSkinBoneList, &p->GlovesSkinBoneList, &p->ExtendBones,
                                   &p->LeftEyeBones, &p->RightEyeBones};
  for (std::vector<WString>* l : lists) *l = {next(), next()};
  p->AxisConvertMap[u"axis"] = {{1, 2}, {0.5f}};
  p->HikMap = {{u"hip", 1}, {u"head", 15}};
  p->RollBoneSettings = {{u"src", u"dst", P::NYAxis, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, P::AxisAlign}};
  p->LookAtMap[u"eye"] = {1, 2, 3, 4, P::ZAxis, P::XAxis, 0.5f, true, {0, -1, 0}, {0, 0, 1}};
  p->FacialSubstanceSettings = {{u"sub", 77, {1, 2, 3, 4}, {5, 6, 7, 8}}};
  p->AvatarPresetMaterial[P::Face][u"head"] = {u"skin", u"lips"};
  p->AvatarPresetMaterial[P::Nail][u"hand"] = {u"nail"};
  p->IntListMap[3] = {4, 5};
  p->NeckDeformData[P::BodyNeck] = {{0.25f, 0.5f}, {0.75f, 1}};
  p->NeckDeformData[P::HeadNeck] = {{0.5f, 0.5f}};
  p->BoneParentMap = {{u"child", u"parent"}};
  p->MaterialInfo[2] = {u"mesh", {u"m1", u"m2"}};
  p->IndexedNameMap = {{0, u"left"}};
  return p;
}

std::string Slurp(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void ExpectGolden(CBase* object, const std::string& name) {
  const std::string actual = KzDump::DescribeMembers(object);
  const fs::path golden = fs::path(QV_TEST_SOURCE_DIR) / "golden" / (name + ".txt");
  if (fs::exists(golden) && actual == Slurp(golden)) return;
  const fs::path written = fs::current_path() / (name + ".actual.txt");
  std::ofstream(written, std::ios::binary) << actual;
  ADD_FAILURE() << name << " shows otherwise than " << golden << " (or it is missing); the dump is in " << written;
}

TEST(RecordDump, FilledAvatarProfileShowsEveryMember) { ExpectGolden(FilledProfile().Get(), "avatar_profile"); }

TEST(RecordDump, FilledCharacterDataShowsEveryMember) {
  CPointer<CRawData> hip = Named(u"hip"), arm = Named(u"arm"), owned = Named(u"owned");
  CPointer<CCharacterData> d(new CCharacterData);
  d->ShowTeeth = true;
  d->VisemeWeight = 0.5f;
  d->AdjustedSkinColor = {0.1f, 0.2f, 0.3f, 1};
  d->OwnedObjectA = owned.Get();
  d->CharRootName = u"hip";
  d->IKTypeMap[u"hand"] = {CCharacterData::IKTYPE_QIK, CCharacterData::IKANTYPE_LH};
  d->IKConstraint[u"hand"] = {{-1, -2, -3}, {1, 2, 3}};
  d->BoneMirror = {{u"l", u"r"}};
  d->BSM = {{u"arm", {1, 2, 3}}};
  d->BodyScale = 2;
  d->OriginScaleMap.Insert(hip.Get(), {1, 1, 1}, true);
  d->TempScaleMap.Insert(arm.Get(), {2, 2, 2}, true);
  d->ScaleRatio.Insert(hip.Get(), {3, 3, 3}, true);
  d->ImmediateChildBoneT = {{u"hip", {0, 0, 1}}};
  d->kOriginalHipT = {0, 0, 0.9f};
  CTransform<float> pose{};
  pose.Translate = {4, 5, 6};
  d->m_mpNonStdOriginalTPose.Insert(arm.Get(), pose, true);
  d->AutoBlinkInfo.FrequencyMin = {1.5f, 2.5f};
  d->AutoBlinkInfo.FrequencyMaxTime = {7, 8};
  d->PhysicsCollisionShapeActive = true;
  d->CustomCollisionOrders = {{1, {2, 3}}, {4, {}}};
  d->OriginHipOffset = {0.5f, 0, 0};
  ExpectGolden(d.Get(), "character_data");
}

TEST(RecordDump, FilledAutoRigNodeRecordShowsEveryMember) {
  CPointer<CRawData> node = Named(u"node"), mesh = Named(u"mesh"), bone = Named(u"bone"), prop = Named(u"prop");
  CPointer<CAutoRigNodeRecordData> r(new CAutoRigNodeRecordData);
  r->Node = node.Get();
  r->NodeList = {CPointer<CBase>(bone.Get()), nullptr};
  r->SkeletonMesh = mesh.Get();
  r->PropRootNode = prop.Get();
  r->BoneMaskMap = {{bone.Get(), true}};
  r->Stage = 2;
  ExpectGolden(r.Get(), "autorig_node_record");
}

}  // namespace
}  // namespace QV
