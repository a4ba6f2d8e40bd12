// rigeval: rigs a model with the rigging core and measures the result against
// a reference: the error of each landmark in % of the body height, weight
// statistics, a comparison with reference weights, and the time of each stage.
//
//   rigeval [generator options] [--seed N]           a generated mannequin
//   rigeval --obj FILE [--yup] --ref FILE [--landmarks FILE] [--ref-weights FILE]
//   rigeval --cc0 [DIR]                              the CC0 body and its references
//   rigeval --dir DIR [--json FILE]                  every character folder under DIR, one line each,
//                                                    then the landmarks carrying most of the set's error
//   rigeval --sweep N [--from K] [--weights]         generated mannequins N (cases K to N-1) across the ranges
//   rigeval --case I [--vertices V]                  case I of the sweep, in detail
//   (--stylised: the sweep's stylised range of game characters instead;
//    --mixed: random combinations of poses, builds and pieces, the worst
//    cases listed with their options; --mixed --capes: the same cases, a
//    cape drawn over about a third of them; --mixed --arms-down: the same
//    cases with both arms hanging 65-85 degrees down)
//
// A reference is either the generator's JSON ({"joints": [{"name", "parent",
// "position"}]}) or a bone list ({"bones": [{"name", "parent", "head", "tail"}]})
// with a landmark map ({"height", "landmarks": {label: {"head": bone} or
// {"mean_of_heads": [bones]}}, "skeleton_joint_for_landmark": {label: joint}}).
// --write-joints FILE writes {joint: [x, y, z]} and --write-weights FILE writes
// {bone: [[vertex, weight], ...]}, both in the input file's axes, units and
// vertex order.
// A hand whose digits the artist names otherwise than ours (a four-digit
// hand's outer digit called the ring finger where ours is the little finger)
// has its digits compared by their order across the hand, thumb first; the
// output says which.
#include <rapidjson/document.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "ArtistWeights.h"
#include "Digits.h"
#include "Notes.h"
#include "Places.h"
#include "Repose.h"
#include "Stages.h"
#include "Turns.h"
#include "autorig/core/Skeleton.h"
#include "autorig/core/Weights.h"
#include "autorig/mannequin/Mannequin.h"
#include "autorig/mannequin/Obj.h"

namespace core = autorig::core;
namespace mq = autorig::mannequin;

namespace {

#ifndef RIGEVAL_SHARED_DIR
// The fallback is relative, so it is resolved against the working directory. main appends the CC0
// body's folder to it, and a directory given after --cc0 replaces the whole path.
#define RIGEVAL_SHARED_DIR "../shared"
#endif

// One point of the reference paired with the joint of ours it is measured against.
// PairDigitsByOrder may rewrite `joint`, while `label` and `bones` keep the reference's own names,
// because re-posing and the comparison with the artist's weights look bones up by them.
struct Landmark {
  std::string label;  // as the reference names it
  std::string joint;  // the joint of our skeleton compared with it
  core::Vec3 ref;
  bool finger = false;
  bool primary = true;  // counts in the body statistics (the 17 usual landmarks)
  std::vector<std::string> bones;  // the reference bones whose heads' mean it is
};

// What one run needs to know about a character. FromGenerator or LoadObjCase fills it, ReposeCase
// and PlaceCase may move it, and Evaluate reads it. The model, the landmarks and the reference
// joints must stay in one frame (Z up, the character facing -Y), so a step that moves one of them
// has to move the others too.
struct Case {
  std::string description;
  std::string brief;  // one-line parameters for the sweep table
  core::Model model;
  // Weights are compared and written by file index rather than by mesh vertex, since reference
  // tables number the vertices of the whole file. The outer index follows `model.meshes`, the
  // inner one that mesh's positions.
  std::vector<std::vector<std::uint32_t>> fileIndex;  // per mesh, file vertex index of each vertex
  std::size_t fileVertices = 0;
  bool yUp = false;      // input axes, for writing results back
  // ToEngine adds this and ToFile takes it off again, so joints and weights computed on the
  // grounded model can be written back at the input's own level.
  double groundShift = 0;  // added to Z when placing the model on the ground
  // Divisor of the percentages below, so it must be positive before Measure runs. LoadObjCase
  // measures the model when the reference gives no height.
  double height = 0;
  std::vector<Landmark> landmarks;
  core::Skeleton reference;  // the reference joints as a skeleton (for weights without our joints)
  // The number of fingers asked of the core's finger stage for each hand. A generated case takes
  // them from its parameters, and --fingers overrides both.
  int fingersLeft = 5, fingersRight = 5;
  // The rig's foot bones start at the sole (feet driven by IK): its ankle
  // landmarks are reported in the mean but not held to the worst.
  bool footAtSole = false;
  std::string refWeights;   // reference weights file, folded to the 53 bones
  std::string artistFbx;    // the artist's rigged file, whose skin weights ours are compared with
};

// Binary mode keeps the bytes as they are on disk. An empty file gives an empty text and still
// succeeds here; ParseJson then refuses it, because an empty text is no JSON value.
bool ReadText(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return !in.bad();
}

// The root has to be an object because the callers look members up by name straight away, which
// rapidjson allows on objects alone. The parsed document keeps its own copies of the strings, so
// `text` may go out of scope on return.
bool ParseJson(const std::string& path, rapidjson::Document& doc, std::string& error) {
  std::string text;
  if (!ReadText(path, text)) {
    error = "cannot read " + path;
    return false;
  }
  doc.Parse(text.c_str(), text.size());
  if (doc.HasParseError() || !doc.IsObject()) {
    error = path + ": not a JSON object";
    return false;
  }
  return true;
}

// Takes a list of exactly three numbers. The finite check comes after the conversion because a
// valid JSON number such as 1e300 does not fit a float, and one such coordinate would spoil the
// distances computed from it.
bool Vec(const rapidjson::Value& v, core::Vec3& out) {
  if (!v.IsArray() || v.Size() != 3) return false;
  for (rapidjson::SizeType i = 0; i < 3; ++i)
    if (!v[i].IsNumber()) return false;
  out = {v[0].GetFloat(), v[1].GetFloat(), v[2].GetFloat()};
  return std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z);
}

// Turning Y up into Z up is a quarter turn about X, followed by the shift in Z. With a shift of
// 0.5, the file's (1, 2, 3) becomes (1, -3, 2) and then (1, -3, 2.5).
core::Vec3 ToEngine(core::Vec3 p, bool yUp, double shift) {
  core::Vec3 q = yUp ? core::Vec3{p.x, -p.z, p.y} : p;
  q.z += static_cast<float>(shift);
  return q;
}

// The inverse of ToEngine, with its steps in reverse order: the shift was added along Z, so it has
// to come off before the axes are turned back. With a shift of 0.5, (1, -3, 2.5) gives (1, -3, 2)
// and then (1, 2, 3).
core::Vec3 ToFile(core::Vec3 p, bool yUp, double shift) {
  p.z -= static_cast<float>(shift);
  return yUp ? core::Vec3{p.x, p.z, -p.y} : p;
}

// Three middle joints and seven on either side make the 17 of the body statistics. Spine, clavicle
// and twist joints answer false, so with a reference named like our skeleton they are reported
// apart as "other".
bool IsPrimaryBodyJoint(const std::string& joint) {
  static const char* kPrimary[] = {"HX_Base_Hip", "HX_Base_NeckTwist01", "HX_Base_Head"};
  for (const char* n : kPrimary)
    if (joint == n) return true;
  for (const char* side : {"L_", "R_"})
    for (const char* n : {"Thigh", "Calf", "Foot", "ToeBase", "Upperarm", "Forearm", "Hand"})
      if (joint == std::string("HX_Base_") + side + n) return true;
  return false;
}

// A substring test, so the prefix, the side and the joint number do not matter: "HX_Base_L_Index2"
// is a finger joint and "HX_Base_L_Hand" is not.
bool IsFingerJoint(const std::string& joint) {
  for (const char* f : {"Thumb", "Index", "Mid", "Ring", "Pinky"})
    if (joint.find(f) != std::string::npos) return true;
  return false;
}

// A joint of a reference compared with our joint of the same name.
Landmark JointLandmark(const core::Joint& joint) {
  Landmark l;
  l.label = l.joint = joint.name;
  l.ref = joint.position;
  l.finger = IsFingerJoint(joint.name);
  // Finger joints are marked primary as well. They still stay out of the body statistics, because
  // Measure asks for `finger` before it asks for `primary`.
  l.primary = l.finger || IsPrimaryBodyJoint(joint.name);
  l.bones = {joint.name};
  return l;
}

// Reference in the generator's form: every joint is a landmark.
bool LoadGeneratorReference(const rapidjson::Document& doc, Case& c, std::string& error) {
  // This form is read as Z up unless "up" says "Y". The bone list read by LoadBoneReference has
  // the opposite default, so a file without "up" is turned differently depending on its form.
  bool yUp = doc.HasMember("up") && doc["up"].IsString() && std::string(doc["up"].GetString()) == "Y";
  if (doc.HasMember("height") && doc["height"].IsNumber()) c.height = doc["height"].GetDouble();
  const auto& joints = doc["joints"];
  if (!joints.IsArray()) {
    error = "\"joints\" is not a list";
    return false;
  }
  std::map<std::string, int> index;
  for (const auto& j : joints.GetArray()) {
    core::Vec3 p;
    if (!j.IsObject() || !j.HasMember("name") || !j["name"].IsString() || !j.HasMember("position") ||
        !Vec(j["position"], p)) {
      error = "a joint without a name or a position";
      return false;
    }
    core::Joint joint;
    joint.name = j["name"].GetString();
    joint.position = ToEngine(p, yUp, c.groundShift);
    if (j.HasMember("parent") && j["parent"].IsString()) {
      // The parent is looked up among the joints read so far. A parent that is unknown, or listed
      // after its child, leaves the joint a root with parent -1.
      auto it = index.find(j["parent"].GetString());
      joint.parent = it == index.end() ? -1 : it->second;
    }
    // The size before the push is the index this joint is about to get, so the entry has to be
    // made ahead of the push_back below.
    index[joint.name] = static_cast<int>(c.reference.joints.size());
    c.reference.joints.push_back(joint);
    c.landmarks.push_back(JointLandmark(joint));
  }
  return true;
}

// Reference as a bone list with a landmark map.
bool LoadBoneReference(const rapidjson::Document& bones, const std::string& landmarksPath, Case& c,
                       std::string& error) {
  // Y up is assumed unless "up" says "Z", the reverse of the generator's form. WriteModel
  // therefore writes "up" out, so that its folder is read back with the right axes.
  bool yUp = !(bones.HasMember("up") && bones["up"].IsString() && std::string(bones["up"].GetString()) == "Z");
  std::map<std::string, core::Vec3> heads;
  std::map<std::string, int> index;
  std::map<std::string, std::string> parentOf;
  for (const auto& b : bones["bones"].GetArray()) {
    core::Vec3 h;
    if (!b.IsObject() || !b.HasMember("name") || !b["name"].IsString() || !b.HasMember("head") || !Vec(b["head"], h)) {
      error = "a bone without a name or a head";
      return false;
    }
    std::string name = b["name"].GetString();
    heads[name] = ToEngine(h, yUp, c.groundShift);
    core::Joint joint;
    joint.name = name;
    joint.position = heads[name];
    // Parents are kept by name for now, because the bone they name may not have been read yet. The
    // reordering below turns the names into indices.
    if (b.HasMember("parent") && b["parent"].IsString()) parentOf[name] = b["parent"].GetString();
    index[name] = static_cast<int>(c.reference.joints.size());
    c.reference.joints.push_back(joint);
  }
  // A file may list a bone before its parent: the joints are put in an
  // order where each parent comes first, and linked by name.
  std::vector<core::Joint> listed = std::move(c.reference.joints);
  c.reference.joints.clear();
  std::vector<char> placed(listed.size(), 0);
  std::map<std::string, int> at;
  // Each pass places the bones whose parent already stands in `at`, and passes repeat until one of
  // them places nothing. For a file listing a child before its parent, the first pass skips the
  // child and places the parent, and the second places the child.
  for (bool progress = true; progress;) {
    progress = false;
    for (std::size_t i = 0; i < listed.size(); ++i) {
      if (placed[i]) continue;
      const auto p = parentOf.find(listed[i].name);
      // A parent name that the list does not hold makes the bone a root instead of blocking it. A
      // rig exported without its outermost node therefore still loads.
      const bool root = p == parentOf.end() || !index.count(p->second);
      if (!root && !at.count(p->second)) continue;
      core::Joint j = listed[i];
      j.parent = root ? -1 : at[p->second];
      // Recorded before the push, while the size still equals the index this bone will have.
      // Children find their parent's new index here, as the index in the file no longer holds
      // after the reordering.
      at[j.name] = static_cast<int>(c.reference.joints.size());
      c.reference.joints.push_back(std::move(j));
      placed[i] = 1, progress = true;
    }
  }
  // When the passes stop with bones left over, those bones wait for one another, which happens
  // when their parents lead round in a circle.
  if (c.reference.joints.size() != listed.size()) {
    error = "the bones' parents form a loop";
    return false;
  }
  if (landmarksPath.empty()) {
    // Without a map, bones named like our joints are the landmarks.
    for (const auto& j : c.reference.joints) {
      if (j.name.rfind("HX_Base_", 0) == 0) c.landmarks.push_back(JointLandmark(j));
    }
    return true;
  }
  rapidjson::Document map;
  if (!ParseJson(landmarksPath, map, error)) return false;
  // The map's height replaces the one measured from the model later on, so a landmark map can fix
  // the scale the percentages refer to, for instance when a hat or a raised weapon makes the mesh
  // taller than the body.
  if (map.HasMember("height") && map["height"].IsNumber()) c.height = map["height"].GetDouble();
  if (!map.HasMember("landmarks") || !map["landmarks"].IsObject() || !map.HasMember("skeleton_joint_for_landmark") ||
      !map["skeleton_joint_for_landmark"].IsObject()) {
    error = landmarksPath + ": needs \"landmarks\" and \"skeleton_joint_for_landmark\"";
    return false;
  }
  const auto& joints = map["skeleton_joint_for_landmark"];
  const auto& marks = map["landmarks"];
  // `<` rather than a range-for: rapidjson's member iterator `!=` is ambiguous under C++20's reversed operators
  for (auto it = marks.MemberBegin(); it < marks.MemberEnd(); ++it) {
    const auto& m = *it;
    Landmark l;
    l.label = m.name.GetString();
    // A landmark that the joint table does not mention is left out quietly, as there is nothing of
    // ours to compare it with. This differs from a mapped landmark that names an absent bone,
    // which fails the whole load further down.
    if (!joints.HasMember(m.name) || !joints[m.name].IsString()) continue;
    l.joint = joints[m.name].GetString();
    std::vector<std::string> from;
    // "head" and "mean_of_heads" feed the same list, so a single head is simply a mean over one
    // bone, and an entry that has both averages over them together.
    if (m.value.HasMember("head") && m.value["head"].IsString()) from.push_back(m.value["head"].GetString());
    if (m.value.HasMember("mean_of_heads") && m.value["mean_of_heads"].IsArray())
      for (const auto& h : m.value["mean_of_heads"].GetArray())
        if (h.IsString()) from.push_back(h.GetString());
    if (from.empty()) continue;
    double x = 0, y = 0, z = 0;
    bool found = true;
    for (const auto& b : from) {
      auto it = heads.find(b);
      if (it == heads.end()) {
        found = false;
        break;
      }
      x += it->second.x, y += it->second.y, z += it->second.z;
    }
    if (!found) {
      error = "landmark " + l.label + " names a bone the skeleton lacks";
      return false;
    }
    double n = static_cast<double>(from.size());
    // The landmark lies at the mean of its bones' heads: heads at heights 1.0 and 1.2 put it at
    // 1.1. `from` is known not to be empty here, so `n` is at least 1.
    l.ref = {static_cast<float>(x / n), static_cast<float>(y / n), static_cast<float>(z / n)};
    l.finger = l.label.rfind("finger", 0) == 0 || IsFingerJoint(l.joint);
    // A landmark from a map counts towards the body statistics whatever joint it is compared with,
    // unlike one made by JointLandmark, which asks IsPrimaryBodyJoint.
    l.primary = true;
    // Kept so that ReposeCase can work out the mean again once the bones have moved, and so that
    // the artist's bones can be folded onto our joints.
    l.bones = from;
    c.landmarks.push_back(l);
  }
  return true;
}

// The form is told by the keys present, and "joints" is tried before "bones". The landmark map
// goes to the bone list alone, since in the generator's form the joints already carry our names.
bool LoadReference(const std::string& path, const std::string& landmarks, Case& c, std::string& error) {
  rapidjson::Document doc;
  if (!ParseJson(path, doc, error)) return false;
  if (doc.HasMember("joints")) return LoadGeneratorReference(doc, c, error);
  if (doc.HasMember("bones") && doc["bones"].IsArray()) return LoadBoneReference(doc, landmarks, c, error);
  error = path + ": neither a \"joints\" nor a \"bones\" list";
  return false;
}

// Turns one generated mannequin into a Case whose landmarks are its own joints. The texts and
// finger counts are taken from `m.params`, the parameters the generator hands back with the model,
// rather than from the ones asked for.
Case FromGenerator(const mq::Params& p) {
  Case c;
  mq::Mannequin m = mq::Generate(p);
  const mq::Params& q = m.params;
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "mannequin seed %u: height %.3g %s, proportions %.2f, arms %.0f deg, legs %.0f deg, fingers %d/%d%s%s, "
                "head share %.2f, leg share %.2f, arm scale %.2f, bulk %.2f%s%s%s%s, %d vertices",
                q.seed, m.height, mq::UnitName(q.units), q.proportions, q.armAngleDeg, q.legSpreadDeg, q.fingersLeft,
                q.fingersRight, q.clothing ? ", clothing" : "", q.separateHead ? ", separate head" : "", q.headShare,
                q.legShare, q.armScale, q.bulk, q.armour ? ", armour" : "", q.skirt ? ", skirt" : "",
                q.prop != mq::Prop::None ? ", " : "", q.prop != mq::Prop::None ? mq::PropName(q.prop) : "", q.targetVertices);
  c.description = buf;
  // Collects short tags for the settings that depart from the plain body, so that an ordinary case
  // keeps a short line in the table. Shares and scales are shown in whole percent: a head share of
  // 0.18 becomes " H18".
  std::string style;
  if (q.headShare > 0) style += " H" + std::to_string(static_cast<int>(std::lround(100 * q.headShare)));
  if (q.legShare > 0) style += " L" + std::to_string(static_cast<int>(std::lround(100 * q.legShare)));
  if (q.armScale != 1.0) style += " A" + std::to_string(static_cast<int>(std::lround(100 * q.armScale)));
  if (q.handScale != 1.0) style += " hands" + std::to_string(static_cast<int>(std::lround(100 * q.handScale)));
  if (q.bulk != 1.0) style += " B" + std::to_string(static_cast<int>(std::lround(100 * q.bulk)));
  if (q.hunch > 0) style += " hunch";
  if (q.belly > 0) style += " belly";
  if (q.headForward > 0) style += " head forward";
  if (q.neckless) style += " neckless";
  if (q.ears > 0) style += " ears";
  if (q.boxHead > 0) style += " box head";
  if (q.horns > 0) style += " horns";
  if (q.dropCrotch) style += " drop-crotch";
  if (q.helmet) style += " helmet";
  if (q.helmet && q.helmetFlaps) style += " flaps";
  if (q.collar) style += " collar";
  if (q.bracers) style += " bracers";
  if (q.headwear == mq::Headwear::Hat) style += " hat";
  if (q.headwear == mq::Headwear::PointedHat) style += " pointed hat";
  if (q.headwear == mq::Headwear::HairCards) style += " cards";
  if (q.headwear == mq::Headwear::HairTube) style += " hair";
  if (q.headwear == mq::Headwear::HairTuft) style += " tuft";
  if (q.calf > 1.0) style += " calf";
  if (q.shinShell > 0) style += " shins";
  if (q.boots) style += " boots";
  if (q.armour) style += " armour";
  if (q.pouches) style += " pouches";
  if (q.ballJoints) style += " balls";
  if (q.openThighBacks) style += " open-thighs";
  if (q.fists) style += " fists";
  if (q.wristThumb) style += " wthumb";
  if (q.palmThumb) style += " pthumb";
  if (q.mitten) style += " mitten";
  if (q.fingerCurlDeg > 0) style += " curl" + std::to_string(static_cast<int>(std::lround(q.fingerCurlDeg)));
  if (q.skirt) style += " skirt";
  if (q.cape) style += q.capeSolid ? " cape(solid)" : " cape";
  if (q.prop != mq::Prop::None) style += std::string(" ") + mq::PropName(q.prop);
  auto degrees = [](double d) { return std::to_string(static_cast<int>(std::lround(d))); };
  if (q.armForwardDeg > 0) style += " fwd" + degrees(q.armForwardDeg);
  if (q.raiseLeftDeg > 0) style += " raiseL" + degrees(q.raiseLeftDeg);
  if (q.lowerLeftDeg > 0) style += " lowerL" + degrees(q.lowerLeftDeg);
  if (q.forwardLeftDeg > 0) style += " fwdL" + degrees(q.forwardLeftDeg);
  if (q.forwardKeepsDrop) style += " keepdrop";
  if (q.leanDeg > 0) style += " lean" + std::to_string(static_cast<int>(std::lround(q.leanDeg)));
  if (q.elbowBendDeg > 0) style += " elbows" + degrees(q.elbowBendDeg);
  if (q.kneeBendDeg > 0) style += " knees" + degrees(q.kneeBendDeg);
  if (q.strideDeg > 0) style += " stride" + degrees(q.strideDeg);
  if (q.toeOutDeg > 0) style += " toe-out" + degrees(q.toeOutDeg);
  if (q.targetVertices < 2000) style += " v" + std::to_string(q.targetVertices);
  // `buf` is used a second time, which is fine because `description` already holds its own copy.
  // snprintf cuts a text that does not fit in 256 bytes, so a case with very many tags loses the
  // last ones in the table.
  std::snprintf(buf, sizeof buf, "%.3g %-2s p%.2f arm %2.0f leg %2.0f f%d/%d%s%s%s", m.height, mq::UnitName(q.units),
                q.proportions, q.armAngleDeg, q.legSpreadDeg, q.fingersLeft, q.fingersRight, q.clothing ? " cloth" : "",
                q.separateHead ? " head" : "", style.c_str());
  c.brief = buf;
  c.height = m.height;
  c.fingersLeft = q.fingersLeft;
  c.fingersRight = q.fingersRight;
  std::uint32_t base = 0;
  for (const auto& mesh : m.model.meshes) {
    std::vector<std::uint32_t> idx(mesh.positions.size());
    // The vertices are numbered straight through the meshes: with meshes of 100 and 50 vertices,
    // the first gets 0 to 99 and the second 100 to 149.
    for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = base + static_cast<std::uint32_t>(i);
    base += static_cast<std::uint32_t>(mesh.positions.size());
    c.fileIndex.push_back(std::move(idx));
  }
  c.fileVertices = base;
  // The model is moved out only after the loop above has read its vertex counts. The skeleton is a
  // separate member of the mannequin, so it can still be read below.
  c.model = std::move(m.model);
  c.reference = m.skeleton;
  for (const auto& j : m.skeleton.joints) c.landmarks.push_back(JointLandmark(j));
  return c;
}

double Dist(core::Vec3 a, core::Vec3 b) {
  double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The result of Measure, in percent of the body height. While Measure runs, the three means hold
// plain sums and are divided by their counts at the end. Landmarks without a joint of ours are
// counted in `missing` and enter neither a mean nor a worst value.
struct Errors {
  double bodyMean = 0, bodyWorst = 0, fingerMean = 0, fingerWorst = 0, otherMean = 0;
  int body = 0, finger = 0, other = 0, missing = 0;
  std::string worstBody;
  double soleAnkleWorst = -1;  // the largest ankle error left out of the worst (-1: none)
  // Straight arms: the larger distance of an elbow from its shoulder-wrist
  // line (% of height); tPose when the reference holds its arms level.
  double armBend = -1;
  bool tPose = false;
};

// Distance of b from the line through a and c.
double OffLine(core::Vec3 a, core::Vec3 b, core::Vec3 c) {
  const double dx = c.x - a.x, dy = c.y - a.y, dz = c.z - a.z, ex = b.x - a.x, ey = b.y - a.y, ez = b.z - a.z;
  const double l2 = dx * dx + dy * dy + dz * dz;
  // `t` is where b's foot falls along a to c, and it is not held to 0..1, so the distance is to
  // the endless line. For a = (0, 0, 0), c = (2, 0, 0) and b = (1, 1, 0), `l2` is 4, `t` is 0.5
  // and the distance is 1. When a and c coincide, `t` is 0 and the distance to a is left.
  const double t = l2 > 0 ? (dx * ex + dy * ey + dz * ez) / l2 : 0.0;
  return std::sqrt((ex - t * dx) * (ex - t * dx) + (ey - t * dy) * (ey - t * dy) + (ez - t * dz) * (ez - t * dz));
}

// How straight the rig's arms are, and whether the reference is T-posed: both
// reference arms within 15 degrees of the horizontal from shoulder to wrist.
void MeasureArms(const Case& c, const core::Skeleton& sk, Errors& e) {
  // Finds the reference position through the landmarks rather than through `c.reference`, whose
  // bones may carry the artist's names instead of ours.
  auto ref = [&](const std::string& joint, core::Vec3& out) {
    for (const Landmark& l : c.landmarks)
      if (l.joint == joint) return out = l.ref, true;
    return false;
  };
  int level = 0;
  for (const char* side : {"HX_Base_L_", "HX_Base_R_"}) {
    const std::string s = side;
    core::Vec3 a, w;
    if (ref(s + "Upperarm", a) && ref(s + "Hand", w)) {
      const double len = Dist(a, w);
      // The height difference over the length is the sine of the arm's slope, and sin 15 is about
      // 0.26. An arm 50 long whose wrist lies 10 lower gives 0.2 and counts as level; with a drop
      // of 15 it gives 0.3 and does not. The absolute value treats raised and lowered arms alike.
      if (len > 0 && std::fabs(w.z - a.z) / len < std::sin(15.0 * 3.14159265358979323846 / 180.0)) ++level;
    }
    const int ja = sk.Find(s + "Upperarm"), jb = sk.Find(s + "Forearm"), jc = sk.Find(s + "Hand");
    // An arm without its three joints is passed over. When neither arm can be measured, `armBend`
    // keeps its -1, which the printing code reads as not measured.
    if (ja < 0 || jb < 0 || jc < 0 || c.height <= 0) continue;
    const double bend = 100.0 * OffLine(sk.joints[static_cast<std::size_t>(ja)].position,
                                        sk.joints[static_cast<std::size_t>(jb)].position,
                                        sk.joints[static_cast<std::size_t>(jc)].position) / c.height;
    e.armBend = std::max(e.armBend, bend);
  }
  // One level arm is not enough, so a character with an arm raised or lowered on one side does not
  // count as T-posed.
  e.tPose = level == 2;
}

// Looks up the joint of each landmark by name, files its error under finger, body or other, and
// turns the sums into means at the end. The case must already be placed and its digits renamed,
// because both the positions and the joint names are used as they stand. `print` adds the table
// and does not affect the numbers.
Errors Measure(const Case& c, const core::Skeleton& sk, bool print) {
  Errors e;
  // The error vector of our joint from the reference, in % of the height:
  // up, forward and out (away from the body's middle on the sides, towards
  // the character's left in the middle).
  if (print) std::printf("\n%-22s %-22s %8s %7s %7s %7s\n", "landmark", "joint", "error %", "up", "fwd", "out");
  for (const Landmark& l : c.landmarks) {
    int j = sk.Find(l.joint);
    if (j < 0) {
      // A missing joint does not raise the means, so they can look good on an incomplete skeleton.
      // That is why the number of missing joints is reported beside them.
      ++e.missing;
      if (print) std::printf("%-22s %-22s %8s\n", l.label.c_str(), l.joint.c_str(), "missing");
      continue;
    }
    // A joint 0.018 from its landmark on a body 1.8 tall is off by 1 %. Dividing by the height
    // makes characters in metres and in centimetres comparable.
    double err = 100.0 * Dist(sk.joints[j].position, l.ref) / c.height;
    if (print) {
      const core::Vec3 p = sk.joints[j].position;
      // +X is the character's left, so on the right side the sign is turned round and a positive
      // value means away from the body on both sides. The forward column is negated for a similar
      // reason: the character faces -Y.
      const double out = l.joint.find("_R_") != std::string::npos ? -1.0 : 1.0;
      std::printf("%-22s %-22s %8.2f %7.2f %7.2f %7.2f%s\n", l.label.c_str(), l.joint.c_str(), err,
                  100.0 * (p.z - l.ref.z) / c.height, -100.0 * (p.y - l.ref.y) / c.height,
                  out * 100.0 * (p.x - l.ref.x) / c.height, l.primary ? "" : "  (other)");
    }
    if (l.finger) {
      e.fingerMean += err, ++e.finger;
      e.fingerWorst = std::max(e.fingerWorst, err);
    } else if (l.primary) {
      e.bodyMean += err, ++e.body;
      // When the rig's foot bones start at the sole, the ankle cannot be expected to match. Its
      // error still enters the mean, but it is kept as a maximum of its own so that it does not
      // hide the landmark that is really worst.
      if (c.footAtSole && l.joint.ends_with("_Foot")) e.soleAnkleWorst = std::max(e.soleAnkleWorst, err);
      else if (err > e.bodyWorst) e.bodyWorst = err, e.worstBody = l.label;
    } else {
      e.otherMean += err, ++e.other;
    }
  }
  // The test for a count leaves an empty group at 0 instead of dividing by zero.
  if (e.body) e.bodyMean /= e.body;
  if (e.finger) e.fingerMean /= e.finger;
  MeasureArms(c, sk, e);
  if (e.other) e.otherMean /= e.other;
  return e;
}

// Prints one row for a stage. The core's reason is added beneath a stage that ran and did not
// succeed, and its remark beneath one that did, so the two do not appear together.
void PrintStage(const char* name, const rigeval::StageRun& r, const char* note = "") {
  if (!r.available)
    std::printf("%-16s %10s   missing: the core has no such stage yet%s\n", name, "-", note);
  else
    std::printf("%-16s %10.1f   %s%s\n", name, r.ms, rigeval::StatusName(r.status), note);
  if (r.available && !r.ok() && !r.failure.empty()) std::printf("%-16s %10s     %s\n", "", "", r.failure.c_str());
  if (r.ok() && !r.note.empty()) std::printf("%-16s %10s     %s\n", "", "", r.note.c_str());
}

using rigeval::VertexBones;

// Sums the influences that land on the same characterization bone: 0.6 on "HX_Base_L_Upperarm" and
// 0.4 on "HX_Base_L_UpperarmTwist01" become 1.0 on the upper arm. Without this, a rig with twist
// bones would seem to disagree with a reference that has none.
VertexBones FoldWeights(const Case& c, const core::Skeleton& sk, const core::SkinWeights& w) {
  VertexBones out(c.fileVertices);
  for (std::size_t m = 0; m < w.meshes.size() && m < c.fileIndex.size(); ++m)
    for (std::size_t v = 0; v < w.meshes[m].vertices.size() && v < c.fileIndex[m].size(); ++v) {
      const auto& inf = w.meshes[m].vertices[v];
      for (int k = 0; k < 4; ++k) {
        if (inf.weight[k] <= 0) continue;
        std::string bone = rigeval::FoldedBone(sk, inf.joint[k]);
        // An influence with no bone to fold into, such as one with a joint index beyond the
        // skeleton, is dropped here. Mesh vertices that share a file index add into the same
        // entry.
        if (!bone.empty()) out[c.fileIndex[m][v]][bone] += inf.weight[k];
      }
    }
  return out;
}

// Reads a table of bone names to [vertex, weight] pairs, found either at the root of the file or
// under "weights". A malformed pair or a vertex index past the model fails the load, since it
// suggests that the weights belong to another mesh.
bool LoadWeights(const std::string& path, std::size_t vertices, VertexBones& out, std::string& error) {
  rapidjson::Document doc;
  if (!ParseJson(path, doc, error)) return false;
  const rapidjson::Value* table = &doc;
  if (doc.HasMember("weights") && doc["weights"].IsObject()) table = &doc["weights"];
  out.assign(vertices, {});
  for (auto it = table->MemberBegin(); it < table->MemberEnd(); ++it) {
    const auto& b = *it;
    // Members that are not lists are passed over, so the table may carry other entries, such as a
    // description, beside its bones.
    if (!b.value.IsArray()) continue;
    for (const auto& pair : b.value.GetArray()) {
      if (!pair.IsArray() || pair.Size() != 2 || !pair[0].IsUint() || !pair[1].IsNumber()) {
        error = path + ": a weight is not [vertex, weight]";
        return false;
      }
      std::uint32_t v = pair[0].GetUint();
      // Guards the access to `out` below, which holds `vertices` entries and does no checking of
      // its own.
      if (v >= vertices) {
        error = path + ": vertex index beyond the model";
        return false;
      }
      // Added rather than assigned, so a vertex listed twice under one bone gets the sum of its
      // weights.
      out[v][b.name.GetString()] += pair[1].GetDouble();
    }
  }
  return true;
}

// Prints a health check of raw weights, before folding: sums that stray from 1, negative weights,
// vertices without weight and indices beyond the skeleton. It changes nothing and decides nothing.
void WeightStatistics(const Case& c, const core::Skeleton& sk, const core::SkinWeights& w) {
  std::size_t vertices = 0, negative = 0, empty = 0, badIndex = 0;
  double worstSum = 0;
  int most = 0;
  std::map<std::string, std::size_t> dominant;
  for (const auto& mesh : w.meshes)
    for (const auto& inf : mesh.vertices) {
      ++vertices;
      double sum = 0, best = -1;
      int n = 0, arg = -1;
      for (int k = 0; k < 4; ++k) {
        if (inf.weight[k] < 0) ++negative;
        if (inf.weight[k] > 0) {
          ++n;
          // A weight on a joint that does not exist still counts as an influence and in the sum,
          // but it cannot become the dominant one. This keeps `arg` a valid index for the name
          // lookup below.
          if (inf.joint[k] >= sk.joints.size()) ++badIndex;
          else if (inf.weight[k] > best) best = inf.weight[k], arg = inf.joint[k];
        }
        sum += inf.weight[k];
      }
      if (n == 0) ++empty;
      most = std::max(most, n);
      // A vertex without weight sums to 0 and so contributes a deviation of 1. A large maximum is
      // therefore best read together with the count of vertices without weight.
      worstSum = std::max(worstSum, std::fabs(sum - 1.0));
      if (arg >= 0) ++dominant[sk.joints[arg].name];
    }
  std::printf("\nweights: %zu vertices, at most %d influences, max |sum - 1| %.2g, %zu negative, %zu without "
              "weight, %zu bad joint indices, %zu bones dominate somewhere\n",
              vertices, most, worstSum, negative, empty, badIndex, dominant.size());
  // On a generated mannequin, each vertex's dominant bone should be near its true bone.
  (void)c;
}

void CompareWeights(const VertexBones& ours, const VertexBones& ref) {
  const rigeval::WeightAgreement a = rigeval::CompareVertexBones(ours, ref);
  // Reported apart, because a mean over no vertices would print as perfect agreement or as
  // nonsense.
  if (a.vertices == 0) {
    std::printf("reference weights: no vertex to compare\n");
    return;
  }
  std::printf("against the reference weights (53 bones, %zu vertices): mean per-vertex L1 %.3f, same largest bone "
              "%.1f%%\n",
              a.vertices, a.l1, 100.0 * a.same);
}

// Our weights against the artist's skin weights (from the character's FBX
// file), computed on the artist's joints: our skeleton moved onto them, the
// artist's bones folded onto ours through the landmark map.
struct ArtistResult {
  // Stays false whenever the comparison was not made or found nothing to compare. The folder table
  // then shows dashes, and `problem` gives the reason if there is one.
  bool measured = false;
  std::string problem;  // why there is no comparison
  rigeval::WeightAgreement agreement;
  // The first counts control points of the artist's file that met no vertex of the model. The
  // second counts vertices whose artist weights were all lost in folding. High values mean that
  // the agreement covers just a part of the mesh.
  std::size_t unmatchedPoints = 0, unfoldedVertices = 0;
};

// Measures the weights apart from the joints: our weights are computed afresh on a skeleton moved
// onto the artist's joints, so an error in joint placement does not show up as a weight error.
// Both sides are then brought to common bone names and compared vertex by vertex. The model must
// stand as it does in the artist's file, since the two are matched by position.
ArtistResult CompareWithArtist(const Case& c, const core::Skeleton& ours, bool verbose) {
  ArtistResult r;
  rigeval::FileSkin skin;
  if (!rigeval::ReadFbxSkin(c.artistFbx, skin, r.problem)) return r;
  // The model's vertices in the file's frame, by file index.
  std::vector<core::Vec3> positions(c.fileVertices, core::Vec3{NAN, NAN, NAN});
  for (std::size_t m = 0; m < c.model.meshes.size() && m < c.fileIndex.size(); ++m)
    for (std::size_t v = 0; v < c.model.meshes[m].positions.size() && v < c.fileIndex[m].size(); ++v) {
      const std::uint32_t f = c.fileIndex[m][v];
      if (f >= c.fileVertices) continue;
      positions[f] = ToFile(c.model.meshes[m].positions[v], c.yUp, c.groundShift);
    }
  // Points are paired by position, with a tolerance that follows the model's units: 0.0018 for a
  // body 180 high. The tolerance leaves room for rounding in text and float coordinates without
  // reaching neighbouring vertices.
  const VertexBones artist =
      rigeval::SkinOnVertices(skin, c.reference, positions, 1e-5 * c.height, r.unmatchedPoints);
  std::vector<rigeval::LandmarkBones> marks;
  for (const Landmark& l : c.landmarks)
    if (!l.bones.empty()) marks.push_back({l.joint, l.bones, l.ref});
  const rigeval::ArtistFold fold = rigeval::FoldArtist(c.reference, marks, ours, c.height);
  core::SkinWeights w;
  const rigeval::StageRun bw = rigeval::BodyWeights(c.model, fold.onArtistJoints, w);
  rigeval::StageRun fw;
  // The finger pass works on the weights the body pass left in `w`, so it runs only after that one
  // succeeded. Otherwise `fw` keeps its default and counts as not ok.
  if (bw.ok()) fw = rigeval::FingerWeights(c.model, fold.onArtistJoints, w);
  if (!bw.ok() || !fw.ok()) {
    r.problem = "weights on the artist's joints failed: " + (bw.ok() ? fw.failure : bw.failure);
    return r;
  }
  const VertexBones mine = rigeval::FoldNames(FoldWeights(c, fold.onArtistJoints, w), fold.ourBone);
  const VertexBones theirs = rigeval::FoldNames(artist, fold.artistBone);
  // The comparison yields a bool that is added as 0 or 1: a vertex counts when the artist gave it
  // weight and folding left nothing of it.
  for (std::size_t v = 0; v < artist.size(); ++v) r.unfoldedVertices += !artist[v].empty() && theirs[v].empty();
  r.agreement = rigeval::CompareVertexBones(mine, theirs);
  r.measured = r.agreement.vertices > 0;
  if (!r.measured) r.problem = "no vertex carries the artist's weights";
  if (verbose) {
    std::printf("\nagainst the artist's weights (%s), on the artist's joints: ", c.artistFbx.c_str());
    if (!r.measured) {
      std::printf("%s\n", r.problem.c_str());
      return r;
    }
    std::printf("%zu vertices, mean per-vertex L1 %.3f, same largest bone %.1f%%", r.agreement.vertices,
                r.agreement.l1, 100.0 * r.agreement.same);
    if (r.unmatchedPoints) std::printf(", %zu control points on no vertex", r.unmatchedPoints);
    if (r.unfoldedVertices) std::printf(", %zu vertices weighted only to bones outside the map", r.unfoldedVertices);
    std::printf("\nthe artist's bones as ours:");
    // substr(8) drops "HX_Base_" to keep the list readable. The names on our side must be at least
    // those eight characters long, as substr throws when it starts past the end.
    for (const auto& [from, to] : fold.artistBone) std::printf(" %s=%s", from.c_str(), to.substr(8).c_str());
    std::printf("\n%-22s %7s %7s %7s  %s\n", "artist's largest bone", "verts", "L1", "same", "ours largest instead");
    const auto largest = rigeval::LargestBone;
    // Per bone of largest artist weight: how many vertices, their mean L1,
    // how many agree, and the bone ours gives most of the others to.
    std::map<std::string, std::tuple<std::size_t, double, std::size_t, std::map<std::string, std::size_t>>> rows;
    for (std::size_t v = 0; v < theirs.size() && v < mine.size(); ++v) {
      if (theirs[v].empty()) continue;
      auto& [n, l1, same, instead] = rows[largest(theirs[v])];
      ++n;
      // A single vertex is put through the same comparison as the whole mesh, so the rows follow
      // the definition of the total. With one vertex, `same` is above zero exactly when the two
      // largest bones agree.
      const rigeval::WeightAgreement one = rigeval::CompareVertexBones({mine[v]}, {theirs[v]});
      l1 += one.l1;
      if (one.same > 0) ++same;
      else ++instead[largest(mine[v])];
    }
    // Per mesh of the model (open pieces, clothes, hair apart from the body).
    if (c.model.meshes.size() > 1) {
      std::printf("%-22s %7s %7s %7s\n", "mesh", "verts", "L1", "same");
      for (std::size_t m = 0; m < c.model.meshes.size() && m < c.fileIndex.size(); ++m) {
        rigeval::VertexBones a, b;
        std::map<std::string, std::size_t> confused;  // "theirs -> ours" where the largest bones differ
        for (std::uint32_t f : c.fileIndex[m])
          if (f < theirs.size() && f < mine.size() && !theirs[f].empty()) {
            a.push_back(mine[f]), b.push_back(theirs[f]);
            const std::string x = largest(theirs[f]), y = largest(mine[f]);
            // Counts the disagreements by pair, for example "Spine02 as L_Clavicle", with the
            // artist's bone first. "-" stands for a vertex that has no weight of ours.
            if (x != y) ++confused[x.substr(8) + " as " + (y.empty() ? "-" : y.substr(8))];
          }
        const rigeval::WeightAgreement one = rigeval::CompareVertexBones(a, b);
        std::string most;
        std::size_t count = 0;
        // The strict comparison keeps the first of equally frequent pairs. As the map is ordered
        // by name, the choice is the same on every run.
        for (const auto& [pair, k] : confused)
          if (k > count) count = k, most = pair;
        if (one.vertices)
          std::printf("%-22s %7zu %7.3f %6.1f%%  %s%s\n", c.model.meshes[m].name.c_str(), one.vertices, one.l1,
                      100.0 * one.same, most.c_str(), count ? (" (" + std::to_string(count) + ")").c_str() : "");
      }
    }
    // The separate pieces that cost most (a collar or a strap inside one
    // mesh shows here), with where they lie: their span in height and their
    // middle across, in % of the height.
    const std::vector<std::vector<std::uint32_t>> pieces = rigeval::SeparatePieces(c.model, c.fileIndex, c.fileVertices);
    if (pieces.size() > 1) {
      // These positions stay in the engine's frame, unlike `positions` above, because the table
      // gives heights above the ground and distances from the middle plane.
      std::vector<core::Vec3> at(c.fileVertices, core::Vec3{0, 0, 0});
      for (std::size_t m = 0; m < c.model.meshes.size() && m < c.fileIndex.size(); ++m)
        for (std::size_t v = 0; v < c.model.meshes[m].positions.size() && v < c.fileIndex[m].size(); ++v)
          if (c.fileIndex[m][v] < c.fileVertices) at[c.fileIndex[m][v]] = c.model.meshes[m].positions[v];
      struct Row {
        std::size_t piece;
        rigeval::WeightAgreement agreement;
        double cost;
        std::string pair;
        std::size_t pairCount;
      };
      std::vector<Row> costly;
      // Mean times count gives back the summed L1, of which each piece's cost is a share. With a
      // mean of 0.5 over 1000 vertices the total is 500, so a piece of 100 vertices at 1.0 costs
      // 100 / 500, or 20 %.
      const double total = r.agreement.l1 * static_cast<double>(r.agreement.vertices);
      for (std::size_t k = 0; k < pieces.size(); ++k) {
        rigeval::VertexBones a, b;
        std::map<std::string, std::size_t> confused;
        for (std::uint32_t f : pieces[k])
          if (f < theirs.size() && f < mine.size() && !theirs[f].empty()) {
            a.push_back(mine[f]), b.push_back(theirs[f]);
            const std::string x = largest(theirs[f]), y = largest(mine[f]);
            if (x != y) ++confused[x.substr(8) + " as " + (y.empty() ? "-" : y.substr(8))];
          }
        const rigeval::WeightAgreement one = rigeval::CompareVertexBones(a, b);
        // Drops the pieces on which the artist's weights do not appear and those that agree
        // completely, as neither carries any cost.
        if (one.vertices == 0 || one.l1 <= 0) continue;
        Row row{k, one, one.l1 * static_cast<double>(one.vertices) / std::max(total, 1e-12), "", 0};
        for (const auto& [pair, n] : confused)
          if (n > row.pairCount) row.pairCount = n, row.pair = pair;
        costly.push_back(row);
      }
      // The stable sort leaves pieces of equal cost in the order they were found, which keeps the
      // output repeatable.
      std::stable_sort(costly.begin(), costly.end(), [](const Row& x, const Row& y) { return x.cost > y.cost; });
      const std::string title = std::to_string(pieces.size()) + " separate pieces, the costliest";
      std::printf("%-36s %7s %7s %7s %8s %9s %6s\n", title.c_str(), "verts", "L1", "same", "L1 share", "height",
                  "across");
      for (std::size_t k = 0; k < costly.size() && k < 8; ++k) {
        const Row& row = costly[k];
        // The span runs from the lowest to the highest vertex of the piece, while `across` becomes
        // the mean of X: near 0 for a belt round the middle, positive for a strap on the
        // character's left.
        double lo = INFINITY, hi = -INFINITY, across = 0;
        for (std::uint32_t f : pieces[row.piece]) {
          lo = std::min(lo, static_cast<double>(at[f].z));
          hi = std::max(hi, static_cast<double>(at[f].z));
          across += at[f].x;
        }
        across /= static_cast<double>(pieces[row.piece].size());
        std::printf("%-36s %7zu %7.3f %6.1f%% %7.1f%% %3.0f-%3.0f%% %5.0f%%  %s%s\n", "", row.agreement.vertices,
                    row.agreement.l1, 100.0 * row.agreement.same, 100.0 * row.cost, 100.0 * lo / c.height,
                    100.0 * hi / c.height, 100.0 * across / c.height, row.pair.c_str(),
                    row.pairCount ? (" (" + std::to_string(row.pairCount) + ")").c_str() : "");
      }
    }
    // The pairs of largest bones that cost most.
    std::printf("%-22s %-22s %7s %8s\n", "worst pairs: artist's", "ours", "verts", "L1 share");
    // Groups the disagreeing vertices by the two bones concerned, which shows whether the cost
    // comes from one boundary, such as shoulder against chest, or is spread over the body.
    const std::vector<rigeval::BonePair> pairs = rigeval::WorstBonePairs(mine, theirs);
    for (std::size_t k = 0; k < pairs.size() && k < 8; ++k)
      std::printf("%-22s %-22s %7zu %7.1f%%\n", pairs[k].reference.c_str(),
                  pairs[k].ours.empty() ? "-" : pairs[k].ours.c_str(), pairs[k].vertices, 100.0 * pairs[k].share);
    for (const auto& [bone, row] : rows) {
      // `n` is at least 1 here, because a row comes into being at the moment its first vertex is
      // counted, so the divisions below are sound.
      const auto& [n, l1, same, instead] = row;
      std::string other;
      std::size_t most = 0;
      for (const auto& [b, k] : instead)
        if (k > most) most = k, other = b;
      std::printf("%-22s %7zu %7.3f %6.1f%%  %s", bone.c_str(), n, l1 / n, 100.0 * same / n,
                  other.empty() ? "" : other.c_str());
      if (most) std::printf(" (%zu)", most);
      std::printf("\n");
    }
  }
  return r;
}

// Writes our joints in the input file's frame. The closing comma is left out after the last joint
// because JSON does not allow one there. False means that the file could not be opened or
// completely written.
bool WriteJoints(const std::string& path, const Case& c, const core::Skeleton& sk) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "{\n");
  for (std::size_t i = 0; i < sk.joints.size(); ++i) {
    core::Vec3 p = ToFile(sk.joints[i].position, c.yUp, c.groundShift);
    std::fprintf(f, " \"%s\": [%.6g, %.6g, %.6g]%s\n", sk.joints[i].name.c_str(), p.x, p.y, p.z,
                 i + 1 < sk.joints.size() ? "," : "");
  }
  std::fprintf(f, "}\n");
  // Flushing forces buffered text out, so a full disk shows up here rather than going unnoticed.
  // In the return below, fclose stands first so that the file is closed even when `ok` is already
  // false.
  bool ok = std::fflush(f) == 0 && !std::ferror(f);
  return std::fclose(f) == 0 && ok;
}

// The model as rigged (after any re-posing and placing) to DIR/model.obj, the
// reference joints as moved with it to DIR/skeleton.json (a bone list, each
// bone's head at its joint) and the landmark map `landmarks` copied beside
// them, all in the input file's axes and units: the folder reads as a
// character's own, to look at or to rig again.
bool WriteModel(const std::string& dir, const Case& c, const std::string& landmarks) {
  // With an error code, a failure is returned as false instead of being thrown. A directory that
  // already exists is no error.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return false;
  const std::filesystem::path folder(dir);
  {
    // The generator's OBJ writer takes the file's axes; the ground shift is
    // undone here first.
    core::Model model = c.model;
    // Works on a copy because the case is used again after the model has been written. The axes
    // are left alone here, as WriteObj is handed `yUp`.
    for (core::Mesh& m : model.meshes)
      for (core::Vec3& p : m.positions) p.z -= static_cast<float>(c.groundShift);
    if (!mq::WriteObj((folder / "model.obj").string(), model, c.yUp)) return false;
  }
  {
    std::FILE* f = std::fopen((folder / "skeleton.json").string().c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "{\n \"up\": \"%s\",\n \"bones\": [", c.yUp ? "Y" : "Z");
    const auto& js = c.reference.joints;
    for (std::size_t i = 0; i < js.size(); ++i) {
      // Unlike the vertices above, the joints are written by hand, so ToFile undoes both the shift
      // and the axes. Model and skeleton end up in the same frame.
      const core::Vec3 p = ToFile(js[i].position, c.yUp, c.groundShift);
      std::string parent = "null";
      // A parent index outside the list is written as null. LoadBoneReference reads that as a
      // root, because it accepts a parent only when it is a string.
      if (js[i].parent >= 0 && static_cast<std::size_t>(js[i].parent) < js.size())
        parent = "\"" + js[static_cast<std::size_t>(js[i].parent)].name + "\"";
      // The tail repeats the head, as a joint has a position but no length. LoadBoneReference
      // reads only the heads, so nothing is lost when the folder is rigged again.
      std::fprintf(f, "%s\n  {\"name\": \"%s\", \"parent\": %s, \"head\": [%.7g, %.7g, %.7g], \"tail\": [%.7g, %.7g, %.7g]}",
                   i ? "," : "", js[i].name.c_str(), parent.c_str(), p.x, p.y, p.z, p.x, p.y, p.z);
    }
    std::fprintf(f, "\n ]\n}\n");
    const bool ok = std::fflush(f) == 0 && !std::ferror(f);
    if (std::fclose(f) != 0 || !ok) return false;
  }
  if (!landmarks.empty()) {
    std::filesystem::copy_file(landmarks, folder / "landmarks.json", std::filesystem::copy_options::overwrite_existing,
                               ec);
    if (ec) return false;
    // Writable, as the other two, whatever the map's own permissions.
    std::filesystem::permissions(folder / "landmarks.json", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ec);
  }
  return true;
}

// Writes the weights under our own joint names, without folding them, keyed by the input file's
// vertex numbers. Influences of zero weight or with a joint beyond the skeleton are left out, and
// a bone without any influence does not appear.
bool WriteWeights(const std::string& path, const Case& c, const core::Skeleton& sk, const core::SkinWeights& w) {
  std::map<std::string, std::vector<std::pair<std::uint32_t, float>>> bones;
  for (std::size_t m = 0; m < w.meshes.size() && m < c.fileIndex.size(); ++m)
    for (std::size_t v = 0; v < w.meshes[m].vertices.size() && v < c.fileIndex[m].size(); ++v) {
      const auto& inf = w.meshes[m].vertices[v];
      for (int k = 0; k < 4; ++k)
        if (inf.weight[k] > 0 && inf.joint[k] < sk.joints.size())
          bones[sk.joints[inf.joint[k]].name].push_back({c.fileIndex[m][v], inf.weight[k]});
    }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "{");
  bool first = true;
  for (auto& [name, list] : bones) {
    // Sorted by vertex number, so the lists do not depend on how the file's vertices were spread
    // over the meshes. This makes two outputs easy to compare as text.
    std::sort(list.begin(), list.end());
    std::fprintf(f, "%s\n \"%s\": [", first ? "" : ",", name.c_str());
    for (std::size_t i = 0; i < list.size(); ++i)
      std::fprintf(f, "%s[%u, %.6g]", i ? ", " : "", list[i].first, list[i].second);
    std::fprintf(f, "]");
    first = false;
  }
  std::fprintf(f, "\n}\n");
  bool ok = std::fflush(f) == 0 && !std::ferror(f);
  return std::fclose(f) == 0 && ok;
}


// ---------------------------------------------------------------------------
// Posing check: bends the rig (elbows and knees 90 degrees, shoulders raised
// 45, spine twisted 30) with linear blend skinning and measures how far
// triangle edges stretch, and how well the hands follow their bones.

using rigeval::Apply;
using rigeval::AxisAngle;
using rigeval::Cross;
using rigeval::D3;
using rigeval::Length;
using rigeval::M3;
using rigeval::Mul;
// The coordinates are converted before they are subtracted, so the difference of two floats is
// taken in double precision.
D3 Sub(core::Vec3 a, core::Vec3 b) { return {double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z}; }

// What the posing check found; `worst` is negative when the skeleton could not
// be posed (`problem` says why).
struct PoseResult {
  double worst = -1;
  // An edge is counted once for each triangle that uses it, so an inner edge counts twice. The
  // printed line speaks of "edge uses" for this reason.
  std::size_t over = 0, edges = 0, handVerts = 0, handOk = 0;
  // Starts at full weight and can only fall. It is still 1 when no vertex lay in the hand region,
  // which `handVerts` tells apart.
  double handMin = 1;
  std::string problem;
  // The most stretched edge: where it lies, its rest length and each end's
  // influences.
  core::Vec3 worstAt{0, 0, 0};
  double worstRest = 0;
  std::string worstJoints[2];
};

// An influence's joints with their weights, the largest first ("-" when none).
std::string InfluenceText(const core::Skeleton& sk, const core::VertexInfluences& inf) {
  std::vector<std::pair<float, std::string>> list;
  for (int k = 0; k < 4; ++k)
    if (inf.weight[k] > 0 && inf.joint[k] < sk.joints.size()) list.push_back({inf.weight[k], sk.joints[inf.joint[k]].name});
  if (list.empty()) return "-";
  // The weight comes first in the pair, so sorting from the back puts the largest influence in
  // front; the name merely breaks ties.
  std::sort(list.rbegin(), list.rend());
  std::string out;
  for (const auto& [weight, name] : list) {
    char w[16];
    std::snprintf(w, sizeof w, " %.2f", weight);
    out += (out.empty() ? "" : ", ") + name + w;
  }
  return out;
}

// Turns a few joints, carries the rotations down the skeleton, moves the vertices by their weights
// and compares the length of each triangle edge with its length at rest. Torn or badly shared
// weights show as a large ratio. The model itself is not changed. `worst` stays at -1 when the
// skeleton lacks the limbs or lists a child before its parent.
PoseResult PoseCheck(const core::Model& model, const core::Skeleton& sk, const core::SkinWeights& w, double height) {
  PoseResult res;
  const std::size_t n = sk.joints.size();
  // M3 starts as the identity, so a joint that is not posed below simply follows its parent.
  std::vector<M3> local(n);
  auto dir = [&](const char* from, const char* to, D3& d) {
    int a = sk.Find(from), b = sk.Find(to);
    if (a < 0 || b < 0) return false;
    d = Sub(sk.joints[b].position, sk.joints[a].position);
    // Two joints at the same place give no direction to bend about, so they are treated like a
    // missing limb.
    return Length(d) > 0;
  };
  int posed = 0;
  for (const char* side : {"HX_Base_L_", "HX_Base_R_"}) {
    std::string s = side;
    D3 d;
    if (dir((s + "Upperarm").c_str(), (s + "Forearm").c_str(), d)) {
      // For a left arm along +X the axis is (0, -1, 0), and 45 degrees carry (1, 0, 0) to about
      // (0.71, 0, 0.71). On the right arm the cross product gives the opposite axis, so the same
      // positive angle raises both arms.
      local[sk.Find(s + "Upperarm")] = AxisAngle(Cross(d, {0, 0, 1}), 45);   // raise
      // The axis comes from the upper arm's direction at rest and is applied to the elbow's joint.
      // The shoulder's raise is added when the rotations are chained below, so it must not be
      // included here.
      local[sk.Find(s + "Forearm")] = AxisAngle(Cross(d, {0, -1, 0}), 90);   // forearm forward
      posed += 2;
    }
    if (dir((s + "Thigh").c_str(), (s + "Calf").c_str(), d)) {
      // For a thigh pointing straight down, the cross product is (1, 0, 0), and 90 degrees about
      // it carry (0, 0, -1) to (0, 1, 0). That is backwards, as the character faces -Y.
      local[sk.Find(s + "Calf")] = AxisAngle(Cross(d, {0, 1, 0}), 90);  // lower leg backward
      ++posed;
    }
  }
  if (int sp = sk.Find("HX_Base_Spine01"); sp >= 0) local[sp] = AxisAngle({0, 0, 1}, 30), ++posed;
  // Two joints for each arm, one for each leg and the spine make 7. Anything less is refused,
  // because a stretch measured on a partly posed rig would look better than it is and could not be
  // compared with other characters.
  if (posed < 7) {
    res.problem = "the skeleton lacks limb joints";
    return res;
  }
  std::vector<M3> global(n);
  std::vector<D3> moved(n);
  for (std::size_t j = 0; j < n; ++j) {
    int p = sk.joints[j].parent;
    // The loop needs the parent's rotation and new position to be ready, which holds only when
    // parents come before their children.
    if (p >= static_cast<int>(j)) {
      res.problem = "a parent follows its child";
      return res;
    }
    const auto& pj = sk.joints[j].position;
    if (p < 0) {
      global[j] = local[j];
      moved[j] = {pj.x, pj.y, pj.z};
    } else {
      // The joint's own rotation is chained after its parent's. The offset below is turned by the
      // parent's rotation alone: a joint does not move itself by turning, only what hangs from it.
      global[j] = Mul(global[p], local[j]);
      D3 off = Apply(global[p], Sub(pj, sk.joints[p].position));
      moved[j] = {moved[p].x + off.x, moved[p].y + off.y, moved[p].z + off.z};
    }
  }
  // From here on the pose counts as measured, so the value leaves its -1. A model without usable
  // edges reports 0.
  res.worst = 0;
  std::size_t& over = res.over;
  std::size_t& edges = res.edges;
  std::size_t& handVerts = res.handVerts;
  std::size_t& handOk = res.handOk;
  double& handMin = res.handMin;
  int hands[2] = {sk.Find("HX_Base_L_Hand"), sk.Find("HX_Base_R_Hand")};
  int fores[2] = {sk.Find("HX_Base_L_Forearm"), sk.Find("HX_Base_R_Forearm")};
  // Marks the hands and whatever hangs from them by climbing from each joint towards the root.
  // Weight on a finger joint thus counts as weight on the hand. A missing hand has index -1, which
  // no step of the climb can match.
  std::vector<char> onHand(n, 0);
  for (std::size_t j = 0; j < n; ++j)
    for (int h : hands)
      for (int p = static_cast<int>(j); p >= 0; p = sk.joints[p].parent)
        if (p == h) onHand[j] = 1;
  for (std::size_t m = 0; m < model.meshes.size() && m < w.meshes.size(); ++m) {
    const auto& mesh = model.meshes[m];
    std::vector<D3> out(mesh.positions.size());
    for (std::size_t v = 0; v < mesh.positions.size() && v < w.meshes[m].vertices.size(); ++v) {
      const auto& inf = w.meshes[m].vertices[v];
      D3 acc{0, 0, 0};
      double handWeight = 0;
      for (int k = 0; k < 4; ++k) {
        if (inf.weight[k] <= 0 || inf.joint[k] >= n) continue;
        int j = inf.joint[k];
        // Linear blend skinning: the vertex is taken relative to the joint at rest, turned by the
        // joint's rotation and set down at the joint's new place. The results are blended by
        // weight.
        D3 q = Apply(global[j], Sub(mesh.positions[v], sk.joints[j].position));
        acc.x += inf.weight[k] * (q.x + moved[j].x);
        acc.y += inf.weight[k] * (q.y + moved[j].y);
        acc.z += inf.weight[k] * (q.z + moved[j].z);
        if (onHand[j]) handWeight += inf.weight[k];
      }
      out[v] = acc;
      for (int side = 0; side < 2; ++side) {
        if (hands[side] < 0 || fores[side] < 0) continue;
        D3 d = Sub(sk.joints[hands[side]].position, sk.joints[fores[side]].position);
        D3 r = Sub(mesh.positions[v], sk.joints[hands[side]].position);
        double l = Length(d);
        // The length along the forearm's direction, measured from the wrist. A vertex belongs to
        // the hand when it lies more than 2 % of the height past the wrist and within 15 % of it:
        // for a height of 1.8, beyond 0.036 along the arm and inside a radius of 0.27.
        double along = (r.x * d.x + r.y * d.y + r.z * d.z) / l;
        if (along > 0.02 * height && Length(r) < 0.15 * height) {
          ++handVerts;
          // Such vertices should follow the hand rigidly, so almost their whole weight has to be
          // on the hand or its fingers. The margin of 0.01 allows for rounding.
          if (handWeight >= 0.99) ++handOk;
          handMin = std::min(handMin, handWeight);
        }
      }
    }
    for (const auto& t : mesh.triangles)
      for (int c = 0; c < 3; ++c) {
        std::uint32_t a = t[c], b = t[(c + 1) % 3];
        if (a >= out.size() || b >= out.size()) continue;
        double rest = Length(Sub(mesh.positions[a], mesh.positions[b]));
        // Edges of practically no length are left out, because dividing by them would give
        // enormous ratios that say nothing about the weights.
        if (rest <= 1e-9 * height) continue;
        D3 e{out[a].x - out[b].x, out[a].y - out[b].y, out[a].z - out[b].z};
        double ratio = Length(e) / rest;
        ++edges;
        // An edge 0.01 long at rest and 0.035 when posed has a ratio of 3.5. The place noted for
        // the worst edge is its middle in the rest pose, where it can be found on the model as it
        // stands in the file.
        if (ratio > res.worst) {
          res.worst = ratio;
          const auto &pa = mesh.positions[a], &pb = mesh.positions[b];
          res.worstAt = {(pa.x + pb.x) / 2, (pa.y + pb.y) / 2, (pa.z + pb.z) / 2};
          res.worstRest = rest;
          res.worstJoints[0] = InfluenceText(sk, w.meshes[m].vertices[a]);
          res.worstJoints[1] = InfluenceText(sk, w.meshes[m].vertices[b]);
        }
        if (ratio > 3.0) ++over;
      }
  }
  return res;
}

void PrintPose(const PoseResult& r, double height) {
  // A negative value means that PoseCheck gave up before measuring, so there is a reason to print
  // and no numbers.
  if (r.worst < 0) {
    std::printf("pose check: %s\n", r.problem.c_str());
    return;
  }
  std::printf("pose (elbows and knees 90, shoulders +45, spine 30): max edge stretch %.2f, %zu of %zu edge uses above "
              "3x; hand vertices with >= 0.99 on the hand: %.1f%% of %zu (lowest %.3f)\n",
              r.worst, r.over, r.edges, r.handVerts ? 100.0 * r.handOk / r.handVerts : 0.0, r.handVerts, r.handMin);
  std::printf("  most stretched edge: %.2f%% of the height long, at (%.1f%%, %.1f%%, %.1f%%), between\n    %s\n    %s\n",
              100.0 * r.worstRest / height, 100.0 * r.worstAt.x / height, 100.0 * r.worstAt.y / height,
              100.0 * r.worstAt.z / height, r.worstJoints[0].c_str(), r.worstJoints[1].c_str());
}

// A change of the model's placement before rigging, for measuring how the rig
// copes with models as they come: units (scale), turned about the up axis,
// leaning forward, moved off the origin. The references move with the model.
struct Placement {
  // The parts act in a fixed order, carried out by Placed: scale, lean, turn, then shift. The
  // shift is therefore in the units of the scaled model and is neither turned nor scaled itself.
  double scale = 1.0;
  double turnDeg = 0.0;  // about the up axis, anticlockwise seen from above
  double leanDeg = 0.0;  // about the side axis, through the floor, the top forward
  double towardDeg = 0.0;  // which way the lean goes: 0 forward, 90 to the model's left, 180 back
  core::Vec3 shift{0, 0, 0};
  // `towardDeg` is not asked for, as a direction alone moves nothing while the lean is zero.
  bool Identity() const {
    return scale == 1.0 && turnDeg == 0.0 && leanDeg == 0.0 && shift.x == 0 && shift.y == 0 && shift.z == 0;
  }
};

core::Vec3 Placed(const Placement& pl, core::Vec3 p) {
  const double t = pl.turnDeg * 3.14159265358979323846 / 180.0, l = pl.leanDeg * 3.14159265358979323846 / 180.0;
  const double w = pl.towardDeg * 3.14159265358979323846 / 180.0;
  // Scaling happens about the origin, which for a grounded model lies at floor level, so the feet
  // stay on the floor.
  const double x0 = p.x * pl.scale, y0 = p.y * pl.scale, z = p.z * pl.scale;
  // Lean: the top goes forward (-Y), or `towardDeg` anticlockwise from it
  // seen from above (the lean's way turned to -Y, leant, turned back).
  const double xa = x0 * std::cos(w) + y0 * std::sin(w), ya = -x0 * std::sin(w) + y0 * std::cos(w);
  // The lean turns about the X axis through the origin. At 90 degrees the point (0, 0, 1) lands at
  // (0, -1, 0), so the top goes forward and the floor line stays where it was.
  const double ya1 = ya * std::cos(l) - z * std::sin(l), z1 = ya * std::sin(l) + z * std::cos(l);
  const double x = xa * std::cos(w) - ya1 * std::sin(w), y1 = xa * std::sin(w) + ya1 * std::cos(w);
  // The turn comes after the lean and takes the lean's direction along with it. At 90 degrees the
  // point (1, 0, 0) goes to (0, 1, 0), anticlockwise seen from above.
  const double x2 = x * std::cos(t) - y1 * std::sin(t), y2 = x * std::sin(t) + y1 * std::cos(t);
  return {static_cast<float>(x2 + pl.shift.x), static_cast<float>(y2 + pl.shift.y), static_cast<float>(z1 + pl.shift.z)};
}

// Moves the vertices, landmarks and reference joints by the same transform, so the errors still
// measure the rig and not the placement. Evaluate calls it once; calling it again on the same case
// would apply the placement a second time.
void PlaceCase(const Placement& pl, Case& c) {
  if (pl.Identity()) return;
  for (auto& m : c.model.meshes)
    for (auto& p : m.positions) p = Placed(pl, p);
  for (auto& l : c.landmarks) l.ref = Placed(pl, l.ref);
  for (auto& j : c.reference.joints) j.position = Placed(pl, j.position);
  // The height follows the scale alone. A leaning body spans less from floor to top, yet its
  // errors are still measured against its full standing height.
  c.height *= pl.scale;
}

struct Options {
  // These are the generator's settings and stay unused when a model is loaded from a file. In a
  // sweep only the vertex count is taken from them, as SweepParams supplies the rest.
  mq::Params params;
  Placement placement;
  std::string obj, ref, landmarks, refWeights, writeJoints, writeWeights, writeModel;
  // `weights` is on by default for a single character. main turns it off for a folder or a sweep
  // unless --weights is on the command line.
  bool yUp = false, cc0 = false, weights = true, weightsOnReference = false, poseReference = false;
  mq::SweepRange range = mq::SweepRange::Realistic;
  int sweep = 0, sweepFrom = 0, threads = 0;
  // Left empty unless --fingers was given, so that a count of zero can be told from no request at
  // all.
  std::optional<int> fingers;
  rigeval::ReposeAngles repose;  // a character re-posed with its artist's skin first
};

// The mixed ranges list their worst cases with the options that make them.
bool IsMixed(mq::SweepRange r) {
  return r == mq::SweepRange::Mixed || r == mq::SweepRange::MixedCapes || r == mq::SweepRange::MixedArmsDown;
}

void Usage() {
  std::fprintf(stderr,
               "usage: rigeval [--seed N] [--height M] [--proportions 0..2] [--arm-angle DEG | --tpose]\n"
               "               [--leg-spread DEG] [--fingers N] [--fingers-left N] [--fingers-right N]\n"
               "               [--units m|dm|cm|mm|in] [--clothing] [--separate-head] [--no-eyes] [--vertices N] [--bulk F]\n"
               "               [--skirt] [--skirt-flare F] [--skirt-hem F] [--cape] [--cape-hem F] [--cape-gap F] [--cape-wrap F] [--cape-solid] [--fists] [--wrist-thumb] [--palm-thumb] [--mitten] [--finger-curl DEG] [--armour] [--pouches] [--ball-joints] [--open-thigh-backs]\n"
               "               [--head-share F] [--leg-share F]\n"
               "               [--arm-scale F] [--hand-scale F] [--hunch F] [--belly F] [--head-forward F] [--neckless] [--ears F] [--box-head F] [--horns F] [--drop-crotch] [--helmet [--helmet-flaps]] [--collar] [--bracers] [--hat | --pointed-hat | --hair-cards | --hair-tube | --hair-tuft] [--calf F] [--shin-shell F] [--boots] [--arm-forward DEG] [--elbow-bend DEG] [--knee-bend DEG] [--raise-left DEG]\n"
               "               [--lower-left DEG] [--forward-left DEG] [--keep-drop]\n"
               "               [--stride DEG] [--toe-out DEG]\n"
               "               [--prop sword|shield|wings|tail|staff]\n"
               "       rigeval --obj FILE [--yup] --ref FILE [--landmarks FILE] [--ref-weights FILE] [--fingers N]\n"
               "       rigeval --cc0 [DIR]\n"
               "       rigeval --dir DIR [--json FILE] [--weights]   every character folder under DIR\n"
               "       rigeval --sweep N [--from K] [--vertices N] [--weights] [--stylised | --mixed [--capes | --arms-down]]\n"
               "       rigeval [--vertices N] --case I [--stylised | --mixed [--capes | --arms-down]]\n"
               "options for all: [--no-weights] [--weights-on-reference] [--pose-reference] [--threads N]\n"
               "                 [--write-joints FILE] [--write-weights FILE]\n"
               "                 [--write-model DIR]   the model as rigged (re-posed, placed) to DIR/model.obj, the\n"
               "                 reference as moved with it to DIR/skeleton.json, the landmark map beside them\n"
               "                 [--scale F] [--turn DEG] [--lean DEG] [--lean-toward DEG] [--shift X Y Z]   the model placed otherwise\n"
               "                 (joints written in the placed frame)\n"
               "                 [--repose-arms DEG] [--repose-forward DEG] [--repose-elbows DEG] [--repose-left-only]   with --dir or\n"
               "                 --obj: the character re-posed first by its artist's skin (model.fbx beside the\n"
               "                 OBJ): upper arms DEG below the horizontal, swung forward, elbows bent forward\n"
               "                 (--repose-left-only: the left arm alone, the right as modelled)\n"
               "                 [--repose-legs DEG] [--repose-knees DEG]   thighs turned out DEG from the hips;\n"
               "                 knees bent DEG (thighs forward half of it, shins back), the feet kept level\n");
}

// What Evaluate hands back to the sweep and the folder run, which add it up. A default Outcome
// reads as a refusal, because `jointsOk` is false, so a character that could not even be loaded
// goes through the same code.
struct Outcome {
  Errors errors;
  bool jointsOk = false;
  // In the order the stages run: body joints, finger joints, body weights, finger weights. A stage
  // that did not run leaves 0.
  double ms[4] = {0, 0, 0, 0};
  std::string failure;          // why the first stage that failed failed
  std::string note;             // the body stage's remark (how it took the facing)
  int fingersFound[2] = {0, 0};  // fingers placed away from the hand joint, left and right
  double stretch = -1;           // the posing check's largest edge stretch (-1: not measured)
  core::Skeleton joints;         // the joints placed (when the body stage succeeded)
  // The artist's digits compared with ours of another name, by their order
  // across the hand ("Ring as Pinky"; empty when every digit pairs by name).
  std::string digitsByOrder;
  ArtistResult artist;  // our weights against the artist's (with weights and an artist's file)
  // FNV-1a over the joints placed (names, parents, positions) and over the
  // weights computed: equal digests mean bit-identical results.
  std::uint64_t jointsDigest = 0, weightsDigest = 0;
};

// FNV-1a, folded in as bytes come.
struct Fnv {
  std::uint64_t h = 1469598103934665603ull;
  // The state carries on from call to call, so the order of the calls is part of the digest: the
  // same bytes mixed in another order give another value.
  void Mix(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  }
  template <class T>
  void Mix(const T& v) {
    // Hashes the bytes of the value as they lie in memory. This suits the plain numbers passed
    // here; a struct with padding would bring in bytes of no defined value, and its digest could
    // change between runs.
    Mix(&v, sizeof v);
  }
};

std::uint64_t JointsDigest(const core::Skeleton& sk) {
  Fnv f;
  for (const core::Joint& j : sk.joints) {
    f.Mix(j.name.data(), j.name.size());
    f.Mix(j.parent);
    // The bits of the floats go in without rounding, so a difference in the last place already
    // changes the digest. It tests for identical results, not for close ones.
    f.Mix(j.position.x), f.Mix(j.position.y), f.Mix(j.position.z);
  }
  return f.h;
}

std::uint64_t WeightsDigest(const core::SkinWeights& w) {
  Fnv f;
  for (const core::MeshWeights& m : w.meshes)
    for (const core::VertexInfluences& v : m.vertices) {
      // The four slots go in whole, including those of zero weight, so a different joint number in
      // an unused slot also shows up as a change.
      f.Mix(v.joint.data(), sizeof(v.joint));
      f.Mix(v.weight.data(), sizeof(v.weight));
    }
  return f.h;
}

// Names the artist's digits by ours where a hand of each holds as many
// digits under other names (see DigitsByOrder); answers what was renamed,
// each digit once ("Ring as Pinky").
std::string PairDigitsByOrder(Case& c, const core::Skeleton& sk) {
  // Both hands' finger joints go to DigitsByOrder as one set of names. Its answer maps a
  // landmark's joint name to the name of ours it should be compared with.
  std::set<std::string> joints;
  for (const Landmark& l : c.landmarks)
    if (l.finger) joints.insert(l.joint);
  const auto renamed = rigeval::DigitsByOrder(joints, sk, c.height);
  std::set<std::string> pairs;
  for (Landmark& l : c.landmarks) {
    const auto it = renamed.find(l.joint);
    if (it == renamed.end()) continue;
    // "HX_Base_L_Ring1" -> "Ring"
    auto digit = [](const std::string& n) { return n.substr(10, n.size() - 11); };
    // "HX_Base_L_" has 10 characters and the joint number 1 more, so "HX_Base_L_Ring1", 15 long,
    // leaves 4 characters: "Ring". The set then merges the joints of a digit, and both hands, into
    // one entry.
    pairs.insert(digit(l.joint) + " as " + digit(it->second));
    // Only the name used for the comparison changes; the label and the artist's bones stay.
    // Measure must therefore run after this, or it would look up the artist's digit names in our
    // skeleton.
    l.joint = it->second;
  }
  std::string text;
  for (const std::string& p : pairs) text += (text.empty() ? "" : ", ") + p;
  return text;
}

// Runs one character from start to finish: placement, joints, weights, errors, comparisons, posing
// and output files. It changes `c`, since the case is placed and its digits may be renamed, so a
// case is meant to be evaluated once. `verbose` adds the report; without it, callers work from the
// Outcome.
Outcome Evaluate(Case& c, const Options& o, bool verbose) {
  Outcome out;
  PlaceCase(o.placement, c);
  if (verbose) {
    std::size_t verts = 0, tris = 0;
    for (const auto& m : c.model.meshes) verts += m.positions.size(), tris += m.triangles.size();
    std::printf("model: %s\n       %zu meshes, %zu vertices, %zu triangles, height %.4g\n", c.description.c_str(),
                c.model.meshes.size(), verts, tris, c.height);
    std::printf("\n%-16s %10s   %s\n", "stage", "ms", "result");
  }
  core::Skeleton sk;
  rigeval::StageRun body = rigeval::BodyJoints(c.model, sk);
  rigeval::StageRun fingers;
  // The finger joints are added to the skeleton the body stage filled, so they need its success.
  // When it failed, a call with an empty model tells whether the stage exists, and only
  // `available` is kept from it.
  if (body.ok()) fingers = rigeval::FingerJoints(c.model, sk, c.fingersLeft, c.fingersRight);
  else fingers.available = rigeval::FingerJoints(core::Model{}, sk, 5, 5).available;
  out.ms[0] = body.ms, out.ms[1] = fingers.ms;
  if (verbose) {
    PrintStage("body joints", body);
    PrintStage("finger joints", fingers, body.ok() ? "" : " (not run: no body joints)");
  }
  out.jointsOk = body.ok();
  out.note = body.note;
  // The first stage that failed gives the reason, and the status name stands in when the core
  // gives no text. A finger stage the core does not have is not a failure.
  if (!body.ok()) out.failure = body.failure.empty() ? rigeval::StatusName(body.status) : body.failure;
  else if (!fingers.ok() && fingers.available)
    out.failure = fingers.failure.empty() ? rigeval::StatusName(fingers.status) : fingers.failure;
  if (body.ok() && fingers.ok()) {
    for (int side = 0; side < 2; ++side) {
      const core::Hand hand = side == 0 ? core::Hand::Left : core::Hand::Right;
      const int hj = sk.Find(core::SideBoneName(hand, "Hand"));
      for (int f = 0; f < 5 && hj >= 0; ++f) {
        const int j = sk.Find(core::FingerBoneName(hand, f, 1));
        if (j < 0) continue;
        const auto& a = sk.joints[static_cast<std::size_t>(j)].position;
        const auto& b = sk.joints[static_cast<std::size_t>(hj)].position;
        const double d = std::sqrt(double(a.x - b.x) * (a.x - b.x) + double(a.y - b.y) * (a.y - b.y) +
                                   double(a.z - b.z) * (a.z - b.z));
        // A finger counts as found when its first joint lies apart from the hand joint. One left
        // lying on the hand has a distance of about 0 and is not counted; the small threshold
        // keeps rounding from passing for a finger.
        if (d > 1e-6 * c.height) ++out.fingersFound[side];
      }
    }
  }
  const core::Skeleton* rig = &sk;
  // Weights can also be computed on the reference joints, either on request or because there are
  // none of ours. The weight stage can thus be judged even for a character whose joints were
  // refused.
  bool onReference = o.weightsOnReference || !body.ok();
  if (onReference) rig = &c.reference;
  core::SkinWeights w;
  rigeval::StageRun bw, fw;
  if (o.weights && !rig->joints.empty()) {
    // Lives for the two passes on this one model and goes with the block, so nothing of it can
    // reach the next character.
    core::SkinWeightsCache cache;
    bw = rigeval::BodyWeights(c.model, *rig, w, &cache);
    // Without body weights there is nothing to split among the fingers. `fw` then keeps its
    // default, and the steps below that need both passes are skipped.
    if (bw.ok()) fw = rigeval::FingerWeights(c.model, *rig, w, &cache);
    out.ms[2] = bw.ms, out.ms[3] = fw.ms;
    if (verbose) {
      const char* note = onReference ? " (on the reference joints)" : "";
      PrintStage("body weights", bw, note);
      PrintStage("finger weights", fw, note);
    }
  }
  if (verbose && body.ok()) {
    std::printf("%-16s %10.1f\n", "total", body.ms + fingers.ms + bw.ms + fw.ms);
  }
  if (body.ok()) out.jointsDigest = JointsDigest(sk);
  // A digest stays 0 when its stage did not succeed. The totals still mix that 0 in, so a refusal
  // changes the digest of the whole set too.
  if (bw.ok()) out.weightsDigest = WeightsDigest(w);
  if (verbose && body.ok())
    std::printf("digests: joints %016llx, weights %016llx\n", static_cast<unsigned long long>(out.jointsDigest),
                static_cast<unsigned long long>(out.weightsDigest));
  if (body.ok()) {
    // Has to come before Measure, which looks the joints up by the names this step may replace.
    out.digitsByOrder = PairDigitsByOrder(c, sk);
    if (verbose && !out.digitsByOrder.empty())
      std::printf("\ndigits compared by their order across the hand, thumb first (the artist's name as ours): %s\n",
                  out.digitsByOrder.c_str());
    out.errors = Measure(c, sk, verbose);
    out.joints = sk;
    if (verbose) {
      const Errors& e = out.errors;
      std::printf("\nbody landmarks (%d): mean %.2f%%, worst %.2f%% (%s)\n", e.body, e.bodyMean, e.bodyWorst,
                  e.worstBody.c_str());
      if (e.soleAnkleWorst >= 0)
        std::printf("ankles (the rig's foot bones start at the sole, not in the worst): at most %.2f%%\n",
                    e.soleAnkleWorst);
      if (e.other) std::printf("other body joints (%d): mean %.2f%%\n", e.other, e.otherMean);
      if (e.finger) std::printf("finger joints (%d): mean %.2f%%, worst %.2f%%\n", e.finger, e.fingerMean, e.fingerWorst);
      if (e.missing) std::printf("%d landmarks have no joint in our skeleton\n", e.missing);
      if (e.armBend >= 0)
        std::printf("arms: elbows at most %.2f%% off the shoulder-wrist line%s\n", e.armBend,
                    e.tPose ? " (T pose: at most 3% asked)" : "");
    }
  }
  if (o.weights && body.ok() && !c.artistFbx.empty()) {
    // The artist's file holds the model where it was first built. After a placement or a new pose,
    // its points would no longer meet the model's vertices, so the reason is noted and no
    // comparison is made.
    if (o.placement.Identity() && !o.repose.Active()) out.artist = CompareWithArtist(c, sk, verbose);
    else out.artist.problem = "not with the model placed or posed otherwise";
  }
  if (bw.ok()) {
    if (verbose) WeightStatistics(c, *rig, w);
    if (fw.ok()) {
      // Posed only when both weight passes succeeded, on whichever skeleton the weights were made
      // for. Otherwise `stretch` keeps its -1 for not measured.
      const PoseResult pose = PoseCheck(c.model, *rig, w, c.height);
      out.stretch = pose.worst;
      if (verbose) PrintPose(pose, c.height);
    }
    if (!c.refWeights.empty()) {
      VertexBones ref;
      std::string err;
      if (!LoadWeights(c.refWeights, c.fileVertices, ref, err))
        std::printf("reference weights: %s\n", err.c_str());
      else
        CompareWeights(FoldWeights(c, *rig, w), ref);
    }
  }
  if (verbose && o.poseReference && !c.refWeights.empty()) {
    // The same posing check on the reference weights and joints, as a baseline.
    VertexBones ref;
    std::string err;
    if (!LoadWeights(c.refWeights, c.fileVertices, ref, err)) {
      std::printf("reference weights: %s\n", err.c_str());
    } else {
      core::SkinWeights rw;
      for (std::size_t m = 0; m < c.model.meshes.size(); ++m) {
        core::MeshWeights mw;
        for (std::size_t v = 0; v < c.model.meshes[m].positions.size(); ++v) {
          std::vector<std::pair<double, int>> list;
          // Bones that the reference skeleton does not have, and weights of zero, are left out. A
          // baseline can therefore rest on fewer influences than the file lists.
          for (const auto& [bone, weight] : ref[c.fileIndex[m][v]])
            if (int j = c.reference.Find(bone); j >= 0 && weight > 0) list.push_back({weight, j});
          std::sort(list.rbegin(), list.rend());
          // A vertex for which no bone was found keeps its default influences: the two loops below
          // do not run, and there is no division by an empty sum.
          core::VertexInfluences inf;
          double sum = 0;
          for (std::size_t k = 0; k < list.size() && k < 4; ++k) sum += list[k].first;
          for (std::size_t k = 0; k < list.size() && k < 4; ++k) {
            inf.joint[k] = static_cast<std::uint16_t>(list[k].second);
            // PoseCheck takes four influences, so the four largest are kept and scaled to sum to 1
            // again. From 0.5, 0.2, 0.15, 0.1 and 0.05 the last is dropped, the sum is 0.95 and
            // the first becomes about 0.526.
            inf.weight[k] = static_cast<float>(list[k].first / sum);
          }
          mw.vertices.push_back(inf);
        }
        rw.meshes.push_back(std::move(mw));
      }
      std::printf("reference rig: ");
      PrintPose(PoseCheck(c.model, c.reference, rw, c.height), c.height);
    }
  }
  // Output files come last and do not touch the Outcome: a file that cannot be written is reported
  // on the console, and the run goes on.
  if (!o.writeJoints.empty()) {
    if (!body.ok()) std::printf("no joints to write\n");
    else if (!WriteJoints(o.writeJoints, c, sk)) std::printf("cannot write %s\n", o.writeJoints.c_str());
  }
  if (!o.writeModel.empty() && !WriteModel(o.writeModel, c, o.landmarks))
    std::printf("cannot write %s\n", o.writeModel.c_str());
  // The weights go out with the skeleton they were computed on, which may be the reference. The
  // joint numbers in `w` mean nothing with any other.
  if (!o.writeWeights.empty()) {
    if (!bw.ok()) std::printf("no weights to write\n");
    else if (!WriteWeights(o.writeWeights, c, *rig, w)) std::printf("cannot write %s\n", o.writeWeights.c_str());
  }
  return out;
}

// The generator options that make `p` again (rigeval or mannequin), the
// defaults left out.
std::string OptionLine(const mq::Params& p) {
  std::string line;
  // Appends one option to the line, with a space before it unless it is the first. Without a
  // format the flag stands alone, as for "--fists".
  auto add = [&](const char* flag, const char* fmt = nullptr, double v = 0) {
    char buf[64];  // every digit, so that the line makes the very same body again
    line += line.empty() ? "" : " ";
    line += flag;
    if (fmt) std::snprintf(buf, sizeof buf, fmt, v), line += " ", line += buf;
  };
  const mq::Params d;
  add("--seed", "%.0f", p.seed);
  // Seventeen significant digits are enough to bring a double back exactly: 0.1 is written as
  // 0.10000000000000001 and reads back as the same number. A rounded height would give a slightly
  // different mesh.
  add("--height", "%.17g", p.heightMeters);
  if (p.units != d.units) line += std::string(" --units ") + mq::UnitName(p.units);
  add("--proportions", "%.17g", p.proportions);
  add("--arm-angle", "%.17g", p.armAngleDeg);
  if (p.armForwardDeg > 0) add("--arm-forward", "%.17g", p.armForwardDeg);
  if (p.raiseLeftDeg > 0) add("--raise-left", "%.17g", p.raiseLeftDeg);
  if (p.lowerLeftDeg > 0) add("--lower-left", "%.17g", p.lowerLeftDeg);
  if (p.forwardLeftDeg > 0) add("--forward-left", "%.17g", p.forwardLeftDeg);
  if (p.forwardKeepsDrop) add("--keep-drop");
  add("--leg-spread", "%.17g", p.legSpreadDeg);
  if (p.strideDeg > 0) add("--stride", "%.17g", p.strideDeg);
  if (p.elbowBendDeg > 0) add("--elbow-bend", "%.17g", p.elbowBendDeg);
  if (p.kneeBendDeg > 0) add("--knee-bend", "%.17g", p.kneeBendDeg);
  if (p.toeOutDeg > 0) add("--toe-out", "%.17g", p.toeOutDeg);
  if (p.hunch > 0) add("--hunch", "%.17g", p.hunch);
  if (p.headShare > 0) add("--head-share", "%.17g", p.headShare);
  if (p.legShare > 0) add("--leg-share", "%.17g", p.legShare);
  if (p.bulk != d.bulk) add("--bulk", "%.17g", p.bulk);
  if (p.armScale != d.armScale) add("--arm-scale", "%.17g", p.armScale);
  if (p.handScale != d.handScale) add("--hand-scale", "%.17g", p.handScale);
  if (p.calf != d.calf) add("--calf", "%.17g", p.calf);
  if (p.shinShell > 0) add("--shin-shell", "%.17g", p.shinShell);
  if (p.neckless) add("--neckless");
  if (p.fingersLeft != d.fingersLeft) add("--fingers-left", "%.0f", p.fingersLeft);
  if (p.fingersRight != d.fingersRight) add("--fingers-right", "%.0f", p.fingersRight);
  if (p.mitten) add("--mitten");
  if (p.fists) add("--fists");
  if (p.wristThumb) add("--wrist-thumb");
  if (p.palmThumb) add("--palm-thumb");
  if (p.ballJoints) add("--ball-joints");
  if (p.clothing) add("--clothing");
  if (p.armour) add("--armour");
  if (p.skirt) {
    // Giving the flare already switches the skirt on in main, so "--skirt" itself is not written.
    // The cape's hem does the same for the cape below.
    add("--skirt-flare", "%.17g", p.skirtFlare);
    if (p.skirtHem > 0) add("--skirt-hem", "%.17g", p.skirtHem);
  }
  if (p.cape) {
    add("--cape-hem", "%.17g", p.capeHem);
    if (p.capeGap > 0) add("--cape-gap", "%.17g", p.capeGap);
    if (p.capeWrap > 0) add("--cape-wrap", "%.17g", p.capeWrap);
    if (p.capeSolid) add("--cape-solid");
  }
  if (p.pouches) add("--pouches");
  if (p.openThighBacks) add("--open-thigh-backs");
  if (p.helmet) add("--helmet");
  if (p.helmet && p.helmetFlaps) add("--helmet-flaps");
  if (p.collar) add("--collar");
  if (p.bracers) add("--bracers");
  static const std::pair<mq::Headwear, const char*> kHeadwear[] = {{mq::Headwear::Hat, "--hat"},
                                                                   {mq::Headwear::PointedHat, "--pointed-hat"},
                                                                   {mq::Headwear::HairCards, "--hair-cards"},
                                                                   {mq::Headwear::HairTube, "--hair-tube"}};
  for (const auto& [kind, flag] : kHeadwear)
    if (p.headwear == kind) add(flag);
  if (p.prop != mq::Prop::None) line += std::string(" --prop ") + mq::PropName(p.prop);
  if (p.separateHead) add("--separate-head");
  if (!p.eyes) add("--no-eyes");
  add("--vertices", "%.0f", p.targetVertices);
  return line;
}

// The rig read the body the wrong way round: its left arm and leg nearer the
// reference's right ones than its left.
bool FacingFlipped(const Case& c, const core::Skeleton& sk) {
  // Compares the two ways of pairing left and right. For a rig read back to front, our left arm at
  // x = -0.2 lies 0.4 from the reference's left and 0 from its right. Over both arms that gives
  // 0.8 for `same` and 0 for `swapped`.
  double same = 0, swapped = 0;
  for (const char* n : {"Upperarm", "Thigh"}) {
    const std::string l = std::string("HX_Base_L_") + n, r = std::string("HX_Base_R_") + n;
    const int ol = sk.Find(l), orr = sk.Find(r), rl = c.reference.Find(l), rr = c.reference.Find(r);
    // With a joint missing on either side the question cannot be settled, and the answer is no.
    // This also covers references whose bones are not named like ours.
    if (ol < 0 || orr < 0 || rl < 0 || rr < 0) return false;
    const core::Vec3 a = sk.joints[static_cast<std::size_t>(ol)].position, b = sk.joints[static_cast<std::size_t>(orr)].position;
    const core::Vec3 ra = c.reference.joints[static_cast<std::size_t>(rl)].position,
                     rb = c.reference.joints[static_cast<std::size_t>(rr)].position;
    same += Dist(a, ra) + Dist(b, rb), swapped += Dist(a, rb) + Dist(b, ra);
  }
  // The arms and the thighs are added up before comparing, so one misplaced limb does not by
  // itself look like a turned body.
  return swapped < same;
}

// Rigs the generated cases from `sweepFrom` up to but not including `sweep`, prints a line for
// each and then the totals. A refused case does not stop the run, but it makes the return value 1.
// Large errors are reported without affecting that value.
int Sweep(const Options& o) {
  std::printf("%-5s %-50s %7s %7s %7s %8s\n", "case", "parameters", "body", "worst", "finger", "ms");
  Fnv jointsAll, weightsAll;  // the cases' digests in order
  double sumBody = 0, worst = 0, sumFinger = 0;
  int nBody = 0, nFinger = 0, failed = 0, flipped = 0, over = 0;
  std::string worstCase;
  // Each case's outcome for the list of the worst: refused first, then by
  // the worst landmark.
  struct Row {
    int index;
    bool refused, flipped;
    double worst;
    std::string where, options;
  };
  std::vector<Row> rows;
  constexpr double kFar = 5.0;  // a landmark this far off (% of height) marks a case as failing
  for (int i = o.sweepFrom; i < o.sweep; ++i) {
    // The case follows from its number, the vertex count and the range. main makes the same call
    // for --case, so a line of this table can be looked at in detail with the same --vertices and
    // range.
    const mq::Params params = mq::SweepParams(static_cast<std::uint32_t>(i), o.params.targetVertices, o.range);
    Case c = FromGenerator(params);
    Options local = o;
    // Joint and weight files are switched off here, as each case would write over the one before.
    local.writeJoints.clear(), local.writeWeights.clear();
    Outcome r = Evaluate(c, local, false);
    // Refused cases are mixed in too. Two sweeps can be compared by these digests only when they
    // cover the same cases in the same order.
    jointsAll.Mix(r.jointsDigest), weightsAll.Mix(r.weightsDigest);
    std::string desc = c.brief;
    if (!r.jointsOk) {
      ++failed;
      std::printf("%-5d %-50s %7s  %s\n", i, desc.c_str(), "failed", r.failure.c_str());
      // A refused case has no errors, so its worst value is 0 and the reason takes the place of
      // the landmark. It still heads the list of worst cases, because the sort asks for refusals
      // first.
      rows.push_back({i, true, false, 0.0, r.failure, OptionLine(mq::Clamped(params))});
      continue;
    }
    const Errors& e = r.errors;
    const bool flip = FacingFlipped(c, r.joints);
    flipped += flip, over += e.bodyWorst > kFar;
    // (The mixed range names each case's worst landmark: its causes vary.)
    const bool mixed = IsMixed(o.range);
    const std::string where = mixed ? "  " + e.worstBody : "";
    std::printf("%-5d %-50s %6.2f%% %6.2f%% %6.2f%% %8.0f%s%s\n", i, desc.c_str(), e.bodyMean, e.bodyWorst, e.fingerMean,
                r.ms[0] + r.ms[1] + r.ms[2] + r.ms[3], where.c_str(), flip ? "  facing flipped" : "");
    // The means are weighted by their number of landmarks, so the total is a mean over landmarks
    // and not over cases: 1 % over 10 and 2 % over 5 give (10 + 10) / 15, about 1.33 %.
    sumBody += e.bodyMean * e.body, nBody += e.body;
    sumFinger += e.fingerMean * e.finger, nFinger += e.finger;
    if (e.bodyWorst > worst) worst = e.bodyWorst, worstCase = std::to_string(i) + " " + e.worstBody;
    rows.push_back({i, false, flip, e.bodyWorst, e.worstBody, OptionLine(mq::Clamped(params))});
  }
  // Also protects the division by `nBody` in the totals below.
  if (nBody == 0) {
    std::printf("\nno case was rigged (%d failed); the core's joint stages may be missing\n", failed);
    return 1;
  }
  std::printf("\n%d cases, %d failed: body landmarks mean %.2f%%, worst %.2f%% (case %s); finger joints mean %.2f%%\n",
              o.sweep - std::min(o.sweepFrom, o.sweep), failed, sumBody / nBody, worst, worstCase.c_str(), nFinger ? sumFinger / nFinger : 0.0);
  std::printf("digests of the cases: joints %016llx, weights %016llx\n", static_cast<unsigned long long>(jointsAll.h),
              static_cast<unsigned long long>(weightsAll.h));
  if (IsMixed(o.range)) {
    std::printf("%d facing flipped, %d with a landmark over %.0f%%\n", flipped, over, kFar);
    // Refusals come first, then bodies read the wrong way round, then the rest by their worst
    // landmark. The sort is stable, so cases that compare equal stay in the order of their
    // numbers.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
      if (a.refused != b.refused) return a.refused;
      if (a.flipped != b.flipped) return a.flipped;
      return a.worst > b.worst;
    });
    std::printf("\nworst cases (rigeval --case I --mixed%s, or the options given):\n",
                o.range == mq::SweepRange::MixedCapes      ? " --capes"
                : o.range == mq::SweepRange::MixedArmsDown ? " --arms-down"
                                                           : "");
    for (std::size_t k = 0; k < rows.size() && k < 12; ++k) {
      const Row& w = rows[k];
      if (w.refused) std::printf("%5d  refused: %s\n", w.index, w.where.c_str());
      else std::printf("%5d  %6.2f%% %s%s\n", w.index, w.worst, w.where.c_str(), w.flipped ? ", facing flipped" : "");
      std::printf("       %s\n", w.options.c_str());
    }
  }
  return failed ? 1 : 0;
}

// An OBJ with its reference skeleton and landmarks (and, for the CC0 body,
// its reference weights and reduced skeleton).
bool LoadObjCase(const Options& o, const std::string& cc0Dir, Case& c, std::string& err) {
    mq::ObjData d;
    if (!mq::ReadObj(o.obj, o.yUp, d, err)) return false;
    c.description = o.obj + (o.yUp ? " (Y up)" : " (Z up)");
    c.model = std::move(d.model);
    c.fileIndex = std::move(d.fileIndex);
    c.fileVertices = d.fileVertexCount;
    c.yUp = o.yUp;
    // Has to come before LoadReference, which adds the shift to the reference positions as it
    // reads them. Read earlier, the joints would stand at the file's level while the model stands
    // on the ground.
    c.groundShift = mq::PlaceOnGround(c.model);
    if (!LoadReference(o.ref, o.landmarks, c, err)) return false;
    if (o.cc0) {
      // Weights on the reference joints use the reference reduced to our bones.
      Case hx;
      // The reduced skeleton belongs to the same body, so it needs the same ground shift to fit
      // the model.
      hx.yUp = true, hx.groundShift = c.groundShift;
      // Only the skeleton is taken over; the landmarks stay those of the full reference. When this
      // file cannot be read, the load goes on with the skeleton already in place.
      if (LoadReference(cc0Dir + "/hx_skeleton.json", "", hx, err)) c.reference = hx.reference;
    }
    // With no height from the reference, the model's extent in Z is used. A flat or empty model
    // gets 1, so that the later divisions have something to divide by.
    if (c.height <= 0) {
      float lo = INFINITY, hi = -INFINITY;
      for (const auto& m : c.model.meshes)
        for (const auto& p : m.positions) lo = std::min(lo, p.z), hi = std::max(hi, p.z);
      c.height = hi > lo ? hi - lo : 1.0;
    }
    c.refWeights = o.refWeights;
    // Overrides both hands at once. Without --fingers, a loaded model keeps the Case's default of
    // five on each hand.
    if (o.fingers) c.fingersLeft = c.fingersRight = *o.fingers;
    return true;
}

// The pose asked of --repose-*, in words.
std::string PoseText(const rigeval::ReposeAngles& angles) {
  char buf[220];
  // `armsDown` is optional, and "as modelled" stands in when it was not given. An angle of 45 with
  // nothing else reads "arms 45 deg down, swung forward 0 deg, elbows bent 0 deg".
  std::snprintf(buf, sizeof buf, "%s %s, swung forward %.0f deg, elbows bent %.0f deg%s",
                angles.leftOnly ? "left arm" : "arms",
                angles.armsDown ? (std::to_string(static_cast<int>(std::lround(*angles.armsDown))) + " deg down").c_str()
                                : "as modelled",
                angles.armsForward, angles.elbows, angles.leftOnly ? ", right arm as modelled" : "");
  std::string text = buf;
  if (angles.LegsActive()) {
    std::snprintf(buf, sizeof buf, "; thighs out %.0f deg, knees bent %.0f deg", angles.legsOut, angles.knees);
    text += buf;
  }
  return text;
}

// The character re-posed with the artist's skin in `fbx` (see Repose.h): the
// model's vertices and the reference joints move with the artist's bones,
// each landmark with the heads it is made of.
bool ReposeCase(const rigeval::ReposeAngles& angles, const std::string& fbx, Case& c, std::string& err) {
  std::array<rigeval::ArmBones, 2> arms;
  // Finds the artist's bone behind a landmark label such as "elbow_L". For a landmark made from
  // several heads, the first of its bones is taken; an empty name means that the landmark is not
  // there.
  auto bone = [&](const std::string& label) -> std::string {
    for (const Landmark& l : c.landmarks)
      if (l.label == label && !l.bones.empty()) return l.bones.front();
    return "";
  };
  for (int side = 0; side < 2; ++side) {
    const std::string s = side == 0 ? "_L" : "_R";
    arms[side] = {bone("shoulder" + s), bone("elbow" + s), bone("wrist" + s)};
    // Shoulder and elbow are required here, as the arm is turned about them; the wrist may be
    // missing. The legs below are not checked at this point and are used only when the pose moves
    // them.
    if (arms[side].upper.empty() || arms[side].fore.empty()) {
      err = "the landmarks lack a shoulder or an elbow";
      return false;
    }
  }
  std::array<rigeval::LegBones, 2> legs;
  for (int side = 0; side < 2; ++side) {
    const std::string s = side == 0 ? "_L" : "_R";
    legs[side] = {bone("hip" + s), bone("knee" + s), bone("ankle" + s)};
  }
  rigeval::FileSkin skin;
  std::vector<rigeval::Rigid> moves;
  // The arms' moves are worked out first, and the legs' step is given the same list, so one
  // skinning pass below carries out both. A failure up to here leaves the model and the reference
  // as they were.
  if (!rigeval::ReadFbxSkin(fbx, skin, err) || !rigeval::PoseMoves(c.reference, arms, angles, moves, err)) return false;
  if (angles.LegsActive() && !rigeval::LegMoves(c.reference, legs, angles, moves, err)) return false;
  // Copied so that the function handed over does not read the case while ReposeModel changes its
  // model and reference.
  const bool yUp = c.yUp;
  const double shift = c.groundShift;
  // The artist's skin lies in the file's frame, so the vertices are brought there for matching.
  // The tolerance of 1e-4 of the height is ten times wider than the one CompareWithArtist uses.
  if (!rigeval::ReposeModel(skin, [&](core::Vec3 p) { return ToFile(p, yUp, shift); }, 1e-4 * c.height, moves,
                            c.model, c.reference, err))
    return false;
  // The landmarks are worked out again from the moved bones, as the mean of their heads, just as
  // when they were loaded. Left as they were, they would describe the old pose, and a correct rig
  // would be charged with the whole movement.
  for (Landmark& l : c.landmarks) {
    double x = 0, y = 0, z = 0;
    for (const std::string& b : l.bones) {
      const int j = c.reference.Find(b);
      if (j < 0) {
        err = "landmark " + l.label + " names a bone the skeleton lacks";
        return false;
      }
      const core::Vec3 p = c.reference.joints[static_cast<std::size_t>(j)].position;
      x += p.x, y += p.y, z += p.z;
    }
    const double n = static_cast<double>(l.bones.size());
    if (n > 0) l.ref = {static_cast<float>(x / n), static_cast<float>(y / n), static_cast<float>(z / n)};
  }
  c.description += ", re-posed: " + PoseText(angles);
  return true;
}

std::string JsonText(const std::string& s) {
  std::string out = "\"";
  for (char ch : s) {
    if (ch == '"' || ch == '\\') out += '\\', out += ch;
    else if (static_cast<unsigned char>(ch) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", ch);
      out += buf;
    } else out += ch;
  }
  return out + "\"";
}

// Every character folder under `dir` (model.obj, skeleton.json and
// landmarks.json, Y up): one line each and the set's totals; with `json` the
// same as a JSON file.
// One body landmark of one character: its error, and where our joint and the
// artist's sit along the landmark's segment and across the body's section.
struct Place {
  std::string character, landmark;
  double error = 0;
  std::string segment;  // "hip_L-knee_L"; empty when the rig lacks both ends
  double along[2] = {0, 0};  // ours, the artist's
  rigeval::SectionPlace across[2];
};

// The segments each body landmark may be measured along, between two of the
// artist's landmarks of its limb: the first whose ends the rig has holds.
std::vector<std::pair<std::string, std::string>> SegmentsOf(const std::string& label) {
  // Splits the side off and puts it back on both ends: "knee_L" has the base "knee" and is
  // measured from "hip_L" to "ankle_L". A label that is not in the table gets no segment, and the
  // landmark then shows its error alone.
  std::string side, base = label;
  if (label.ends_with("_L") || label.ends_with("_R"))
    side = label.substr(label.size() - 2), base = label.substr(0, label.size() - 2);
  auto s = [&](const char* a, const char* b) { return std::pair{a + side, b + side}; };
  if (base == "pelvis") return {{"pelvis", "neck"}, {"pelvis", "head"}};
  if (base == "neck") return {{"neck", "head"}};
  if (base == "head") return {{"neck", "head"}, {"pelvis", "head"}};
  if (base == "hip") return {s("hip", "knee")};
  if (base == "knee") return {s("hip", "ankle")};
  if (base == "ankle") return {s("knee", "ankle")};
  if (base == "toe") return {s("ankle", "toe")};
  if (base == "shoulder") return {s("shoulder", "elbow")};
  if (base == "elbow") return {s("shoulder", "wrist")};
  if (base == "wrist") return {s("elbow", "wrist")};
  return {};
}

std::vector<Place> PlacesOf(const std::string& character, const Case& c, const core::Skeleton& sk) {
  std::map<std::string, core::Vec3> ref;
  for (const Landmark& l : c.landmarks) ref[l.label] = l.ref;
  std::vector<Place> out;
  for (const Landmark& l : c.landmarks) {
    const int j = sk.Find(l.joint);
    // Fingers, secondary joints and landmarks without a joint of ours are passed over, so the list
    // covers the landmarks that the body mean is made of.
    if (l.finger || !l.primary || j < 0 || c.height <= 0) continue;
    Place p;
    p.character = character, p.landmark = l.label;
    const core::Vec3 ours = sk.joints[static_cast<std::size_t>(j)].position;
    p.error = 100.0 * Dist(ours, l.ref) / c.height;
    for (const auto& [from, to] : SegmentsOf(l.label)) {
      const auto ia = ref.find(from), ib = ref.find(to);
      // Tries the next segment when the rig lacks an end of this one: "head" is measured from the
      // neck if there is one, otherwise from the pelvis. The break below keeps the first that
      // fits.
      if (ia == ref.end() || ib == ref.end()) continue;
      const core::Vec3 a = ia->second, b = ib->second;
      const core::Vec3 axis{b.x - a.x, b.y - a.y, b.z - a.z};
      p.segment = from + "-" + to;
      // Both joints are measured along the artist's segment, not each along its own, so the two
      // numbers can be compared directly. The sections below likewise share one axis.
      p.along[0] = rigeval::AlongSegment(a, b, ours), p.along[1] = rigeval::AlongSegment(a, b, l.ref);
      p.across[0] = rigeval::AcrossSection(c.model, ours, axis);
      p.across[1] = rigeval::AcrossSection(c.model, l.ref, axis);
      break;
    }
    out.push_back(p);
  }
  return out;
}

void AddFingerKinds(const Case& c, const core::Skeleton& sk, rigeval::FingerKindTally& kinds) {
  std::map<std::string, core::Vec3> ref, ours;
  for (const Landmark& l : c.landmarks) {
    const int j = sk.Find(l.joint);
    if (j < 0) continue;
    // Both maps are filled together, so they hold the same labels. The body landmarks go in as
    // well, because the tally also measures the fingers from the hand joints.
    ref[l.label] = l.ref;
    ours[l.label] = sk.joints[static_cast<std::size_t>(j)].position;
  }
  kinds.Add(ours, ref, c.height);
}

void PrintFingerKinds(const rigeval::FingerKindTally& kinds) {
  const auto rows = kinds.Rows();
  if (rows.empty()) return;
  std::printf("\nfinger joints over the set by kind (mean, %% of height; along the artist's finger, towards the tip "
              "positive; from the hand joints: the wrists' own error left out)\n%-10s %4s %7s %7s %7s %11s %7s\n",
              "joint", "n", "error", "along", "across", "from wrist", "along");
  for (const auto& [name, k] : rows)
    std::printf("%-10s %4d %7.2f %+7.2f %7.2f %11.2f %+7.2f\n", name.c_str(), k.n, k.error, k.along, k.across,
                k.fromWrist, k.alongFromWrist);
}

std::string ShareText(double s) {
  char b[16];
  // A negative share means that there is no value, so it is shown as a dash instead of a number.
  if (s < 0) return "-";
  std::snprintf(b, sizeof b, "%.2f", s);
  return b;
}

// The landmarks carrying most of the set's mean: each landmark's error summed
// over the characters, then, for the three largest, where our joints and the
// artists' sit on every character.
void PrintLandmarkSums(const std::vector<Place>& places) {
  // Without places there would be headings over empty tables, for instance when each character of
  // the set was refused.
  if (places.empty()) return;
  rigeval::LandmarkTally tally;
  for (const Place& p : places) tally.Add(p.character, p.landmark, p.error);
  const auto rows = tally.Rows();
  std::printf("\nlandmarks over the set (error summed over the characters, %% of height)\n%-12s %7s %4s %7s  %s\n",
              "landmark", "sum", "n", "worst", "(character)");
  for (const auto& r : rows)
    std::printf("%-12s %7.2f %4d %7.2f  (%s)\n", r.landmark.c_str(), r.sum, r.characters, r.worst,
                r.worstCharacter.c_str());
  // The rows come with the largest sum first, so these are the three landmarks where an
  // improvement would gain the set most. Each gets a table with one line per character.
  for (std::size_t k = 0; k < rows.size() && k < 3; ++k) {
    std::printf("\n%s: ours / the artist's, along the segment (0 at its first end, 1 at its second) and across the "
                "section (front to back, right to left)\n%-18s %7s  %-22s %11s %11s %11s\n",
                rows[k].landmark.c_str(), "character", "error", "segment", "along", "depth", "width");
    for (const Place& p : places) {
      if (p.landmark != rows[k].landmark) continue;
      if (p.segment.empty()) {
        std::printf("%-18s %6.2f%%  -\n", p.character.c_str(), p.error);
        continue;
      }
      char along[32];
      std::snprintf(along, sizeof along, "%.2f/%.2f", p.along[0], p.along[1]);
      std::printf("%-18s %6.2f%%  %-22s %11s %11s %11s\n", p.character.c_str(), p.error, p.segment.c_str(), along,
                  (ShareText(p.across[0].depth) + "/" + ShareText(p.across[1].depth)).c_str(),
                  (ShareText(p.across[0].width) + "/" + ShareText(p.across[1].width)).c_str());
    }
  }
}

// Rigs each character folder in turn and prints its line, then the totals, the landmark tables
// and, if asked for, the JSON file. A character that cannot be loaded or re-posed is recorded as
// refused, and the run goes on with the next. The return value is 1 when one was refused or the
// JSON could not be written.
int RigFolder(const Options& base, const std::string& dir, const std::string& json) {
  std::vector<std::filesystem::path> folders;
  std::error_code ec;
  // With an error code, a directory that cannot be opened gives an empty loop instead of an
  // exception, so `ec` is looked at right after it, before the list is judged empty.
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.is_directory() && std::filesystem::exists(e.path() / "model.obj")) folders.push_back(e.path());
  if (ec) {
    std::fprintf(stderr, "rigeval: cannot list %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  // Directory order is not specified and may differ between machines. Sorting by path keeps the
  // table and the combined digests comparable from run to run.
  std::sort(folders.begin(), folders.end());
  if (folders.empty()) {
    std::fprintf(stderr, "rigeval: no character folder (with model.obj) under %s\n", dir.c_str());
    return 1;
  }
  if (base.repose.Active()) std::printf("re-posed by the artists' skins: %s\n", PoseText(base.repose).c_str());
  std::printf("%-18s %7s %7s %-16s %7s %7s %7s %7s %7s %6s %6s  %s\n", "character", "body", "worst", "(landmark)",
              "finger", "fingers", "arm", "s", "stretch", "w L1", "w same", "refusal");
  std::string rows;
  int refused = 0, rigged = 0, withFingers = 0, tPosed = 0;
  double sumMean = 0, worst = 0, sumFinger = 0, sumSeconds = 0, maxSeconds = 0, worstTBend = 0;
  std::string worstOf;
  // The posing check (with --weights): the largest stretch and how many
  // characters pass 3 times.
  double worstStretch = -1;
  int posedCount = 0, tornCount = 0;
  // The weights against the artists' (with --weights): the characters' means.
  double sumWeightL1 = 0, sumWeightSame = 0;
  int weighed = 0;
  std::vector<Place> places;
  rigeval::FingerKindTally fingerKinds;
  Fnv jointsAll, weightsAll;  // the characters' digests in order
  for (const auto& f : folders) {
    // A fresh copy for each character, so the paths set below do not carry over. Placement, pose
    // and finger count come from the command line and apply to the whole set.
    Options o = base;
    o.obj = (f / "model.obj").string();
    o.ref = (f / "skeleton.json").string();
    o.landmarks = (f / "landmarks.json").string();
    o.refWeights.clear();
    o.yUp = true;
    o.cc0 = false;
    o.writeJoints.clear(), o.writeWeights.clear();
    const std::string name = f.filename().string();
    Case c;
    std::string err;
    // Left at its defaults when loading or re-posing fails, with only the reason filled in. It
    // then takes the refused branch below with 0 seconds.
    Outcome r;
    if (!LoadObjCase(o, "", c, err)) {
      r.failure = "cannot load: " + err;
    } else if (o.repose.Active() && !ReposeCase(o.repose, (f / "model.fbx").string(), c, err)) {
      r.failure = "cannot re-pose: " + err;
    } else {
      if (o.fingers) c.fingersLeft = c.fingersRight = *o.fingers;
      c.footAtSole = rigeval::FootAtSole(f);
      if (std::filesystem::exists(f / "model.fbx")) c.artistFbx = (f / "model.fbx").string();
      r = Evaluate(c, o, false);
    }
    // Characters that failed contribute a zero, so the combined digest also reflects which of them
    // were rigged.
    jointsAll.Mix(r.jointsDigest), weightsAll.Mix(r.weightsDigest);
    const double seconds = (r.ms[0] + r.ms[1] + r.ms[2] + r.ms[3]) / 1000.0;
    const Errors& e = r.errors;
    char stretch[16] = "-";
    if (r.stretch >= 0) {
      std::snprintf(stretch, sizeof stretch, "%.2f", r.stretch);
      // The comparison adds 1 for a character whose largest stretch is above 3, the limit
      // PoseCheck also uses for single edges.
      ++posedCount, tornCount += r.stretch > 3.0;
      worstStretch = std::max(worstStretch, r.stretch);
    }
    char weightL1[16] = "-", weightSame[16] = "-";
    if (r.artist.measured) {
      std::snprintf(weightL1, sizeof weightL1, "%.3f", r.artist.agreement.l1);
      std::snprintf(weightSame, sizeof weightSame, "%.1f%%", 100.0 * r.artist.agreement.same);
      sumWeightL1 += r.artist.agreement.l1, sumWeightSame += r.artist.agreement.same, ++weighed;
    }
    // A refused character can still show a stretch: with weights asked for, Evaluate falls back to
    // the reference joints when ours are missing. The landmark columns have nothing to show.
    if (!r.jointsOk) {
      ++refused;
      std::printf("%-18s %7s %7s %-16s %7s %7s %7s %7.2f %7s %6s %6s  %s\n", name.c_str(), "-", "-", "", "-", "-", "-",
                  seconds, stretch, weightL1, weightSame, r.failure.c_str());
    } else {
      ++rigged;
      for (Place& p : PlacesOf(name, c, r.joints)) places.push_back(std::move(p));
      AddFingerKinds(c, r.joints, fingerKinds);
      // Each character counts once, however many landmarks it has, unlike the sweep, which weights
      // by landmarks: means of 1 % and 3 % give 2 %.
      sumMean += e.bodyMean, sumSeconds += seconds, maxSeconds = std::max(maxSeconds, seconds);
      if (e.bodyWorst > worst) worst = e.bodyWorst, worstOf = name + " " + e.worstBody;
      // Characters without finger landmarks are left out of this mean, since their 0 would improve
      // it without anything having been measured.
      if (e.finger) sumFinger += e.fingerMean, ++withFingers;
      const std::string found = std::to_string(r.fingersFound[0]) + "/" + std::to_string(r.fingersFound[1]);
      char finger[16] = "-";
      if (e.finger) std::snprintf(finger, sizeof finger, "%.2f%%", e.fingerMean);
      // The arms' bend, marked when a T pose holds it to 3 %.
      char arm[16] = "-";
      if (e.armBend >= 0) std::snprintf(arm, sizeof arm, "%.2f%%%s", e.armBend, e.tPose ? "T" : "");
      // Only T-posed characters enter this figure. An elbow off the line is an error where the
      // arms are meant to be straight, but not on a character modelled with bent arms.
      if (e.tPose && e.armBend >= 0) ++tPosed, worstTBend = std::max(worstTBend, e.armBend);
      // Ankles left out of the worst (foot bones at the sole) are shown after it.
      std::string sole;
      if (e.soleAnkleWorst >= 0) {
        char b[48];
        std::snprintf(b, sizeof b, "%sankles at the sole %.2f%%", r.failure.empty() ? "" : "; ", e.soleAnkleWorst);
        sole = b;
      }
      // The artist's digits paired with ours by their order across the hand.
      if (!r.digitsByOrder.empty())
        sole += (r.failure.empty() && sole.empty() ? "" : "; ") + ("digits by order: " + r.digitsByOrder);
      // Remarks share the last column with the reason for a failure, so a semicolon goes in only
      // when something already stands before this one.
      if (!r.note.empty()) sole += (r.failure.empty() && sole.empty() ? "" : "; ") + r.note;
      if (!r.artist.measured && o.weights && !r.artist.problem.empty())
        sole += (r.failure.empty() && sole.empty() ? "" : "; ") + ("artist's weights: " + r.artist.problem);
      std::printf("%-18s %6.2f%% %6.2f%% %-16s %7s %7s %7s %7.2f %7s %6s %6s  %s%s\n", name.c_str(), e.bodyMean,
                  e.bodyWorst, ("(" + e.worstBody + ")").c_str(), finger, found.c_str(), arm, seconds, stretch, weightL1,
                  weightSame, r.failure.c_str(), sole.c_str());
    }
    char row[512];
    std::snprintf(row, sizeof row,
                  "    {\"name\": %s, \"rigged\": %s, \"body_mean\": %.4f, \"body_worst\": %.4f, \"worst_landmark\": %s, "
                  "\"finger_mean\": %.4f, \"finger_landmarks\": %d, \"fingers_found\": [%d, %d], \"arm_bend\": %.4f, "
                  "\"t_pose\": %s, \"seconds\": %.3f, ",
                  JsonText(name).c_str(), r.jointsOk ? "true" : "false", e.bodyMean, e.bodyWorst,
                  JsonText(e.worstBody).c_str(), e.fingerMean, e.finger, r.fingersFound[0], r.fingersFound[1],
                  e.armBend, e.tPose ? "true" : "false", seconds);
    // The separator goes before each object but the first, so the finished list has no comma at
    // its end, which JSON would not accept.
    if (!rows.empty()) rows += ",\n";
    rows += row;
    // Keys for values that were not measured are left out rather than written as -1, so a reader
    // of the file has to expect them to be absent.
    if (r.stretch >= 0) {
      std::snprintf(row, sizeof row, "\"stretch\": %.4f, ", r.stretch);
      rows += row;
    }
    if (r.artist.measured) {
      std::snprintf(row, sizeof row, "\"weights_l1\": %.4f, \"weights_same\": %.4f, ", r.artist.agreement.l1,
                    r.artist.agreement.same);
      rows += row;
    }
    if (!r.digitsByOrder.empty()) rows += "\"digits_by_order\": " + JsonText(r.digitsByOrder) + ", ";
    if (e.soleAnkleWorst >= 0) {
      std::snprintf(row, sizeof row, "\"sole_ankle_worst\": %.4f, ", e.soleAnkleWorst);
      rows += row;
    }
    // The reason is written for each character, empty when there is none, and it closes the
    // object. The pieces before it can therefore end in a comma whether or not the optional ones
    // are present.
    rows += std::string("\"failure\": ") + JsonText(r.failure) + "}";
  }
  const int n = static_cast<int>(folders.size());
  // The means are over the rigged characters, while the first number counts the refused ones too.
  // The conditions give 0 when there is nothing to divide by.
  std::printf("\n%d characters, %d refused: body landmarks mean %.2f%% (mean of the characters), worst %.2f%% (%s); "
              "finger landmarks mean %.2f%% over %d; T-posed arms bent at most %.2f%% over %d; %.2f s per character, "
              "at most %.2f s\n",
              n, refused, rigged ? sumMean / rigged : 0.0, worst, worstOf.c_str(),
              withFingers ? sumFinger / withFingers : 0.0, withFingers, worstTBend, tPosed,
              rigged ? sumSeconds / rigged : 0.0, maxSeconds);
  std::printf("digests of the characters: joints %016llx, weights %016llx\n",
              static_cast<unsigned long long>(jointsAll.h), static_cast<unsigned long long>(weightsAll.h));
  if (posedCount > 0)
    std::printf("posing (elbows and knees 90, shoulders +45, spine 30): largest edge stretch %.2f, %d of %d characters "
                "above 3x\n",
                worstStretch, tornCount, posedCount);
  if (weighed > 0)
    std::printf("weights against the artists', on the artists' joints: mean per-vertex L1 %.3f, same largest bone "
                "%.1f%% (means of %d characters)\n",
                sumWeightL1 / weighed, 100.0 * sumWeightSame / weighed, weighed);
  PrintLandmarkSums(places);
  PrintFingerKinds(fingerKinds);
  if (!json.empty()) {
    std::ofstream out(json, std::ios::binary);
    // Writes the rows gathered in the loop, then the totals and the landmark sums. Texts go
    // through JsonText, as folder names and reasons may contain quotation marks or backslashes.
    out << "{\n  \"characters\": [\n" << rows << "\n  ],\n";
    char tot[512];
    std::snprintf(tot, sizeof tot,
                  "  \"totals\": {\"characters\": %d, \"refused\": %d, \"body_mean\": %.4f, \"body_worst\": %.4f, "
                  "\"finger_mean\": %.4f, \"t_pose_arm_bend_max\": %.4f, \"seconds_mean\": %.3f, "
                  "\"seconds_max\": %.3f",
                  n, refused, rigged ? sumMean / rigged : 0.0, worst, withFingers ? sumFinger / withFingers : 0.0,
                  worstTBend, rigged ? sumSeconds / rigged : 0.0, maxSeconds);
    // The object of the totals is still open at this point. The optional parts below begin with a
    // comma each, and the brace that closes it comes after them.
    out << tot;
    if (posedCount > 0) {
      std::snprintf(tot, sizeof tot, ", \"stretch_max\": %.4f, \"stretch_above_3\": %d", worstStretch, tornCount);
      out << tot;
    }
    if (weighed > 0) {
      std::snprintf(tot, sizeof tot, ", \"weights_l1\": %.4f, \"weights_same\": %.4f, \"weights_characters\": %d",
                    sumWeightL1 / weighed, sumWeightSame / weighed, weighed);
      out << tot;
    }
    // The pose the characters were re-posed to, when they were.
    if (base.repose.Active()) out << ", \"repose\": " << JsonText(PoseText(base.repose));
    out << "},\n  \"landmarks\": [";
    // Each body landmark's error summed over the characters, largest first.
    rigeval::LandmarkTally tally;
    for (const Place& p : places) tally.Add(p.character, p.landmark, p.error);
    bool first = true;
    for (const auto& r : tally.Rows()) {
      std::snprintf(tot, sizeof tot, "%s\n    {\"landmark\": %s, \"sum\": %.4f, \"characters\": %d, \"worst\": %.4f, "
                    "\"worst_character\": %s}",
                    first ? "" : ",", JsonText(r.landmark).c_str(), r.sum, r.characters, r.worst,
                    JsonText(r.worstCharacter).c_str());
      out << tot;
      first = false;
    }
    out << "\n  ]\n}\n";
    // A stream that has failed stays failed, so one test here covers a file that could not be
    // opened as well as the write errors seen up to this point.
    if (!out) {
      std::fprintf(stderr, "rigeval: cannot write %s\n", json.c_str());
      return 1;
    }
  }
  return refused ? 1 : 0;
}

}  // namespace

// Reads the options, then picks one mode in a fixed order: --dir, --sweep, a model from a file,
// and otherwise a generated mannequin. Returns 2 for a wrong command line and 1 when a model
// cannot be loaded. A folder run or a sweep passes on its own result, while a single character
// returns 0 once it has been evaluated, whatever the report says.
int main(int argc, char** argv) {
  Options o;
  std::string cc0Dir = std::string(RIGEVAL_SHARED_DIR) + "/models/humanoid-cc0";
  std::string dir, json;
  long caseIndex = -1;
  // These two are kept beside `range` so that --capes and --arms-down work on either side of
  // --mixed. Without --mixed they have no effect.
  bool capes = false;     // with --mixed: the mixed range with capes
  bool armsDown = false;  // with --mixed: the mixed range with the arms hanging down
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Moves `i` on to the value, so the loop does not read it again as an option. When the command
    // line ends too early, the program stops with code 2, like other wrong usage.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "rigeval: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    auto number = [&]() {
      std::string s = value();
      char* end = nullptr;
      double d = std::strtod(s.c_str(), &end);
      // Refuses both a text without a number and one with something after it, so "12cm" is an
      // error instead of a silent 12.
      if (end == s.c_str() || *end) {
        std::fprintf(stderr, "rigeval: bad number for %s\n", a.c_str());
        std::exit(2);
      }
      return d;
    };
    auto integer = [&]() {
      double d = number();
      // 3e2 is accepted as 300, while 3.5 is refused. The limit of 1e9 keeps the value within a
      // 32-bit int, so the casts made by the callers lose nothing; it also turns infinity away.
      if (d != std::floor(d) || std::fabs(d) > 1e9) {
        std::fprintf(stderr, "rigeval: %s needs an integer\n", a.c_str());
        std::exit(2);
      }
      return static_cast<long>(d);
    };
    if (a == "--seed") o.params.seed = static_cast<std::uint32_t>(integer());
    else if (a == "--height") o.params.heightMeters = number();
    else if (a == "--proportions") o.params.proportions = number();
    else if (a == "--arm-angle") o.params.armAngleDeg = number();
    else if (a == "--tpose") o.params.armAngleDeg = 0;
    else if (a == "--bulk") o.params.bulk = number();
    else if (a == "--hunch") o.params.hunch = number();
    else if (a == "--belly") o.params.belly = number();
    else if (a == "--head-forward") o.params.headForward = number();
    else if (a == "--neckless") o.params.neckless = true;
    else if (a == "--ears") o.params.ears = number();
    else if (a == "--box-head") o.params.boxHead = number();
    else if (a == "--horns") o.params.horns = number();
    else if (a == "--drop-crotch") o.params.dropCrotch = true;
    else if (a == "--calf") o.params.calf = number();
    else if (a == "--shin-shell") o.params.shinShell = number();
    else if (a == "--boots") o.params.boots = true;
    else if (a == "--skirt") o.params.skirt = true;
    else if (a == "--skirt-flare") o.params.skirtFlare = number(), o.params.skirt = true;
    else if (a == "--skirt-hem") o.params.skirtHem = number(), o.params.skirt = true;
    else if (a == "--cape") o.params.cape = true;
    else if (a == "--cape-hem") o.params.capeHem = number(), o.params.cape = true;
    else if (a == "--cape-gap") o.params.capeGap = number(), o.params.cape = true;
    else if (a == "--cape-wrap") o.params.capeWrap = number(), o.params.cape = true;
    else if (a == "--cape-solid") o.params.capeSolid = true, o.params.cape = true;
    else if (a == "--leg-spread") o.params.legSpreadDeg = number();
    else if (a == "--fingers") o.fingers = static_cast<int>(integer());
    else if (a == "--fingers-left") o.params.fingersLeft = static_cast<int>(integer());
    else if (a == "--fingers-right") o.params.fingersRight = static_cast<int>(integer());
    else if (a == "--no-eyes") o.params.eyes = false;
    else if (a == "--units") {
      std::string u = value();
      const mq::Units all[] = {mq::Units::Meter, mq::Units::Decimeter, mq::Units::Centimeter, mq::Units::Millimeter,
                               mq::Units::Inch};
      bool known = false;
      // Compares with the names UnitName gives, so the option takes the spelling that the
      // descriptions and OptionLine print.
      for (mq::Units x : all)
        if (u == mq::UnitName(x)) o.params.units = x, known = true;
      if (!known) {
        std::fprintf(stderr, "rigeval: unknown units %s\n", u.c_str());
        return 2;
      }
    }
    else if (a == "--clothing") o.params.clothing = true;
    else if (a == "--fists") o.params.fists = true;
    else if (a == "--wrist-thumb") o.params.wristThumb = true;
    else if (a == "--palm-thumb") o.params.palmThumb = true;
    else if (a == "--finger-curl") o.params.fingerCurlDeg = number();
    else if (a == "--mitten") o.params.mitten = true;
    else if (a == "--armour") o.params.armour = true;
    else if (a == "--pouches") o.params.pouches = true;
    else if (a == "--ball-joints") o.params.ballJoints = true;
    else if (a == "--open-thigh-backs") o.params.openThighBacks = true;
    else if (a == "--prop") {
      const std::string name = value();
      if (!mq::PropByName(name, o.params.prop)) {
        std::fprintf(stderr, "rigeval: unknown prop %s\n", name.c_str());
        return 2;
      }
    }
    else if (a == "--head-share") o.params.headShare = number();
    else if (a == "--leg-share") o.params.legShare = number();
    else if (a == "--arm-scale") o.params.armScale = number();
    else if (a == "--hand-scale") o.params.handScale = number();
    else if (a == "--separate-head") o.params.separateHead = true;
    else if (a == "--helmet") o.params.helmet = true;
    else if (a == "--helmet-flaps") o.params.helmetFlaps = true;
    else if (a == "--collar") o.params.collar = true;
    else if (a == "--bracers") o.params.bracers = true;
    else if (a == "--hat") o.params.headwear = mq::Headwear::Hat;
    else if (a == "--pointed-hat") o.params.headwear = mq::Headwear::PointedHat;
    else if (a == "--hair-cards") o.params.headwear = mq::Headwear::HairCards;
    else if (a == "--hair-tube") o.params.headwear = mq::Headwear::HairTube;
    else if (a == "--hair-tuft") o.params.headwear = mq::Headwear::HairTuft;
    else if (a == "--arm-forward") o.params.armForwardDeg = number();
    else if (a == "--elbow-bend") o.params.elbowBendDeg = number();
    else if (a == "--knee-bend") o.params.kneeBendDeg = number();
    else if (a == "--stride") o.params.strideDeg = number();
    else if (a == "--toe-out") o.params.toeOutDeg = number();
    else if (a == "--raise-left") o.params.raiseLeftDeg = number();
    else if (a == "--lower-left") o.params.lowerLeftDeg = number();
    else if (a == "--forward-left") o.params.forwardLeftDeg = number();
    else if (a == "--keep-drop") o.params.forwardKeepsDrop = true;
    else if (a == "--vertices") o.params.targetVertices = static_cast<int>(integer());
    else if (a == "--obj") o.obj = value();
    else if (a == "--yup") o.yUp = true;
    else if (a == "--ref") o.ref = value();
    else if (a == "--landmarks") o.landmarks = value();
    else if (a == "--ref-weights") o.refWeights = value();
    else if (a == "--cc0") {
      o.cc0 = true;
      // The directory is optional: the next word is taken as one unless it begins with a dash,
      // which marks another option.
      if (i + 1 < argc && argv[i + 1][0] != '-') cc0Dir = argv[++i];
    } else if (a == "--sweep") o.sweep = static_cast<int>(integer());
    else if (a == "--from") {
      long n = integer();
      if (n < 0) {
        std::fprintf(stderr, "rigeval: --from needs a case number of 0 or more\n");
        return 2;
      }
      o.sweepFrom = static_cast<int>(n);
    }    else if (a == "--case") {
      long n = integer();
      if (n < 0) {
        std::fprintf(stderr, "rigeval: --case needs a case number of 0 or more\n");
        return 2;
      }
      caseIndex = n;
    } else if (a == "--stylised") o.range = mq::SweepRange::Stylised;
    else if (a == "--mixed") o.range = capes ? mq::SweepRange::MixedCapes : armsDown ? mq::SweepRange::MixedArmsDown : mq::SweepRange::Mixed;
    else if (a == "--capes" || a == "--arms-down") {
      (a == "--capes" ? capes : armsDown) = true;
      // The two flags name different ranges and cannot be combined, so the second one ends the run
      // whichever comes first.
      if (capes && armsDown) {
        std::fprintf(stderr, "rigeval: --capes and --arms-down are two ranges; give one\n");
        return 2;
      }
      // Handles --mixed given before this flag. When --mixed comes later, its own branch looks at
      // the two flags instead, so both orders lead to the same range.
      if (o.range == mq::SweepRange::Mixed) o.range = capes ? mq::SweepRange::MixedCapes : mq::SweepRange::MixedArmsDown;
    }
    else if (a == "--weights") o.weights = true;
    else if (a == "--no-weights") o.weights = false;
    else if (a == "--weights-on-reference") o.weightsOnReference = true;
    else if (a == "--pose-reference") o.poseReference = true;
    else if (a == "--threads") o.threads = static_cast<int>(integer());
    else if (a == "--scale") o.placement.scale = number();
    else if (a == "--turn") o.placement.turnDeg = number();
    else if (a == "--lean") o.placement.leanDeg = number();
    else if (a == "--lean-toward") o.placement.towardDeg = number();
    else if (a == "--shift") {
      // Three separate statements read X, Y and Z in this order from the command line. As
      // arguments of one function call they could be evaluated in another order.
      o.placement.shift.x = static_cast<float>(number());
      o.placement.shift.y = static_cast<float>(number());
      o.placement.shift.z = static_cast<float>(number());
    }
    else if (a == "--repose-arms") o.repose.armsDown = number();
    else if (a == "--repose-forward") o.repose.armsForward = number();
    else if (a == "--repose-elbows") o.repose.elbows = number();
    else if (a == "--repose-left-only") o.repose.leftOnly = true;
    else if (a == "--repose-legs") o.repose.legsOut = number();
    else if (a == "--repose-knees") o.repose.knees = number();
    else if (a == "--write-joints") o.writeJoints = value();
    else if (a == "--write-weights") o.writeWeights = value();
    else if (a == "--write-model") o.writeModel = value();
    else if (a == "--dir") dir = value();
    else if (a == "--json") json = value();
    else if (a == "-h" || a == "--help") { Usage(); return 0; }
    else { std::fprintf(stderr, "rigeval: unknown argument %s\n", a.c_str()); Usage(); return 2; }
  }
  // Waits until the whole command line has been read, so --vertices and the range count even when
  // they follow --case. The case's parameters replace generator options given beside it, apart
  // from the vertex count.
  if (caseIndex >= 0) o.params = mq::SweepParams(static_cast<std::uint32_t>(caseIndex), o.params.targetVertices, o.range);
  // The limit on TBB's threads holds as long as this object lives, so it is declared here and
  // lasts until main returns. Without --threads it stays empty, and TBB chooses for itself.
  std::unique_ptr<tbb::global_control> threads;
  if (o.threads > 0)
    threads = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, o.threads);

  if (!dir.empty()) {
    bool weightsAsked = false;
    // `o.weights` is true by default and cannot tell whether --weights was given, so the arguments
    // are searched again.
    for (int i = 1; i < argc; ++i) weightsAsked |= std::string(argv[i]) == "--weights";
    o.weights = weightsAsked;  // joints only unless weights are asked for
    return RigFolder(o, dir, json);
  }
  // A folder run has returned by now, so a --json still set here belongs to a mode that writes no
  // such file. It is refused rather than ignored.
  if (!json.empty()) {
    std::fprintf(stderr, "rigeval: --json goes with --dir\n");
    return 2;
  }
  if (o.sweep > 0) {
    bool weightsAsked = false;
    for (int i = 1; i < argc; ++i) weightsAsked |= std::string(argv[i]) == "--weights";
    o.weights = weightsAsked;  // a sweep measures joints unless weights are asked for
    return Sweep(o);
  }

  Case c;
  if (o.cc0) {
    // --cc0 stands for a set of paths in one directory and replaces --obj, --ref and --landmarks.
    // Reference weights given explicitly are kept.
    o.obj = cc0Dir + "/body.obj";
    o.ref = cc0Dir + "/skeleton.json";
    o.landmarks = cc0Dir + "/landmarks.json";
    if (o.refWeights.empty()) o.refWeights = cc0Dir + "/hx_weights.json";
    o.yUp = true;
  }
  if (!o.obj.empty()) {
    // Without a reference there would be no landmarks to measure against, so the run stops before
    // it loads the model.
    if (o.ref.empty()) {
      std::fprintf(stderr, "rigeval: --obj needs --ref\n");
      return 2;
    }
    std::string err;
    if (!LoadObjCase(o, cc0Dir, c, err)) {
      std::fprintf(stderr, "rigeval: %s\n", err.c_str());
      return 1;
    }
    if (!o.cc0 && !o.landmarks.empty()) {
      const std::filesystem::path folder = std::filesystem::path(o.obj).parent_path();
      c.footAtSole = rigeval::FootAtSole(folder);
      // The artist's rigged file beside the model, for comparing weights.
      if (std::filesystem::exists(folder / "model.fbx")) c.artistFbx = (folder / "model.fbx").string();
    }
    // The new pose has to be in place before Evaluate, which rigs the model as it finds it. It
    // needs model.fbx beside the OBJ, because the artist's own skin is what moves the vertices.
    if (o.repose.Active() &&
        !ReposeCase(o.repose, (std::filesystem::path(o.obj).parent_path() / "model.fbx").string(), c, err)) {
      std::fprintf(stderr, "rigeval: cannot re-pose: %s\n", err.c_str());
      return 1;
    }
  } else {
    // Comes last, so --fingers wins over --fingers-left and --fingers-right and over the counts of
    // a sweep case.
    if (o.fingers) o.params.fingersLeft = o.params.fingersRight = *o.fingers;
    c = FromGenerator(o.params);
  }
  Evaluate(c, o, true);
  return 0;
}
