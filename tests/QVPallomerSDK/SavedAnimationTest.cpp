// A characterized mannequin with clips on every kind of channel that the
// kzAvatar save clears (boolean, look-at, link, turntable, motion, custom
// morph, material, audio, reach, effector, facial), shown at one time,
// exported through the kernel's save and loaded again through the kernel's
// character load: every channel is empty but for the base keys, and those
// hold the values the character showed before the save. And the bytes of a
// save repeat: loaded and saved again, and over a second run of the road.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../media/audio/AudioFixtures.h"
#include "CustomMorphFixture.h"
#include "MannequinFixture.h"
#include "MemberDump.h"
#include "QVPallomerSDK.h"
#include "qv/audio/AudioSource.h"
#include "qv/control/LinkControl.h"
#include "qv/control/LookAtControl.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/datacontrols/DataClipControl.h"
#include "qv/facial/FacialWeightClipLayer.h"
#include "qv/facial/FacialWeights.h"
#include "qv/foundation/TextCodec.h"
#include "qv/ik/EffectorClipControl.h"
#include "qv/ik/EffectorControls.h"
#include "qv/ik/EffectorLayerControl.h"
#include "qv/ik/IkSolverAccess.h"
#include "qv/ik/ReachControls.h"
#include "qv/kernel/KZAvatarSave.h"
#include "qv/materials/MaterialControls.h"
#include "qv/materials/Materials.h"
#include "qv/motion/ChannelReset.h"
#include "qv/motion/ChannelTree.h"
#include "qv/object/Helpers.h"
#include "qv/persistence/Stream.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMeshData.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/sdk/LoadTime.h"
#include "qv/sdk/SdkGlobalState.h"
#include "qvtest/ObjectQueries.h"

namespace QV {
namespace {

namespace fs = std::filesystem;
using qvtest::FindNode;

// The vector holds bare pointers and keeps nothing alive, so the root must outlive every use of
// the result.
template <class T>
std::vector<T*> AllOf(CBase* root) {
  return CollectDistinct<T>(*root, true);
}

// Keeps the order of AllOf and compares whole names, so a name with a suffix is no match. When
// nothing matches the result is an empty vector, not an error.
template <class T>
std::vector<T*> Named(CBase* root, const WString& name) {
  std::vector<T*> out;
  for (T* t : AllOf<T>(root))
    if (t->NameRef() == name) out.push_back(t);
  return out;
}

// A clip source of the class at each start time.
template <class Source, class Part>
void AddClips(Part& part, std::vector<QVTime> starts) {
  // ASSERT returns from this helper alone when it fails; the failure is recorded and the calling
  // test body goes on.
  for (QVTime start : starts) {
    CPointer<Source> source(new Source);
    ASSERT_EQ(part.AddClip(source.Get(), false), QV_OK);
    // The key type is taken from the part's own Keys, so one helper serves parts whose key classes
    // differ. The class only has to offer Time and ClipID and be accepted by SetClipKey.
    typename std::remove_reference_t<decltype(part.Keys)>::value_type key;
    key.Time = start;
    // A key points at its clip by index in Layers, and AddClip has just appended the clip, so the
    // last index is the right one. On an empty part the starts {0, 1200} give IDs 0 and 1; on a
    // part that already holds one clip they give 1 and 2.
    key.ClipID = static_cast<std::int32_t>(part.Layers.size() - 1);
    ASSERT_EQ(part.SetClipKey(key), QV_OK);
  }
}

// A transform clip channel of the name on the node whose first clip (a
// link or turntable control keyed at 0 to the target) starts at 0.
template <class Plain>
CRTSClipControl* AddTargetChannel(CNode* node, const WString& name, CSpatial* target) {
  // A channel already on the node under this name is reused together with the clips it has. The
  // static_cast relies on FindChannel being asked for the CRTSClipControl kind.
  auto* channel = static_cast<CRTSClipControl*>(FindChannel(node, &name, rtti::CRTSClipControl));
  if (channel == nullptr) {
    channel = new CRTSClipControl;
    channel->SetName(name);
    // EXPECT and not ASSERT, because ASSERT contains a plain return and does not compile in a
    // function that returns a pointer.
    EXPECT_EQ(node->AddControl(channel), QV_OK);
  }
  // With a length of 3000 each, the two clips lie end to end: the first covers 0 to 3000 and the
  // second 3000 to 6000.
  for (QVTime start : {0, 3000}) {
    CPointer<Plain> clip(new Plain);
    typename Plain::CLinkKey key;
    key.LinkObject = target;
    EXPECT_EQ(clip->AddKey(key), QV_OK);
    EXPECT_EQ(channel->AddClip(clip.Get(), false), QV_OK);
    CClipKey k;
    k.Time = start;
    k.ClipID = static_cast<std::int32_t>(channel->Layers.size() - 1);
    k.Length = 3000;
    EXPECT_EQ(channel->SetClipKey(k), QV_OK);
  }
  return channel;
}

// The channel itself must survive the save, reduced to one clip key and one clip. The link and the
// turntable channel both pass through here, so the base clip of either has to cast to
// CLinkControl. The size checks are ASSERTs because the lines after them index element 0.
void ExpectBaseClipOnly(CNode* node, const WString& name) {
  auto* channel = static_cast<CRTSClipControl*>(FindChannel(node, &name, rtti::CRTSClipControl));
  ASSERT_NE(channel, nullptr) << WideToUtf8(name);
  ASSERT_EQ(channel->Keys.size(), 1u) << WideToUtf8(name);
  EXPECT_EQ(channel->Keys[0].Time, 0);
  EXPECT_EQ(channel->Keys[0].Length, -1) << "the base clip plays its own length";
  ASSERT_EQ(channel->Layers.size(), 1u) << WideToUtf8(name);
  auto* base = ObjectCast<CLinkControl>(channel->Layers[0].Get());
  ASSERT_NE(base, nullptr);
  EXPECT_TRUE(base->GetKeys().empty());
}

// Gives null both when the character has no effector channel and when the effector's control is of
// another class, so callers check the pointer before they touch its Clip.
CEffectorClipControl* EffectorClip(CNode* character, std::uint32_t effector) {
  CEffectorControl* channel = nullptr;
  EXPECT_EQ(GetCharacterEffectorChannel(character, channel), QV_OK);
  return channel != nullptr ? ObjectCast<CEffectorClipControl>(channel->GetEffectorControl(effector)) : nullptr;
}

// Stops at the first weight control that is a clip control, over all facial weight objects below
// the character. The test uses the same search before the save and after the load, and null means
// there is none.
CFacialWeightClipControl* FacialWeightClips(CBase* character) {
  for (CFacialWeightObject* object : AllOf<CFacialWeightObject>(character))
    for (const auto& [id, control] : object->GetWeightControls())
      if (auto* clip = ObjectCast<CFacialWeightClipControl>(control.Get())) return clip;
  return nullptr;
}

// Binary mode keeps line ends untranslated, which a byte comparison needs. A file that can't be
// opened gives an empty vector, and two empty vectors are equal, so the tests first require more
// than 1000 bytes of the export they compare against.
std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class SavedAnimation : public qvtest::MannequinTest {
 protected:
  // The mannequin rigged and characterized through the exports.
  void Characterized() {
    // A failed ASSERT inside Rig would only leave Rig; the wrapper ends this method too, so
    // Characterize doesn't run on a half-built model. The exports answer 1 on success, unlike the
    // internal calls, which answer QV_OK.
    ASSERT_NO_FATAL_FAILURE(Rig(BuiltData()));
    ASSERT_EQ(SetTempFolder(folder.string().c_str()), 1);
    ASSERT_EQ(Characterize(nullptr), 1);
  }
};

TEST_F(SavedAnimation, EveryChannelComesBackEmptyButForBaseKeysHoldingWhatTheCharacterShowed) {
  ASSERT_NO_FATAL_FAILURE(Characterized());
  CPointer<CNode> avatar = QVSdk::State().characterizedAvatar;
  ASSERT_TRUE(avatar);
  CNode* bones = FindBoneRoot(avatar.Get());
  ASSERT_NE(bones, nullptr);
  CNode* hips = FindNode(avatar.Get(), u"HX_Base_Hip");
  CNode* head = FindNode(avatar.Get(), u"HX_Base_Head");
  ASSERT_NE(hips, nullptr);
  ASSERT_NE(head, nullptr);

  // ---- clips on every channel kind
  const std::vector<CDataClipControl*> flags = Named<CDataClipControl>(avatar.Get(), u"BooleanChannel");
  ASSERT_GT(flags.size(), 2u) << "Characterize gives every world object its boolean channel";
  // The clip source has the same class as the channel that plays it, so a CDataClipControl here
  // holds two further ones as its clips.
  for (CDataClipControl* f : flags) AddClips<CDataClipControl>(*f, {0, 1200});
  // Results of zero and above count as success in the checks written with GE, since only negative
  // codes are failures there.
  ASSERT_GE(EnsureLookAtControl(head, true), 0);
  auto* lookAt = ObjectCast<CLookAtControl>(FindControlOfKind(head, rtti::CLookAtControl));
  ASSERT_NE(lookAt, nullptr);
  lookAt->MutableKeys().emplace_back();
  lookAt->MutableKeys().back().TargetObject = hips;
  ASSERT_GE(EnsureLinkChannel(bones), 0);
  AddTargetChannel<CLinkControl>(bones, u"LinkChannel", head);
  AddTargetChannel<CTurntableControl>(bones, u"TurntableChannel", head);
  CMotionClipControl* motion = FindMotionChannel(hips);
  ASSERT_NE(motion, nullptr);
  // Neither motion clip starts at 0, and the load check below expects no base clip on motion
  // channels, unlike on the link and turntable channels.
  AddClips<CRTSLayerControl>(*motion, {1200, 2400});
  qvtest::MorphMesh morphs(2);
  morphs.Mesh->SetName(u"CustomMorphMesh");
  {
    // One triangle over vertices 0, 1 and 2. The bound is derived from the positions, so it is
    // updated after they are written.
    CPointer<CTriMeshData> triangle(new CTriMeshData);
    triangle->AllocateXYZ(3);
    triangle->XYZ[1] = CVector3<float>(1, 0, 0);
    triangle->XYZ[2] = CVector3<float>(0, 1, 0);
    triangle->AllocateTriangles(1);
    for (std::uint32_t c = 0; c < 3; ++c) triangle->XYZTriIndex[c] = c;
    triangle->UpdateBound();
    morphs.Mesh->SetGeometryData(triangle.Get());
  }
  // The mesh has to hang below the avatar before the export, or its morph channel would not be
  // part of the character that is saved.
  avatar->AttachChild(morphs.Mesh.Get());
  const std::vector<CStandardMaterial*> materials = AllOf<CStandardMaterial>(avatar.Get());
  ASSERT_FALSE(materials.empty());
  CStandardMaterial* material = materials.front();
  auto* light = qvtest::FirstControl<CMaterialLightClipControl>(material);
  ASSERT_NE(light, nullptr) << "Characterize gives every standard material its clip channels";
  {
    CPointer<CMaterialLightControl> ramp(new CMaterialLightControl);
    ASSERT_EQ(light->AddClip(ramp.Get(), false), QV_OK);
    CClipKey k;
    // The ID is fixed at 0, which fits only while the ramp is the channel's first clip; AddClips
    // works the index out instead.
    k.ClipID = 0;
    ASSERT_EQ(light->SetClipKey(k), QV_OK);
    const Rgb grey(0.5f, 0.5f, 0.5f);
    ASSERT_EQ(ramp->SetLightKey(0, Rgb(0.2f, 0.2f, 0.2f), Rgb(0.2f, 0.2f, 0.2f), grey, 0.3f, 0.1f, 0.0f, 1.0f, 0, 50.0f),
              QV_OK);
    // The second colour is the diffuse one. At 3000, halfway between the keys at 0 and 6000, it is
    // (0.2+0.8)/2 = 0.5 in x, 0.3 in y and 0.2 in z. The first colour would give 0.4 in x, so the
    // check for 0.5 below also tells the two apart.
    ASSERT_EQ(ramp->SetLightKey(6000, Rgb(0.6f, 0.6f, 0.6f), Rgb(0.8f, 0.4f, 0.2f), grey, 0.3f, 0.1f, 0.0f, 1.0f, 0, 50.0f),
              QV_OK);
  }
  std::vector<CPointer<CAudioData>> sounds;
  std::vector<CAudioSource*> sources = Named<CAudioSource>(avatar.Get(), u"AudioSource");
  ASSERT_EQ(sources.size(), 1u);
  CPointer<audio_test::FilledTrack> spoken = audio_test::TrackWithCuesAt({0, 1200});
  sounds.push_back(audio_test::Sound(100));
  // Cue 0 and the bank entry below share one sound. The save has to drop the cue and then the bank
  // entry as well, which the check on the loaded sources looks for.
  static_cast<CAudioCue*>(spoken->GetCue(0))->SetAudioData(sounds.back().Get());
  ASSERT_EQ(sources[0]->AddTrack(spoken.Get()), QV_OK);
  ASSERT_EQ(sources[0]->AddBankEntry(sounds.back().Get(), 0), QV_OK);
  CIkMan* solver = GetCharacterIkSolver(avatar.Get());
  ASSERT_NE(solver, nullptr);
  std::vector<CReachClipControl*> reaches = AllOf<CReachClipControl>(solver);
  ASSERT_EQ(reaches.size(), 13u);
  // A reach control keeps its clips in its Clip member, so that part is filled and not the
  // control.
  for (CReachClipControl* reach : reaches) AddClips<CReachControl>(reach->Clip, {0, 1200});
  // A sample of the effectors with the first and the last index; the check after the load walks
  // all 18.
  for (std::uint32_t e : {0u, 3u, 17u}) {
    CEffectorClipControl* effector = EffectorClip(avatar.Get(), e);
    ASSERT_NE(effector, nullptr) << e;
    AddClips<CEffectorLayerControl>(effector->Clip, {0, 1200});
  }
  CFacialWeightClipControl* facial = FacialWeightClips(avatar.Get());
  ASSERT_NE(facial, nullptr) << "Characterize gives the character its facial weight object";
  AddClips<CFacialWeightKeyControl>(*facial, {0, 1200});

  // ---- what the character shows at 3000: the morph ramps halfway up, the
  // material's light halfway along its keys.
  for (auto& layer : morphs.Layers) ASSERT_GE(layer->EvaluateData(3600), 0);
  // Copied to plain floats before the export, so the later comparison doesn't depend on what the
  // save does to the layers. The lower limit on the second weight rules out a zero, which a
  // channel that lost its value could match.
  const float weight0 = morphs.Layers[0]->GetWeights()[0], weight1 = morphs.Layers[1]->GetWeights()[0];
  ASSERT_GT(weight1, 0.05f);
  ASSERT_GE(material->UpdateData(3000), 0);
  const CVector3<float> diffuse = material->Diffuse;
  ASSERT_NEAR(diffuse.x, 0.5f, 1e-4f) << "the light clip drives the material";
  const float opacity = material->Opacity;
  const WString materialName = material->NameRef();

  // ---- through the kernel's save and its character load
  const std::string out = (folder / "animated.kzAvatar").string();
  ASSERT_EQ(ExportKZAvatar(out.c_str()), 1);
  CStream stream;
  ASSERT_EQ(KzDump::LoadContentFile(stream, Utf8ToWide(out)), QV_OK);
  LoadTrace trace;
  const Result load = QVSdk::State().kernel->LoadCharacterKZ8(stream, 0, &trace);
  // Each failed step is reported by name before the overall result is asserted, so a broken load
  // shows where it broke and not just that it did.
  for (const auto& t : trace)
    if (t.Code < 0) ADD_FAILURE() << t.Step << " " << t.Code;
  ASSERT_EQ(load, QV_OK);
  // The loaded tree is reached through a bare pointer, and the stream it came from stays in scope
  // until the end of the test.
  auto* loaded = ObjectCast<CNode>(stream.GetRootNode(0));
  ASSERT_NE(loaded, nullptr);
  CNode* loadedBones = FindBoneRoot(loaded);
  ASSERT_NE(loadedBones, nullptr);

  for (CDataClipControl* f : Named<CDataClipControl>(loaded, u"BooleanChannel")) {
    EXPECT_TRUE(f->Keys.empty());
    EXPECT_TRUE(f->Layers.empty());
  }
  // Only the keys must be gone; a look-at control that is still on its node is fine.
  for (CLookAtControl* l : AllOf<CLookAtControl>(loaded)) EXPECT_TRUE(l->MutableKeys().empty());
  ExpectBaseClipOnly(loadedBones, u"LinkChannel");
  ExpectBaseClipOnly(loadedBones, u"TurntableChannel");
  for (CMotionClipControl* m : AllOf<CMotionClipControl>(loaded)) {
    EXPECT_TRUE(m->Keys.empty()) << WideToUtf8(m->NameRef());
    EXPECT_TRUE(m->Layers.empty()) << WideToUtf8(m->NameRef());
  }

  // The custom morphs and the material keep one base clip at 0 holding
  // what they showed.
  std::vector<CMorphWeightLayerControl*> morphChannels = Named<CMorphWeightLayerControl>(loaded, u"CustomMorphChannel");
  ASSERT_EQ(morphChannels.size(), 1u);
  ASSERT_EQ(morphChannels[0]->GetLayerCount(), 2u);
  const float shown[2] = {weight0, weight1};
  for (std::size_t i = 0; i < 2; ++i) {
    auto* layer = ObjectCast<CMorphWeightClipControl>(morphChannels[0]->GetLayer(i));
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->Keys.size(), 1u) << i;
    EXPECT_EQ(layer->Keys[0].Time, 0);
    ASSERT_EQ(layer->Layers.size(), 1u) << i;
    auto* keys = ObjectCast<CMorphWeightKeyControl>(layer->Layers[0].Get());
    ASSERT_NE(keys, nullptr);
    // 5000 is neither the time of the base key nor the 3600 at which the weights were read, so a
    // match shows that the single key holds its value over time.
    ASSERT_GE(keys->EvaluateData(5000), 0);
    ASSERT_EQ(keys->GetWeights().size(), 1u);
    EXPECT_NEAR(keys->GetWeights()[0], shown[i], 1e-6f) << i;
  }
  // The loaded character has objects of its own, so the material is found again by the name noted
  // before the export.
  CStandardMaterial* loadedMaterial = nullptr;
  for (CStandardMaterial* m : AllOf<CStandardMaterial>(loaded))
    if (m->NameRef() == materialName) loadedMaterial = m;
  ASSERT_NE(loadedMaterial, nullptr);
  auto* loadedLight = qvtest::FirstControl<CMaterialLightClipControl>(loadedMaterial);
  ASSERT_NE(loadedLight, nullptr);
  ASSERT_EQ(loadedLight->Keys.size(), 1u);
  ASSERT_EQ(loadedLight->Layers.size(), 1u);
  auto* base = ObjectCast<CMaterialLightControl>(loadedLight->Layers[0].Get());
  ASSERT_NE(base, nullptr);
  ASSERT_EQ(base->GetKeys().size(), 1u);
  EXPECT_EQ(base->GetKeys()[0].Time, 0);
  // The slots follow the argument order of SetLightKey: three colours fill 0 to 8, which puts the
  // second one, diffuse, at 3 to 5. The four floats after them start at 9, so the fourth, opacity,
  // is at 12.
  EXPECT_NEAR(base->GetKeys()[0].V[3], diffuse.x, 1e-6f);
  EXPECT_NEAR(base->GetKeys()[0].V[4], diffuse.y, 1e-6f);
  EXPECT_NEAR(base->GetKeys()[0].V[5], diffuse.z, 1e-6f);
  EXPECT_NEAR(base->GetKeys()[0].V[12], opacity, 1e-6f);
  // Diffuse is zeroed so that the value read next can only come from UpdateData. At 4800 the old
  // ramp would give 0.2 + 0.8 * 0.2 = 0.36 in y, while the base key must give 0.3, so a ramp that
  // survived the save fails here.
  loadedMaterial->Diffuse = CVector3<float>(0, 0, 0);
  ASSERT_GE(loadedMaterial->UpdateData(4800), 0);
  EXPECT_NEAR(loadedMaterial->Diffuse.y, diffuse.y, 1e-6f) << "the base key plays at any time";

  for (CAudioSource* source : Named<CAudioSource>(loaded, u"AudioSource")) {
    // Tracks may remain on the source, but each has to be without cues.
    for (std::uint64_t i = 0; i < source->GetTrackCount(); ++i) EXPECT_EQ(source->GetTrack(i)->GetCueCount(), 0u);
    EXPECT_TRUE(source->GetBank().empty()) << "no cue plays the sound";
  }
  CIkMan* loadedSolver = GetCharacterIkSolver(loaded);
  ASSERT_NE(loadedSolver, nullptr);
  for (CReachClipControl* reach : AllOf<CReachClipControl>(loadedSolver)) {
    EXPECT_TRUE(reach->Clip.Keys.empty()) << WideToUtf8(reach->NameRef());
    EXPECT_TRUE(reach->Clip.Layers.empty()) << WideToUtf8(reach->NameRef());
  }
  // Effectors that never had a clip are checked as well: every one of the 18 must still have its
  // clip control after the load, with nothing in it.
  for (std::uint32_t e = 0; e < 18; ++e) {
    CEffectorClipControl* effector = EffectorClip(loaded, e);
    ASSERT_NE(effector, nullptr) << e;
    EXPECT_TRUE(effector->Clip.Keys.empty()) << e;
    EXPECT_TRUE(effector->Clip.Layers.empty()) << e;
  }
  CFacialWeightClipControl* loadedFacial = FacialWeightClips(loaded);
  ASSERT_NE(loadedFacial, nullptr);
  EXPECT_TRUE(loadedFacial->Keys.empty());
  EXPECT_TRUE(loadedFacial->Layers.empty());
}

// What a save wrote loaded (through the kernel's character load when asked)
// and saved again: the bytes of the new file.
std::vector<std::uint8_t> LoadAndSave(const fs::path& from, const fs::path& to, bool characterLoad) {
  // The loaded node is used through a bare pointer, so the stream stays alive until the save is
  // done. On a failed load the function returns no bytes, which can't equal an export of more than
  // 1000.
  CStream stream;
  EXPECT_EQ(KzDump::LoadContentFile(stream, Utf8ToWide(from.string())), QV_OK);
  if (characterLoad) {
    EXPECT_EQ(QVSdk::State().kernel->LoadCharacterKZ8(stream, 0), QV_OK);
  }
  auto* loaded = ObjectCast<CNode>(stream.GetRootNode(0));
  EXPECT_NE(loaded, nullptr);
  if (loaded == nullptr) return {};
  // The save is called directly because the ExportKZAvatar export takes only a path, while here
  // the node to write is the one just loaded.
  EXPECT_EQ(SaveKZAvatar(*QVSdk::State().kernel, Utf8ToWide(to.string()), loaded, 0, nullptr), QV_OK);
  return ReadBytes(to);
}

TEST_F(SavedAnimation, SaveLoadSaveWritesTheSameBytes) {
  ASSERT_NO_FATAL_FAILURE(Characterized());
  const fs::path first = folder / "first.kzAvatar";
  ASSERT_EQ(ExportKZAvatar(first.string().c_str()), 1);
  const std::vector<std::uint8_t> exported = ReadBytes(first);
  ASSERT_GT(exported.size(), 1000u);
  EXPECT_TRUE(LoadAndSave(first, folder / "again.kzAvatar", false) == exported);
  // The kernel's character load records the default motion in the
  // character data; from then on a load and a save repeat the bytes.
  const std::vector<std::uint8_t> withMotion = LoadAndSave(first, folder / "motion.kzAvatar", true);
  EXPECT_GT(withMotion.size(), exported.size());
  // Reads the file written by the call that filled withMotion, so the order of the two matters.
  // The comparison is with withMotion and not with the first export, which lacks the recorded
  // motion and is shorter.
  EXPECT_TRUE(LoadAndSave(folder / "motion.kzAvatar", folder / "motion-again.kzAvatar", true) == withMotion);
}

// The road twice in one process (every object has other ids the second
// time): the converter's chain over the stamped 7990000 stream and the save
// give the same file.
TEST_F(SavedAnimation, TwoRunsOfTheRoadWriteTheSameBytes) {
  ASSERT_NO_FATAL_FAILURE(Characterized());
  const fs::path first = folder / "first.kzAvatar";
  ASSERT_EQ(ExportKZAvatar(first.string().c_str()), 1);
  const std::vector<std::uint8_t> exported = ReadBytes(first);
  ASSERT_GT(exported.size(), 1000u);
  // The first file is already in memory at this point. The reset drops the state of the first run,
  // so Characterized builds the character anew; without it the second export would not stand for a
  // full second run.
  QVSdk::State().ResetToLoadState();
  ASSERT_NO_FATAL_FAILURE(Characterized());
  const fs::path second = folder / "second.kzAvatar";
  ASSERT_EQ(ExportKZAvatar(second.string().c_str()), 1);
  EXPECT_TRUE(ReadBytes(second) == exported);
}

}  // namespace
}  // namespace QV
