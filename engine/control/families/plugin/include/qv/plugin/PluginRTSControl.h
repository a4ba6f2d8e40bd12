// A keyframed transform control that keeps no keys of its own: its keys and
// curves belong to a plug-in object (normally the curve plug-in's
// "QVCurve/CurveRTSControl") made through the object library's class
// factory. Nine channels of the plug-in object (translation, Euler
// rotation, scale) are bound to float curves and evaluated into Local.
//
// Stored form after the transform-control part (class version 103): u32
// id length and the UTF-16 id string ("plug-in/class", empty when
// unbound), i32 "RTS Flag", i32 "Keyable Flag" (from 102), with a plug-in
// object u32 byte count and the object's own chunk bytes, u8 data flag and
// the data block, f32 "Determinate" (from 103). Versions up to 100 hold a
// u64 class id, the flag, the data flag and the block. A record naming a
// class that is not registered is passed over to its end; the control then
// stays unbound.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "qv/control/CurveFloatArray.h"
#include "qv/control/KeyframeControl.h"
#include "qv/opentelra/ClassFactory.h"
#include "qv/opentelra/PluginControl.h"
#include "qv/object/Protocol.h"

namespace QV {

enum ERtsFlag : std::int32_t { R_ONLY = 1, T_ONLY = 2, RT_ONLY = 3, S_ONLY = 4, RS_ONLY = 5, TS_ONLY = 6, RTS_ALL = 7 };

// A key of the plug-in object with its time, as copied between plug-in
// controls without conversion. Never stored.
struct CPluginKey {
  QVTime Time = 0;
  std::shared_ptr<ZT::RTransformKey> Key;
  CPluginKey() = default;
  // Copies take a clone of the key (kept only when it is a transform key).
  CPluginKey(const CPluginKey& other);
  CPluginKey& operator=(const CPluginKey& other);
};

class CPluginRTSControl : public CKeyframeInterface {
 public:
  QV_DECLARE_RTTI(rtti::CPluginRTSControl)
  using Curve = CCurveFloatArray<CPluginRTSControl>;
  using ObjectCurve = CCurveFloatArray<std::shared_ptr<ZT::RTransformControl>>;

  // The plug-in class id that stored records of the oldest form use for
  // "QVCurve/CurveRTSControl".
  static constexpr std::uint64_t kCurveRtsClassId = 0xE11E25B8418A252Dull;

  CPluginRTSControl() = default;
  CPluginRTSControl(const CPluginRTSControl& other);
  ~CPluginRTSControl() override;

  // Binds a class (the default transform-control class when null).
  Result CreatePluginControl(const CClassDesc* desc, std::int32_t rtsFlag);
  Result BuildChannelCurves();
  // Borrowed: the holder of a channel (0-2 position, 3-5 rotation, 6-8
  // scale), or null.
  Curve* GetChannelCurve(std::uint32_t channel) const;
  Result MakeChannelCurve(const WString& path, CPointer<ObjectCurve>& out);
  bool HasAttributeData() const;

  Result FindPluginKey(QVTime time, std::int32_t& index) const;
  Result GetPluginKeyAtTime(CPluginKey& key) const;
  Result GetPluginKey(std::uint64_t index, CPluginKey& key) const;
  Result AddPluginKey(CPluginKey key);

  // A control that holds this one in its own chain can take the evaluated
  // transform instead of a controlled object: while a callback is
  // installed, applying hands it the transform records.
  using OffsetCallback = std::function<Result(const CTransform<float>&, const CMatrix3<float>&,
                                              const CMatrix3<float>&, const CMatrix4<float>&)>;
  void SetOffsetCallback(OffsetCallback callback) { Offset = std::move(callback); }
  bool HasOffsetCallback() const { return static_cast<bool>(Offset); }

  // ---- key interface
  QV_KEYFRAME_KEY_OPERATIONS(, override)

  // ---- object protocol
  QVTime GetLastKeyTime() const override;
  Result EvaluateRts(QVTime time) override;
  Result ApplyRts() override;
  void CaptureObjectTransform() override;
  QV_PROTOCOL(Clone, CopyTo, Load, LoadLegacy, Save, Describe, Memory)
  bool IsModified() const override;
  void OnModified(bool flag) override;

  static Result CreateInstance(CPointer<CBase>& out);

  const CClassDesc* GetPluginClass() const { return PluginClass; }
  const std::shared_ptr<ZT::RTransformControl>& GetPluginObject() const { return PluginObject; }
  const std::vector<CPluginKey>& GetKeyBuffer() const { return KeyBuffer; }
  std::int32_t GetEulerOrder() const { return EulerOrder; }

  float Determinate = 1.0f;
  std::int32_t RtsFlag = RTS_ALL;
  std::int32_t KeyableFlag = RTS_ALL;

 private:
  Result LoadOldFormat(CIoStream& stream, CMemberLink& link, CProgress* progress);
  // The plug-in object's own chunk bytes.
  bool PluginBytes(std::vector<std::uint8_t>& out) const;
  void ReleaseChannels();

  const CClassDesc* PluginClass = nullptr;  // owned by the class factory
  std::shared_ptr<ZT::RTransformControl> PluginObject;
  std::map<std::uint32_t, CPointer<Curve>> Channels;
  std::int32_t EulerOrder = 0;
  std::vector<CPluginKey> KeyBuffer;
  OffsetCallback Offset;  // not copied, not saved
};

// Registers "CPluginRTSControl" (and its alias) with the class creators.
void RegisterPluginControlClasses();

// The angles nearest the reference of the two Euler solutions of a
// rotation, unwrapped by whole turns.
void PickClosestEulerSolution(const float* reference, float* angles, std::int32_t order);

}  // namespace QV
