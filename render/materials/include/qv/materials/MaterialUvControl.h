// The UV key control of a standard material: ten key lists, one per
// animated texture channel, of UV offset, tiling and rotation keys,
// evaluated over the control's local time into the material's per-channel
// UV placement. Channels without keys keep the material's own values.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "qv/control/AttributeFamilyControls.h"
#include "qv/control/Keys.h"
#include "qv/control/Time.h"
#include "qv/object/Protocol.h"

namespace QV {

inline constexpr std::size_t kUvKeyListCount = 10;

// The key list of a texture channel (the channels without a list, and
// unknown ones, use the Diffuse list 0), and the channel of a list (1 for
// an unknown list).
std::size_t UvListIndexFromChannel(std::int32_t channel);
std::int32_t UvChannelFromListIndex(std::size_t list);

class CMaterialUVControl : public CMaterialUvBaseControl {
 public:
  QV_DECLARE_RTTI(rtti::CMaterialUVControl)

  class CMtrlUvKey : public CTransitionKey {
   public:
    CMtrlUvKey() = default;
    const CRtti& GetRtti() const override { return rtti::CMaterialUVControlCMtrlUvKey; }
    std::int32_t GetClassVersion() const override { return rtti::CMaterialUVControlCMtrlUvKey.Version(); }
    Result Load(CIoStream& stream) override;
    Result Save(CIoStream& stream) const override;
    void DescribeMembers(IMemberVisitor& visitor) override;
    std::uint32_t GetDiskSize() const override { return 56; }
    // The same transition part, and every component within 1e-5.
    bool SameAs(const CMtrlUvKey& other) const;

    float Translate[2] = {0.0f, 0.0f};
    float Scale[2] = {1.0f, 1.0f};
    float Rotate = 0.0f;
  };
  using KeyList = std::vector<CMtrlUvKey>;

  CMaterialUVControl() = default;
  CMaterialUVControl(const CMaterialUVControl& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  // Inserts the key into its channel's list in time order, or replaces the
  // key at its time; a transition type of -1 keeps the replaced key's
  // transition (a new key gets a linear one).
  Result SetKey(std::int32_t channel, CMtrlUvKey key);
  Result SetKeyValues(std::int32_t channel, QVTime time, const float translate[2], const float scale[2],
                      float rotate, std::int32_t transitionType, float transitionStrength);
  const KeyList& GetKeys(std::size_t list) const { return Lists[list]; }
  bool IsSameControl(const CBase* other) const;

  Result EvaluateData(QVTime time) override;
  QVTime GetLastKeyTime() const override;
  QV_PROTOCOL(Clone, CopyTo, Load, LoadLegacy, Save, Describe, Memory)

  std::array<std::uint32_t, kUvKeyListCount> LastIndex{};

 private:
  // The lists of a current-layout record of class version v.
  Result ReadLists(CIoStream& stream, std::int32_t v);
  // The array layout of class versions below 2.05.
  Result ReadArrayLayout(CIoStream& stream, std::int32_t v);

  std::array<KeyList, kUvKeyListCount> Lists;
};

}  // namespace QV
