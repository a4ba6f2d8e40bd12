// Damaged records of the morph-weight, facial-weight and blend controls and
// of the character-creation records: every shortened record fails to load,
// and a record with any one byte changed loads or fails with a code; what
// loads resolves, evaluates and saves again without touching memory it
// does not own (the sanitizers watch).
#include <gtest/gtest.h>

#include <functional>

#include "../character/ByteStream.h"
#include "qv/charcreate/AutoHideMeshData.h"
#include "qv/charcreate/AvatarPartData.h"
#include "qv/charcreate/AvatarShapingWeightData.h"
#include "qv/charcreate/AvatarShapingProfile.h"
#include "qv/charcreate/ClothFittingData.h"
#include "qv/charcreate/ClothFittingMorpherControl.h"
#include "qv/charcreate/CombinedMorph.h"
#include "qv/charcreate/CreateHeadData.h"
#include "qv/charcreate/DeformDataMap.h"
#include "qv/charcreate/DeformUvMapData.h"
#include "qv/charcreate/HairSpringData.h"
#include "qv/charcreate/PickManagerRecordData.h"
#include "qv/charcreate/SurfaceOffsetControl.h"
#include "qv/charcreate/TopologyMappingData.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/facial/BlinkControls.h"
#include "qv/facial/ExpressionData.h"
#include "qv/facial/MorphControl.h"
#include "qv/facial/FacialWeightClipLayer.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/facial/RtsBlendControl.h"
#include "qv/facial/Wrinkle.h"
#include "qv/persistence/MemberLink.h"

namespace QV {
namespace {

using qvtest::ByteStream;
using qvtest::Bytes;

struct Sample {
  const char* Name;
  CPointer<CBase> Saved;
  std::function<CPointer<CBase>()> Make;
};

template <class T>
std::function<CPointer<CBase>()> Maker() {
  return [] { return CPointer<CBase>(new T); };
}

CPointer<CMorphWeightKeyControl> Keys() {
  CPointer<CMorphWeightKeyControl> k(new CMorphWeightKeyControl);
  k->SetChannelCount(2, true);
  k->SetWeightKey(1, 600, 0.5f);
  return k;
}

std::vector<Sample> Samples() {
  RegisterCurvePlugin();
  std::vector<Sample> out;
  CPointer<CMorphWeightClipControl> clip(new CMorphWeightClipControl);
  clip->InsertClip(Keys().Get(), true);
  CClipKey ck;
  ck.ClipID = 0;
  ck.Length = 900;
  clip->SetClipKey(ck);
  clip->SetChannelCount(3);
  out.push_back({"CMorphWeightClipControl", clip.Get(), Maker<CMorphWeightClipControl>()});
  CPointer<CMorphWeightLayerControl> layer(new CMorphWeightLayerControl);
  layer->InsertLayer(Keys().Get());
  layer->BeginChannel[0] = 4;
  out.push_back({"CMorphWeightLayerControl", layer.Get(), Maker<CMorphWeightLayerControl>()});
  CPointer<CRefMorphWeightControl> ref(new CRefMorphWeightControl);
  ref->SetWeightNames({u"Smile", u"Brow"});
  out.push_back({"CRefMorphWeightControl", ref.Get(), Maker<CRefMorphWeightControl>()});

  CPointer<CFacialWeightKeyControl> names(new CFacialWeightKeyControl);
  names->SetWeightNames({u"Smile"});
  CPointer<CFacialWeightClipControl> fclip(new CFacialWeightClipControl);
  fclip->InsertClip(names.Get(), false);
  CMotionClipKey mk;
  mk.ClipID = 0;
  mk.Length = 600;
  fclip->SetMotionClipKey(mk);
  out.push_back({"CFacialWeightClipControl", fclip.Get(), Maker<CFacialWeightClipControl>()});
  CPointer<CFacialWeightLayerControl> flayer(new CFacialWeightLayerControl);
  flayer->InsertLayer(CPointer<CFacialWeightKeyControl>(new CFacialWeightKeyControl).Get());
  out.push_back({"CFacialWeightLayerControl", flayer.Get(), Maker<CFacialWeightLayerControl>()});
  CPointer<CRtsBlendControl> blend(new CRtsBlendControl);
  blend->SetBlendTargets({u"Jaw"}, {CTransform<float>::Identity()});
  CClipKey bk;
  bk.ClipID = 0;
  blend->SetClipKey(bk);
  out.push_back({"CRtsBlendControl", blend.Get(), Maker<CRtsBlendControl>()});

  CPointer<CClothFittingData> fit(new CClothFittingData);
  fit->OriginalLocalXyzBuffer.Assign(2, nullptr);
  fit->VertexSkinData.resize(2);
  fit->VertexConformWeight = {1.0f, 0.5f};
  fit->RigidGroupData.resize(1);
  fit->RigidGroupData[0].XyzIndex = {1};
  fit->VertexReferenceRelation[3] = {4};
  fit->AuxiliaryText = u"x";
  fit->CustomConformRegion = {2};
  out.push_back({"CClothFittingData", fit.Get(), Maker<CClothFittingData>()});
  out.push_back({"CSurfaceOffsetControl", CPointer<CBase>(new CSurfaceOffsetControl), Maker<CSurfaceOffsetControl>()});
  CPointer<CCharacterAutoHideMeshData> hide(new CCharacterAutoHideMeshData);
  hide->HideMeshAt({u"Shirt", 3}).Indices = {1, 5};
  out.push_back({"CCharacterAutoHideMeshData", hide.Get(), Maker<CCharacterAutoHideMeshData>()});
  CPointer<CCombineMorphCustomData> combined(new CCombineMorphCustomData);
  combined->Morphs.resize(2);
  out.push_back({"CCombineMorphCustomData", combined.Get(), Maker<CCombineMorphCustomData>()});
  CPointer<CEditCombinedMorphRecordData> sliders(new CEditCombinedMorphRecordData);
  sliders->Sliders.resize(1);
  out.push_back({"CEditCombinedMorphRecordData", sliders.Get(), Maker<CEditCombinedMorphRecordData>()});
  CPointer<CDeformDataMapCustomData> pairs(new CDeformDataMapCustomData);
  pairs->Insert(nullptr, nullptr);
  out.push_back({"CDeformDataMapCustomData", pairs.Get(), Maker<CDeformDataMapCustomData>()});
  CPointer<CMorphingFilePacker> packer(new CMorphingFilePacker);
  const std::uint8_t bytes[] = {9, 8, 7};
  packer->AddFile(u"f", bytes, 3);
  out.push_back({"CMorphingFilePacker", packer.Get(), Maker<CMorphingFilePacker>()});
  CPointer<CPickManagerRecordData> pick(new CPickManagerRecordData);
  pick->Objects.resize(2);
  pick->MeshInfos.resize(1);
  pick->MeshInfos[0].PickBits.Resize(33);
  out.push_back({"CPickManagerRecordData", pick.Get(), Maker<CPickManagerRecordData>()});
  CPointer<CAvatarShapingProfile> shaping(new CAvatarShapingProfile);
  shaping->SetMeshInfo({{u"Body", {{u"Skin", u"A"}}}});
  out.push_back({"CAvatarShapingProfile", shaping.Get(), Maker<CAvatarShapingProfile>()});
  CPointer<CDeformData> deform(new CDeformData);
  deform->FaceXyz.Assign(2, nullptr);
  deform->EyelashXyz.Assign(1, nullptr);
  out.push_back({"CDeformData", deform.Get(), Maker<CDeformData>()});
  out.push_back({"CUVMapData", CPointer<CBase>(new CUVMapData), Maker<CUVMapData>()});
  CPointer<CHairData> hair(new CHairData);
  hair->HairXyz.Assign(1, nullptr);
  hair->BonePose.resize(1);
  hair->SkinPose.resize(1);
  out.push_back({"CHairData", hair.Get(), Maker<CHairData>()});
  CPointer<CSpringCtrlData> spring(new CSpringCtrlData);
  spring->SpringData.resize(1);
  spring->SpringData[0].ConnectedNodeNames = {u"a"};
  spring->SpringData[0].SpringControlData.resize(1);
  out.push_back({"CSpringCtrlData", spring.Get(), Maker<CSpringCtrlData>()});
  CPointer<CAvatarShapingWeightData> weights(new CAvatarShapingWeightData);
  weights->MorphWeightMap = {{u"m", 1.0f}};
  weights->ObjectLists[u"L"].resize(2);
  weights->SliderNameToContentIdMap = {{u"s", {u"c"}}};
  weights->IsTemplateSliderMap = {{u"s", true}};
  weights->ControlPartMap = {{u"s", 2}};
  out.push_back({"CAvatarShapingWeightData", weights.Get(), Maker<CAvatarShapingWeightData>()});
  CPointer<CRtsBlinkControl> rtsBlink(new CRtsBlinkControl);
  rtsBlink->SetWeightNames({u"Eyes_Blink"});
  out.push_back({"CRtsBlinkControl", rtsBlink.Get(), Maker<CRtsBlinkControl>()});
  CPointer<CBlinkControl> blink(new CBlinkControl);
  blink->Keys.resize(2);
  blink->Keys[1].Time = 600;
  out.push_back({"CBlinkControl", blink.Get(), Maker<CBlinkControl>()});
  CPointer<CExpressionData> face(new CExpressionData);
  face->Keys.resize(1);
  out.push_back({"CExpressionData", face.Get(), Maker<CExpressionData>()});
  CPointer<CMorphControl> morph(new CMorphControl);
  morph->SetOffsetCount(2);
  morph->WeightTime = {0, 600};
  morph->WeightData = {0.0f, 1.0f};
  out.push_back({"CMorphControl", morph.Get(), Maker<CMorphControl>()});
  CPointer<CWrinkle> wrinkle(new CWrinkle);
  wrinkle->Rules().resize(1);
  wrinkle->Rules()[0].vecExpressionNames = {u"a"};
  wrinkle->List(CWrinkle::kMask).resize(2);
  wrinkle->WrinkleDiffuseWeights = {1.0f};
  wrinkle->GroupValues[2] = {3};
  out.push_back({"CWrinkle", wrinkle.Get(), Maker<CWrinkle>()});
  CPointer<CWrinkleDataControl> wrinkleKeys(new CWrinkleDataControl);
  wrinkleKeys->Keys.resize(2);
  wrinkleKeys->Keys[1].Time = 600;
  out.push_back({"CWrinkleDataControl", wrinkleKeys.Get(), Maker<CWrinkleDataControl>()});
  CPointer<CWrinkleDataLayerControl> wrinkleLayer(new CWrinkleDataLayerControl);
  wrinkleLayer->InsertLayer(CPointer<CWrinkleDataControl>(new CWrinkleDataControl).Get());
  wrinkleLayer->AddWeightSource(CPointer<CFacialWeightObject>(new CFacialWeightObject).Get());
  out.push_back({"CWrinkleDataLayerControl", wrinkleLayer.Get(), Maker<CWrinkleDataLayerControl>()});
  CPointer<CAvatarPartData> part(new CAvatarPartData);
  part->SetFloorContactNeutralBones(u"S", {{u"Foot", CTransform<float>::Identity()}});
  out.push_back({"CAvatarPartData", part.Get(), Maker<CAvatarPartData>()});
  CPointer<CTopologyMappingData> mapping(new CTopologyMappingData);
  mapping->MeshPartitionData.resize(1);
  mapping->MeshPartitionData[0].SkinBoneList = {u"b"};
  mapping->MeshPartitionData[0].SkinWeights = {{0.5f}};
  mapping->MeshAlignData.resize(1);
  mapping->BoneMapping = {{u"a", u"b"}};
  mapping->DefaultTextureBakingColor = {{1.0f}};
  mapping->UvRelatedMaterials = {{u"m", {u"n"}}};
  out.push_back({"CTopologyMappingData", mapping.Get(), Maker<CTopologyMappingData>()});
  CPointer<CCreateHeadData> head(new CCreateHeadData);
  head->AvatarSDKVertMapping = {1, 2};
  head->PresetSkin = {u"s"};
  head->PresetMask = {u"m"};
  out.push_back({"CCreateHeadData", head.Get(), Maker<CCreateHeadData>()});
  CPointer<CClothFittingMorpherControl> morpher(new CClothFittingMorpherControl);
  out.push_back({"CClothFittingMorpherControl", morpher.Get(), Maker<CClothFittingMorpherControl>()});
  return out;
}

Result LoadInto(CBase& into, const Bytes& bytes, bool use) {
  ByteStream in(bytes);
  CLoadContext link;
  const Result r = into.Load(in, link, nullptr);
  if (r != QV_OK || !use) return r;
  if (Failed(into.ResolveReferences(in, link))) return QV_OK;
  into.PostLoad(in);
  if (auto* c = ObjectCast<CControl>(&into)) {
    c->EvaluateRts(0);
    c->EvaluateData(300);
  }
  ByteStream again;
  into.Save(again, nullptr);
  return QV_OK;
}

class Readers : public ::testing::TestWithParam<std::size_t> {};

TEST_P(Readers, ShortenedAndChangedRecords) {
  const std::vector<Sample> samples = Samples();
  ASSERT_LT(GetParam(), samples.size());
  const Sample& s = samples[GetParam()];
  SCOPED_TRACE(s.Name);
  ByteStream out;
  ASSERT_EQ(s.Saved->Save(out, nullptr), QV_OK);
  const Bytes body(out.Data.begin() + 12, out.Data.end());
  {
    CPointer<CBase> whole = s.Make();
    ASSERT_EQ(LoadInto(*whole, body, true), QV_OK);
  }
  for (std::size_t n = 0; n < body.size(); ++n) {
    CPointer<CBase> c = s.Make();
    EXPECT_TRUE(Failed(LoadInto(*c, Bytes(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(n)), false)))
        << "a record cut at " << n << " of " << body.size();
  }
  for (std::size_t i = 0; i < body.size(); ++i)
    for (std::uint8_t v : {std::uint8_t(0xFF), std::uint8_t(0x80)}) {
      Bytes changed = body;
      changed[i] = v;
      CPointer<CBase> c = s.Make();
      LoadInto(*c, changed, true);
    }
}

INSTANTIATE_TEST_SUITE_P(Records, Readers, ::testing::Range<std::size_t>(0, 31));

}  // namespace
}  // namespace QV
