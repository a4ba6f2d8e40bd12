// A transform control that makes its object follow another world object
// from the time of each key on, through a per-key offset, dividing the
// followed translation by a per-axis share ratio.
#pragma once

#include "qv/control/Keys.h"
#include "qv/control/RTSControl.h"
#include "qv/object/Protocol.h"

namespace QV {

class CLinkControl : public CRTSControl {
 public:
  QV_DECLARE_RTTI(rtti::CLinkControl)

  class CLinkKey : public CTimeKey {
   public:
    const CRtti& GetRtti() const override { return rtti::CLinkControlCLinkKey; }
    std::int32_t GetClassVersion() const override { return rtti::CLinkControlCLinkKey.Version(); }
    // Reads the record and queues the link object's id with the context.
    Result LoadKey(CIoStream& stream, CMemberLink& link);
    Result Save(CIoStream& stream) const override;
    void DescribeMembers(IMemberVisitor& visitor) override;
    std::uint32_t GetDiskSize() const override { return 92; }

    CWatchedPointer<CSpatial> LinkObject;  // not owned; null once it dies
    CTransform<float> Adjust = CTransform<float>::Identity();
    std::int32_t Inherited = 448;
  };

  CLinkControl() { SlaveMode = SM_CURRENT_WORLD; }
  CLinkControl(const CLinkControl& other);

  Result AddKey(const CLinkKey& key) { return SetKey(key, true, 0, CMatrix4<float>::Identity(), nullptr); }
  // Inserts or replaces a key by time; without keepAdjust the offset is
  // computed so that the object keeps its world placement (mode 0), takes
  // the reference's position (1) or the link's rotation as well (2).
  Result SetKey(CLinkKey key, bool keepAdjust, std::int32_t mode, const CMatrix4<float>& reference,
                const CMatrix4<float>* local);
  CSpatial* GetLinkObjectAt(QVTime time) const;
  Result SetKeyLinkObject(std::size_t index, CSpatial* object);
  Result RemoveKeyAt(std::size_t index);
  Result RemoveKeysInRange(QVTime start, QVTime end, bool open);
  void RemoveLinkSpace(CMatrix4<float>& matrix) const;
  // The matrix that a key's link object passes on.
  CMatrix4<float> LinkMatrix(const CLinkKey& key) const;
  const std::vector<CLinkKey>& GetKeys() const { return Keys; }

  // ---- control protocol
  bool IsLinkControl() const override { return true; }
  QVTime GetLastKeyTime() const override { return Keys.empty() ? 0 : Keys.back().Time; }
  Result EvaluateRts(QVTime time) override;
  Result ComputeInputRtsDepth(QVTime time, std::int32_t& depth, DepthProbe& probe) override;
  Result GatherInputs(UpdateSets& sets, bool onlyMarked) override;
  bool IsSimulation() const override { return true; }
  bool IsChangingAt(QVTime time) override;
  bool IsDefinedAt(QVTime time) const override { return !Keys.empty() && time >= Keys.front().Time; }
  Result CollectKeyTimes(QVTime start, QVTime length, std::vector<QVTime>& times, std::vector<float>& priorities,
                         std::vector<QVTime>& ranges) override;
  int QueryPriority(QVTime time, QVTime& bestStart, QVTime& end, float& bestPriority) override;

  // ---- object protocol
  QV_PROTOCOL(Remap, Relink, Clone, CopyTo, LoadParts, Resolve, Save, Describe, Memory)
  bool HasCustomData() const override { return !Keys.empty() || CRTSControl::HasCustomData(); }
  void SetModified(bool modified) override;

  static Result CreateInstance(CPointer<CBase>& out);

  CVector3<float> ShareRatio = CVector3<float>(1, 1, 1);
  std::int32_t LastIndex = -1;
  CWatchedPointer<CSpatial> LastLinkObject;

 protected:
  // Index of the key at or before the time, or -1.
  std::int32_t KeyAtOrBefore(QVTime time, std::int32_t hint) const;
  void ComputeKeyAdjust(std::size_t index, std::int32_t mode, const CMatrix4<float>& reference,
                        const CMatrix4<float>* local);
  Result LoadKeyList(CIoStream& stream, CMemberLink& link);
  Result LoadSeparateRuns(CIoStream& stream, CMemberLink& link, std::int32_t classVersion);

  std::vector<CLinkKey> Keys;
};

// The link control under its own class name.
class CTurntableControl : public CLinkControl {
 public:
  QV_DECLARE_RTTI(rtti::CTurntableControl)
  CTurntableControl() = default;
  CTurntableControl(const CTurntableControl& other) = default;
  QV_PROTOCOL(Clone, LoadLegacy, Describe)
};

}  // namespace QV
