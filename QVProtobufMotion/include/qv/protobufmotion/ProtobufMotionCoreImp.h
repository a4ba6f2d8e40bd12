// The working half of the layered motion loader: the parsed message, the
// time unit of the stream and the builders of the node trees.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "basedatainfo.pb.h"
#include "qv/control/Keys.h"
#include "qv/foundation/FrameTime.h"
#include "qv/foundation/Transform.h"
#include "qv/object/Handle.h"
#include "qv/protobufmotion/ProtobufMotionCore.h"

namespace QV {

class CNode;
class CControl;
class CStream;

// A view of one repeated MMotionWithLayerKey field of the root message.
class CAnimationWrap {
 public:
  explicit CAnimationWrap(QVProto::QVMotionData* data) : Data(data) {}
  virtual ~CAnimationWrap() = default;
  virtual const QVProto::MMotionWithLayerKey& GetMotion(int index) const = 0;
  virtual const google::protobuf::RepeatedPtrField<QVProto::MMotionWithLayerKey>& GetMotions() const = 0;
  virtual QVProto::MMotionWithLayerKey* AddMotion() = 0;

 protected:
  QVProto::QVMotionData* Data;
};

// FlattenMotion (root field 9): the flattened motion of tree A.
class CFlattenAnimationWrap final : public CAnimationWrap {
 public:
  using CAnimationWrap::CAnimationWrap;
  const QVProto::MMotionWithLayerKey& GetMotion(int index) const override { return Data->flattenmotion(index); }
  const google::protobuf::RepeatedPtrField<QVProto::MMotionWithLayerKey>& GetMotions() const override {
    return Data->flattenmotion();
  }
  QVProto::MMotionWithLayerKey* AddMotion() override { return Data->add_flattenmotion(); }
};

// MotionWithLayerKey (root field 7): the layered motion of tree B.
class CLayerAnimationWrap final : public CAnimationWrap {
 public:
  using CAnimationWrap::CAnimationWrap;
  const QVProto::MMotionWithLayerKey& GetMotion(int index) const override { return Data->motionwithlayerkey(index); }
  const google::protobuf::RepeatedPtrField<QVProto::MMotionWithLayerKey>& GetMotions() const override {
    return Data->motionwithlayerkey();
  }
  QVProto::MMotionWithLayerKey* AddMotion() override { return Data->add_motionwithlayerkey(); }
};

using ControlMessage = QVProto::MMotionWithLayerKey_MControlBase;

class CProtobufMotionCoreImp {
 public:
  CProtobufMotionCoreImp() = default;
  virtual ~CProtobufMotionCoreImp() = default;

  // Opens the file with an LZMA codec attached and builds the motion.
  Result LoadProtobufMotion(const WString& path, CStream* output, CProgress* progress, std::int32_t postLoad,
                            MotionFileInfo& info, MotionIkProperties& ik, std::vector<MotionLayerControlRecord>& layers,
                            MotionBoneHikMap& hikMap, std::vector<WString>& names);
  Result BuildMotionFromProto(CStream& opened, CStream* output, MotionFileInfo& info, MotionIkProperties& ik,
                              std::vector<MotionLayerControlRecord>& layers, MotionBoneHikMap& hikMap,
                              std::vector<WString>& names);

  // 0 when the bytes are exactly one complete message; 0x80000000 otherwise.
  Result ParseMotionMessage(const std::uint8_t* bytes, std::size_t size);
  Result ReadMotionFileInfo(MotionFileInfo& info) const;
  Result ReadLayerControlData(std::vector<MotionLayerControlRecord>& layers) const;
  static Result ValidateHikNumbers(const MotionBoneHikMap& hikMap);

  // ---- the tree builds
  Result BuildLegacyBoneNode(CNode& node, int bone, std::vector<WString>& names, MotionBoneHikMap& hikMap);
  Result BuildLegacyBoneChildren(CNode& parent, std::vector<WString>& names, MotionBoneHikMap& hikMap,
                                 std::int32_t& counter);
  Result ReadLegacyAnimationKeys(std::vector<CRtsKey>& out, int take, int bone) const;
  Result BuildSkeleton(CPointer<CNode>& root, std::vector<WString>& names, MotionBoneHikMap& hikMap,
                       const CAnimationWrap& wrap);
  Result BuildBoneNode(CNode& node, int bone, std::vector<WString>& names, MotionBoneHikMap& hikMap,
                       const CAnimationWrap& wrap);
  Result BuildBoneChildren(CNode& parent, std::vector<WString>& names, MotionBoneHikMap& hikMap,
                           std::int32_t& counter, const CAnimationWrap& wrap);

  // ---- the control factories
  Result CreateTransformControl(const ControlMessage& message, CPointer<CControl>& out);
  Result CreateEffectorControlFromStream(const ControlMessage& message, CPointer<CControl>& out);

  // Stream times in ticks: unchanged, or milliseconds times 6.
  QVTime ToTicks(std::int32_t time) const;
  // Key-frame key times, which version 2.0 also stores in milliseconds in
  // its flattened motion.
  QVTime KeyTimeToTicks(std::int32_t time) const;

  QVProto::QVMotionData Message;
  bool TimesInTicks = false;
  bool BuildingFlattenMotion = false;
  std::int32_t FileVersionMajor = 0;
  std::int32_t FileVersionMinor = 0;

 private:
  template <class Build>
  Result BuildChildren(CNode& parent, std::int32_t& counter, Build&& build);
  void EnterBone(CNode& node, int bone, MotionBoneHikMap& hikMap, bool layered);
};

// The RTS record of a bone node or a key: absent parts read zero.
template <class M>
CTransform<float> ReadRtsRecord(const M& m) {
  CTransform<float> t;
  t.Sign = m.determinatsign();
  t.Scale = CVector3<float>(m.scale().x(), m.scale().y(), m.scale().z());
  t.Stretch = CQuaternion<float>(m.stretch().x(), m.stretch().y(), m.stretch().z(), m.stretch().a());
  t.Rotate = CQuaternion<float>(m.rotate().x(), m.rotate().y(), m.rotate().z(), m.rotate().a());
  t.Translate = CVector3<float>(m.translate().x(), m.translate().y(), m.translate().z());
  return t;
}

inline CTransform<float> ReadBoneBasis(const QVProto::MBone_MBoneNode& bone) { return ReadRtsRecord(bone); }

}  // namespace QV
