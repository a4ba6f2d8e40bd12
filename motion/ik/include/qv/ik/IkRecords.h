// The effector and reach records that the IK controls hand to an IK
// manager, and the tables that name effectors, humanoid bones and the older
// effector numbering.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/foundation/Quaternion.h"
#include "qv/foundation/Vector3.h"
#include "qv/foundation/WString.h"

namespace QV {

class CBase;

inline constexpr std::int32_t kIkEffectorCount = 44;
inline constexpr std::int32_t kHikIdCount = 172;

// One effector's target and weights (run-time state, never saved).
struct CEffectorData {
  CVector3<float> T;
  CQuaternion<float> R = CQuaternion<float>::Identity();
  float ActiveT = 0.0f;
  float ActiveR = 0.0f;
  float Pull = 0.0f;
  float Resist = 0.0f;
  bool operator==(const CEffectorData&) const = default;
};

enum EIkKeyType : std::int32_t { IKT_Target = 0, IKT_PinFk = 1, IKT_Release = 2, IKT_Quantity = 3 };

// Translation axes taken from a reach.
enum EReachProperty : std::uint32_t { TX = 1, TY = 2, TZ = 4, TranslateAll = 7 };

// One effector's reach (run-time state, never saved).
struct CReachData {
  EIkKeyType IkKeyType = IKT_Release;
  CVector3<float> Translate;
  CQuaternion<float> Rotate = CQuaternion<float>::Identity();
  CVector3<float> OffsetTranslate;
  CQuaternion<float> OffsetRotate = CQuaternion<float>::Identity();
  float TranslateActive = 0.0f;
  float RotateActive = 0.0f;
  float Pull = 0.0f;
  float ResistWeight = 0.0f;
  std::uint32_t ReachProperty = TranslateAll;
  CBase* ApTargetObject = nullptr;  // not owned
  float ApRotateActive = 0.0f;
  float ApPull = 0.0f;
  bool Transition = false;
  bool operator==(const CReachData&) const = default;
};

// Blends one layer into a running sum: T adds weighted, R turns by the
// weighted share of the layer's rotation, the four weights add unweighted
// and stop at 1.
void AccumulateEffectorData(CEffectorData& sum, float weight, const CEffectorData& layer);
CEffectorData LerpEffectorData(float t, const CEffectorData& a, const CEffectorData& b);

// ---- effector and humanoid-id tables
// The humanoid id of an effector; -1 outside 0 to 43.
std::int32_t GetHikIdOfEffector(std::int32_t effector);
// The effector of a humanoid id; -1 for an id that is no effector's.
std::int32_t GetEffectorOfHikId(std::int32_t hikId);
// The effector of an older effector number; -1 for an unknown one.
std::int32_t ConvertIeEffector(std::int32_t ieNumber);
inline bool IsValidEffectorId(std::uint32_t id) { return id < 44; }
inline bool IsValidHikId(std::uint32_t id) { return id < 172; }
// The 44 effector names in id order.
const std::vector<WString>& GetHikEffectorNames();

}  // namespace QV
