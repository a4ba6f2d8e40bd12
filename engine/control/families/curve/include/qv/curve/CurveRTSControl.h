// The transform control of the curve plug-in: a transform built from nine
// float curves of its data block (Euler angles about X, Y and Z in
// radians, position, scale), and its own sorted set of key times, the union
// of the channels' key times, which is what it counts as its keys.
//
// The data block's "EulerOrder" (an integer attribute, 0 unless set; the
// orders of CMatrix3::FromEuler) orders the three angles. Rotations keyed
// as quaternions are turned into angles that continue the curves already
// there (the nearer of the two Euler solutions, unwrapped by whole turns).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "qv/curve/BezierFloatControl.h"
#include "qv/foundation/WString.h"
#include "qv/object/InternalSettings.h"
#include "qv/opentelra/PluginControl.h"

class CCurveRTSKey : public ZT::RTransformKey {
 public:
  // A copy that shares no channel key with this one.
  std::shared_ptr<ZT::RKey> Clone() const override;

  std::int32_t TangentInType = Auto;
  std::int32_t TangentOutType = Auto;
  std::map<std::uint32_t, std::shared_ptr<ZT::RFloatKey>> Channels;
};

namespace QV {

// Section "CurveRts": how the key-time set follows the curves.
class CCurveRtsInternalSettings final : public CInternalSettingInterface {
 public:
  void ReadSettings(IInternalSettingSource& source) override;
  // A key at a new time only inserts that time (else the set is rebuilt).
  bool MinimumUpdateTime = true;
  // Key times by index are answered from a cache.
  bool CacheIndexToTime = true;
};

CCurveRtsInternalSettings& GetCurveRtsInternalSettings();

}  // namespace QV

class CCurveRTSControl : public ZT::RTransformControl {
 public:
  static constexpr std::uint32_t kChannelCount = 9;

  CCurveRTSControl();
  CCurveRTSControl(const CCurveRTSControl& other);

  ZT::RTime GetLastKeyTime() const override;
  bool HasKeys() const override;
  std::uint64_t GetKeyCount() const override { return KeyTimes.size(); }
  ZT::RStatus FindKey(const ZT::RTime& t, std::int32_t& index) const override;
  ZT::RStatus GetKeyAtTime(const ZT::RTime& t, std::shared_ptr<ZT::RKey>& key) const override;
  ZT_CONTROL_KEY_EDITING(, override)
  ZT::RStatus ConvertFrom(const ZT::RControl& source, const float& framesPerSecond) override;
  std::shared_ptr<ZT::RControl> Clone() const override;
  // Answers failure when the stream's block could not be read.
  ZT::RStatus LoadData(QV::CIoStream& stream, QV::CMemberLink* link, QV::CProgress* progress) override;
  void SetAttribute(std::shared_ptr<ZT::RDataBlock> data) override;
  std::int32_t GetKeyTypeAt(const ZT::RTime& t) const override;
  float GetKeyWeightAt(const ZT::RTime& t) const override;
  ZT::RStatus SetKeyTypeAndWeight(const ZT::RTime& t, std::int32_t type, float weight) override;
  void CopyDataTo(ZT::RControl& target) const override;

  ZT::RStatus Evaluate(const ZT::RTime& t, QV::CTransform<float>& value) override;
  ZT::RStatus SetValueAt(const ZT::RTime& t, const QV::CTransform<float>& value) override;
  ZT::RStatus SetKeyValue(std::uint32_t index, const QV::CTransform<float>& value) override;
  ZT::RStatus GetTransformKeyAt(const ZT::RTime& t, ZT::RTransformKey* key) override;
  ZT::RStatus GetTransformKey(std::uint32_t index, ZT::RTransformKey* key) override;
  ZT::RStatus GetEulerOrder(std::int32_t& order) override;
  ZT::RStatus RebuildKeyTimes() override;

  // 0, or 1 when an entry exists and `replace` is false; 0x80000002 when
  // memory runs out.
  QV::Result SetChannelName(std::uint32_t index, const QV::WString& name, bool replace);
  // Records a key time after a holder wrote into the channel curves itself.
  void AddKeyTime(ZT::RTime t);
  ZT::RStatus FindPreviousKeyTime(ZT::RTime t, ZT::RTime& previous) const;
  // Turns the candidate angles into those nearest the reference, of the
  // two Euler solutions of the same rotation.
  static void MakeEulerContinuous(const float* reference, float* angles, std::int32_t order);
  ZT::RStatus SetKeyFromTransform(const ZT::RTransformKey& key);
  void BakeRotationBetweenKeys(ZT::RTransformControl& source, std::uint32_t i, const ZT::RTransformKey& key,
                               float framesPerSecond);
  static void UnwrapRotationCurve(CBezierFloatControl& curve);
  void ForbidZeroScale(std::uint32_t channel);

  const std::map<std::uint32_t, QV::WString>& GetChannelNames() const { return ChannelNames; }
  const std::set<std::int32_t>& GetKeyTimes() const { return KeyTimes; }
  // The curve of a channel, or null.
  std::shared_ptr<ZT::RFloatControl> GetChannelCurve(std::uint32_t channel) const;

 private:
  std::int32_t EulerOrder() const;
  // The nine channel values of a transform; with a reference time the
  // angles continue the curves' angles there.
  void ChannelValues(const QV::CTransform<float>& value, const ZT::RTime* reference, float out[9]) const;
  void InsertKeyTime(ZT::RTime t, bool always);

  std::map<std::uint32_t, QV::WString> ChannelNames;
  std::set<std::int32_t> KeyTimes;
  mutable std::map<std::uint32_t, std::int32_t> IndexToTime;
};

// The heap-allocated object the plug-in's class creator makes; null when
// the allocation fails.
CCurveRTSControl* CreateCurveRTSControl();
// Declares "Position", "Rotation", "Scale" (keyable) and "EulerOrder".
namespace ZT { class RIPlugin; }
void DeclareCurveRtsAttributes(ZT::RIPlugin& plugin);

// The angle a + k * 2 pi nearest the reference r, stepping by whole turns
// (a bounded number of steps; angles that are not finite are answered as
// they are).
float UnwrapAngleNear(float r, float a);
