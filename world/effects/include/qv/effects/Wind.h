// The wind of the vegetation: a world object that owns one wind of the
// vegetation runtime and stores its parameters as the runtime's parameter
// text, made when a save is prepared and handed back to the runtime on load.
// Two per-leaf-angle lists are sized from the runtime wind; they are shown
// and copied, never stored.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "qv/object/Protocol.h"
#include "qv/scene/Telra.h"
#include "qv/speedtree/SpeedWind.h"

namespace QV {

class CWind : public CTelra {
 public:
  QV_DECLARE_RTTI(rtti::CWind)

  CWind();
  // A copy of the runtime wind and of the lists; no pending text.
  CWind(const CWind& other);
  ~CWind() override;

  static Result CreateInstance(CPointer<CBase>& out);

  // Both lists emptied, then one 0 per leaf angle of the runtime wind.
  void ResizeAngleLists();
  CSpeedWind* GetSpeedWind() const { return Wind.get(); }

  // ---- object protocol
  QV_PROTOCOL(Clone, CopyTo, Load, LoadLegacy, CollectSave, PrepareSave, Save, Describe, Memory)

  std::vector<float> RockAngles;    // not stored
  std::vector<float> RustleAngles;  // not stored
  // Length of the pending text; Save (a const operation) releases it.
  mutable std::uint32_t SaveSize = 0;

 private:
  void ReleasePendingText() const;

  std::unique_ptr<CSpeedWind> Wind;
  // Made by PrepareSave, written and released by Save.
  mutable char* PendingText = nullptr;
};

}  // namespace QV
