// The artist's skin weights against ours: the artist's bones folded onto our
// skeleton's, our skeleton moved onto the artist's joints, the skin's points
// matched to the model's vertices, the comparison, and the reading of a real
// character's rigged file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ArtistWeights.h"
#include "autorig/mannequin/Mannequin.h"
#include "autorig/mannequin/Obj.h"
#include "qvtest/Needs.h"

namespace {

namespace core = autorig::core;
namespace mq = autorig::mannequin;
using rigeval::LandmarkBones;

core::Vec3 Plus(core::Vec3 a, core::Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
core::Vec3 Mid(core::Vec3 a, core::Vec3 b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2}; }

// An artist's rig built over a generated body's joints, everything moved by
// `shift`, with the landmark map an artist's folder would give.
struct ArtistRig {
  core::Skeleton bones;
  std::vector<LandmarkBones> landmarks;
};

class RigBuilder {
 public:
  RigBuilder(const core::Skeleton& ours, core::Vec3 shift) : ours_(ours), shift_(shift) {}
  core::Vec3 At(const std::string& joint) const {
    const int j = ours_.Find("HX_Base_" + joint);
    EXPECT_GE(j, 0) << joint;
    return j < 0 ? core::Vec3{0, 0, 0} : Plus(ours_.joints[static_cast<std::size_t>(j)].position, shift_);
  }
  void Bone(const std::string& name, const std::string& parent, core::Vec3 head) {
    core::Joint b;
    b.name = name;
    b.parent = rig.bones.Find(parent);
    b.position = head;
    rig.bones.joints.push_back(b);
  }
  // A bone at our joint's place that is the landmark for it.
  void Mark(const std::string& name, const std::string& parent, const std::string& joint) {
    Bone(name, parent, At(joint));
    rig.landmarks.push_back({"HX_Base_" + joint, {name}, At(joint)});
  }
  ArtistRig rig;

 private:
  const core::Skeleton& ours_;
  core::Vec3 shift_;
};

const mq::Mannequin& Body() {
  static const mq::Mannequin m = [] {
    mq::Params p;
    p.armAngleDeg = 0;
    return mq::Generate(p);
  }();
  return m;
}

// A game rig of the usual build: a root, a body bone the thighs hang from, a
// three-bone spine, shoulders, a twist bone, metacarpals from one point at
// the wrist (the index one gives the wrist, the thumb's its first joint), a
// helper bone on the forearm and a tongue.
ArtistRig GameRig(const core::Skeleton& ours, core::Vec3 shift) {
  RigBuilder r(ours, shift);
  r.Bone("Root", "", shift);
  r.Bone("Body", "Root", r.At("Hip"));
  r.Bone("Hips", "Body", r.At("Waist"));
  r.Bone("Abdomen", "Hips", r.At("Spine01"));
  r.Bone("Torso", "Abdomen", r.At("Spine02"));
  r.Mark("Neck", "Torso", "NeckTwist01");
  r.Mark("Head", "Neck", "Head");
  r.Bone("Tongue", "Head", Mid(r.At("Head"), r.At("NeckTwist01")));
  for (const std::string side : {"L", "R"}) {
    const std::string s = "." + side, o = side + "_";
    r.Bone("Shoulder" + s, "Torso", r.At(o + "Clavicle"));
    r.Mark("UpperArm" + s, "Shoulder" + s, o + "Upperarm");
    r.Bone("UpperArmTwist" + s, "UpperArm" + s, Mid(r.At(o + "Upperarm"), r.At(o + "Forearm")));
    r.Mark("LowerArm" + s, "UpperArm" + s, o + "Forearm");
    // The thumb's first bone starts at the wrist too, listed first.
    r.Bone("Thumb1" + s, "LowerArm" + s, r.At(o + "Hand"));
    r.rig.landmarks.push_back({"HX_Base_" + o + "Thumb1", {"Thumb1" + s}, r.At(o + "Thumb1")});
    r.Mark("Index1" + s, "LowerArm" + s, o + "Hand");
    r.Bone("Middle1" + s, "LowerArm" + s, r.At(o + "Hand"));
    r.Bone("Guard" + s, "LowerArm" + s, Mid(r.At(o + "Forearm"), r.At(o + "Hand")));
    r.Mark("Index2" + s, "Index1" + s, o + "Index1");
    r.Mark("UpperLeg" + s, "Body", o + "Thigh");
    r.Mark("LowerLeg" + s, "UpperLeg" + s, o + "Calf");
    r.Mark("Foot" + s, "LowerLeg" + s, o + "Foot");
  }
  r.rig.landmarks.push_back({"HX_Base_Hip", {"UpperLeg.L", "UpperLeg.R"}, Mid(r.At("L_Thigh"), r.At("R_Thigh"))});
  return r.rig;
}

TEST(ArtistWeights, FoldsAGameRigOntoOurBones) {
  const core::Skeleton& ours = Body().skeleton;
  const ArtistRig rig = GameRig(ours, {0, 0, 0});
  const rigeval::ArtistFold fold = rigeval::FoldArtist(rig.bones, rig.landmarks, ours, Body().height);
  const std::map<std::string, std::string> artist = {
      {"Root", "Hip"},           {"Body", "Hip"},          {"Hips", "Waist"},            {"Abdomen", "Spine01"},
      {"Torso", "Spine02"},      {"Neck", "NeckTwist01"},  {"Head", "Head"},             {"Tongue", "Head"},
      {"Shoulder.L", "L_Clavicle"}, {"UpperArm.L", "L_Upperarm"}, {"UpperArmTwist.L", "L_Upperarm"},
      {"LowerArm.L", "L_Forearm"}, {"Index1.L", "L_Hand"},  {"Middle1.L", "L_Hand"},     {"Thumb1.L", "L_Thumb1"},
      {"Guard.L", "L_Forearm"},
      {"Index2.L", "L_Index1"},  {"UpperLeg.R", "R_Thigh"}, {"LowerLeg.R", "R_Calf"},    {"Foot.R", "R_Foot"}};
  for (const auto& [bone, into] : artist) {
    const auto it = fold.artistBone.find(bone);
    ASSERT_NE(it, fold.artistBone.end()) << bone;
    EXPECT_EQ(it->second, "HX_Base_" + into) << bone;
  }
  EXPECT_EQ(fold.artistBone.size(), rig.bones.joints.size());
  // Our bones the rig has no bone for are compared as the bone above them.
  const std::map<std::string, std::string> oursAs = {
      {"Hip", "Hip"},           {"Spine02", "Spine02"},  {"NeckTwist02", "NeckTwist01"}, {"L_Thumb1", "L_Thumb1"},
      {"L_Thumb3", "L_Thumb1"}, {"L_Mid1", "L_Hand"},    {"L_Index3", "L_Index1"},       {"R_ToeBase", "R_Foot"},
      {"R_Clavicle", "R_Clavicle"}};
  for (const auto& [bone, as] : oursAs) {
    const auto it = fold.ourBone.find("HX_Base_" + bone);
    ASSERT_NE(it, fold.ourBone.end()) << bone;
    EXPECT_EQ(it->second, "HX_Base_" + as) << bone;
  }
  // Only the characterization bones are in our skeleton on the artist's joints.
  EXPECT_EQ(fold.onArtistJoints.joints.size(), 53u);
}

// A wrist bone of its own, and past it the thumb's first bone and the
// metacarpals from one point: the metacarpals are the palm and fold into the
// wrist's bone (our hand), not into the thumb that starts with them.
TEST(ArtistWeights, MetacarpalsStartingWithTheThumbPastTheWristAreThePalm) {
  const core::Skeleton& ours = Body().skeleton;
  RigBuilder r(ours, {0, 0, 0});
  r.Bone("hips", "", r.At("Hip"));
  r.Bone("chest", "hips", r.At("Spine02"));
  r.Mark("head", "chest", "Head");
  for (const std::string side : {"L", "R"}) {
    const std::string s = "." + side, o = side + "_";
    r.Mark("UpperArm" + s, "chest", o + "Upperarm");
    r.Mark("LowerArm" + s, "UpperArm" + s, o + "Forearm");
    r.Mark("Wrist" + s, "LowerArm" + s, o + "Hand");
    // The digits' first bones a little past the wrist, at the thumb's joint.
    const core::Vec3 base = r.At(o + "Thumb1");
    r.Bone("Thumb1" + s, "Wrist" + s, base);
    r.rig.landmarks.push_back({"HX_Base_" + o + "Thumb1", {"Thumb1" + s}, base});
    r.Mark("Thumb2" + s, "Thumb1" + s, o + "Thumb2");
    r.Bone("Index1" + s, "Wrist" + s, base);
    r.Bone("Middle1" + s, "Wrist" + s, base);
    r.Mark("Index2" + s, "Index1" + s, o + "Index1");
    r.Mark("UpperLeg" + s, "hips", o + "Thigh");
  }
  r.rig.landmarks.push_back({"HX_Base_Hip", {"UpperLeg.L", "UpperLeg.R"}, r.At("Hip")});
  const rigeval::ArtistFold fold = rigeval::FoldArtist(r.rig.bones, r.rig.landmarks, ours, Body().height);
  for (const std::string side : {"L", "R"}) {
    const std::string s = "." + side, o = "HX_Base_" + side + "_";
    EXPECT_EQ(fold.artistBone.at("Wrist" + s), o + "Hand");
    EXPECT_EQ(fold.artistBone.at("Index1" + s), o + "Hand");
    EXPECT_EQ(fold.artistBone.at("Middle1" + s), o + "Hand");
    EXPECT_EQ(fold.artistBone.at("Thumb1" + s), o + "Thumb1");
    EXPECT_EQ(fold.artistBone.at("Index2" + s), o + "Index1");
  }
}

TEST(ArtistWeights, RigWithoutNeckClaviclesOrHands) {
  // Arms and head hang from the chest, the forearm ends the arm.
  const core::Skeleton& ours = Body().skeleton;
  RigBuilder r(ours, {0, 0, 0});
  r.Bone("hips", "", r.At("Hip"));
  r.Bone("spine", "hips", r.At("Spine01"));
  r.Bone("chest", "spine", r.At("Spine02"));
  r.Mark("head", "chest", "Head");
  for (const std::string side : {"L", "R"}) {
    const std::string o = side + "_";
    r.Mark("upperarm." + side, "chest", o + "Upperarm");
    r.Mark("lowerarm." + side, "upperarm." + side, o + "Forearm");
    r.Mark("upperleg." + side, "hips", o + "Thigh");
  }
  r.rig.landmarks.push_back({"HX_Base_Hip", {"upperleg.L", "upperleg.R"}, r.At("Hip")});
  const rigeval::ArtistFold fold = rigeval::FoldArtist(r.rig.bones, r.rig.landmarks, ours, Body().height);
  EXPECT_EQ(fold.artistBone.at("chest"), "HX_Base_Spine02");
  EXPECT_EQ(fold.artistBone.at("spine"), "HX_Base_Spine01");
  EXPECT_EQ(fold.artistBone.at("hips"), "HX_Base_Hip");
  for (const auto& [bone, as] : std::map<std::string, std::string>{{"NeckTwist01", "Spine02"},
                                                                  {"L_Clavicle", "Spine02"},
                                                                  {"L_Hand", "L_Forearm"},
                                                                  {"R_Pinky2", "R_Forearm"},
                                                                  {"Waist", "Hip"}})
    EXPECT_EQ(fold.ourBone.at("HX_Base_" + bone), "HX_Base_" + as) << bone;
}

TEST(ArtistWeights, OurSkeletonMovesOntoTheArtistsJoints) {
  const core::Skeleton& ours = Body().skeleton;
  const double h = Body().height;
  // The artist's joints all moved by one offset: every joint of ours follows
  // it, those between landmarks too.
  const core::Vec3 shift{0.03f * static_cast<float>(h), -0.02f * static_cast<float>(h), 0.05f * static_cast<float>(h)};
  const ArtistRig moved = GameRig(ours, shift);
  const rigeval::ArtistFold fold = rigeval::FoldArtist(moved.bones, moved.landmarks, ours, h);
  for (const core::Joint& j : fold.onArtistJoints.joints) {
    const int k = ours.Find(j.name);
    ASSERT_GE(k, 0) << j.name;
    const core::Vec3 want = Plus(ours.joints[static_cast<std::size_t>(k)].position, shift);
    EXPECT_NEAR(j.position.x, want.x, 1e-5 * h) << j.name;
    EXPECT_NEAR(j.position.y, want.y, 1e-5 * h) << j.name;
    EXPECT_NEAR(j.position.z, want.z, 1e-5 * h) << j.name;
  }
  // One landmark moved alone: the joints between it and the next landmark
  // follow part of the way, the landmarks beside stay.
  ArtistRig one = GameRig(ours, {0, 0, 0});
  const float dz = 0.04f * static_cast<float>(h);
  for (auto& l : one.landmarks)
    if (l.joint == "HX_Base_NeckTwist01") l.position.z += dz;
  const rigeval::ArtistFold bent = rigeval::FoldArtist(one.bones, one.landmarks, ours, h);
  auto dzOf = [&](const char* name) {
    const int a = bent.onArtistJoints.Find(name), b = ours.Find(name);
    return bent.onArtistJoints.joints[static_cast<std::size_t>(a)].position.z -
           ours.joints[static_cast<std::size_t>(b)].position.z;
  };
  EXPECT_NEAR(dzOf("HX_Base_NeckTwist01"), dz, 1e-5 * h);
  EXPECT_NEAR(dzOf("HX_Base_Hip"), 0, 1e-5 * h);
  EXPECT_NEAR(dzOf("HX_Base_Head"), 0, 1e-5 * h);
  EXPECT_GT(dzOf("HX_Base_Spine02"), dzOf("HX_Base_Spine01"));
  EXPECT_GT(dzOf("HX_Base_Spine01"), 0);
  EXPECT_LT(dzOf("HX_Base_Spine02"), dz);
  EXPECT_GT(dzOf("HX_Base_NeckTwist02"), 0);
  EXPECT_LT(dzOf("HX_Base_NeckTwist02"), dz);
}

TEST(ArtistWeights, OurTrunkLiesOnTheArtistsSpine) {
  // Our rig's spine bent back (and its clavicles with it): on the artist's
  // joints, our trunk joints lie on the line through the artist's trunk
  // bones, not where our rig put them, and the arms do not drag them.
  const core::Skeleton& truth = Body().skeleton;
  const double h = Body().height;
  core::Skeleton ours = truth;
  for (const char* name : {"HX_Base_Spine01", "HX_Base_Spine02", "HX_Base_L_Clavicle", "HX_Base_R_Clavicle"})
    ours.joints[static_cast<std::size_t>(ours.Find(name))].position.y += 0.1f * static_cast<float>(h);
  const ArtistRig rig = GameRig(truth, {0, 0, 0});
  const rigeval::ArtistFold fold = rigeval::FoldArtist(rig.bones, rig.landmarks, ours, h);
  for (const char* name : {"HX_Base_Waist", "HX_Base_Spine01", "HX_Base_Spine02"}) {
    const core::Vec3 got = fold.onArtistJoints.joints[static_cast<std::size_t>(fold.onArtistJoints.Find(name))].position;
    const core::Vec3 want = truth.joints[static_cast<std::size_t>(truth.Find(name))].position;
    EXPECT_NEAR(got.y, want.y, 0.01 * h) << name;
    EXPECT_NEAR(got.z, want.z, 0.03 * h) << name;
  }
}

TEST(ArtistWeights, SkinPointsFindTheirVertices) {
  // Vertices 1 and 2 coincide (two meshes touching), vertex 3 is reached by
  // two points (a corner split), vertex 4 by none.
  const std::vector<core::Vec3> at = {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
  rigeval::FileSkin skin;
  skin.bones = {"a", "b", "mesh Hat"};
  skin.lineage = {{"a"}, {"b"}, {"HatSocket", "head", "root"}};  // the hat hangs from the head
  skin.points = {{0, 0, 0.0000001f}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 0, 0}, {5, 0, 0}};
  skin.weights = {{{0, 0.5f}, {1, 0.5f}}, {{2, 2.0f}}, {{0, 1.0f}}, {{0, 1.0f}}, {{1, 1.0f}}, {{0, 1.0f}}};
  core::Skeleton artist;
  for (const char* name : {"root", "head", "a", "b"}) artist.joints.push_back({name, -1, {0, 0, 0}, true});
  std::size_t unmatched = 0;
  const rigeval::VertexBones w = rigeval::SkinOnVertices(skin, artist, at, 1e-3, unmatched);
  EXPECT_EQ(unmatched, 1u);
  ASSERT_EQ(w.size(), 5u);
  EXPECT_DOUBLE_EQ(w[0].at("a"), 0.5);
  // The two coinciding vertices take one point each, normalised.
  EXPECT_EQ(w[1].size(), 1u);
  EXPECT_EQ(w[2].size(), 1u);
  EXPECT_DOUBLE_EQ(w[1].count("head") ? w[1].at("head") : w[2].at("head"), 1.0);
  EXPECT_DOUBLE_EQ(w[1].count("a") ? w[1].at("a") : w[2].at("a"), 1.0);
  EXPECT_DOUBLE_EQ(w[3].at("a"), 0.5);
  EXPECT_DOUBLE_EQ(w[3].at("b"), 0.5);
  EXPECT_TRUE(w[4].empty());
}

TEST(ArtistWeights, ComparesOverTheReferencesVertices) {
  const rigeval::VertexBones ref = {{{"a", 1.0}}, {{"a", 0.5}, {"b", 0.5}}, {}, {{"c", 1.0}}};
  const rigeval::VertexBones ours = {{{"a", 1.0}}, {{"a", 0.75}, {"b", 0.25}}, {{"z", 1.0}}, {{"d", 1.0}}};
  const rigeval::WeightAgreement a = rigeval::CompareVertexBones(ours, ref);
  EXPECT_EQ(a.vertices, 3u);                    // the vertex without reference weights left out
  EXPECT_NEAR(a.l1, (0.0 + 0.5 + 2.0) / 3, 1e-12);
  EXPECT_NEAR(a.same, 2.0 / 3, 1e-12);
  // Folding renames and merges, and leaves out bones outside the map.
  const rigeval::VertexBones folded =
      rigeval::FoldNames({{{"x", 0.25}, {"y", 0.5}, {"ik", 0.25}}}, {{"x", "A"}, {"y", "A"}});
  EXPECT_EQ(folded[0].size(), 1u);
  EXPECT_DOUBLE_EQ(folded[0].at("A"), 0.75);
}

TEST(ArtistWeights, WorstPairsOfLargestBones) {
  // head as chest twice (L1 2 and 1.5), chest as hip once (L1 2), one vertex
  // agreeing (L1 0.5), one we leave empty (L1 1), one outside the reference.
  const rigeval::VertexBones ref = {{{"head", 1.0}},
                                    {{"head", 1.0}},
                                    {{"chest", 1.0}},
                                    {{"hip", 0.75}, {"chest", 0.25}},
                                    {{"head", 1.0}},
                                    {}};
  const rigeval::VertexBones ours = {{{"chest", 1.0}},
                                     {{"chest", 0.5}, {"head", 0.25}, {"neck", 0.25}},
                                     {{"hip", 1.0}},
                                     {{"hip", 1.0}},
                                     {},
                                     {{"hip", 1.0}}};
  const std::vector<rigeval::BonePair> pairs = rigeval::WorstBonePairs(ours, ref);
  ASSERT_EQ(pairs.size(), 3u);
  const double total = 2.0 + 1.5 + 2.0 + 0.5 + 1.0;
  EXPECT_EQ(pairs[0].reference, "head");
  EXPECT_EQ(pairs[0].ours, "chest");
  EXPECT_EQ(pairs[0].vertices, 2u);
  EXPECT_NEAR(pairs[0].share, 3.5 / total, 1e-12);
  EXPECT_EQ(pairs[1].reference, "chest");
  EXPECT_EQ(pairs[1].ours, "hip");
  EXPECT_EQ(pairs[1].vertices, 1u);
  EXPECT_NEAR(pairs[1].share, 2.0 / total, 1e-12);
  EXPECT_EQ(pairs[2].reference, "head");
  EXPECT_EQ(pairs[2].ours, "");
  EXPECT_NEAR(pairs[2].share, 1.0 / total, 1e-12);
}

// Pieces are what the triangles connect, across meshes where vertices share
// a position (a seam split into two meshes is one piece); a separate piece
// inside one mesh (a collar in the body's mesh) is a piece of its own, and
// file indices out of range are left out.
TEST(ArtistWeights, SeparatePiecesInsideAndAcrossMeshes) {
  core::Model model;
  core::Mesh body;
  body.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5, 5}, {6, 5, 5}, {5, 6, 5}};
  body.triangles = {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}};
  core::Mesh seam;  // a triangle on the quad's edge, its own mesh
  seam.positions = {{1, 1, 0}, {0, 1, 0}, {0.5f, 2, 0}, {9, 9, 9}};
  seam.triangles = {{0, 1, 2}, {1, 2, 3}};
  model.meshes = {body, seam};
  // File vertices: the body's 0-6, the seam's 7-9; the seam's last vertex
  // has an index past the file's count.
  const std::vector<std::vector<std::uint32_t>> fileIndex = {{0, 1, 2, 3, 4, 5, 6}, {7, 8, 9, 12}};
  const std::vector<std::vector<std::uint32_t>> pieces = rigeval::SeparatePieces(model, fileIndex, 10);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], (std::vector<std::uint32_t>{0, 1, 2, 3, 7, 8, 9}));
  EXPECT_EQ(pieces[1], (std::vector<std::uint32_t>{4, 5, 6}));
}

TEST(ArtistWeights, RealCharactersSkinsOnTheirVertices) {
  // q-knight: weights as its source left them, not summing to 1; kk-barbarian:
  // a hat and a head without a skin, hanging from the head bone.
  for (const char* name : {"q-knight", "kk-barbarian"}) {
    SCOPED_TRACE(name);
    const std::string folder = std::string("models/realworld/") + name;
    QV_NEED(qvtest::MissingShared(folder + "/model.fbx"));
    QV_NEED(qvtest::MissingShared(folder + "/model.obj"));
    rigeval::FileSkin skin;
    std::string error;
    ASSERT_TRUE(rigeval::ReadFbxSkin(qvtest::SharedPath(folder + "/model.fbx"), skin, error)) << error;
    // Every vertex of the OBJ (the same character) finds its point, its
    // weights summing to 1 on the artist's bones.
    mq::ObjData obj;
    ASSERT_TRUE(mq::ReadObj(qvtest::SharedPath(folder + "/model.obj"), false, obj, error)) << error;
    std::vector<core::Vec3> at(obj.fileVertexCount);
    for (std::size_t m = 0; m < obj.model.meshes.size(); ++m)
      for (std::size_t v = 0; v < obj.fileIndex[m].size(); ++v) at[obj.fileIndex[m][v]] = obj.model.meshes[m].positions[v];
    core::Skeleton artist;
    for (const std::string& b : skin.bones)
      if (b.rfind("mesh ", 0) != 0) artist.joints.push_back({b, -1, {0, 0, 0}, true});
    std::size_t unmatched = 0;
    const rigeval::VertexBones w = rigeval::SkinOnVertices(skin, artist, at, 1e-4, unmatched);
    EXPECT_EQ(unmatched, 0u);
    std::size_t empty = 0, offBones = 0;
    for (const auto& v : w) {
      empty += v.empty();
      double sum = 0;
      for (const auto& [bone, x] : v) {
        sum += x;
        offBones += artist.Find(bone) < 0;
      }
      if (!v.empty()) {
        EXPECT_NEAR(sum, 1.0, 1e-9);
      }
    }
    EXPECT_EQ(empty, 0u);
    EXPECT_EQ(offBones, 0u);
  }
}

}  // namespace
