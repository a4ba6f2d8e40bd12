// The staged character load (step traces against golden files, the log
// records, the failures that stop it), the IK core choice, the motion loads
// and the small operations the loads share.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../engine/scene/SceneFixtures.h"
#include "KernelFixtures.h"
#include "qv/character/AvatarProfile.h"
#include "qv/character/CharacterData.h"
#include "qv/character/FacialProfile.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/LinkControl.h"
#include "qv/control/LookAtControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/effects/Particles.h"
#include "qv/foundation/Path.h"
#include "qv/converter/NodeFinders.h"
#include "qv/ik/IkSolverAccess.h"
#include "qv/ik/IkSolverControl.h"
#include "qv/kernel/KZKernel.h"
#include "qv/kernel/KernelLog.h"
#include "qv/motion/MotionClips.h"
#include "qv/object/Helpers.h"
#include "qv/object/SmallRecords.h"
#include "qv/persistence/Stream.h"
#include "qv/physics/PhysXBody.h"
#include "qv/physics/PhysicsBody.h"
#include "qv/physics/SoftBodyClipControl.h"
#include "qv/scene/TriMesh.h"
#include "qv/scene/Node.h"

using namespace QV;
namespace fs = std::filesystem;

namespace {

using qvkz_test::MakeNode;

// A character with both profiles, character data, a bone root with the
// hips and the head (with its look-at control), the IK solver node over
// them, one object part and one particle object.
CPointer<CNode> MakeCharacter(std::uint32_t kind) {
  RegisterCurvePlugin();  // the converter's reach channels make their curves of its float class
  CPointer<CNode> root = MakeNode(u"Character", kind);
  CPointer<CFacialProfile> face(new CFacialProfile);
  root->AddCustomData(face.Get());
  CPointer<CAvatarProfile> profile(new CAvatarProfile);
  root->AddCustomData(profile.Get());
  // Character data that already holds its motion data, so that the load
  // reads no default motion.
  CPointer<CCharacterData> data(new CCharacterData);
  // One byte is enough to make the data non-empty. The failure test below puts an empty buffer in
  // its place to make the load read the default motion.
  const std::uint8_t stored = 1;
  CBuffer<std::uint8_t> motionData;
  motionData.Assign(1, &stored);
  data->SetSerializedData(false, motionData);
  root->AddCustomData(data.Get());
  CPointer<CNode> bones = MakeNode(u"QV_BoneRoot", kind);
  // The root channel layer that characterization gives the bone root.
  EnsureRootChannelLayer(bones.Get());
  root->AttachChild(bones.Get());
  CPointer<CNode> hips = MakeNode(u"Hips", kind);
  bones->AttachChild(hips.Get());
  CPointer<CNode> dummy = MakeNode(u"IKSolverDummy", kind);
  CPointer<CIKSolverControl> solver(new CIKSolverControl);
  CPointer<CIkMan> manager;
  CPointer<CNode> head = MakeNode(u"Head", kind);
  CPointer<CLookAtControl> look(new CLookAtControl);
  head->AddControl(look.Get());
  hips->AttachChild(head.Get());
  // The head is the facial head root: its face layer plays the bone motion
  // and the expression channel of an older character.
  CPointer<CRTSLayerControl> faceLayer(new CRTSLayerControl);
  faceLayer->SetName(u"FaceLayer");
  for (const char16_t* name : {u"MotionChannel", u"ExpressionChannel", u"CtsVisemeChannel"}) {
    CPointer<CRTSClipControl> channel(new CRTSClipControl);
    channel->SetName(name);
    faceLayer->InsertLayer(channel.Get());
  }
  head->AddControl(faceLayer.Get());
  face->HeadRoot = head.Get();
  face->WatchBones();
  // The two lists belong together by position: the hips get number 1 and the head 15. The soft
  // body test below asks for bone 1 to find the hips again.
  CreateCharacterIkMan(manager, {hips.Get(), head.Get()}, {1, 15});
  solver->SetIkMan(manager.Get());
  dummy->AddControl(solver.Get());
  root->AttachChild(dummy.Get());
  Convert::CreateEffectorChannel(root.Get());  // the effector channel of a character's first load
  // The part and the particle node carry ids of their own instead of the character's kind, so that
  // the load meets nodes of other kinds below the root.
  root->AttachChild(MakeNode(u"Part", 0x03000000u).Get());
  CPointer<CNode> particles = MakeNode(u"Particles", 0x04000000u);
  particles->AttachChild(new CParticles);
  root->AttachChild(particles.Get());
  return root;
}

// Gives the stream the version record that a file from disk would bring along. A test that leaves
// this call out loads a stream without a version.
void Stamp(CStream& stream, std::int32_t version) {
  CPointer<CVersionData> record(new CVersionData);
  record->SetName(u"FileAppVersion");
  record->SetApp(u"Morvik", version);
  stream.AddExtendInfo(record.Get());
}

// The steps as they ran, one "Step" or "Step(node)" a line, and the load's
// result. The converter's steps keep their own answers out of it: what they
// answer changes as they learn to convert; the order is what the load fixes.
std::string Format(const LoadTrace& trace, Result result) {
  // Cuts each line at " = ", so "Step(node) = answer" leaves "Step(node)". A line without that
  // mark is kept whole, because find then gives npos and substr takes everything.
  std::istringstream lines(Convert::FormatTrace(trace));
  std::string out, line;
  while (std::getline(lines, line)) out += line.substr(0, line.find(" = ")) + "\n";
  // The text needs 21 characters at most: 11 up to the 0x, 8 digits, the line end and the closing
  // zero.
  char last[32];
  std::snprintf(last, sizeof last, "result = 0x%08X\n", static_cast<unsigned>(result));
  return out + last;
}

// A file that cannot be opened gives an empty string, so a missing golden file shows up as a
// failed comparison and not as a passed one.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Captures the kernel's log records while alive.
struct CLogCapture {
  std::vector<std::string> Records;
  CLogCapture() {
    // The sink holds a pointer to this object, so the capture must stay where it is while the sink
    // is set. Setting a sink takes the place of the one before, so two captures should not
    // overlap.
    SetKernelLogSink([this](std::string_view logger, KernelLogLevel level, std::string_view text) {
      // Builds one text from the three parts, such as "default info Enter : LoadCharacterKZ8".
      // Every level other than Info is written as a warning.
      Records.push_back(std::string(logger) + (level == KernelLogLevel::Info ? " info " : " warning ") +
                        std::string(text));
    });
  }
  // The empty sink must be set before the records are destroyed, or a later log call would write
  // into a dead object.
  ~CLogCapture() { SetKernelLogSink({}); }
};

// A temporary folder that is also the current folder while alive.
struct CScratchFolder {
  fs::path Path;
  fs::path Previous;
  CScratchFolder() {
    Path = fs::temp_directory_path() / ("qv-kernel-" + std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left, so the folder starts empty.
    fs::remove_all(Path);
    fs::create_directories(Path / "cwd");
    // The old current folder must be read before it is changed, since the destructor goes back to
    // it.
    Previous = fs::current_path();
    fs::current_path(Path / "cwd");
  }
  ~CScratchFolder() {
    // The current folder lies inside the folder to be removed, so it is left first.
    fs::current_path(Previous);
    fs::remove_all(Path);
  }
  // The tests use this to show that a load writes nothing to the current folder. Their own files
  // go one level higher, into Path, and do not disturb the answer.
  bool CurrentFolderEmpty() const { return fs::is_empty(Path / "cwd"); }
};

TEST(CharacterLoad, StagesFollowTheFileVersionAndTheCharacterKind) {
  CScratchFolder scratch;
  fs::create_directories(scratch.Path / "Default");
  // UpdateAutoHideMesh looks for this file when a series character is handled, as the auto-hide
  // test below shows, so the folder is given a small one.
  std::ofstream(scratch.Path / "Default" / "CollisionOrder.ini") << "[UPPER1]\nCount=0\n";
  CPathDictionary folders;
  // The slash at the end is needed because the file name is appended to the folder text as it is.
  folders.SetPath(kFolderDefaultTemplates, FromNativePath((scratch.Path / "Default").string() + "/"));
  const struct {
    const char* golden;
    std::uint32_t kind;
    std::int32_t version;  // 0: no version record
  } cases[] = {
      {"standard-7990000.txt", 0x01000200, 7990000},
      {"nonstandard-3000000.txt", 0x01000300, 0},
      {"standard-8000000.txt", 0x01000100, 8000000},
      {"series-8000100.txt", 0x01000400, 8000100},
  };
  // Kernel, character and stream are made anew for each case, so that what one load changes cannot
  // reach the next.
  for (const auto& c : cases) {
    CKZKernel kernel(0);
    kernel.SetPathDictionary(&folders);
    CPointer<CNode> character = MakeCharacter(c.kind);
    CStream stream;
    stream.AddRootNode(character.Get());
    if (c.version) Stamp(stream, c.version);
    // Set up after the character is built, so the records compared below come from the load alone.
    CLogCapture log;
    LoadTrace trace;
    const Result r = kernel.LoadCharacterKZ8(stream, 0, &trace);
    EXPECT_EQ(Format(trace, r), ReadText(fs::path(QV_TEST_SOURCE_DIR) / "traces" / c.golden)) << c.golden;
    // The answers of the single steps were cut out of the golden text, so they are checked here:
    // each may be any success code but no failure.
    for (const auto& step : trace) EXPECT_FALSE(Failed(step.Code)) << step.Step;
    const std::vector<std::string> records = {
        "default info Enter : LoadCharacterKZ8", "default info Leave : LoadCharacterKZ8",
        "default info Enter : LoadCharacterFinal", "default info Leave : LoadCharacterFinal"};
    // The list fixes order and number. LoadCharacterFinal enters only after LoadCharacterKZ8 has
    // left, so the two stages run one after the other and are not nested.
    EXPECT_EQ(log.Records, records) << c.golden;
  }
  EXPECT_TRUE(scratch.CurrentFolderEmpty());
}

// A soft body on the character, two meshes it names (one with its own clip
// control already) and a mesh of a body of other kinds.
struct SoftCharacter {
  CPointer<CNode> character;
  // Each call of Mesh makes a cube of its own, so a control added to one mesh cannot show up on
  // another.
  CPointer<CTriMesh> plain = Mesh(), owned = Mesh(), rigid = Mesh();
  static CPointer<CTriMesh> Mesh() { return scene_test::MakeMesh(scene_test::MakeCube(false).Get()); }
  explicit SoftCharacter(std::uint32_t kind) : character(MakeCharacter(kind)) {
    for (CTriMesh* m : {plain.Get(), owned.Get(), rigid.Get()}) character->AttachChild(m);
    owned->AddControl(new CPhysicsSoftClipControl);
    CPointer<CPhysicsBody> soft(new CPhysicsBody), other(new CPhysicsBody);
    soft->ObjectType = POT_SOFT;
    // This body has the soft flag together with the rigid one. The tests expect its mesh to be
    // left out, so looking at the soft bit alone would not be enough.
    other->ObjectType = POT_SOFT | POT_RIGID;
    // Only these two meshes are named by the purely soft body; the third goes to the other body
    // below.
    for (CTriMesh* m : {plain.Get(), owned.Get()}) {
      CPointer<CPhysicsSoftData> data(new CPhysicsSoftData);
      data->SetTriMesh(m);
      soft->SoftDataList.emplace_back(data.Get());
    }
    soft->SoftDataList.emplace_back();  // an empty slot
    CPointer<CPhysicsSoftData> data(new CPhysicsSoftData);
    data->SetTriMesh(rigid.Get());
    other->SoftDataList.emplace_back(data.Get());
    character->AddControl(soft.Get());
    character->AddControl(other.Get());
  }
  // Walks the whole control chain and gives every clip control in it, so the tests can tell one
  // control from two and not just from none.
  static std::vector<CPhysicsSoftClipControl*> Clips(CTriMesh* mesh) {
    std::vector<CPhysicsSoftClipControl*> out;
    for (CControl* c = mesh->GetControl(); c != nullptr; c = c->GetNextControl())
      if (auto* clip = ObjectCast<CPhysicsSoftClipControl>(c)) out.push_back(clip);
    return out;
  }
};

TEST(CharacterLoad, SoftBodyMeshesGetTheirClipControlsWithAPhysicsScene) {
  for (bool scene : {false, true}) {
    SCOPED_TRACE(scene);
    CKZKernel kernel(0);
    // The service answers with model 0, for which the soft bodies' meshes are taken; the first
    // pass of the loop leaves the service unset.
    if (scene) kernel.Services.PhysicsSceneModel = [] { return 0; };
    SoftCharacter c(0x01000300);
    CStream stream;
    stream.AddRootNode(c.character.Get());
    LoadTrace trace;
    ASSERT_EQ(kernel.LoadCharacterKZ8(stream, 0, &trace), QV_OK) << (trace.empty() ? "" : trace.back().Step);
    // Looks for the step by name and wants the exact code QV_OK. The step must be missing from the
    // trace when there is no physics scene.
    const bool traced = std::any_of(trace.begin(), trace.end(), [](const auto& step) {
      return step.Step == "EnsureSoftClipControls" && step.Code == QV_OK;
    });
    EXPECT_EQ(traced, scene);
    const auto clips = SoftCharacter::Clips(c.plain.Get());
    // This must end the test on a wrong count, since clips[0] is read below.
    ASSERT_EQ(clips.size(), scene ? 1u : 0u);
    // The mesh that came with a clip control still has exactly one, in both passes: the load adds
    // none beside it.
    EXPECT_EQ(SoftCharacter::Clips(c.owned.Get()).size(), 1u);
    EXPECT_TRUE(SoftCharacter::Clips(c.rigid.Get()).empty());
    if (!scene) continue;
    // The clip plays against the character's hips, else its bone root.
    CNode* hips = GetHikBoneNode(c.character.Get(), 1);
    ASSERT_NE(clips[0]->Reference, nullptr);
    EXPECT_EQ(clips[0]->Reference->NameRef(), hips ? hips->NameRef() : u"QV_BoneRoot");
  }
}

TEST(CharacterLoad, SoftClipTargetsFollowTheKindOfNode) {
  const struct {
    std::uint32_t kind;
    const char16_t* target;  // null: none
  } cases[] = {
      {0x01000100, u"QV_BoneRoot"}, {0x01000300, u"QV_BoneRoot"}, {0x0F000100, u"Character"},
      {0x01000400, nullptr},        {0x05000100, nullptr},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.kind);
    CPointer<CNode> root = MakeNode(u"Character", k.kind);
    root->AttachChild(MakeNode(u"QV_BoneRoot", k.kind).Get());
    CPointer<CNode> part = MakeNode(u"Part", k.kind);
    // The part is a sibling of the bone root, so a search that starts at the part reaches the
    // target only by way of the parent.
    root->AttachChild(part.Get());
    // The answer depends on the kind: the bone root for 0x01000100 and 0x01000300, the root node
    // itself for 0x0F000100, and none for the last two, although a bone root is there in all five
    // cases.
    CNode* target = FindSoftClipTarget(part.Get());
    if (k.target == nullptr) {
      EXPECT_EQ(target, nullptr);
    } else {
      ASSERT_NE(target, nullptr);
      EXPECT_EQ(target->NameRef(), k.target);
    }
  }
  // A null node simply has no target, while asking for a control on it is an error.
  EXPECT_EQ(FindSoftClipTarget(nullptr), nullptr);
  EXPECT_EQ(EnsureSoftClipControl(nullptr), QV_E_BAD_DATA);
  // The model shaped after the runtime takes the meshes of its cloth
  // bodies only, and the other model only those of its soft bodies.
  SoftCharacter c(0x01000100);
  CPointer<CTriMesh> skirt = SoftCharacter::Mesh(), sleeve = SoftCharacter::Mesh();
  c.character->AttachChild(skirt.Get());
  c.character->AttachChild(sleeve.Get());
  CPointer<CPhysXBody> cloth(new CPhysXBody), rigid(new CPhysXBody);
  cloth->ObjectType = PXOT_CLOTH;
  rigid->ObjectType = PXOT_CLOTH | PXOT_RIGID;
  cloth->ClothDataList = {new CPhysXClothData, new CPhysXClothData, CPointer<CPhysXClothData>()};
  cloth->ClothDataList[0]->TriangleMesh = skirt.Get();
  // Both records name the same mesh and the list ends with an empty slot. One clip control is
  // still the expected result, so a second record must not add a second control.
  cloth->ClothDataList[1]->TriangleMesh = skirt.Get();
  rigid->ClothDataList = {new CPhysXClothData};
  rigid->ClothDataList[0]->TriangleMesh = sleeve.Get();
  // The cloth body sits on the mesh itself and the other one on the character's root, so bodies
  // have to be found on more than one node of the tree.
  skirt->AddControl(cloth.Get());
  c.character->AddControl(rigid.Get());
  // With model 1 only the skirt is served: the soft body's mesh gets nothing, nor does the sleeve,
  // whose body is cloth and rigid together.
  ASSERT_EQ(EnsureSoftClipControls(*c.character, 1), QV_OK);
  EXPECT_TRUE(SoftCharacter::Clips(c.plain.Get()).empty());
  EXPECT_EQ(SoftCharacter::Clips(skirt.Get()).size(), 1u);
  EXPECT_TRUE(SoftCharacter::Clips(sleeve.Get()).empty());
  // The second call with model 0 adds the control that the soft mesh lacked. The skirt keeps the
  // one it got before, so the count there stays 1.
  ASSERT_EQ(EnsureSoftClipControls(*c.character, 0), QV_OK);
  EXPECT_EQ(SoftCharacter::Clips(c.plain.Get()).size(), 1u);
  EXPECT_EQ(SoftCharacter::Clips(skirt.Get()).size(), 1u);
}

TEST(CharacterLoad, TheNodeFormRunsTheSameLoad) {
  CKZKernel kernel(0);
  // Two equal characters are needed because a load changes the one it is given; a second load of
  // the same node would not start from the same state.
  CPointer<CNode> a = MakeCharacter(0x01000200);
  CPointer<CNode> b = MakeCharacter(0x01000200);
  CStream stream;
  stream.AddRootNode(a.Get());
  Stamp(stream, 7990000);
  LoadTrace fromStream, fromNode;
  ASSERT_EQ(kernel.LoadCharacterKZ8(stream, 0, &fromStream), QV_OK);
  ASSERT_EQ(kernel.LoadCharacterKZ8(b.Get(), u"Morvik", 7990000, 0, &fromNode), QV_OK);
  // Compares the raw traces, so the step codes must agree too, not just the order that the golden
  // files fix.
  EXPECT_EQ(fromNode, fromStream);
  EXPECT_EQ(kernel.LoadCharacterKZ8(nullptr, u"Morvik", 7990000, 0), QV_E_BAD_DATA);
}

TEST(CharacterLoad, FailuresStopTheLoadWithoutTheLeaveRecord) {
  CScratchFolder scratch;
  CKZKernel kernel(0);
  {
    // No loaded node.
    CStream stream;
    CLogCapture log;
    EXPECT_EQ(kernel.LoadCharacterKZ8(stream, 0), QV_E_BAD_DATA);
    // The Enter record alone shows that the load began; the missing Leave record shows that it
    // ended early.
    EXPECT_EQ(log.Records, std::vector<std::string>{"default info Enter : LoadCharacterKZ8"});
    EXPECT_EQ(kernel.LoadCharacterFinal(stream, 0), QV_E_BAD_DATA);
  }
  {
    // A node of a kind that carries a root channel layer, without one,
    // fails in stage B after the steps before the layer's.
    CPointer<CNode> node = MakeNode(u"Thing", 0x05000100);
    CStream stream;
    stream.AddRootNode(node.Get());
    Stamp(stream, 8000000);
    CLogCapture log;
    LoadTrace trace;
    EXPECT_EQ(kernel.LoadCharacterKZ8(stream, 0, &trace), QV_E_BAD_DATA);
    ASSERT_FALSE(trace.empty());
    // The step that fails is itself put into the trace, with its code, and is the last entry.
    EXPECT_EQ(trace.back().Step, "SetRootLayerCompositionMode");
    EXPECT_EQ(trace.back().Code, QV_E_BAD_DATA);
    EXPECT_EQ(log.Records, std::vector<std::string>{"default info Enter : LoadCharacterKZ8"});
  }
  {
    // A series character without avatar profile.
    CPointer<CNode> node = MakeNode(u"Character", 0x01000400);
    CPointer<CFacialProfile> face(new CFacialProfile);
    node->AddCustomData(face.Get());
    LoadTrace trace;
    EXPECT_EQ(kernel.LoadCharacterKZ8(node.Get(), u"Morvik", 8000100, kApplySkipCharacterScripts, &trace),
              QV_E_BAD_DATA);
    ASSERT_FALSE(trace.empty());
    // The node has a facial profile but no avatar profile, and this is the first step that fails
    // for it. The floor contact test below checks the same refusal directly.
    EXPECT_EQ(trace.back().Step, "RefreshNakedFloorContact");
  }
  {
    // A standard character without facial profile.
    CPointer<CNode> node = MakeNode(u"Character", 0x01000100);
    EXPECT_EQ(kernel.LoadCharacterKZ8(node.Get(), u"Morvik", 8000100, 0), QV_E_BAD_DATA);
  }
  {
    // The default motion is missing from the data folder: the reader's
    // failure ends the load.
    CPathDictionary folders;
    // The folder is named but not created, so the default motion file cannot be found in it.
    folders.SetPath(kFolderDefaultTemplates, FromNativePath((scratch.Path / "Default").string() + "/"));
    kernel.SetPathDictionary(&folders);
    CPointer<CNode> node = MakeCharacter(0x01000200);
    auto* data = ObjectCast<CCharacterData>(FindCharacterData(node.Get()));
    ASSERT_NE(data, nullptr);
    // Takes back the one byte that MakeCharacter stored, so that the load has to read the default
    // motion.
    data->SetSerializedData(true, CBuffer<std::uint8_t>());
    LoadTrace trace;
    const Result r = kernel.LoadCharacterKZ8(node.Get(), u"Morvik", 8000100, 0, &trace);
    EXPECT_TRUE(Failed(r));
    // One entry means that reading the motion comes before all other traced steps, so the
    // character has gone through none of them when the load stops.
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].Step, "LoadMotionFile");
    EXPECT_EQ(trace[0].Code, r);
  }
  EXPECT_TRUE(scratch.CurrentFolderEmpty());
}

TEST(KernelCore, SelectingTheCoreLoadsEachKindOnce) {
  CKZKernel kernel(0);
  std::vector<WString> reloads;
  // Notes each file that is asked for, so that the number of reloads can be compared with the
  // number of calls.
  kernel.Services.ReloadHumanCore = [&](const WString& file, std::int32_t copies) {
    EXPECT_EQ(copies, 1);
    reloads.push_back(file);
    return QV_OK;
  };
  EXPECT_EQ(kernel.SelectHumanCore(2), QV_OK);
  // The kind is already current, so the answer is QV_NOTHING and the list of reloads below still
  // has one entry.
  EXPECT_EQ(kernel.SelectHumanCore(2), QV_NOTHING);
  EXPECT_EQ(kernel.CurrentHumanCoreKind, 2);
  ASSERT_EQ(reloads.size(), 1u);
  EXPECT_EQ(reloads[0], kernel.GetFolderPath(kFolderHumanCore2016));
  // One value above the accepted range and one below it; both are refused before a reload is asked
  // for.
  EXPECT_EQ(kernel.SelectHumanCore(3), QV_E_NOT_SUPPORTED);
  EXPECT_EQ(kernel.SelectHumanCore(-2), QV_E_NOT_SUPPORTED);
  kernel.Services.ReloadHumanCore = [](const WString&, std::int32_t) { return QV_E_IO; };
  EXPECT_EQ(kernel.SelectHumanCore(0), QV_E_IO);
  // The current kind changes only after a successful reload. With the failed change to 0 it is
  // still 2, in step with the core that was loaded last.
  EXPECT_EQ(kernel.CurrentHumanCoreKind, 2);
}

TEST(KernelCore, AutoHideRunsItsServicesInOrderForSeriesCharacters) {
  CScratchFolder scratch;
  CKZKernel kernel(0);
  CPathDictionary folders;
  folders.SetPath(kFolderDefaultTemplates, FromNativePath(scratch.Path.string() + "/"));
  kernel.SetPathDictionary(&folders);
  std::vector<std::string> calls;
  // Each service notes its name in the same list, so the list shows the order in which they are
  // called.
  kernel.Services.PrepareAutoHideData = [&](CNode&) { calls.push_back("prepare"); return QV_OK; };
  kernel.Services.LoadCollisionOrder = [&](CNode&, const WString& path) {
    calls.push_back("order");
    EXPECT_EQ(path, FromNativePath(scratch.Path.string() + "/") + u"CollisionOrder.ini");
    // The failure is given on purpose from the middle service: the list below must end with
    // "order", which proves that the calculation is not reached.
    return QV_E_FILE_NOT_FOUND;
  };
  kernel.Services.CalculateAutoHideMeshData = [&](CNode&, std::int32_t) { calls.push_back("calc"); return QV_OK; };
  CPointer<CNode> plain = MakeNode(u"C", 0x01000100);
  EXPECT_EQ(kernel.UpdateAutoHideMesh(*plain, 0), QV_NOTHING);
  EXPECT_TRUE(calls.empty());
  // The low bits differ from those of the plain series id 0x01000400, so the series is recognised
  // by more than one exact value.
  CPointer<CNode> series = MakeNode(u"C", 0x01000412);
  EXPECT_EQ(kernel.UpdateAutoHideMesh(*series, 0), QV_E_FILE_NOT_FOUND);
  EXPECT_EQ(calls, (std::vector<std::string>{"prepare", "order"}));
  // Without the service the file must still be there.
  kernel.Services.LoadCollisionOrder = {};
  EXPECT_EQ(kernel.UpdateAutoHideMesh(*series, 0), QV_E_FILE_NOT_FOUND);
  std::ofstream(scratch.Path / "CollisionOrder.ini") << "[UPPER1]\nCount=0\n";
  EXPECT_EQ(kernel.UpdateAutoHideMesh(*series, 0), QV_OK);
}

// ---- Floor contact.

CPointer<CNode> MakeSeriesWithBones(CAvatarProfile*& profile) {
  CPointer<CNode> root = MakeNode(u"Character", 0x01000400);
  CPointer<CAvatarProfile> p(new CAvatarProfile);
  root->AddCustomData(p.Get());
  // Hands out a borrowed pointer; the profile is held by the returned root and lasts only as long
  // as that does.
  profile = p.Get();
  CPointer<CNode> bones = MakeNode(u"QV_BoneRoot", 0x01000400);
  for (const char16_t* name : {u"Foot", u"Hand", u"Both"}) {
    CPointer<CNode> bone = MakeNode(name, 0x01000400);
    // The rest pose has (1, 2, 3) and the stored records below have 9 in every place, so a result
    // shows at once which of the two it came from.
    bone->Basis.Translate = {1.0f, 2.0f, 3.0f};
    bones->AttachChild(bone.Get());
  }
  root->AttachChild(bones.Get());
  std::vector<CFloorContactBoneData> records(4);
  const char16_t* names[] = {u"Foot", u"Hand", u"Both", u"Missing"};
  // 256 marks a foot and 512 a hand; 768 is the sum of both. The fourth record names a bone that
  // is not in the tree.
  const std::uint32_t flags[] = {256, 512, 768, 768};
  for (int i = 0; i < 4; ++i) {
    records[i].Name = names[i];
    records[i].ContactFlags = flags[i];
    records[i].Naked.Translate = {9.0f, 9.0f, 9.0f};
  }
  profile->SetFloorContactData(records);
  return root;
}

TEST(FloorContact, NakedTransformsFollowWhatTheCharacterWears) {
  CAvatarProfile* profile = nullptr;
  CPointer<CNode> character = MakeSeriesWithBones(profile);
  // Shoes worn: the foot keeps its value, hand and the both-kind bone follow
  // the rest pose; an absent bone keeps its value.
  character->AttachChild(MakeNode(u"Shoes", 0x0F000401).Get());
  // With shoes on, only the pure foot record, flag 256, is left out. The 768 bone also has the
  // foot bit but is still refreshed, so z goes from 9 to 3, and the hand's x goes from 9 to 1.
  ASSERT_EQ(RefreshNakedFloorContact(*character), QV_OK);
  const auto& r = profile->FloorContactData;
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].Naked.Translate.x, 9.0f);
  EXPECT_EQ(r[1].Naked.Translate.x, 1.0f);
  EXPECT_EQ(r[2].Naked.Translate.z, 3.0f);
  EXPECT_EQ(r[3].Naked.Translate.x, 9.0f);

  // Two ways to be refused: a character that is not of the series, and a series character without
  // an avatar profile.
  CPointer<CNode> other = MakeNode(u"C", 0x01000100);
  EXPECT_EQ(RefreshNakedFloorContact(*other), QV_E_BAD_DATA);
  CPointer<CNode> noProfile = MakeNode(u"C", 0x01000400);
  EXPECT_EQ(RefreshNakedFloorContact(*noProfile), QV_E_BAD_DATA);
}

// ---- Motion loads.

// A capture tree as a reader leaves it: root with keys, "LowerTorso" with
// keys (10, 20, 30) and the identity rotation.
CPointer<CNode> MakeCapture(const char16_t* hipsName, int keys) {
  CPointer<CNode> root = MakeNode(u"Capture", 0);
  CPointer<CKeyframeControl> rootKeys(new CKeyframeControl);
  CPointer<CNode> hips = MakeNode(hipsName, 0);
  CPointer<CKeyframeControl> hipKeys(new CKeyframeControl);
  // The keys are 200 time units apart, so two keys stand at 0 and 200.
  for (int i = 0; i < keys; ++i) {
    CTransform<float> t = CTransform<float>::Identity();
    // The root's key is set before the translation is filled in. The root keeps the identity
    // transform this way and only the hips get (10, 20, 30).
    rootKeys->SetKeyAt(i * 200, t, TT_NONE, 50.0f);
    t.Translate = {10.0f, 20.0f, 30.0f};
    hipKeys->SetKeyAt(i * 200, t, TT_NONE, 50.0f);
  }
  root->AddControl(rootKeys.Get());
  hips->AddControl(hipKeys.Get());
  root->AttachChild(hips.Get());
  return root;
}

TEST(MotionLoad, CaptureHipsGoUnderMotionRootTurnedToZUp) {
  CKZKernel kernel(0);
  const char16_t* hipsName = u"LowerTorso";
  // The lambda refers to the variable and not to its value, so the later change to "Hips" takes
  // effect without a new service.
  kernel.Services.ReadMotionCapture = [&](const WString&, CPointer<CNode>& root) {
    root = MakeCapture(hipsName, 2);
    return QV_OK;
  };
  CStream stream;
  std::uint32_t version = 0;
  ASSERT_EQ(ImportMotionCaptureRoot(kernel, stream, version, true, u"x.htr", false), QV_OK);
  // The import sets the version itself; it went in as 0.
  EXPECT_EQ(version, 3000000u);
  auto* root = ObjectCast<CNode>(stream.GetRootNode(0));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->NameRef(), u"MotionRoot");
  const WString hipsWanted = u"LowerTorso";
  auto* hips = static_cast<CNode*>(root->FindChild(&hipsWanted, &CNode::Rtti(), false, false));
  ASSERT_NE(hips, nullptr);
  auto* keys = ObjectCast<CKeyframeControl>(hips->GetControl());
  ASSERT_NE(keys, nullptr);
  // The turn from Y up to Z up maps (x, y, z) to (x, -z, y), so (10, 20, 30) becomes (10, -30,
  // 20). It must hold for each key, not only for the first.
  for (std::uint64_t i = 0; i < 2; ++i) {
    CTransform<float> t;
    ASSERT_EQ(keys->GetKeyTransform(i, t), QV_OK);
    EXPECT_FLOAT_EQ(t.Translate.x, 10.0f);
    EXPECT_FLOAT_EQ(t.Translate.y, -30.0f);
    EXPECT_FLOAT_EQ(t.Translate.z, 20.0f);
    // A quarter turn about X: (0, 1, 0) goes to (0, 0, 1).
    EXPECT_NEAR(std::abs(t.Rotate.x), std::sqrt(0.5f), 1e-5f);
    // Absolute values are compared because a quaternion and its negative describe the same
    // rotation.
    EXPECT_NEAR(std::abs(t.Rotate.w), std::sqrt(0.5f), 1e-5f);
  }

  // Hips under another name: refused, nothing added, the file still goes.
  CScratchFolder scratch;
  const fs::path file = scratch.Path / "capture.htr";
  std::ofstream(file) << "x";
  hipsName = u"Hips";
  CStream other;
  // The last argument asks for the file to be deleted. The call fails because of the name of the
  // hips, yet the file must be gone and the stream must have no root.
  EXPECT_EQ(ImportMotionCaptureRoot(kernel, other, version, true, FromNativePath(file.string()), true),
            QV_E_BAD_DATA);
  EXPECT_EQ(other.GetRootNodeCount(), 0u);
  EXPECT_FALSE(fs::exists(file));
  // Without a reader no capture can be read.
  kernel.Services.ReadMotionCapture = {};
  EXPECT_EQ(kernel.LoadMotionFile(other, u"walk.bvh", 4, true), QV_E_BAD_DATA);
}

TEST(MotionLoad, RootsOfAnUnknownVersionAreRefused) {
  CKZKernel kernel(0);
  CPointer<CNode> character = MakeNode(u"C", 0x01000100);
  CStream motion;
  motion.AddRootNode(MakeNode(u"QV_MotionFileRoot", 0).Get());
  // Just one above 7990000, a version the character loads above accept, so a nearby number does
  // not pass.
  Stamp(motion, 7990001);
  EXPECT_EQ(kernel.LoadMotionRoots(motion, *character, nullptr, nullptr, 0), QV_E_INVALID_ARG);
}

TEST(MotionLoad, BindingConvertsTheMotionBonesTheCharacterHas) {
  CKZKernel kernel(0);
  CPointer<CNode> character = MakeNode(u"C", 0x01000100);
  CPointer<CAvatarProfile> profile(new CAvatarProfile);
  // Only these two bones are humanoid bones. QV_Tail is in both trees but not in this map, which
  // keeps it out of the binding.
  profile->SetHikMap({{u"QV_Hips", 1}, {u"QV_Spine", 8}});
  character->AddCustomData(profile.Get());
  CPointer<CNode> charBones = MakeNode(u"QV_BoneRoot", 0x01000100);
  CPointer<CNode> hips = MakeNode(u"QV_Hips", 0x01000100);
  hips->AttachChild(MakeNode(u"QV_Spine", 0x01000100).Get());
  hips->AttachChild(MakeNode(u"QV_Tail", 0x01000100).Get());  // no humanoid bone: takes no motion
  charBones->AttachChild(hips.Get());
  character->AttachChild(charBones.Get());
  CPointer<CNode> file = MakeNode(u"QV_MotionFileRoot", 0);
  CPointer<CNode> bones = MakeNode(u"QV_BoneRoot", 0);
  CPointer<CNode> motionHips = MakeNode(u"QV_Hips", 0);
  motionHips->AttachChild(MakeNode(u"QV_Spine", 0).Get());
  motionHips->AttachChild(MakeNode(u"QV_Tail", 0).Get());
  motionHips->AttachChild(MakeNode(u"QV_Wing", 0).Get());  // the character has none
  bones->AttachChild(motionHips.Get());
  bones->AttachChild(MakeNode(u"_Object_Pivot_Node_", 0).Get());
  file->AttachChild(bones.Get());
  CStream motion;
  motion.AddRootNode(file.Get());
  Stamp(motion, 8000000);
  std::vector<std::pair<WString, std::uint32_t>> bound;
  bool curves = false;
  // Stands in for the real binding: it checks that the pair has equal names but two different
  // nodes, and notes the name and channel kind of each call.
  kernel.Services.BindMotionBone = [&](CNode& m, CNode& c, float rate, std::uint32_t kind, bool toCurve) {
    EXPECT_EQ(m.NameRef(), c.NameRef());
    EXPECT_NE(&m, &c);
    EXPECT_EQ(rate, 60.0f);  // the kernel's 0 means 60
    curves = toCurve;
    bound.emplace_back(m.NameRef(), kind);
    return QV_OK;
  };
  // The motion has six nodes below its file root, but three are bound: QV_Tail is not mapped, and
  // QV_Wing and the pivot node have no partner. The bone root is bound although the map does not
  // name it.
  EXPECT_EQ(kernel.LoadMotionRoots(motion, *character, nullptr, nullptr, 0), QV_OK);
  // The bone root and the hips take translation and rotation, other
  // humanoid bones rotation only.
  const std::vector<std::pair<WString, std::uint32_t>> expected = {
      {u"QV_BoneRoot", 3}, {u"QV_Hips", 3}, {u"QV_Spine", 1}};
  EXPECT_EQ(bound, expected);
  EXPECT_TRUE(curves);
  // Option 0x100 asks for keyframe controls.
  bound.clear();
  // The same motion can be bound again after a clear, and the option changes only the last
  // argument, so the bones and kinds must be the same as before.
  EXPECT_EQ(kernel.LoadMotionRoots(motion, *character, nullptr, nullptr, 0x100), QV_OK);
  EXPECT_FALSE(curves);
  EXPECT_EQ(bound, expected);
  // A failing conversion ends the binding with its answer.
  kernel.Services.BindMotionBone = [&](CNode&, CNode&, float, std::uint32_t, bool) { return QV_E_OUT_OF_MEMORY; };
  // Calls the binding directly, without the version check and the options of LoadMotionRoots
  // around it.
  EXPECT_EQ(kernel.BindMotionRoots(motion, *character, true), QV_E_OUT_OF_MEMORY);
  // A character of another category binds nothing.
  bound.clear();
  CPointer<CNode> prop = MakeNode(u"P", 0x02000000);
  // The prop does have a bone of a matching name, so the empty result comes from its kind and not
  // from a missing partner.
  prop->AttachChild(MakeNode(u"QV_Hips", 0x02000000).Get());
  EXPECT_EQ(kernel.BindMotionRoots(motion, *prop, true), QV_NOTHING);
  EXPECT_TRUE(bound.empty());
}

// ---- Small operations.

TEST(KernelUtilities, UniqueNamesCountUpFromZero) {
  std::vector<CPointer<CNode>> nodes;
  std::vector<const CBase*> list;
  // The nodes vector keeps the objects alive, since the list handed to the function holds only
  // plain pointers.
  auto take = [&](const char16_t* name) {
    nodes.push_back(MakeNode(name, 0));
    list.push_back(nodes.back().Get());
  };
  bool called = false;
  auto suffix = [&](const WString& b, std::int32_t n) { called = true; return MakeNumberedName(b, n); };
  // The name is free, so it comes back as it is and the function that numbers names is not called.
  EXPECT_EQ(MakeUniqueName(list, u"Walk", suffix, SplitNumberedName), u"Walk");
  EXPECT_FALSE(called);
  take(u"Walk");
  take(u"Walk(0)");
  // "Walk" and "Walk(0)" are taken, so the first free number is 1.
  EXPECT_EQ(MakeUniqueName(list, u"Walk", suffix, SplitNumberedName), u"Walk(1)");
  take(u"Walk(3)");
  // The number is split off first and the count starts again from zero: with "Walk(0)" taken the
  // result is "Walk(1)" and not "Walk(4)".
  EXPECT_EQ(MakeUniqueName(list, u"Walk(3)", suffix, SplitNumberedName), u"Walk(1)");
  take(u"Run(x)");
  // "x" is no number, so the whole text counts as the base name and gets its own number behind it.
  EXPECT_EQ(MakeUniqueName(list, u"Run(x)", suffix, SplitNumberedName), u"Run(x)(0)");
  // Calling an empty std::function throws, and the function lets that reach the caller. The name
  // must be taken for this, as a free one needs no number.
  EXPECT_THROW(MakeUniqueName(list, u"Walk", {}, SplitNumberedName), std::bad_function_call);
}

TEST(KernelUtilities, ClipKeySearchCases) {
  const std::vector<QVTime> keys = {0, 100, 200};
  // Answer 1 means before the first key, 2 at or after the last, 3 on a key, 4 between two keys
  // found going forward and 5 found going backward. Time 150 from hint 0 gives 4 with keys 1 and 2
  // and distance 50; from hint 2 it gives 5. Hint 9 is beyond the three keys and gives the same
  // kind of answer as a forward search.
  const struct {
    QVTime time;
    std::size_t hint;
    std::int32_t answer;
    std::size_t a, b;
    QVTime distance;
  } cases[] = {
      {150, 0, 4, 1, 2, 50}, {150, 2, 5, 1, 2, 50}, {100, 0, 3, 1, 1, 0}, {100, 2, 3, 1, 1, 100},
      {250, 0, 2, 2, 2, 0},  {200, 1, 2, 2, 2, 0},  {-5, 1, 1, 0, 0, 0},  {50, 9, 4, 0, 1, 50},
      {0, 2, 3, 0, 0, 100},
  };
  // A key met searching backward keeps the distance to the key after it.
  for (const auto& c : cases) {
    // The start values are ones no case expects, so an output that the function does not set is
    // noticed.
    std::size_t a = 99, b = 99;
    QVTime d = -1;
    EXPECT_EQ(FindMotionClipKeyAtTime(keys, c.time, c.hint, d, a, b), c.answer) << c.time << " " << c.hint;
    EXPECT_EQ(a, c.a) << c.time << " " << c.hint;
    EXPECT_EQ(b, c.b) << c.time << " " << c.hint;
    EXPECT_EQ(d, c.distance) << c.time << " " << c.hint;
  }
  std::size_t a = 0, b = 0;
  QVTime d = 0;
  // With no keys the answer is 0, and there is no key index to give.
  EXPECT_EQ(FindMotionClipKeyAtTime({}, 5, 0, d, a, b), 0);
}

TEST(KernelUtilities, PivotNodesReportsAndStamps) {
  std::vector<CPointer<CNode>> hold;
  std::vector<CNode*> list;
  for (int i = 0; i < 3; ++i) {
    hold.push_back(MakeNode(u"_Object_Pivot_Node_", 0));
    list.push_back(hold.back().Get());
  }
  std::vector<CNode*> copy = list;
  RemoveFirstPivotNode(copy);
  ASSERT_EQ(copy.size(), 2u);
  // The order of the rest is not kept by shifting: if the first entry were erased and the others
  // moved down, list[2] would be at place 1.
  EXPECT_EQ(copy[1], list[1]);
  RemovePivotNodes(list);
  EXPECT_TRUE(list.empty());

  std::vector<SReportEntry> report;
  EXPECT_EQ(AddUniqueReportEntry(report, 2, u"a", nullptr, u"b"), QV_OK);
  // The same entry a second time is accepted but not stored. The third differs only in its last
  // text and does count, which makes two.
  EXPECT_EQ(AddUniqueReportEntry(report, 2, u"a", nullptr, u"b"), QV_OK);
  EXPECT_EQ(AddUniqueReportEntry(report, 2, u"a", nullptr, u"c"), QV_OK);
  EXPECT_EQ(report.size(), 2u);

  CPointer<CNode> root = MakeNode(u"R", 7);
  root->AttachChild(MakeNode(u"C", 9).Get());
  // Both old ids are replaced, whatever they were. The low byte comes from the last argument and
  // the rest from the second: 0xFD0000FF with 0x10 gives 0xFD000010.
  EXPECT_EQ(SetSubtreeCustomId(root.Get(), 0xFD0000FFu, 0x10), QV_OK);
  EXPECT_EQ(root->CustomID, 0xFD000010u);
  EXPECT_EQ(static_cast<CNode*>(root->FindChild(nullptr, nullptr, false, false))->CustomID, 0xFD000010u);
  EXPECT_EQ(SetSubtreeCustomId(nullptr, 1, 0), QV_OK);
}

TEST(KernelUtilities, LeadingKeyframeControl) {
  EXPECT_EQ(EnsureLeadingKeyframeControl(nullptr), QV_E_INVALID_ARG);
  CPointer<CNode> bare = MakeNode(u"A", 0);
  // The rest position is not zero, so the key made below can be seen to take its value from the
  // node.
  bare->Basis.Translate = {1.0f, 2.0f, 3.0f};
  ASSERT_EQ(EnsureLeadingKeyframeControl(bare.Get()), QV_OK);
  auto* keys = ObjectCast<CKeyframeControl>(bare->GetControl());
  ASSERT_NE(keys, nullptr);
  ASSERT_EQ(keys->GetKeyCount(), 1u);
  CTransform<float> t;
  keys->GetKeyTransform(0, t);
  EXPECT_EQ(t.Translate.y, 2.0f);
  // A keyframe control already stands first, so the second call changes nothing and says so.
  EXPECT_EQ(EnsureLeadingKeyframeControl(bare.Get()), QV_NOTHING);

  CPointer<CNode> linked = MakeNode(u"B", 0);
  CPointer<CLinkControl> link(new CLinkControl);
  linked->AddControl(link.Get());
  // The node has a control of another class. The new one must go in front of it and keep it as the
  // next in the chain, so it is not lost.
  ASSERT_EQ(EnsureLeadingKeyframeControl(linked.Get()), QV_OK);
  CControl* first = linked->GetControl();
  ASSERT_NE(ObjectCast<CKeyframeControl>(first), nullptr);
  EXPECT_EQ(static_cast<CChainedControl*>(first)->GetNextControl(), link.Get());
}

TEST(KernelUtilities, CharacterRecordsAreMadeOnce) {
  CPointer<CNode> node = MakeNode(u"C", 0x01000200);
  ASSERT_EQ(EnsureCharacterCustomData(*node), QV_OK);
  // The second call must find the records of the first; if it added its own, the count below would
  // be six and not three.
  ASSERT_EQ(EnsureCharacterCustomData(*node), QV_OK);
  int count = 0;
  for (CCustomData* d = node->GetCustomData(); d; d = d->GetNext()) ++count;
  EXPECT_EQ(count, 3);
  EXPECT_NE(FindCharacterData(node.Get()), nullptr);
}

}  // namespace

namespace {

// ---- Retarget of motion roots.

struct CRetargetFixture {
  // The services below hold a pointer to this fixture, so it has to stay where it was built while
  // the kernel can call them.
  CKZKernel Kernel{0};
  CPointer<CNode> Character = MakeNode(u"C", 0x01000200);
  CStream Motion;
  CPointer<CNode> Root = MakeNode(u"QV_MotionFileRoot", 0);
  std::int32_t Comparison = 1;
  std::vector<std::string> Calls;
  CRetargetFixture() {
    Root->AttachChild(MakeNode(u"QV_BoneRoot", 0).Get());
    Motion.AddRootNode(Root.Get());
    // The two further roots are there to show whether a retarget drops them: one root is left
    // after it, and three after a transfer or a refusal.
    Motion.AddRootNode(MakeNode(u"Second", 0).Get());
    Motion.AddRootNode(MakeNode(u"Third", 0).Get());
    auto& s = Kernel.Services;
    // Passes on the number chosen by the test. 1 leads to the retarget, 0 to the transfer, and 3
    // and 7 are refused.
    s.CompareSkeletons = [this](CNode&, CNode&, std::int32_t& k) {
      Calls.push_back("compare");
      k = Comparison;
      return QV_OK;
    };
    s.TransferMotion = [this](CNode&, CNode&, bool, float) {
      Calls.push_back("transfer");
      return QV_OK;
    };
    s.HasIkSolver = [](CNode&) { return true; };
    s.GetHipsFrameCount = [](CNode&, std::int32_t& frames) {
      // The retarget service checks that it receives this same 12, so the frame count must pass
      // from one service to the other.
      frames = 12;
      return QV_OK;
    };
    s.RetargetMotion = [this](CNode&, CNode&, const WString&, QVTime, std::int32_t frames, float rate,
                              CPointer<CNode>& result, CProgress*, bool) {
      EXPECT_EQ(frames, 12);
      EXPECT_EQ(rate, 60.0f);
      Calls.push_back("retarget");
      // The id differs from the character's 0x01000200, so the test can see that the file root
      // takes its id from the result.
      result = MakeNode(u"QV_Hips", 0x01000277);
      return QV_OK;
    };
    s.ReconcileRetargetControls = [this](CNode&, CNode&, CNode&) {
      Calls.push_back("reconcile");
      return QV_OK;
    };
    s.BuildRetargetIkManData = [](CNode&, CNode&, CPointer<CCustomData>&) { return QV_OK; };
  }
};

TEST(Retarget, OrdinaryRootsFollowTheComparison) {
  {
    CRetargetFixture f;
    bool done = false;
    // The motion's bone root is replaced by the hips that the service returned. The file root
    // itself stays the same object with the same name but takes over the id of the result.
    ASSERT_EQ(f.Kernel.RetargetExtendedRoot(f.Motion, *f.Character, nullptr, &done, 0), QV_OK);
    EXPECT_EQ(f.Calls, (std::vector<std::string>{"compare", "retarget", "reconcile"}));
    EXPECT_FALSE(done);  // only the extended road sets it
    EXPECT_EQ(f.Kernel.CurrentHumanCoreKind, 0);
    EXPECT_EQ(f.Root->NameRef(), u"QV_MotionFileRoot");
    ASSERT_EQ(f.Root->GetChildCount(), 1u);
    EXPECT_EQ(f.Root->GetChild(0)->NameRef(), u"QV_Hips");
    EXPECT_EQ(f.Root->CustomID, 0x01000277u);
    EXPECT_EQ(f.Motion.GetRootNodeCount(), 1u);
  }
  {
    // The same skeleton: transferred, nothing else changes.
    CRetargetFixture f;
    f.Comparison = 0;
    ASSERT_EQ(f.Kernel.RetargetExtendedRoot(f.Motion, *f.Character, nullptr, nullptr, 0), QV_OK);
    EXPECT_EQ(f.Calls, (std::vector<std::string>{"compare", "transfer"}));
    EXPECT_EQ(f.Motion.GetRootNodeCount(), 3u);
    EXPECT_EQ(f.Root->GetChild(0)->NameRef(), u"QV_BoneRoot");
    // Bit 0x200 forces the retarget without comparing.
    f.Calls.clear();
    // The comparison is still set to 0, which would lead to a transfer, so only the option can be
    // the reason for the retarget.
    ASSERT_EQ(f.Kernel.RetargetExtendedRoot(f.Motion, *f.Character, nullptr, nullptr, 0x200), QV_OK);
    EXPECT_EQ(f.Calls, (std::vector<std::string>{"retarget", "reconcile"}));
  }
  const struct {
    std::int32_t comparison;
    Result answer;
  } refusals[] = {{3, QV_E_FAIL}, {7, QV_E_NOT_SUPPORTED}};
  for (const auto& c : refusals) {
    CRetargetFixture f;
    f.Comparison = c.comparison;
    EXPECT_EQ(f.Kernel.RetargetExtendedRoot(f.Motion, *f.Character, nullptr, nullptr, 0), c.answer);
    // A refusal must come before any change, so all three roots are still in the stream.
    EXPECT_EQ(f.Motion.GetRootNodeCount(), 3u);
  }
  {
    CRetargetFixture f;
    // The frame count is needed for the retarget. The option 0x200 skips the comparison, so the
    // missing service is what fails.
    f.Kernel.Services.GetHipsFrameCount = {};
    EXPECT_EQ(f.Kernel.RetargetExtendedRoot(f.Motion, *f.Character, nullptr, nullptr, 0x200), QV_E_BAD_DATA);
  }
  CKZKernel kernel(0);
  CStream empty;
  CPointer<CNode> c = MakeNode(u"C", 0x01000200);
  EXPECT_EQ(kernel.RetargetExtendedRoot(empty, *c, nullptr, nullptr, 0), QV_NOTHING);
}

TEST(Retarget, AnExtendedRootNeedsTheMotionBoneCharacter) {
  CScratchFolder scratch;
  CRetargetFixture f;
  CPathDictionary folders;
  // The folder has no file for the motion bone character in it, so it cannot be loaded.
  folders.SetPath(kFolderConversion, FromNativePath(scratch.Path.string() + "/"));
  f.Kernel.SetPathDictionary(&folders);
  // A child of this name is what makes the root an extended one and sends it down the other road.
  f.Root->AttachChild(MakeNode(u"QV_MotionRoot", 0).Get());
  bool done = false;
  const Result r = f.Kernel.RetargetExtendedRoot(f.Motion, *f.Character, nullptr, &done, 0);
  EXPECT_TRUE(Failed(r));
  EXPECT_FALSE(done);
  // None of the fixture's services may run, as the bone character is fetched before any of them is
  // used.
  EXPECT_TRUE(f.Calls.empty());
  EXPECT_EQ(f.Motion.GetRootNodeCount(), 3u);
  CPointer<CNode> bones;
  EXPECT_TRUE(Failed(f.Kernel.GetMotionBoneCharacter(bones)));
  // A failed call leaves the pointer empty, so nothing half loaded is handed out.
  EXPECT_EQ(bones.Get(), nullptr);
  EXPECT_TRUE(scratch.CurrentFolderEmpty());
}

}  // namespace

#include "qv/control/RTSClipControl.h"
#include "qv/kernel/ClipHelpers.h"

namespace {

// Makes a small control with a single key, to serve as a clip that the tests can tell from others
// by its address.
CPointer<CKeyframeControl> Source() {
  CPointer<CKeyframeControl> c(new CKeyframeControl);
  c->SetKeyAt(0, CTransform<float>::Identity(), TT_NONE, 50.0f);
  return c;
}

// The strength is 0 by default, which lets the first test see that inserting a key sets its own
// value.
CClipKey KeyAt(QVTime time, std::int32_t clip, std::int32_t type = TT_NONE, float strength = 0.0f) {
  CClipKey k;
  k.Time = time;
  k.ClipID = clip;
  k.TransitionType = type;
  k.TransitionStrength = strength;
  return k;
}

TEST(ClipHelpers, KeysAreInsertedOrReplacedAtTheirTime) {
  CPointer<CRTSClipControl> clip(new CRTSClipControl);
  ASSERT_EQ(InsertOrReplaceClipKey(*clip, KeyAt(100, 0)), QV_OK);
  ASSERT_EQ(clip->Keys.size(), 1u);
  EXPECT_EQ(clip->Keys[0].TransitionType, 0);
  // The key came with strength 0 and is stored with 50, so a new key does not keep the transition
  // it was given.
  EXPECT_EQ(clip->Keys[0].TransitionStrength, 50.0f);
  // These values differ from what an insertion would give, so the test can see that a replacement
  // at the same time keeps the old transition and takes over only the clip and the loop count.
  clip->Keys[0].TransitionType = 3;
  clip->Keys[0].TransitionStrength = 20.0f;
  CClipKey replacement = KeyAt(100, 4);
  replacement.LoopCount = 7.0f;
  ASSERT_EQ(InsertOrReplaceClipKey(*clip, replacement), QV_OK);
  ASSERT_EQ(clip->Keys.size(), 1u);
  EXPECT_EQ(clip->Keys[0].TransitionType, 3);
  EXPECT_EQ(clip->Keys[0].TransitionStrength, 20.0f);
  EXPECT_EQ(clip->Keys[0].ClipID, 4);
  EXPECT_EQ(clip->Keys[0].LoopCount, 7.0f);
  ASSERT_EQ(InsertOrReplaceClipKey(*clip, KeyAt(50, 1)), QV_OK);
  // The key at 50 came last but stands first, because the list is kept in order of time.
  EXPECT_EQ(clip->Keys[0].Time, 50);
}

TEST(ClipHelpers, UnusedControlsGoUnlessStaticOrUsedThroughANestedClip) {
  CPointer<CNode> node(new CNode);
  CPointer<CRTSClipControl> clip(new CRTSClipControl);
  node->AddControl(clip.Get());
  CPointer<CKeyframeControl> used = Source(), spare = Source(), unused = Source(), shared = Source();
  CPointer<CRTSClipControl> nested(new CRTSClipControl);
  ASSERT_EQ(nested->AddClip(shared.Get(), false), QV_OK);
  // Without a key of its own the nested clip would not use the shared control, and that one would
  // count as unused.
  nested->Keys.push_back(KeyAt(0, 0));
  ASSERT_EQ(clip->AddClip(used.Get(), false), QV_OK);    // 0, keyed
  ASSERT_EQ(clip->AddClip(spare.Get(), true), QV_OK);    // 1, static
  ASSERT_EQ(clip->AddClip(unused.Get(), false), QV_OK);  // 2
  ASSERT_EQ(clip->AddClip(nested.Get(), false), QV_OK);  // 3, keyed
  ASSERT_EQ(clip->AddClip(shared.Get(), false), QV_OK);  // 4, used inside 3
  clip->Keys = {KeyAt(0, 0), KeyAt(10, 3)};
  // The flag keeps static clips, so only clip 2 goes. The nested clip moves from place 3 to 2, and
  // the key that named it must be changed to match.
  ASSERT_EQ(RemoveUnusedClipControls(*clip, true), QV_OK);
  ASSERT_EQ(clip->Layers.size(), 4u);
  EXPECT_EQ(clip->Layers[1].Get(), spare.Get());
  EXPECT_EQ(clip->Layers[2].Get(), nested.Get());
  EXPECT_EQ(clip->Keys[1].ClipID, 2);
  // Without the flag the static clip goes as well. Used, nested and shared are left, the last of
  // them without a key in the outer clip.
  ASSERT_EQ(RemoveUnusedClipControls(*clip, false), QV_OK);
  EXPECT_EQ(clip->Layers.size(), 3u);

  // Keys from a file that name no control.
  for (std::int32_t bad : {-1, 3, 99}) {
    clip->Keys = {KeyAt(0, bad)};
    EXPECT_EQ(RemoveUnusedClipControls(*clip, false), QV_E_BAD_DATA) << bad;
  }
  EXPECT_EQ(clip->Layers.size(), 3u);
  ASSERT_EQ(ClearClip(*clip), QV_OK);
  EXPECT_TRUE(clip->Layers.empty());
  EXPECT_TRUE(clip->Keys.empty());
}

}  // namespace

#include "qv/control/MotionClipControl.h"
#include "qv/control/RTSLayerControl.h"

namespace {

// Makes a channel with one clip and one key at time 40 that names it. The loop count is a
// parameter so that a test can recognise the key later.
CPointer<CMotionClipControl> ChannelWith(CControl* layer, float loops) {
  CPointer<CMotionClipControl> clip(new CMotionClipControl);
  clip->SetName(u"MotionChannel");
  clip->AddClip(layer, false);
  CMotionClipKey key;
  key.ClipID = 0;
  key.LoopCount = loops;
  key.Time = 40;
  clip->SetMotionClipKey(key);
  return clip;
}

TEST(MotionLoad, UserLayerBonesGetAFreshMotionChannel) {
  CKZKernel kernel(0);
  CPointer<CNode> character = MakeNode(u"C", 0x01000300);
  CStream motion;
  CPointer<CNode> file = MakeNode(u"QV_MotionFileRoot", 0);
  file->AttachChild(MakeNode(u"QV_BoneRoot", 0).Get());
  motion.AddRootNode(file.Get());
  CPointer<CNode> user = MakeNode(u"QV_MotionWithUserLayerFileRoot", 0);
  CPointer<CNode> bones = MakeNode(u"QV_BoneRoot", 0);
  user->AttachChild(bones.Get());
  motion.AddRootNode(user.Get());
  CPointer<CNode> a = MakeNode(u"A", 0), b = MakeNode(u"B", 0);
  bones->AttachChild(a.Get());
  bones->AttachChild(b.Get());
  CPointer<CRTSLayerControl> layer(new CRTSLayerControl);
  // The loop count 3 is looked for again in the new channel, to show that the key was carried
  // over.
  CPointer<CMotionClipControl> old = ChannelWith(layer.Get(), 3.0f);
  a->AddControl(old.Get());
  // Without a skeleton the character's motion target cannot be made, and
  // the binding ends there.
  EXPECT_EQ(kernel.BindMotionRoots(motion, *character, true), QV_E_FAIL);
  // The failed call must leave the motion as it was, so the bone still has its old channel and the
  // next call can start from it.
  EXPECT_EQ(a->GetControl(), static_cast<CControl*>(old.Get()));
  character->AttachChild(MakeNode(u"QV_BoneRoot", 0x01000300).Get());
  ASSERT_EQ(kernel.BindMotionRoots(motion, *character, true), QV_OK);
  auto* fresh = ObjectCast<CMotionClipControl>(a->GetControl());
  ASSERT_NE(fresh, nullptr);
  // The channel is a new object, but the layer control in it is the same one. It has been moved
  // and not copied, which is why the old channel is empty below.
  EXPECT_NE(fresh, old.Get());
  EXPECT_EQ(fresh->NameRef(), u"MotionChannel");
  ASSERT_EQ(fresh->Layers.size(), 1u);
  EXPECT_EQ(fresh->Layers[0].Get(), layer.Get());
  ASSERT_EQ(fresh->Keys.size(), 1u);
  EXPECT_EQ(fresh->Keys[0].LoopCount, 3.0f);
  EXPECT_EQ(fresh->Keys[0].ClipID, 0);
  EXPECT_TRUE(old->Layers.empty());
  // A bone that had no channel is not given one.
  EXPECT_EQ(b->GetControl(), nullptr);

  // A clip control without a layer control stops the pass.
  CPointer<CKeyframeControl> keys(new CKeyframeControl);
  // The channel has the right name and class but holds a keyframe control where a layer control is
  // needed.
  b->AddControl(ChannelWith(keys.Get(), 1.0f).Get());
  EXPECT_EQ(kernel.BindMotionRoots(motion, *character, true), QV_E_BAD_DATA);
}

}  // namespace

#include "qv/object/ClassCreator.h"
#include "qv/object/RawData.h"
#include "qv/persistence/ContentFiles.h"
#include "qv/persistence/ContentPackage.h"
#include "qv/scene/SceneClasses.h"

namespace {

std::vector<std::uint32_t> MorvikVersions(CStream& stream) {
  std::vector<std::uint32_t> out;
  // Collects the versions in stored order and passes over records of other classes or
  // applications, so a doubled stamp would show as a second entry.
  for (std::size_t i = 0; i < stream.GetExtendInfoCount(); ++i)
    if (auto* r = ObjectCast<CVersionData>(stream.GetExtendInfoAt(i)); r && r->AppName == u"Morvik")
      out.push_back(static_cast<std::uint32_t>(r->AppVersion));
  return out;
}

// A motion file of the given version; with a capture, root 1 carries it as
// "MotionInfo" (kind 3, HTR) and "MotionFile".
WString WriteMotionFile(const fs::path& path, std::int32_t version, bool capture) {
  CStream stream;
  CPointer<CNode> root = MakeNode(u"MotionRoot", 0);
  stream.AddRootNode(root.Get());
  if (capture) {
    CPointer<CRawData> info(new CRawData), file(new CRawData);
    info->SetName(u"MotionInfo");
    const std::int32_t record[2] = {0, 3};  // the kind is the second word
    info->SetBytes(sizeof record, record);
    file->SetName(u"MotionFile");
    // Seven bytes are the letters alone, without the closing zero of the literal; the test
    // compares the extracted file with just these letters.
    file->SetBytes(7, "HTRDATA");
    // The second record hangs on the first by its link, so only the first is added as a root.
    info->SetNextLink(file.Get());
    stream.AddRootNode(info.Get());
  }
  const WString wide = FromNativePath(path.string());
  EXPECT_EQ(WritePackage(wide, stream, u"Morvik", version, nullptr, nullptr, nullptr, nullptr), QV_OK);
  return wide;
}

TEST(MotionLoad, ContentFilesAreStampedWithTheirWorkingVersion) {
  // The classes must be registered before a package is read, since the reader has to create
  // objects from their stored class names.
  RegisterCreatorLists();
  RegisterSceneClasses();
  CScratchFolder scratch;
  CKZKernel kernel(0);
  const struct {
    std::int32_t version;
    Result answer;
    std::vector<std::uint32_t> records;
  } cases[] = {
      {8000000, QV_OK, {8000000}},
      {4300000, QV_OK, {4300000}},
      {4990000, QV_E_TOO_NEW, {4990000}},
  };
  for (const auto& c : cases) {
    // The extension is in capitals here and in mixed case in the next test, so both spellings must
    // be accepted. The same file is written anew for each version.
    const WString path = WriteMotionFile(scratch.Path / "walk.KZMOTION", c.version, false);
    CStream stream;
    EXPECT_EQ(kernel.LoadMotionFile(stream, path, 4, true), c.answer) << c.version;
    EXPECT_EQ(MorvikVersions(stream), c.records) << c.version;
    WString loadedFrom;
    stream.GetFilePath(loadedFrom);
    // The stream learns its file path only when the load succeeds. The version that is refused as
    // too new still leaves its record in the stream, but no path.
    EXPECT_EQ(loadedFrom == path, c.answer == QV_OK) << c.version;
  }
  EXPECT_TRUE(scratch.CurrentFolderEmpty());
}

TEST(MotionLoad, AnEmbeddedCaptureIsReadFromTheTempFolderAndRemoved) {
  RegisterCreatorLists();
  RegisterSceneClasses();
  CScratchFolder scratch;
  const WString path = WriteMotionFile(scratch.Path / "old.kzMotion", 4300000, true);
  CKZKernel kernel(0);
  WString readFrom;
  std::string bytes;
  kernel.Services.ReadMotionCapture = [&](const WString& file, CPointer<CNode>& root) {
    readFrom = file;
    // The bytes have to be read here, inside the service, because the file exists only during the
    // call.
    std::ifstream in(ToNativePath(file), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    root = MakeCapture(u"LowerTorso", 1);
    return QV_OK;
  };
  CStream stream;
  ASSERT_EQ(kernel.LoadMotionFile(stream, path, 4, true), QV_OK);
  EXPECT_EQ(bytes, "HTRDATA");
  const std::string temp = fs::temp_directory_path().string();
  // rfind with position 0 tests only the start of the text, so 0 means that the path begins with
  // the temporary folder.
  EXPECT_EQ(ToNativePath(readFrom).rfind(temp, 0), 0u);
  EXPECT_EQ(ToNativePath(readFrom).substr(ToNativePath(readFrom).size() - 4), ".htr");
  EXPECT_FALSE(fs::exists(ToNativePath(readFrom)));
  // The file was written as 4300000, but the capture is imported as 3000000, and that must be the
  // one version left in the stream.
  EXPECT_EQ(MorvikVersions(stream), std::vector<std::uint32_t>{3000000});
  auto* root = ObjectCast<CNode>(stream.GetRootNode(0));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->NameRef(), u"MotionRoot");
  EXPECT_TRUE(scratch.CurrentFolderEmpty());
}

}  // namespace

#include "qv/control/LookAtControl.h"
#include "qv/control/ShareControl.h"

namespace {

// A character (or template) with bones under "QV_BoneRoot".
CPointer<CNode> WithBones(std::uint32_t kind, std::initializer_list<const char16_t*> names) {
  // All named bones are direct children of the bone root, so the tests depend on names and not on
  // a real bone order.
  CPointer<CNode> root = MakeNode(u"Avatar", kind);
  CPointer<CNode> bones = MakeNode(u"QV_BoneRoot", kind);
  for (const char16_t* n : names) bones->AttachChild(MakeNode(n, kind).Get());
  root->AttachChild(bones.Get());
  return root;
}

// Searches the whole tree below the given root by class and name. The same name exists in both
// trees of a test, so the root decides which one is meant.
CNode* Bone(CNode* root, const char16_t* name) {
  const WString wanted = name;
  ObjectFilter filter;
  filter.Rtti = &CNode::Rtti();
  filter.Name = &wanted;
  return static_cast<CNode*>(root->FindObject(filter));
}

TEST(TemplateReplace, LookAtEntriesStayForBonesWithALookAtControl) {
  CPointer<CNode> source = WithBones(0x01000200, {u"QV_L_Eye", u"QV_R_Eye", u"QV_Head"});
  CPointer<CAvatarProfile> profile(new CAvatarProfile);
  std::map<WString, CAvatarProfile::CLookAtSetting> map;
  for (const char16_t* n : {u"QV_L_Eye", u"QV_R_Eye", u"QV_Head"}) map[n] = {};
  profile->SetLookAtMap(map);
  source->AddCustomData(profile.Get());
  CPointer<CNode> character = WithBones(0x01000200, {u"QV_L_Eye", u"QV_Head"});
  CPointer<CLookAtControl> look(new CLookAtControl);
  // Three entries meet three situations: the left eye has a control and stays, the head has none,
  // and the right eye is missing from the character. The last two are dropped.
  Bone(character.Get(), u"QV_L_Eye")->AddControl(look.Get());
  ASSERT_EQ(ReplaceLookAtFromAvatarImpl(*character, *source), QV_OK);
  // The character had no avatar profile before, so the replacement has to make one.
  auto* made = static_cast<CAvatarProfile*>(FindObjectOfClass(character.Get(), CAvatarProfile::Rtti()));
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(made->LookAtMap.size(), 1u);
  EXPECT_EQ(made->LookAtMap.begin()->first, u"QV_L_Eye");
  CPointer<CNode> older = WithBones(0x01000100, {u"QV_L_Eye"});
  // The two ids differ, 0x01000100 against 0x01000200, and the replacement is refused although the
  // bone names match.
  EXPECT_EQ(ReplaceLookAtFromAvatarImpl(*older, *source), QV_E_BAD_DATA);
}

TEST(TemplateReplace, TwistBonesAreClonedOntoTheBonesOfTheSameName) {
  CPointer<CNode> source = WithBones(0x01000200, {u"QV_L_UpperArm", u"QV_L_UpperArmTwist01", u"QV_Tail"});
  CPointer<CShareControl> twist(new CShareControl);
  twist->ResizeReferences(1);
  CShareReference record;
  record.RYActive = true;
  record.RYWeight = 0.5f;
  record.Reference = Bone(source.Get(), u"QV_L_UpperArm");
  twist->SetReferenceAt(0, record);
  Bone(source.Get(), u"QV_L_UpperArmTwist01")->AddControl(twist.Get());
  CPointer<CShareControl> onRoot(new CShareControl);
  // A control on the source's bone root is added to check that the root is passed over.
  Bone(source.Get(), u"QV_BoneRoot")->AddControl(onRoot.Get());

  CPointer<CNode> character = WithBones(0x01000200, {u"QV_L_UpperArm", u"QV_L_UpperArmTwist01"});
  CNode* target = Bone(character.Get(), u"QV_L_UpperArmTwist01");
  // The old control must give way to the new one, not stand beside it.
  CPointer<CShareControl> old(new CShareControl);
  target->AddControl(old.Get());
  ASSERT_EQ(ReplaceTwistBoneFromAvatarImpl(*character, *source), QV_OK);
  auto* copied = ObjectCast<CShareControl>(target->GetControl());
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, old.Get());
  EXPECT_NE(copied, twist.Get());
  ASSERT_EQ(copied->GetReferences().size(), 1u);
  // The copy must point to the upper arm of the character. A plain copy of the record would still
  // point into the source tree.
  EXPECT_EQ(copied->GetReferences()[0].Reference, Bone(character.Get(), u"QV_L_UpperArm"));
  EXPECT_EQ(copied->GetReferences()[0].RYWeight, 0.5f);
  EXPECT_EQ(Bone(character.Get(), u"QV_BoneRoot")->GetControl(), nullptr);  // the root's own is not copied

  // A reference the character lacks.
  record.Reference = Bone(source.Get(), u"QV_Tail");
  twist->SetReferenceAt(0, record);
  EXPECT_EQ(ReplaceTwistBoneFromAvatarImpl(*character, *source), QV_E_BAD_DATA);
}

}  // namespace

namespace QV {
namespace {

TEST(MotionApply, TheKernelAppliesAtItsFrameRateAndReportsOnlyFailures) {
  CKZKernel kernel(0);
  CStream stream;
  CPointer<CNode> character = MakeNode(u"Character", 0x01000101u);
  EXPECT_EQ(kernel.ApplyMotion(stream, u"Walk", *character, 0, 0, 0), QV_NOTHING) << "no apply service";
  struct Seen {
    WString Name;
    QVTime Start = -1;
    std::uint32_t Flags = 0;
    std::int32_t Mode = 0;
    float Rate = 0.0f;
  } seen;
  // A positive number is a success code with extra meaning for the service; the kernel is expected
  // to turn it into QV_OK.
  Result answer = 5;
  // The answer is held by reference, so the test can change it later without setting the service
  // again.
  kernel.Services.ApplyMotionToCharacter = [&](CStream&, CNode& node, const WString& name, QVTime start,
                                               std::uint32_t flags, std::int32_t mode, float rate) {
    EXPECT_EQ(&node, character.Get());
    seen = {name, start, flags, mode, rate};
    return answer;
  };
  EXPECT_EQ(kernel.ApplyMotion(stream, u"Walk", *character, 1200, 16u, 1), QV_OK) << "a positive answer is 0";
  EXPECT_EQ(seen.Name, u"Walk");
  EXPECT_EQ(seen.Start, 1200);
  EXPECT_EQ(seen.Flags, 16u);
  EXPECT_EQ(seen.Mode, 1);
  EXPECT_EQ(seen.Rate, 60.0f) << "a frame rate of 0 means 60";
  // A rate other than 0 is passed on as it is, and a failure code reaches the caller unchanged.
  kernel.FrameRate = 30.0f;
  answer = QV_E_CONTROL_MISSING;
  EXPECT_EQ(kernel.ApplyMotion(stream, u"Run", *character, 0, 0, 0), QV_E_CONTROL_MISSING);
  EXPECT_EQ(seen.Rate, 30.0f);
}

}  // namespace
}  // namespace QV
