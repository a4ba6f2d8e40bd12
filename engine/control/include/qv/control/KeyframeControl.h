// The keyframe transform control: a time-sorted list of RTS keys eased into
// the local transform, with on/off sticky keys published as the sticky
// state, and the key-editing interface that importers and tools use.
#pragma once

#include <functional>
#include <typeinfo>
#include <vector>

#include "qv/control/Keys.h"
#include "qv/control/RTSControl.h"
#include "qv/object/Protocol.h"

namespace QV {

// The key operations, declared once for the interface (`virtual`, `= 0`) and
// for each control that implements them (nothing, `override`).
#define QV_KEYFRAME_KEY_OPERATIONS(virt, tail) \
  virt std::uint64_t GetKeyCount() const tail; \
  virt Result GetKeyTime(std::uint64_t index, QVTime& time) const tail; \
  virt Result MoveKey(QVTime time, QVTime delta) tail; \
  virt Result ShiftKeys(QVTime delta) tail; \
  virt Result RemoveKeysInRange(QVTime start, QVTime end, bool exclusive) tail; \
  virt Result RemoveKey(QVTime time) tail; \
  virt Result RemoveAllKeys() tail; \
  virt Result CopyKeyToBuffer(QVTime time, const std::function<QVTime(QVTime)>& remap) tail; \
  virt Result PasteKeyBuffer(QVTime offset) tail; \
  virt Result ClearKeyBuffer() tail; \
  virt Result SetKeyTransitionType(QVTime time, std::int32_t type) tail; \
  virt Result SetKeyTransitionStrength(QVTime time, float strength) tail; \
  virt Result GetKey(std::uint64_t index, CRtsKey& key) const tail; \
  virt Result FindKey(QVTime time, std::uint64_t& index) const tail; \
  virt Result SetKey(CRtsKey key) tail; \
  virt Result SetKeyAt(QVTime time, const CTransform<float>& value, std::int32_t type, float strength) tail; \
  virt Result SampleKey(CRtsKey& key) tail; \
  virt Result GetKeyTransform(std::uint64_t index, CTransform<float>& value) const tail; \
  virt Result Evaluate(QVTime time, CTransform<float>& out) tail; \
  virt Result SetKeyTransform(std::uint64_t index, const CTransform<float>& value) tail; \
  virt Result ReserveKeys(std::uint64_t count) tail;

// The key operations of keyframed transform controls (no data of its own).
class CKeyframeInterface : public CRTSControl {
 public:
  QV_DECLARE_RTTI(rtti::CKeyframeInterface)

  QV_KEYFRAME_KEY_OPERATIONS(virtual, = 0)
};

class CKeyframeControl : public CKeyframeInterface {
 public:
  QV_DECLARE_RTTI(rtti::CKeyframeControl)

  class CStickyKey : public TKeyRecord<CStickyKey, CTimeKey, rtti::CKeyframeControlCStickyKey> {
   public:
    CStickyKey() = default;
    CStickyKey(QVTime time, bool enable) : TKeyRecord(time), Enable(enable) {}
    static const TFieldTable<CStickyKey>& Fields();
    bool Enable = false;
  };

  CKeyframeControl() = default;
  CKeyframeControl(const CKeyframeControl& other);
  ~CKeyframeControl() override = default;

  // ---- key interface
  QV_KEYFRAME_KEY_OPERATIONS(, override)

  // ---- own operations (slot order)
  // Key times divided by Frequency, then Frequency 1 (nothing for 0).
  virtual Result BakeFrequency();
  virtual Result TranslateKeys(const CVector3<float>& offset);
  virtual Result TransformKeys(const CTransform<float>& t);
  virtual Result EvaluateAtLocalTime(QVTime local, CTransform<float>& out);

  // ---- other operations
  Result SetStickyKey(QVTime time, bool enable);
  Result RemoveStickyKeyAt(std::uint64_t index);
  Result GetKeyAtTime(QVTime time, CTransform<float>& value, std::int32_t& type, float* strength = nullptr) const;
  Result MoveKeyAt(std::uint64_t index, QVTime delta);
  // Sets a key at a time from a transform with a linear transition (the
  // call joint edits make).
  Result AddRtsKeyAt(QVTime time, const CTransform<float>& value) { return SetKeyAt(time, value, TT_LINEAR, 50.0f); }
  Result MergeLegacyChannels(const std::vector<QVTime>& rotationTimes, const std::vector<QVTime>& translationTimes,
                             const std::vector<QVTime>& scaleTimes, const std::vector<CQuaternion<float>>& rotations,
                             const std::vector<CVector3<float>>& translations,
                             const std::vector<CVector3<float>>& scales);

  const std::vector<CRtsKey>& GetRtsKeys() const { return RtsKeys; }
  const std::vector<CStickyKey>& GetStickyKeys() const { return StickyKeys; }
  const std::vector<CRtsKey>& GetKeyBuffer() const { return KeyBuffer; }

  // ---- object protocol
  QVTime GetLastKeyTime() const override { return RtsKeys.empty() ? 0 : RtsKeys.back().Time; }
  Result EvaluateRts(QVTime time) override;
  // Keys read no other object; a class made from this one may.
  bool GathersInputs() const override { return typeid(*this) != typeid(CKeyframeControl); }
  QV_PROTOCOL(Clone, CopyTo, LoadParts, Save, Describe, Memory)

  static Result CreateInstance(CPointer<CBase>& out);

  std::uint32_t LastIndex = 0;
  std::uint32_t LastStickyIndex = 0;

 protected:
  // The current layout after the transform-control part.
  Result LoadKeyLists(CIoStream& stream);
  Result LoadChannelLayout(CIoStream& stream, std::int32_t version);
  void EvaluateSticky(QVTime local);

  std::vector<CRtsKey> RtsKeys;
  std::vector<CStickyKey> StickyKeys;
  std::vector<CRtsKey> KeyBuffer;  // scratch for copy and paste; never saved or copied
};

}  // namespace QV
