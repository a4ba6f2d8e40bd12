// The property table, the effector tables, the axis conversions and the two
// effector blends.
#include <array>
#include <cmath>
#include <mutex>

#include "IkInternal.h"
#include "qv/character/CharacterTables.h"
#include "qv/ik/IkMan.h"

namespace QV {

namespace {

// Consecutive indices with consecutive solver numbers and one default.
struct PropertyRange {
  // Both ends are inclusive, so a range of one index has First equal to Last.
  std::uint32_t First, Last;
  float Default;
  std::int32_t FirstNumber;
};

// The ranges cover 0 to 179 without gap or overlap. A new one starts wherever the default or the
// run of solver numbers breaks: 101 has number 7 and 102 has 8, but the default drops from 1 to 0
// there.
constexpr PropertyRange kPropertyRanges[] = {
    {0, 23, 0.5f, 143},  {24, 24, 0.0f, 63},  {25, 25, 13.0f, 65},   {26, 26, 4.5f, 64},   {27, 27, 7.0f, 66},
    {28, 29, 5.0f, 67},  {30, 30, 0.0f, 56},  {31, 31, 13.0f, 58},   {32, 32, 4.5f, 57},   {33, 33, 7.0f, 59},
    {34, 35, 5.0f, 60},  {36, 36, 0.0f, 167}, {37, 37, 0.0f, 75},    {38, 38, 0.6f, 76},   {39, 39, 0.0f, 77},
    {40, 40, 0.6f, 78},  {41, 41, 0.0f, 79},  {42, 42, 0.6f, 80},    {43, 43, 0.0f, 81},   {44, 44, 0.6f, 82},
    {45, 47, 0.0f, 3},   {48, 48, 0.0f, 117}, {49, 49, 0.0f, 141},   {50, 50, 0.0f, 114},  {51, 51, 0.0f, 126},
    {52, 52, 0.0f, 129}, {53, 58, 0.5f, 130}, {59, 63, 0.0f, 136},   {64, 64, 10.0f, 142}, {65, 68, 180.0f, 168},
    {69, 74, 0.0f, 172}, {75, 78, 0.0f, 179}, {79, 79, 0.5f, 203},   {80, 99, 0.0f, 183},  {100, 101, 1.0f, 6},
    {102, 109, 0.0f, 8}, {110, 111, 1.0f, 16}, {112, 148, 0.0f, 18}, {149, 152, 1.0f, 88}, {153, 161, 0.0f, 92},
    {162, 163, 1.0f, 101}, {164, 164, 0.0f, 103}, {165, 165, 0.6f, 104}, {166, 168, 0.0f, 105},
    {169, 174, 0.5f, 108}, {175, 176, 0.0f, 115}, {177, 179, 0.0f, 118},
};

const PropertyRange* FindRange(std::uint32_t index) {
  for (const PropertyRange& r : kPropertyRanges)
    if (index >= r.First && index <= r.Last) return &r;
  return nullptr;
}

// Humanoid id of effectors 0 to 19; 20 to 43 are the third joints of the
// digits.
constexpr std::int32_t kEffectorHikIds[20] = {1, 4, 7, 11, 14, 3, 6, 10, 13, 23, 20, 16, 17, 9, 12, 15, 2, 5, 21, 22};
// The older number of effectors 0 to 19.
constexpr std::int32_t kEffectorIeNumbers[20] = {12, 6, 9, 0, 3, 7, 10, 1, 4, 15, 14, 16, 17, 2, 5, 13, 8, 11, 18, 19};

std::mutex g_sinkMutex;
// Built on first use, so setting a sink does not depend on the order in which globals are
// initialised. Both callers hold g_sinkMutex while they use the reference.
std::function<void(const char*)>& Sink() {
  static std::function<void(const char*)> sink;
  return sink;
}

struct AxisValues {
  CMatrix4<float> M1, M2;
  CQuaternion<float> Q1, Q2;
};

// Writes only four entries and needs the default-constructed matrix to be an identity for the
// rest. For 1.5 pi, c is about 0 and s about -1, so m[1][2] is about -1 and m[2][1] about 1.
CMatrix4<float> RotationX(float angle) {
  const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
  const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
  CMatrix4<float> m;
  m.m[1][1] = c;
  m.m[1][2] = s;
  m.m[2][1] = -s;
  m.m[2][2] = c;
  return m;
}

// Built once, on the first call. The two angles are opposite, so each matrix undoes the other, and
// the quaternions are taken from the matrices so that both forms describe the same turn.
const AxisValues& Axis() {
  static const AxisValues values = [] {
    AxisValues v;
    const float pi = 3.14159265358979323846f;
    v.M1 = RotationX(pi * 1.5f);
    v.M2 = RotationX(pi * -1.5f);
    v.Q1 = CQuaternion<float>::MakeFromMatrix3(v.M1.GetMatrix3());
    v.Q2 = CQuaternion<float>::MakeFromMatrix3(v.M2.GetMatrix3());
    return v;
  }();
  return values;
}

}  // namespace

// An unknown index gives 0, which is also a real default; only the -1 of IkPropertySolverNumber
// tells the two apart.
float IkPropertyDefault(std::uint32_t index) {
  const PropertyRange* r = FindRange(index);
  return r ? r->Default : 0.0f;
}

// Index 55 lies in the range 53 to 58, which starts at number 130, so it gives 130 + 2 = 132.
std::int32_t IkPropertySolverNumber(std::uint32_t index) {
  const PropertyRange* r = FindRange(index);
  return r ? r->FirstNumber + static_cast<std::int32_t>(index - r->First) : -1;
}

const CMatrix4<float>& IkToSolverMatrix() { return Axis().M1; }
const CMatrix4<float>& IkFromSolverMatrix() { return Axis().M2; }
const CQuaternion<float>& IkToSolverRotation() { return Axis().Q1; }
const CQuaternion<float>& IkFromSolverRotation() { return Axis().Q2; }

void SetIkDiagnosticSink(std::function<void(const char*)> sink) {
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  Sink() = std::move(sink);
}

// The sink runs with the mutex held, so it must not call this function or SetIkDiagnosticSink:
// std::mutex is not recursive. With an empty sink the line is dropped.
void IkDiagnosticLine(const char* line) {
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  if (Sink()) Sink()(line);
}

std::int32_t GetHikIdOfEffector(std::int32_t effector) {
  if (effector < 0 || effector > 43) return -1;
  if (effector < 20) return kEffectorHikIds[effector];
  // Effector 20 gives 52 and effector 43 gives 144.
  return 52 + 4 * (effector - 20);
}

std::int32_t GetEffectorOfHikId(std::int32_t hikId) {
  for (std::int32_t e = 0; e < 20; ++e)
    if (kEffectorHikIds[e] == hikId) return e;
  // The distance from 52 must be a multiple of four: 56 gives effector 21, while 57 belongs to no
  // effector and gives -1.
  if (hikId >= 52 && hikId <= 144 && (hikId - 52) % 4 == 0) return 20 + (hikId - 52) / 4;
  return -1;
}

// The position in the table is the present number: older 12 gives 0 and older 0 gives 3. Numbers
// 20 to 43 are the same in both schemes.
std::int32_t ConvertIeEffector(std::int32_t ieNumber) {
  if (ieNumber >= 0 && ieNumber < 20) {
    for (std::int32_t e = 0; e < 20; ++e)
      if (kEffectorIeNumbers[e] == ieNumber) return e;
  }
  if (ieNumber >= 20 && ieNumber <= 43) return ieNumber;
  return -1;
}

const std::vector<WString>& GetHikEffectorNames() {
  // The position in this list is the effector number, so its order must agree with
  // kEffectorHikIds.
  static const std::vector<WString> names = {
      u"Hips", u"LeftAnkle", u"RightAnkle", u"LeftWrist", u"RightWrist", u"LeftKnee", u"RightKnee", u"LeftElbow",
      u"RightElbow", u"ChestOrigin", u"ChestEnd", u"LeftFoot", u"RightFoot", u"LeftShoulder", u"RightShoulder",
      u"Head", u"LeftHip", u"RightHip", u"LeftHand", u"RightHand", u"LeftHandThumb", u"LeftHandIndex",
      u"LeftHandMiddle", u"LeftHandRing", u"LeftHandPinky", u"LeftHandExtraFinger", u"RightHandThumb",
      u"RightHandIndex", u"RightHandMiddle", u"RightHandRing", u"RightHandPinky", u"RightHandExtraFinger",
      u"LeftFootThumb", u"LeftFootIndex", u"LeftFootMiddle", u"LeftFootRing", u"LeftFootPinky",
      u"LeftFootExtraFinger", u"RightFootThumb", u"RightFootIndex", u"RightFootMiddle", u"RightFootRing",
      u"RightFootPinky", u"RightFootExtraFinger"};
  return names;
}

void AccumulateEffectorData(CEffectorData& sum, float weight, const CEffectorData& layer) {
  sum.T += layer.T * weight;
  CQuaternion<float> part;
  // Slerp from the identity takes a weighted share of the layer's rotation: weight 0.5 turns 90
  // degrees into 45. The product below depends on the order in which layers are added.
  CQuaternion<float>::Slerp(part, weight, CQuaternion<float>::Identity(), layer.R);
  sum.R = sum.R * part;
  // These four are added without the weight and capped at 1, so 0.7 and 0.6 give 1.
  sum.ActiveT = std::min(1.0f, sum.ActiveT + layer.ActiveT);
  sum.ActiveR = std::min(1.0f, sum.ActiveR + layer.ActiveR);
  sum.Pull = std::min(1.0f, sum.Pull + layer.Pull);
  sum.Resist = std::min(1.0f, sum.Resist + layer.Resist);
}

// t is not clamped here; 0 gives a and 1 gives b.
CEffectorData LerpEffectorData(float t, const CEffectorData& a, const CEffectorData& b) {
  CEffectorData r;
  r.T = a.T + (b.T - a.T) * t;
  CQuaternion<float>::Slerp(r.R, t, a.R, b.R);
  r.ActiveT = a.ActiveT + (b.ActiveT - a.ActiveT) * t;
  r.ActiveR = a.ActiveR + (b.ActiveR - a.ActiveR) * t;
  r.Pull = a.Pull + (b.Pull - a.Pull) * t;
  r.Resist = a.Resist + (b.Resist - a.Resist) * t;
  return r;
}

}  // namespace QV
