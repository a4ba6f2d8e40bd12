// A generated humanoid character for the motion tests: a bone root, 52
// humanoid bones with their ids in the avatar profile's humanoid map, and
// extra bones (twists, an intermediate neck base, a jaw, hair spring bones,
// a tail of extend bones), 60 bones in all. `scale` stretches every bone offset so
// that characters of other proportions can be made.
#pragma once

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "qv/character/AvatarProfile.h"
#include "qv/character/FacialProfile.h"
#include "qv/control/KeyframeControl.h"
#include "qv/foundation/Matrix3.h"
#include "qv/foundation/Quaternion.h"
#include "qv/object/Handle.h"
#include "qv/scene/Node.h"

namespace qvtest {

// Character is the only owning member. The other pointers lead into its tree and its custom data,
// so they must not be used once the character is released.
struct Humanoid {
  QV::CPointer<QV::CNode> Character;
  QV::CNode* BoneRoot = nullptr;
  QV::CAvatarProfile* Profile = nullptr;
  QV::CFacialProfile* Facial = nullptr;  // the jaw is its one enabled expression bone
  std::map<std::u16string, QV::CNode*> Bones;

  // Gives null for an unknown name and, unlike the map's own operator, never inserts an entry.
  QV::CNode* operator[](const std::u16string& name) const {
    auto it = Bones.find(name);
    return it == Bones.end() ? nullptr : it->second;
  }
};

// One bone with its offset from the parent, before any scaling. A parent must have its row earlier
// in the table, or be the bone root, because MakeHumanoid looks it up among the bones already
// made.
struct BoneRow {
  const char16_t* Name;
  const char16_t* Parent;
  int HikId;  // 0: no humanoid id
  float X, Y, Z;
};

// Built on the first call and shared afterwards: 20 rows written out for the trunk, legs, hair,
// jaw and tail, then 20 generated rows for each arm.
inline const std::vector<BoneRow>& HumanoidRows() {
  static const std::vector<BoneRow> rows = [] {
    std::vector<BoneRow> r = {
        {u"QV_Hips", u"QV_BoneRoot", 1, 0, 0, 95},
        {u"QV_L_Thigh", u"QV_Hips", 2, 9, 0, -5},
        {u"QV_L_Calf", u"QV_L_Thigh", 3, 0, 0, -42},
        {u"QV_L_Foot", u"QV_L_Calf", 4, 0, 0, -42},
        {u"QV_L_ToeBase", u"QV_L_Foot", 16, 0, -12, -6},
        {u"QV_R_Thigh", u"QV_Hips", 5, -9, 0, -5},
        {u"QV_R_Calf", u"QV_R_Thigh", 6, 0, 0, -42},
        {u"QV_R_Foot", u"QV_R_Calf", 7, 0, 0, -42},
        {u"QV_R_ToeBase", u"QV_R_Foot", 17, 0, -12, -6},
        {u"QV_Waist", u"QV_Hips", 8, 0, 0, 8},
        {u"QV_Spine01", u"QV_Waist", 23, 0, 0, 12},
        {u"QV_Spine02", u"QV_Spine01", 24, 0, 0, 14},
        {u"QV_NeckBase", u"QV_Spine02", 0, 0, 0, 10},
        {u"QV_NeckTwist01", u"QV_NeckBase", 20, 0, 0, 5},
        {u"QV_Head", u"QV_NeckTwist01", 15, 0, 0, 9},
        {u"QV_Hair01", u"QV_Head", 0, 0, 5, 12},
        {u"QV_Hair02", u"QV_Hair01", 0, 0, 3, -6},
        {u"QV_Jaw", u"QV_Head", 0, 0, -4, 2},
        {u"QV_Tail01", u"QV_Hips", 0, 0, 10, -2},
        {u"QV_Tail02", u"QV_Tail01", 0, 0, 8, -3},
    };
    // Arms and fingers, left then right.
    struct Side {
      const char16_t* L;
      int Clavicle, Arm, Fore, Hand, Finger0;
      float Sign;
    };
    // The rows keep bare pointers into these strings, so the list is static and must not change
    // once the rows are made. Each side takes 20 names: five for the arm, then three joints for
    // each of five fingers.
    static const std::vector<std::u16string> names = [] {
      std::vector<std::u16string> n;
      for (const char16_t* s : {u"L", u"R"}) {
        const std::u16string p = std::u16string(u"QV_") + s + u"_";
        for (const char16_t* b : {u"Clavicle", u"Upperarm", u"Forearm", u"Hand", u"ForearmTwist"}) n.push_back(p + b);
        for (const char16_t* f : {u"Thumb", u"Index", u"Mid", u"Ring", u"Pinky"})
          for (const char16_t* j : {u"1", u"2", u"3"}) n.push_back(p + f + j);
      }
      return n;
    }();
    std::size_t at = 0;
    // Sign mirrors the x offsets for the right side. For the left QV_L_Mid2, f = 2 and j = 1 pick
    // base[12], the id 50 + 8 + 1 = 59, the parent base[11] and the offset (2.5, 0, 0). Finger ids
    // advance by four per finger, so one number is left out between fingers.
    for (const Side& s : {Side{u"L", 18, 9, 10, 11, 50, 1.0f}, Side{u"R", 19, 12, 13, 14, 74, -1.0f}}) {
      const std::u16string* base = &names[at];
      r.push_back({base[0].c_str(), u"QV_Spine02", s.Clavicle, 4 * s.Sign, 0, 8});
      r.push_back({base[1].c_str(), base[0].c_str(), s.Arm, 14 * s.Sign, 0, 0});
      r.push_back({base[2].c_str(), base[1].c_str(), s.Fore, 28 * s.Sign, 0, 0});
      r.push_back({base[3].c_str(), base[2].c_str(), s.Hand, 25 * s.Sign, 0, 0});
      // The twist bone hangs from the forearm beside the hand, not above it, and its id of 0 keeps
      // it out of the humanoid map.
      r.push_back({base[4].c_str(), base[2].c_str(), 0, 12 * s.Sign, 0, 0});
      for (int f = 0; f < 5; ++f)
        for (int j = 0; j < 3; ++j)
          r.push_back({base[5 + 3 * f + j].c_str(), j == 0 ? base[3].c_str() : base[5 + 3 * f + j - 1].c_str(),
                       s.Finger0 + 4 * f + j, (j == 0 ? 4.0f : 2.5f) * s.Sign, (2.0f - f) * 1.5f, 0});
      // Moves on to the second block of 20 names. The sides here must stay in the order in which
      // the names were built.
      at += 20;
    }
    return r;
  }();
  return rows;
}

// Matches by part of the name, so one entry covers both sides: eight bones in this table.
inline bool IsLegBone(const std::u16string& name) {
  for (const char16_t* part : {u"Thigh", u"Calf", u"Foot", u"ToeBase"})
    if (name.find(part) != std::u16string::npos) return true;
  return false;
}

// CustomID 0x01000101 unless told otherwise; `legScale` lengthens the legs
// (and raises the hips with them).
inline Humanoid MakeHumanoid(float scale = 1.0f, std::uint32_t customId = 0x01000101u, float legScale = 1.0f) {
  using namespace QV;
  Humanoid h;
  CPointer<CBase> made;
  CNode::CreateInstance(made);
  h.Character = static_cast<CNode*>(made.Get());
  h.Character->SetName(u"Character");
  h.Character->CustomID = customId;
  CPointer<CAvatarProfile> profile(new CAvatarProfile());
  h.Character->AddCustomData(profile.Get());
  h.Profile = profile.Get();
  // Makes one bone and records it under its name. The node is attached while m still holds it,
  // since only a raw pointer is left after the lambda returns.
  auto add = [&](const std::u16string& name, CNode* parent, float x, float y, float z) {
    CPointer<CBase> m;
    CNode::CreateInstance(m);
    auto* n = static_cast<CNode*>(m.Get());
    n->SetName(name);
    // Bones share the character's id; the cloning test relies on a node with another id not
    // counting as a bone.
    n->CustomID = customId;
    n->Local = CTransform<float>::Identity();
    n->Local.Translate = CVector3<float>(x * scale, y * scale, z * scale);
    // Copied after the offset is set, so the rest pose equals the starting pose. AddWalk builds
    // its keys on this value.
    n->Basis = n->Local;
    parent->AttachChild(n);
    h.Bones[name] = n;
    return n;
  };
  // The root has no row of its own, so it must exist before the first row, the hips, asks for it.
  h.BoneRoot = add(u"QV_BoneRoot", h.Character.Get(), 0, 0, 0);
  std::map<WString, std::int32_t> hik;
  for (const BoneRow& row : HumanoidRows()) {
    // The leg offsets from thigh to toe add up to -95, the height of the hips, so scaling both by
    // the same factor keeps the toes at height 0. With legScale 1.2 the hips rise to 114 and the
    // calf offset grows from -42 to -50.4.
    const float leg = IsLegBone(row.Name) ? legScale : 1.0f;
    const float lift = std::u16string(row.Name) == u"QV_Hips" ? legScale : 1.0f;
    add(row.Name, h.Bones.at(row.Parent), row.X * leg, row.Y * leg, row.Z * leg * lift);
    // Rows with id 0 are left out, which leaves 52 entries in the humanoid map.
    if (row.HikId > 0) hik[row.Name] = row.HikId;
  }
  profile->SetHikMap(hik);
  CPointer<CBase> facial;
  CFacialProfile::CreateInstance(facial);
  h.Facial = static_cast<CFacialProfile*>(facial.Get());
  h.Character->AddCustomData(h.Facial);
  h.Facial->Expression().AddBone(h.Bones.at(u"QV_Jaw"), 0);
  profile->SetSpringBones({u"QV_Hair01", u"QV_Hair02"});
  // The hair bones are in both lists, while the tail bones are extend bones only, so the two
  // groups can be told apart.
  profile->SetExtendBones({u"QV_Hair01", u"QV_Hair02", u"QV_Tail01", u"QV_Tail02"});
  return h;
}

// The angle is in radians. The axis is passed on without being normalised, and the callers here
// give unit axes.
inline QV::CQuaternion<float> AxisAngle(float x, float y, float z, float angle) {
  QV::CMatrix3<float> m;
  QV::CMatrix3<float>::FromAxisAngle(m, QV::CVector3<float>(x, y, z), angle);
  return QV::CQuaternion<float>::MakeFromMatrix3(m);
}

// A walk on the character's bones: one key per frame for `seconds` at
// `rate`, the hips travelling forward (-Y) with a bob and a sway, the legs,
// knees, arms and spine swinging with the step (one step cycle per second).
inline void AddWalk(Humanoid& h, float seconds, float rate, const std::u16string& name = u"Walk") {
  using namespace QV;
  // The extra frame puts a key on both ends: 2 seconds at 30 frames give 61 keys, at times 0 to
  // 12000.
  const int frames = static_cast<int>(std::floor(seconds * rate)) + 1;
  // Ax, Ay and Az are the axis; the angle swings by Amplitude around Bias, in radians.
  struct Swing {
    const char16_t* Bone;
    float Ax, Ay, Az, Amplitude, Phase, Bias;
  };
  // Left and right limbs run about half a cycle (3.14) apart. The bias of the calves keeps the
  // knees bent one way, between -0.75 and -0.05. Bones not listed get no control.
  const std::vector<Swing> swings = {
      {u"QV_Hips", 0, 0, 1, 0.08f, 0.0f, 0.0f},      {u"QV_L_Thigh", 1, 0, 0, 0.45f, 0.0f, 0.0f},
      {u"QV_R_Thigh", 1, 0, 0, 0.45f, 3.14159f, 0.0f}, {u"QV_L_Calf", 1, 0, 0, 0.35f, 1.2f, -0.4f},
      {u"QV_R_Calf", 1, 0, 0, 0.35f, 4.34f, -0.4f},   {u"QV_L_Foot", 1, 0, 0, 0.2f, 0.5f, 0.0f},
      {u"QV_R_Foot", 1, 0, 0, 0.2f, 3.64f, 0.0f},     {u"QV_Spine01", 0, 0, 1, 0.1f, 3.14159f, 0.0f},
      {u"QV_L_Upperarm", 0, 1, 0, 0.3f, 3.14159f, 1.1f}, {u"QV_R_Upperarm", 0, 1, 0, 0.3f, 0.0f, -1.1f},
      {u"QV_L_Forearm", 0, 0, 1, 0.25f, 0.3f, 0.3f},  {u"QV_R_Forearm", 0, 0, 1, 0.25f, 3.4f, -0.3f},
      {u"QV_Head", 1, 0, 0, 0.05f, 0.7f, 0.0f},       {u"QV_Tail01", 1, 0, 0, 0.3f, 0.2f, 0.0f},
  };
  for (const Swing& sw : swings) {
    CNode* bone = h[sw.Bone];
    CPointer<CBase> m;
    CKeyframeControl::CreateInstance(m);
    auto* control = static_cast<CKeyframeControl*>(m.Get());
    control->SetName(name);
    for (int f = 0; f < frames; ++f) {
      const float t = static_cast<float>(f) / rate;
      const float phase = 6.2831853f * t + sw.Phase;
      // Starting from the rest pose keeps the offset of every bone but the hips, whose translation
      // is replaced below.
      CTransform<float> k = bone->Basis;
      k.Rotate = AxisAngle(sw.Ax, sw.Ay, sw.Az, sw.Bias + sw.Amplitude * std::sin(phase)) * bone->Basis.Rotate;
      // Forward travel is 110 units a second along -Y from the rest position. The bob uses twice
      // the phase, so it rises and falls twice per step cycle, once for each leg.
      if (std::u16string(sw.Bone) == u"QV_Hips")
        k.Translate = bone->Basis.Translate + CVector3<float>(1.5f * std::sin(phase), -110.0f * t, 2.0f * std::sin(2 * phase));
      // Key times count 6000 units to the second, so frame 1 at 30 frames a second lands on 200.
      // Rounding each time from the frame number keeps errors from adding up at rates that do not
      // divide 6000.
      control->SetKeyAt(static_cast<QVTime>(std::lround(f * 6000.0 / rate)), k, QV::TT_LINEAR, 50.0f);
    }
    bone->AddControl(control);
  }
}

}  // namespace qvtest
