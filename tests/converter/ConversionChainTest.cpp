// The converter frame: the step order of both stages against golden traces
// for each content version and kind, the failure that ends a stage, the final
// steps of a character load, the older-motion check and the node-kind tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "SyntheticCharacters.h"
#include "qv/motion/MotionClips.h"
#include "qv/character/AvatarProfile.h"
#include "qv/character/CharacterData.h"
#include "qv/converter/ConversionChain.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/object/Handle.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"

namespace QV::Convert {
namespace {

// The returned pointer owns the node, so keep it until the node is attached to a parent. The kind
// goes into CustomID, which the steps and kind tests go by.
CPointer<CNode> MakeNode(const std::u16string& name, std::uint32_t kind) {
  CPointer<CNode> n(new CNode);
  n->SetName(name);
  n->CustomID = kind;
  return n;
}

CPointer<CNode> MakeCharacter(std::uint32_t kind) { return kzconvtrace::MakeSyntheticCharacter(kind); }

// A file that cannot be opened is reported here and then read as an empty string, so the caller's
// comparison still runs.
std::string ReadGolden(const std::string& name) {
  std::ifstream in(std::string(QV_TEST_SOURCE_DIR) + "/golden/" + name);
  EXPECT_TRUE(in.good()) << "golden trace " << name;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One run of the stages: the content version and root kind put in, the result and the golden file
// expected out.
struct GoldenCase {
  std::uint32_t Version;
  std::uint32_t Kind;
  Result Answer;
  const char* Golden;
};

TEST(ConversionChain, StepOrderMatchesTheGoldenTraceForEachVersionAndKind) {
  // The versions sit on both sides of each limit: 7999999 still runs both stages, 8000000 to
  // 8000099 run stage 2 alone, and from 8000100 on nothing runs and the answer is QV_NOTHING.
  // Kinds that differ only in the low byte, such as 0x01000200 and 0x01000201, share a golden
  // file, while 0x01000300 has its own traces.
  const GoldenCase cases[] = {
      {3000000, 0x01000200u, QV_OK, "both_stages_character.txt"},
      {7990000, 0x01000201u, QV_OK, "both_stages_character.txt"},
      {7999999, 0x01000200u, QV_OK, "both_stages_character.txt"},
      {8000000, 0x01000200u, QV_OK, "stage2_character.txt"},
      {8000099, 0x010002FFu, QV_OK, "stage2_character.txt"},
      {8000100, 0x01000200u, QV_NOTHING, "none.txt"},
      {9000000, 0x01000200u, QV_NOTHING, "none.txt"},
      {7999999, 0x01000300u, QV_OK, "both_stages_unsupported_character.txt"},
      {8000000, 0x01000300u, QV_OK, "stage2_unsupported_character.txt"},
  };
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.Version << " kind 0x" << std::hex << c.Kind);
    // Each case needs its own character and context, because the steps change the tree and the
    // trace grows with every step run.
    CPointer<CNode> root = MakeCharacter(c.Kind);
    ConversionContext context;
    EXPECT_EQ(RunStagesForVersion(root.Get(), c.Version, context), c.Answer);
    EXPECT_EQ(FormatTrace(context.Trace), ReadGolden(c.Golden));
  }
}

TEST(ConversionChain, StageOneCountsNinetyFiveSlotsWithTheRepeatedSteps) {
  // Without props or particle holders every slot runs once on the root.
  CPointer<CNode> root = MakeNode(u"Character", 0x01000200u);
  CPointer<CNode> bones = MakeNode(u"QV_BoneRoot", 0x01000200u);
  EnsureRootChannelLayer(bones.Get());
  root->AttachChild(bones.Get());
  CPointer<CNode> hips = MakeNode(u"Hips", 0x01000200u);
  bones->AttachChild(hips.Get());
  kzconvtrace::AttachCharacterRig(root.Get(), hips.Get());
  CPointer<CAvatarProfile> avatar(new CAvatarProfile);
  root->AddCustomData(avatar.Get());
  CPointer<CCharacterData> data(new CCharacterData);
  root->AddCustomData(data.Get());
  ConversionContext context;
  // On failure the last trace entry names the step that ended the run.
  ASSERT_EQ(RunStagesForVersion(root.Get(), 7990000, context), QV_OK) << context.Trace.back().Step;
  std::size_t steps = 0, collects = 0;
  std::map<std::string, int> calls;
  for (const TraceEntry& e : context.Trace) {
    // Collections are not slots, so they are kept out of the step count.
    if (e.Step == "CollectTopNodesOfCategory") {
      ++collects;
      continue;
    }
    ++steps;
    ++calls[e.Step];
  }
  // 51 slots of stage 1 (the world update is one), 44 of stage 2. Without
  // props and particle holders the four prop steps, the particle step and
  // the three prop steps of stage 2 do not run; the root is a character,
  // not a mesh holder, so no vertex restore runs on it.
  EXPECT_EQ(steps, (51u - 4u - 1u - 1u) + (44u - 3u));
  EXPECT_EQ(collects, 0u) << "collections are traced only when they fail";
  // The count covers both stages together. A step that never ran reads as 0 here, since the map
  // creates the missing entry.
  for (const char* twice : {"RenameVisemeMorphTargets", "ConvertMaterialParameters", "FillAvatarEyeBoneLists",
                            "ResizeCtsVisemeChannels"})
    EXPECT_EQ(calls[twice], 2) << twice;
}

TEST(ConversionChain, MissingRootAndRejectedRootEndTheLoad) {
  {
    ConversionContext context;
    // Both calls share one context, so the empty trace afterwards shows that neither reached a
    // step.
    EXPECT_EQ(RunStagesForVersion(nullptr, 7999999, context), QV_E_BAD_DATA);
    EXPECT_EQ(RunStage2(nullptr, context), QV_E_BAD_DATA);
    EXPECT_TRUE(context.Trace.empty());
  }
  {
    // Not a character and no "ManRoot" child: the first step refuses it.
    CPointer<CNode> root = MakeNode(u"Scene", 0x03000000u);
    ConversionContext context;
    EXPECT_EQ(RunStagesForVersion(root.Get(), 7999999, context), QV_E_INVALID_ARG);
    EXPECT_EQ(FormatTrace(context.Trace), ReadGolden("manroot_failure.txt"));
  }
  {
    // With "ManRoot" every child of it must be a node; a non-character root
    // is then accepted.
    CPointer<CNode> root = MakeNode(u"Scene", 0x03000000u);
    CPointer<CNode> holder = MakeNode(u"ManRoot", 0);
    holder->AttachChild(MakeCharacter(0x01000200u).Get());
    root->AttachChild(holder.Get());
    ConversionContext context;
    // Any non-negative result counts as success, since a step may also answer with a code other
    // than QV_OK that is no failure. The same tree is sampled again below with only the mesh
    // added, so the mesh alone causes the refusal.
    EXPECT_GE(SampleLegacyCharacterMotion(root.Get(), context.LoadMaps, context.Snapshot, 0.0f), 0);
    CPointer<CTriMesh> mesh(new CTriMesh);
    holder->AttachChild(mesh.Get());
    EXPECT_EQ(SampleLegacyCharacterMotion(root.Get(), context.LoadMaps, context.Snapshot, 0.0f), QV_E_BAD_DATA)
        << "a mesh among the characters";
  }
  {
    // Stage 2 alone: a root of a category that carries no root channel
    // layer ends it at the layer's composition mode.
    CPointer<CNode> root = MakeNode(u"Scene", 0x07000000u);
    // Version 8000000 skips stage 1, whose first step would otherwise be the one to judge the
    // root.
    ConversionContext context;
    EXPECT_EQ(RunStagesForVersion(root.Get(), 8000000, context), QV_E_INVALID_ARG)
        << "stage 2 refuses a root of a category without root channel layer";
    // Guards the back() calls below, which need at least one entry.
    ASSERT_FALSE(context.Trace.empty());
    EXPECT_EQ(context.Trace.back().Step, "SetRootLayerCompositionMode");
    EXPECT_EQ(context.Trace.back().Code, QV_E_INVALID_ARG);
  }
}

TEST(ConversionChain, FinalStepsRunTheCharacterStepsOnlyForTypeFourWithoutTheSkipBit) {
  struct Case {
    std::uint32_t Kind;
    std::uint32_t Option;
    const char* Expected;
  };
  // The character steps need kind 0x010004xx and option bit 0x2000 clear. 0xDFFF is 0xFFFF less
  // 0x2000, so it sets every other low bit and shows that none of them skips the steps.
  // CloneSharedSubMaterials runs in all five cases.
  const Case cases[] = {
      {0x01000400u, 0, "RunConversionScripts = 0x00000000\nUpdateAutoHideMesh = 0x00000000\n"
                       "RefreshIKSolverBones = 0x00000000\nCloneSharedSubMaterials = 0x00000000\n"},
      {0x010004FFu, 0xDFFF, "RunConversionScripts = 0x00000000\nUpdateAutoHideMesh = 0x00000000\n"
                            "RefreshIKSolverBones = 0x00000000\nCloneSharedSubMaterials = 0x00000000\n"},
      {0x01000400u, 0x2000, "CloneSharedSubMaterials = 0x00000000\n"},
      {0x01000200u, 0, "CloneSharedSubMaterials = 0x00000000\n"},
      {0x03000000u, 0, "CloneSharedSubMaterials = 0x00000000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.Kind << " option " << c.Option);
    CPointer<CNode> root = MakeCharacter(c.Kind);
    ConversionContext context;
    std::vector<CNode*> seen;
    // Both hooks record the node they are given, which must be the root itself. Where the
    // character steps are skipped the list stays empty, and the trace comparison alone covers the
    // case.
    context.RunConversionScripts = [&](CNode* n) { seen.push_back(n); return QV_OK; };
    context.UpdateAutoHide = [&](CNode* n) { seen.push_back(n); return QV_OK; };
    EXPECT_EQ(RunFinalSteps(root.Get(), c.Option, context), QV_OK);
    EXPECT_EQ(FormatTrace(context.Trace), c.Expected);
    for (CNode* n : seen) EXPECT_EQ(n, root.Get());
  }
  // A failing auto-hide update fails the load before the IK bones are refreshed.
  CPointer<CNode> root = MakeNode(u"Character", 0x01000400u);
  // The script hook is left unset: its step is traced with code 1, which is no failure, so the run
  // goes on to the auto-hide step and ends there.
  ConversionContext context;
  context.UpdateAutoHide = [](CNode*) { return QV_E_FILE_NOT_FOUND; };
  EXPECT_EQ(RunFinalSteps(root.Get(), 0, context), QV_E_FILE_NOT_FOUND);
  EXPECT_EQ(FormatTrace(context.Trace), "RunConversionScripts = 0x00000001\nUpdateAutoHideMesh = 0x80000007\n");
  // A series character without its IK solver node fails at the refresh.
  ConversionContext bare;
  // With both hooks unset the first two steps pass, so the run gets as far as the refresh.
  EXPECT_EQ(RunFinalSteps(root.Get(), 0, bare), QV_E_BAD_DATA);
  EXPECT_EQ(bare.Trace.back().Step, "RefreshIKSolverBones");
}

TEST(ConversionChain, OlderMotionCheckRunsItsFourSteps) {
  CPointer<CNode> root = MakeNode(u"Motion", 0x01000200u);
  CPointer<CNode> second = MakeNode(u"Clip", 0);
  ConversionContext context;
  // The two middle steps answer 1, which neither stops the run nor reaches the caller: the result
  // is still QV_OK.
  EXPECT_EQ(RunValidateOlderCharacterSteps(root.Get(), second.Get(), context), QV_OK);
  EXPECT_EQ(FormatTrace(context.Trace),
            "AssignMotionCharacterKind = 0x00000000\nMovePelvisMotionToChildren = 0x00000001\n"
            "ConvertMotionFileUserLayers = 0x00000001\nSanitizeNodeNames = 0x00000000\n");
  ConversionContext none;
  EXPECT_EQ(RunValidateOlderCharacterSteps(nullptr, second.Get(), none), QV_E_BAD_DATA);
  EXPECT_EQ(ConvertMotionFileUserLayers(nullptr), QV_NOTHING);
}

TEST(ConversionChain, TopNodesOfACategoryAreTheHighestOfEachGroup) {
  CPointer<CNode> root = MakeNode(u"Character", 0x01000200u);
  CPointer<CNode> propA = MakeNode(u"A", 0x03000000u);
  CPointer<CNode> propAChild = MakeNode(u"A1", 0x03000000u);  // same kind as its parent: not a top node
  // The whole kind is compared with the parent's, low byte included: 0x03000005 under 0x03000000
  // starts a new group, although both belong to category 0x03000000.
  CPointer<CNode> propB = MakeNode(u"B", 0x03000005u);        // other kind below A: a top node
  CPointer<CNode> bone = MakeNode(u"Bone", 0x01000200u);
  CPointer<CNode> propC = MakeNode(u"C", 0x03000000u);        // under a node of another kind
  propA->AttachChild(propAChild.Get());
  propA->AttachChild(propB.Get());
  bone->AttachChild(propC.Get());
  root->AttachChild(propA.Get());
  root->AttachChild(bone.Get());

  // Starts with the root in the list so that the call without clearing has an entry to keep.
  std::vector<CNode*> list{root.Get()};
  ASSERT_EQ(CollectTopNodesOfCategory(root.Get(), list, false, 0x03000000u), QV_OK);
  std::vector<std::u16string> names;
  for (CNode* n : list) names.push_back(n->NameRef());
  std::vector<std::u16string> tail(names.begin() + 1, names.end());
  EXPECT_EQ(names.front(), u"Character") << "without clearing the list keeps what it held";
  // Sorted because the order in which the top nodes are found is not part of the check; only the
  // entry held before must stay in front.
  std::sort(tail.begin(), tail.end());
  EXPECT_EQ(tail, (std::vector<std::u16string>{u"A", u"B", u"C"}));

  ASSERT_EQ(CollectTopNodesOfCategory(root.Get(), list, true, 0x01000000u), QV_OK);
  EXPECT_TRUE(list.empty()) << "the bone shares its parent's kind, and the root is not below itself";

  // These roots have no children, so the result depends on the root's own kind: this group is
  // accepted with nothing to collect, the next is refused.
  for (std::uint32_t kind : {0x00123456u, 0x02000000u, 0x0C000001u}) {
    CPointer<CNode> other = MakeNode(u"R", kind);
    EXPECT_EQ(CollectTopNodesOfCategory(other.Get(), list, true, 0x03000000u), QV_OK) << std::hex << kind;
  }
  for (std::uint32_t kind : {0x04000000u, 0x05000100u, 0x0F000501u}) {
    CPointer<CNode> other = MakeNode(u"R", kind);
    EXPECT_EQ(CollectTopNodesOfCategory(other.Get(), list, true, 0x03000000u), QV_E_INVALID_ARG) << std::hex << kind;
  }
}

TEST(ConversionChain, KindTestsIgnoreTheLowByte) {
  struct Case {
    std::uint32_t Kind;
    bool Supported;
    bool MeshRestore;
  };
  // Masking off the low byte leaves 0x01000100, 0x01000200 and 0x01000400 as supported characters,
  // and 0x02000000, 0x03000000 and 0x05000100 as mesh restore kinds. So 0x010001FF passes as
  // 0x01000100, while 0x02000100 differs in a higher byte and fails. No kind listed passes both
  // tests.
  const Case cases[] = {
      {0x01000100u, true, false},  {0x010001FFu, true, false},  {0x01000200u, true, false},
      {0x01000400u, true, false},  {0x01000300u, false, false}, {0x01000500u, false, false},
      {0x02000000u, false, true},  {0x020000ABu, false, true},  {0x02000100u, false, false},
      {0x03000000u, false, true},  {0x05000100u, false, true},  {0x05000000u, false, false},
      {0x00000000u, false, false},
  };
  for (const Case& c : cases) {
    CPointer<CNode> n = MakeNode(u"N", c.Kind);
    EXPECT_EQ(IsSupportedCharacterType(n.Get()), c.Supported) << std::hex << c.Kind;
    EXPECT_EQ(IsMeshRestoreKind(n.Get()), c.MeshRestore) << std::hex << c.Kind;
  }
  EXPECT_FALSE(IsSupportedCharacterType(nullptr));
  EXPECT_FALSE(IsMeshRestoreKind(nullptr));

  // The same root grows step by step and keeps the nodes that must not match, so only the last
  // child added can turn the answer to true.
  CPointer<CNode> root = MakeNode(u"Character", 0x01000200u);
  EXPECT_FALSE(HasMotionRootChild(root.Get()));
  CPointer<CNode> deep = MakeNode(u"Holder", 0);
  deep->AttachChild(MakeNode(u"QV_MotionRoot", 0).Get());
  root->AttachChild(deep.Get());
  EXPECT_FALSE(HasMotionRootChild(root.Get())) << "only a direct child counts";
  root->AttachChild(MakeNode(u"qv_motionroot", 0).Get());
  EXPECT_FALSE(HasMotionRootChild(root.Get())) << "names compare case-sensitively";
  root->AttachChild(MakeNode(u"QV_MotionRoot", 0).Get());
  EXPECT_TRUE(HasMotionRootChild(root.Get()));
  EXPECT_FALSE(HasMotionRootChild(nullptr));
}

}  // namespace
}  // namespace QV::Convert
