// A morph target: the offsets of the vertices that the target shape moves,
// packed in vertex order with a table of runs that names their vertices.
// Both arrays live in block storage and are reachable only while the morph
// is locked.
#pragma once

#include <cstdint>

#include "qv/foundation/Buffer.h"
#include "qv/foundation/Vector3.h"
#include "qv/mmf/MmfBuffer.h"
#include "qv/object/Catalogue.h"
#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"

namespace QV {

// Offsets whose three components all lie strictly below this in magnitude
// are not stored; weights below it are not applied.
inline constexpr float kMorphEpsilon = 1e-5f;

class CMorphData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CMorphData)

  // One run of stored offsets: vertices First .. First + Length - 1.
  struct CIndexData {
    std::uint32_t First = 0;
    std::uint32_t Length = 0;
  };

  CMorphData() = default;
  ~CMorphData() override;

  static Result CreateInstance(CPointer<CBase>& out);

  // One offset per vertex; packs them and leaves the morph unlocked.
  Result SetVertexOffsets(const CBuffer<CVector3<float>>& dense);
  // Packs a dense offset buffer in place; nothing when runs exist already.
  Result BuildIndexData();
  Result Lock();
  Result Unlock();
  std::uint64_t GetVertexCount() const { return VertexQuantity; }
  std::uint32_t GetLockCount() const { return static_cast<std::uint32_t>(Runs.GetMapCount()); }
  bool IsMapped() const { return Offsets.IsEmpty() || Offsets.GetData() != nullptr; }
  // One offset per vertex (zeros where nothing is stored).
  Result GetVertexOffsets(CBuffer<CVector3<float>>& dense);
  // vertex += weight x offset for every stored offset. The morph must be
  // locked; a buffer shorter than the vertex count is left alone (1).
  Result AddWeightedOffsets(float weight, CBuffer<CVector3<float>>& vertices) const;
  // The same over a raw array of `count` positions.
  Result AddWeightedOffsets(float weight, CVector3<float>* vertices, std::uint64_t count) const;
  bool IsNearZero(float epsilon);
  bool IsZero() { return IsNearZero(kMorphEpsilon); }

  std::uint64_t GetOffsetCount() const { return Offsets.GetCount(); }
  std::uint64_t GetRunCount() const { return Runs.GetCount(); }
  // The run table and packed offsets while locked (null otherwise).
  const CIndexData* GetRuns() const { return Runs.GetData(); }
  const CVector3<float>* GetPackedOffsets() const { return Offsets.GetData(); }

  // ---- object protocol
  QV_PROTOCOL(Clone, CopyTo, Load, LoadLegacy, Save, Describe, Memory)

 private:
  // Checks that the runs ascend without overlap, stay inside the vertex
  // count and cover exactly the stored offsets.
  Result ValidateRuns();
  Result ReadPackedBody(CIoStream& stream, bool ignoredValueBetween);

  CMmfBuffer<CVector3<float>> Offsets;
  CMmfBuffer<CIndexData> Runs;
  std::uint64_t VertexQuantity = 0;
};

// The slider record kept beside a morph: range, default and preview image.
class CHXMorphData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CHXMorphData)

  CHXMorphData() = default;
  CHXMorphData(const CHXMorphData& other);

  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(Clone, CopyTo, Load, Save, Describe, Memory)

  float Min = 0.0f;
  float Max = 100.0f;
  float Default = 0.0f;
  CBuffer<std::uint8_t> Image;
  WString ImagePath;
};

}  // namespace QV
