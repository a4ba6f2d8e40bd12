// A tree model of the vegetation: a world object that owns one tree of the
// vegetation runtime, made from its SPT data and computed with a seed and a
// size, keeps the eight corners of the computed tree's bounding box, and
// holds ten further objects for persistence and cloning. Tree instances
// place it in the scene.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "qv/effects/HeldObjectWalks.h"
#include "qv/object/Protocol.h"
#include "qv/scene/GeometryData.h"
#include "qv/scene/Telra.h"
#include "qv/speedtree/SpeedTreeRT.h"

namespace QV {

class CTree : public THeldObjectWalks<CTree, CTelra>, public CRenderResHolder {
 public:
  QV_DECLARE_RTTI(rtti::CTree)

  static constexpr std::size_t kSlotCount = 10;

  CTree();
  // The world-object part, the settings, the box and the shared slots; no
  // runtime tree and no pending data.
  CTree(const CTree& other);
  ~CTree() override;

  static Result CreateInstance(CPointer<CBase>& out);

  // The compute step, under the vegetation lock: methods, size, compute and
  // the box. 0x80000006 when the runtime cannot compute the tree (or there
  // is none), the box unchanged.
  Result ComputeTree();
  CSpeedTreeRT* GetKitTree() const { return Kit.get(); }
  // The process-wide lock that serialises every tree's compute step (the
  // runtime keeps state shared by all trees).
  static std::mutex& VegetationLock();

  // ---- object protocol
  QV_PROTOCOL(Clone, CloneMap, CopyTo, LoadParts, Resolve, CollectSave, PrepareSave, Save, Describe, EnumRefs, Memory)

  // The slots that are set, in slot order.
  std::vector<CBase*> Held() const;

  std::uint32_t Seed = 1;
  float Size = -1.0f;          // negative: the runtime's own size
  float SizeVariance = -1.0f;  // negative: the runtime's own size
  std::vector<CVector3<float>> Box;
  std::array<CPointer<CBase>, kSlotCount> ObjectSlots;
  // Length of the pending SPT data; Save (a const operation) releases it.
  mutable std::uint32_t SaveSize = 0;

 private:
  void ReleasePendingData() const;
  Result ReadTreeData(CIoStream& stream);

  std::unique_ptr<CSpeedTreeRT> Kit;
  // Written by PrepareSave, written out and released by Save.
  mutable unsigned char* PendingData = nullptr;
};

}  // namespace QV
