// The layered motion file loader: a content file whose first root is raw
// data holding one QVMotionData message. A load builds the motion's node
// trees into an output stream and keeps the motion information, the IK bone
// properties, the bone-to-HIK map, the layer display records and the motion
// names for the caller. One core serves one load.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {

class CStream;
class CProgress;
class CProtobufMotionCoreImp;

// The stream-wide information of MGlobal.
struct MotionFileInfo {
  WString ApName;
  std::int32_t ApVersion = 0;
  std::int32_t FileVersionMajor = 0;
  std::int32_t FileVersionMinor = 0;
  WString BoneGeneration;
  bool IsHikType = false;
  std::int32_t AnimationFps = 0;
};

// The HIK settings of MBone, filled only for streams of HIK type.
struct MotionIkProperties {
  std::vector<float> PropertyTypes;
  bool EnableInverseJointElbow = false;
  bool EnableInverseJointKnee = false;
  std::int32_t AnkleHeightCompensationMode = 0;
  std::int32_t AnkleProximityCompensationMode = 0;
  std::int32_t HipsHeightCompensationMode = 0;
};

struct MotionLayerColor {
  float R = 0.0f, G = 0.0f, B = 0.0f;
  bool operator==(const MotionLayerColor&) const = default;
};

// One MAnimationLayerControlData entry. Each list holds the stream's values
// for the first layers, at most one per layer name; a layer past its end has
// no such value.
struct MotionLayerControlRecord {
  std::vector<WString> LayerNames;
  std::vector<MotionLayerColor> LayerColors;
  std::vector<bool> LayerStates;
  std::vector<bool> LayerActives;
  bool HasBaseMotion = false;
  MotionLayerColor BaseMotionColor;
  bool BaseMotionState = false;
  std::uint32_t DataIndex = 0;
  bool UseSubMotion = false;
};

using MotionBoneHikMap = std::map<WString, std::int32_t>;

class CProtobufMotionCore {
 public:
  CProtobufMotionCore();
  virtual ~CProtobufMotionCore();
  CProtobufMotionCore(const CProtobufMotionCore&) = delete;
  CProtobufMotionCore& operator=(const CProtobufMotionCore&) = delete;

  // Loads the file; with an output stream, its objects and the built trees
  // (root 0 the flattened motion, root 1 the layered motion when the stream
  // has one) go into it. `reserved` has no effect; `postLoad` is handed to
  // the file-package loader.
  Result Load(WString path, CStream* output, std::int32_t reserved, CProgress* progress, std::int32_t postLoad);

  Result GetBoneProperties(MotionIkProperties& out) const;
  Result GetBoneHikMap(MotionBoneHikMap& out) const;
  Result GetLayerControlData(std::vector<MotionLayerControlRecord>& out) const;

  // The implementation, for the builders and for tests.
  CProtobufMotionCoreImp* GetImp() const { return Imp.get(); }

  MotionFileInfo Info;
  std::vector<WString> MotionNames;

 private:
  std::unique_ptr<CProtobufMotionCoreImp> Imp;
  MotionIkProperties IkProperties;
  std::vector<MotionLayerControlRecord> LayerRecords;
  MotionBoneHikMap BoneHikMap;
};

}  // namespace QV
