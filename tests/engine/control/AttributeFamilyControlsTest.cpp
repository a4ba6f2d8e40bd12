// The attribute-family data-control bases: what each writes into its
// controlled object when applied (a stub object of every family logs the
// writes), copies, and the stored extras of the FOV, Substance and
// soft-body bases.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../scene/SceneFixtures.h"
#include "ControlTestSupport.h"
#include "qv/control/AttributeFamilyControls.h"

using namespace QV;
using control_test::B;
using control_test::MemStream;

namespace {

// Prints a float with %g, six significant digits, so 0.3f, which is not exactly 0.3, still reads
// 0.3 and the expected texts can be written by hand. The longest such text is far shorter than the
// 32 bytes.
std::string F(float v) {
  char b[32];
  std::snprintf(b, sizeof(b), "%g", v);
  return b;
}
std::string V(const CVector3<float>& v) { return F(v.x) + " " + F(v.y) + " " + F(v.z); }

// An object of every family, logging each write.
class Target : public CNode,
               public ICameraAttributes,
               public ILightAttributes,
               public IMaterialAttributes,
               public ISceneAttributes,
               public ISubstanceTarget,
               public ISoftBodyRealtime,
               public IImageLightAttributes {
 public:
  std::vector<std::string> Log;
  // One entry for each write, in the order of the calls. The tests compare the whole list, so a
  // missing, extra or reordered write fails them.
  void W(const std::string& s) { Log.push_back(s); }

  void SetWorldEyeUp(const CVector3<float>& v) override { W("WorldEyeUp " + V(v)); }
  void SetFocalDistance(float v) override { W("FocalDistance " + F(v)); }
  void SetFocalRange(float v) override { W("FocalRange " + F(v)); }
  void SetBlurness(float v) override { W("Blurness " + F(v)); }
  void SetDofNearTransitionRegion(float v) override { W("DofNearTransitionRegion " + F(v)); }
  void SetDofFarTransitionRegion(float v) override { W("DofFarTransitionRegion " + F(v)); }
  void SetDofNearBlurScale(float v) override { W("DofNearBlurScale " + F(v)); }
  void SetDofFarBlurScale(float v) override { W("DofFarBlurScale " + F(v)); }
  void SetDofMinBlendDistance(float v) override { W("DofMinBlendDistance " + F(v)); }
  void SetDofEffect(std::int32_t v) override { W("DofEffect " + std::to_string(v)); }
  void SetFrustumFov(float v) override { W("FrustumFov " + F(v)); }

  void SetRgb(const CVector3<float>& v) override { W("Rgb " + V(v)); }
  void SetMultiplier(float v) override { W("Multiplier " + F(v)); }
  void SetDarkenShadowStrength(float v) override { W("DarkenShadowStrength " + F(v)); }
  void SetShadowRgb(const CVector3<float>& v) override { W("ShadowRgb " + V(v)); }

  void SetAmbient(const CVector3<float>& v) override { W("Ambient " + V(v)); }
  void SetDiffuse(const CVector3<float>& v) override { W("Diffuse " + V(v)); }
  void SetSpecular(const CVector3<float>& v) override { W("Specular " + V(v)); }
  void SetShininess(float v) override { W("Shininess " + F(v)); }
  void SetShineStrength(float v) override { W("ShineStrength " + F(v)); }
  void SetSelfIllum(float v) override { W("SelfIllum " + F(v)); }
  void SetOpacity(float v) override { W("Opacity " + F(v)); }
  Result SetTextureWeight(std::uint32_t c, float w) override { return Channel("TextureWeight", c, F(w)); }
  Result SetTexUvRotate(std::uint32_t c, float a) override { return Channel("TexUvRotate", c, F(a)); }
  Result SetTexUvTranslate(std::uint32_t c, float u, float v) override {
    return Channel("TexUvTranslate", c, F(u) + " " + F(v));
  }
  Result SetTexUvScale(std::uint32_t c, float u, float v) override { return Channel("TexUvScale", c, F(u) + " " + F(v)); }
  void Invalidate() override { W("Invalidate"); }
  // Accepts channels 0 to 12. A control that wrote channel 13 would get QV_E_RANGE and leave no
  // line in the log.
  Result Channel(const char* name, std::uint32_t c, const std::string& value) {
    if (c > 12) return QV_E_RANGE;
    W(std::string(name) + " " + std::to_string(c) + " " + value);
    return QV_OK;
  }

  void SetAmbientColor(const CVector3<float>& v) override { W("AmbientColor " + V(v)); }

  Result ApplySubstanceValues(const SubstanceValueMap& values) override {
    // Only the first component of a value is logged; a change in the others would not show here.
    for (const auto& [id, v] : values) W("Substance " + std::to_string(id) + " " + F(v[0]));
    return QV_OK;
  }

  // A target starts unprepared and without positions, so a soft-body control meets an object that
  // has no position count to compare with yet.
  bool Prepared = false;
  std::vector<CVector3<float>> Positions;
  bool IsRealtimePrepared() const override { return Prepared; }
  // Makes room for two positions. That count is what the control's own list must match before it
  // is assigned.
  Result PrepareRealtime() override {
    W("PrepareRealtime");
    Prepared = true;
    Positions.resize(2);
    return QV_OK;
  }
  std::size_t GetRealtimePositionCount() const override { return Positions.size(); }
  const CVector3<float>* GetRealtimePositions() const override { return Positions.data(); }
  Result AssignRealtimePositions(std::size_t n, const CVector3<float>* p) override {
    Positions.assign(p, p + n);
    W("AssignRealtimePositions " + std::to_string(n));
    return QV_OK;
  }
  void ClearRealtimePositions() override { W("ClearRealtimePositions"); }
  void SetRealtimeFlags() override { W("SetRealtimeFlags"); }

  void SetFirstImage(CBase* image) override { W(std::string("FirstImage ") + (image ? "set" : "none")); }
  void SetSecondImage(CBase* image) override { W(std::string("SecondImage ") + (image ? "set" : "none")); }
  void SetBlendWeight(float w) override { W("BlendWeight " + F(w)); }
};

using Log = std::vector<std::string>;

// Applies the control to a fresh target and answers what it wrote. The control is taken off again
// at the end, so one control can go through several calls, and a state such as Prepared does not
// carry over from one to the next. The log is copied before the removal.
Log Apply(CDataControl& c, Result expected = QV_OK) {
  CPointer<Target> t(new Target);
  EXPECT_EQ(t->AddControl(&c), QV_OK);
  EXPECT_EQ(c.ApplyData(), expected);
  Log log = t->Log;
  t->RemoveControl(&c);
  return log;
}

// The expected lines for a per-channel setter: 13 of them, channels 0 to 12 in rising order, all
// with one value.
Log Channels(const std::string& name, const std::string& value) {
  Log l;
  for (int i = 0; i < 13; ++i) l.push_back(name + " " + std::to_string(i) + " " + value);
  return l;
}

// Joins two expected logs. The first is taken by value, so a chain such as lighting +
// Channels(...) + Log{...} leaves lighting unchanged for its next use. Log is a std::vector, so
// argument-dependent lookup does not find this operator; it has to be visible where it is used.
Log operator+(Log a, const Log& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(AttributeFamilyControls, EachBaseWritesItsMembers) {
  // A new camera base: blur scales and FOV 1, no depth-of-field effect.
  CPointer<CCameraDataControl> camera(new CCameraDataControl);
  EXPECT_EQ(Apply(*camera), (Log{"WorldEyeUp 0 0 0", "FocalDistance 0", "FocalRange 0", "Blurness 0",
                                 "DofNearTransitionRegion 0", "DofFarTransitionRegion 0", "DofNearBlurScale 1",
                                 "DofFarBlurScale 1", "DofMinBlendDistance 0", "DofEffect 0", "FrustumFov 1"}));

  // A new light base holds black and a zero multiplier until evaluated.
  CPointer<CLightDataControl> light(new CLightDataControl);
  EXPECT_EQ(Apply(*light), (Log{"Rgb 0 0 0", "Multiplier 0"}));
  light->RgbData = Rgb(0.5f, 0.25f, 1);
  light->Multiplier = 2;
  EXPECT_EQ(Apply(*light), (Log{"Rgb 0.5 0.25 1", "Multiplier 2"}));

  CPointer<CLightShadowDarkenBaseControl> darken(new CLightShadowDarkenBaseControl);
  darken->DarkenStrength = 0.3f;
  EXPECT_EQ(Apply(*darken), (Log{"DarkenShadowStrength 0.3"}));
  CPointer<CLightShadowColorBaseControl> shadow(new CLightShadowColorBaseControl);
  shadow->ShadowColor = Rgb(1, 0, 0);
  EXPECT_EQ(Apply(*shadow), (Log{"ShadowRgb 1 0 0"}));

  CPointer<CCameraFovBaseControl> fov(new CCameraFovBaseControl);
  fov->Fov = 0.75f;
  EXPECT_EQ(Apply(*fov), (Log{"FrustumFov 0.75"}));

  // Shared by two checks below: the light-only base and the full material control must write these
  // seven values in the same order.
  const Log lighting = {"Ambient 0.1 0.1 0.1", "Diffuse 0 0 0", "Specular 0 0 0", "Shininess 0.5",
                        "ShineStrength 0", "SelfIllum 0", "Opacity 1"};
  CPointer<CMaterialLightBaseControl> matLight(new CMaterialLightBaseControl);
  matLight->Ambient = Rgb(0.1f, 0.1f, 0.1f);
  matLight->Shininess = 0.5f;
  matLight->Opacity = 1;
  EXPECT_EQ(Apply(*matLight), lighting + Log{"Invalidate"});

  CPointer<CMaterialTextureBaseControl> weights(new CMaterialTextureBaseControl);
  EXPECT_EQ(Apply(*weights), Channels("TextureWeight", "0") + Log{"Invalidate"});

  CPointer<CMaterialDataControl> material(new CMaterialDataControl);
  material->Ambient = Rgb(0.1f, 0.1f, 0.1f);
  material->Shininess = 0.5f;
  material->Opacity = 1;
  material->TextureWeights.fill(1.0f);
  // One Invalidate closes both groups; a control that simply ran the light base and the texture
  // base one after the other would log it twice.
  EXPECT_EQ(Apply(*material), lighting + Channels("TextureWeight", "1") + Log{"Invalidate"});

  // All zero: every channel's rotation, translation and scale set to zero.
  CPointer<CMaterialUvBaseControl> uv(new CMaterialUvBaseControl);
  Log uvLog;
  for (int i = 0; i < 13; ++i) {
    const std::string c = std::to_string(i);
    // The order is channel by channel: rotation, translation and scale of channel 0, then those of
    // channel 1. One Invalidate follows the 39 lines.
    uvLog.insert(uvLog.end(), {"TexUvRotate " + c + " 0", "TexUvTranslate " + c + " 0 0", "TexUvScale " + c + " 0 0"});
  }
  EXPECT_EQ(Apply(*uv), uvLog + Log{"Invalidate"});

  CPointer<CAmbientLightBaseControl> ambient(new CAmbientLightBaseControl);
  ambient->AmbientColor = Rgb(0.2f, 0.3f, 0.4f);
  EXPECT_EQ(Apply(*ambient), (Log{"AmbientColor 0.2 0.3 0.4"}));

  CPointer<CIblImageBaseControl> ibl(new CIblImageBaseControl);
  // A plain node can stand for an image here, as the target only logs whether the pointer is set.
  // The empty first image is still written, as none, rather than skipped.
  CPointer<CNode> image = scene_test::MakeNode(u"Sky");
  ibl->SecondImage = image.Get();
  ibl->Weight = 0.5f;
  EXPECT_EQ(Apply(*ibl), (Log{"FirstImage none", "SecondImage set", "BlendWeight 0.5"}));

  // Substance: an empty map answers 1 and writes nothing.
  CPointer<CSubstanceBaseControl> substance(new CSubstanceBaseControl);
  EXPECT_EQ(Apply(*substance, QV_NOTHING), Log{});
  substance->Values[7] = {0.25f, 0, 0, 0};
  EXPECT_EQ(Apply(*substance), (Log{"Substance 7 0.25"}));

  // Particles: nothing is written, and other objects are refused.
  CPointer<CParticleDataControl> particles(new CParticleDataControl);
  CPointer<CNode> node = scene_test::MakeNode(u"N");
  // A particle control refuses at the attachment. The light control below is let onto the same
  // plain node and refuses only in ApplyData.
  EXPECT_EQ(node->AddControl(particles.Get()), QV_E_INVALID_ARG);
  EXPECT_EQ(particles->GetControlledObject(), nullptr);

  // Without a controlled object (or one of another family).
  for (CDataControl* c : {static_cast<CDataControl*>(camera.Get()), static_cast<CDataControl*>(light.Get()),
                          static_cast<CDataControl*>(uv.Get()), static_cast<CDataControl*>(substance.Get())})
    EXPECT_EQ(c->ApplyData(), QV_E_INVALID_ARG);
  ASSERT_EQ(node->AddControl(light.Get()), QV_OK);
  EXPECT_EQ(light->ApplyData(), QV_E_INVALID_ARG);
}

TEST(AttributeFamilyControls, SoftBodyRealtimePositions) {
  CPointer<CPhysicsSoftBaseControl> soft(new CPhysicsSoftBaseControl);
  // Without the realtime flag nothing is written.
  EXPECT_EQ(Apply(*soft), Log{});
  soft->RealtimeData = true;
  // The object prepares first (two positions); three positions do not fit:
  // no positions, but the flags are set.
  soft->RealtimeXYZ = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
  EXPECT_EQ(Apply(*soft), (Log{"PrepareRealtime", "SetRealtimeFlags"}));
  // Two positions now match the count the target prepared. The preparation shows in the log again
  // because Apply makes a new target.
  soft->RealtimeXYZ.pop_back();
  EXPECT_EQ(Apply(*soft), (Log{"PrepareRealtime", "AssignRealtimePositions 2", "SetRealtimeFlags"}));
  // An inactive control stops before it prepares the object, so not even PrepareRealtime is
  // logged.
  soft->Active = false;
  EXPECT_EQ(Apply(*soft, QV_NOTHING), Log{});
}

// The record of a data control without its 12-byte class header.
control_test::Bytes Body(const CBase& c, std::int32_t version) {
  // The version is the stream's and picks the layout. The tests write with 306, the current one;
  // records for version 301 are built by hand.
  MemStream s(version);
  EXPECT_EQ(c.Save(s.Stream, nullptr), QV_OK);
  control_test::Bytes b = s.Written();
  b.erase(b.begin(), b.begin() + 12);
  return b;
}

// Object, world object, control 2.05 and data control 2.01 records of a
// stream of version 301.
B OlderDataParts() {
  // Each part opens with its own pair of version numbers, base class first, so a reader that gets
  // one length wrong takes the next pair from the wrong place. Callers append what their class
  // stores after these parts: a float for the FOV base, a version pair for the camera base.
  B b;
  b.U32(2).U32(2).U64(41).Wide(u"S");
  b.U32(2).U32(2).U64(0).U64(0).U64(0);
  b.U32(2).U32(5).I32(0).F32(0.0f).F32(1.0f).F32(1.0f).U8(1).U64(0).U64(0).U32(0);
  b.U32(2).U32(1);
  return b;
}

// Puts a new object into out before it loads, so out no longer holds the former one even when the
// load fails. Whether all bytes were read is checked only after a good load, as a refused one may
// leave some unread.
template <class C>
Result LoadFrom(std::int32_t version, const control_test::Bytes& bytes, CPointer<C>& out) {
  MemStream s(version, bytes);
  out = new C;
  const Result r = out->Load(s.Stream, *s.Link, nullptr);
  if (r == QV_OK) {
    EXPECT_TRUE(s.AtEnd());
  }
  return r;
}

TEST(AttributeFamilyControls, StoredExtrasAndCopies) {
  CPointer<CDataControl> plain(new CDataControl);
  // A plain data control gives the base size, so the checks below measure only what a class adds.
  const std::size_t base = Body(*plain, 306).size();

  // FOV: 4 bytes more, read back in current and older streams.
  CPointer<CCameraFovBaseControl> fov(new CCameraFovBaseControl);
  fov->Fov = 0.6f;
  control_test::Bytes bytes = Body(*fov, 306);
  EXPECT_EQ(bytes.size(), base + 4);
  CPointer<CCameraFovBaseControl> fovBack;
  ASSERT_EQ(LoadFrom(306, bytes, fovBack), QV_OK);
  EXPECT_EQ(fovBack->Fov, 0.6f);
  B older = OlderDataParts();
  // The FOV value follows the data-control part directly, without a version pair of its own.
  older.F32(0.9f);
  ASSERT_EQ(LoadFrom(301, older.v, fovBack), QV_OK);
  EXPECT_EQ(fovBack->Fov, 0.9f);

  // Substance: the mode is stored, the value map is not.
  CPointer<CSubstanceBaseControl> substance(new CSubstanceBaseControl);
  substance->SlaveMode = SUBSTANCE_IDENTITY;
  substance->Values[1] = {1, 2, 3, 4};
  bytes = Body(*substance, 306);
  // The 4 bytes are the mode; the filled map adds nothing to them.
  EXPECT_EQ(bytes.size(), base + 4);
  CPointer<CSubstanceBaseControl> substanceBack;
  ASSERT_EQ(LoadFrom(306, bytes, substanceBack), QV_OK);
  EXPECT_EQ(substanceBack->SlaveMode, SUBSTANCE_IDENTITY);
  EXPECT_TRUE(substanceBack->Values.empty());

  // Soft body: the reference id, read when the stored class is above 1.00.
  CPointer<CPhysicsSoftBaseControl> soft(new CPhysicsSoftBaseControl);
  CPointer<CNode> ref = scene_test::MakeNode(u"Cloth");
  soft->Reference = ref.Get();
  bytes = Body(*soft, 306);
  EXPECT_EQ(bytes.size(), base + 8);
  {
    // LoadFrom is not used here because the check needs the link. After Load the reference exists
    // only as an id waiting to be resolved, and it is the last one queued since the soft-body part
    // comes after the base parts.
    MemStream s(306, bytes);
    CPointer<CPhysicsSoftBaseControl> back(new CPhysicsSoftBaseControl);
    ASSERT_EQ(back->Load(s.Stream, *s.Link, nullptr), QV_OK);
    EXPECT_EQ(s.Link->PendingReferences().back(), ref->GetNorqID());
    // A 1.00 record is the same one without its last 8 bytes, the reference id. The stream is told
    // the class version by hand; under a newer one the read would look for an id that is not
    // there.
    MemStream v100(306, control_test::Bytes(bytes.begin(), bytes.end() - 8));
    v100.Stream.SetClassVersion(&rtti::CPhysicsSoftBaseControl, 100);
    ASSERT_EQ(back->Load(v100.Stream, *v100.Link, nullptr), QV_OK);
    EXPECT_TRUE(v100.AtEnd());
  }

  // Plain bases store exactly the data-control part; versioned bases read
  // their own class record in older streams.
  CPointer<CAmbientLightBaseControl> ambient(new CAmbientLightBaseControl);
  ambient->AmbientColor = Rgb(1, 1, 1);
  // The colour set above adds no byte to the record: it is not stored.
  EXPECT_EQ(Body(*ambient, 306).size(), base);
  CPointer<CCameraDataControl> camera(new CCameraDataControl);
  EXPECT_EQ(Body(*camera, 306).size(), base);
  B olderCamera = OlderDataParts();
  // The camera's own version pair 2.0 is accepted; the 2.1 further down is refused.
  olderCamera.U32(2).U32(0);
  CPointer<CCameraDataControl> cameraBack;
  ASSERT_EQ(LoadFrom(301, olderCamera.v, cameraBack), QV_OK);
  B newerCamera = OlderDataParts();
  newerCamera.U32(2).U32(1);
  EXPECT_EQ(LoadFrom(301, newerCamera.v, cameraBack), QV_E_TOO_NEW);

  // Copies: the camera base copies all its members, the others refuse a
  // destination of another class.
  camera->FocalRange = 3;
  camera->DofEffect = DOF_CoC;
  CPointer<CCameraDataControl> cameraCopy(new CCameraDataControl);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(camera->CopyTo(cameraCopy.Get(), displaced), QV_OK);
  EXPECT_EQ(cameraCopy->FocalRange, 3.0f);
  EXPECT_EQ(cameraCopy->DofEffect, DOF_CoC);
  EXPECT_EQ(camera->CopyTo(fov.Get(), displaced), QV_E_BAD_DATA);
  EXPECT_EQ(fov->CopyTo(camera.Get(), displaced), QV_E_BAD_DATA);
  EXPECT_EQ(substance->CopyTo(soft.Get(), displaced), QV_E_BAD_DATA);
  EXPECT_EQ(soft->CopyTo(substance.Get(), displaced), QV_E_BAD_DATA);
  CPointer<CBase> clone;
  ASSERT_EQ(substance->Clone(clone), QV_OK);
  // Unlike a save, a clone does carry the value map.
  EXPECT_EQ(ObjectCast<CSubstanceBaseControl>(clone.Get())->Values.size(), 1u);

  // The soft body's reference follows a clone map and a relink by name.
  CPointer<CNode> root = scene_test::MakeNode(u"Root");
  // Both nodes are named Cloth, but only this one is below root, so the relink by name has to move
  // the reference from ref to it. The map then leads it back from other to ref.
  CPointer<CNode> other = scene_test::MakeNode(u"Cloth");
  root->AttachChild(other.Get());
  EXPECT_EQ(soft->RelinkByName(nullptr), QV_E_INVALID_ARG);
  ASSERT_EQ(soft->RelinkByName(root.Get()), QV_OK);
  EXPECT_EQ(soft->Reference, other.Get());
  CloneMap map;
  map[other.Get()] = ref.Get();
  ASSERT_EQ(soft->RemapReferences(map), QV_OK);
  EXPECT_EQ(soft->Reference, ref.Get());
}

}  // namespace
