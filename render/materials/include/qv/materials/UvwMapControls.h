// The controls that animate the texture coordinates of a UVW map: the key
// control holds, for each key time, a whole set of coordinates (one per
// entry of the map's "UVW" list) and writes the set at a time into the map,
// stepping or interpolating linearly; the clip control plays such controls
// one after another and does not blend: the clip that plays at a time
// writes the coordinates itself.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/ChildControls.h"
#include "qv/control/Clip.h"
#include "qv/control/DataControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/foundation/Vector3.h"
#include "qv/object/Protocol.h"

namespace QV {

class CUvwMap;

// The common base; only the derived controls are made.
class CUvwMapDataControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CUvwMapDataControl)

  CUvwMapDataControl() = default;
  CUvwMapDataControl(const CUvwMapDataControl& other) = default;

  QVTime GetLastKeyTime() const override = 0;
  Result Clone(CPointer<CBase>&) const override { return QV_E_INVALID_ARG; }
  QV_PROTOCOL(LoadParts)

 protected:
  // The controlled object as a UVW map, or null.
  CUvwMap* GetUvwMap() const;
};

class CUvwMapControl : public CUvwMapDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CUvwMapControl)

  CUvwMapControl() = default;
  CUvwMapControl(const CUvwMapControl& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  // Writes the coordinates at a time into the map. 0x80000003 without a
  // UVW map; 0 and nothing written without keys or without coordinates;
  // 0x80000005 and nothing written when the keys do not hold a whole set
  // of coordinates (or a transition) each.
  Result EvaluateData(QVTime time) override;
  QVTime GetLastKeyTime() const override { return UVWTime.empty() ? 0 : UVWTime.back(); }
  QV_PROTOCOL(Clone, CopyTo, LoadParts, Save, Describe, Memory)

  std::vector<CVector3<float>> UVWData;  // key k: records k * n to k * n + n - 1
  std::vector<QVTime> UVWTime;
  std::vector<std::int32_t> TransitionType;  // per key; only TT_STEP holds, the rest is linear
  std::uint32_t LastIndex = 0;               // the search hint, not stored
};

class CUvwMapClipControl : public TChildWalks<CUvwMapDataControl, CUvwMapClipControl>, public CClipBase<CClipKey> {
 public:
  QV_DECLARE_RTTI(rtti::CUvwMapClipControl)

  CUvwMapClipControl() : CClipBase<CClipKey>(this) {}
  // The data-control part, the clip keys, "Update Type" and the last clip
  // index; no sources and no flags.
  CUvwMapClipControl(const CUvwMapClipControl& other);
  ~CUvwMapClipControl() override { RemoveAllLayers(false); }

  static Result CreateInstance(CPointer<CBase>& out);

  // The source of the clip that plays at a time evaluates itself at its
  // source time; 1 before the first clip and without keys, 0x80000003
  // without a controlled object, 0x80000005 for a key naming no source.
  Result EvaluateData(QVTime time) override;
  // The sources have written the coordinates.
  Result ApplyData() override { return QV_NOTHING; }
  QVTime GetLastKeyTime() const override { return GetClipsLastKeyTime(); }
  Result SetControlledObject(CTelra* object) override;
  // Priority: 0 when inactive or before the first clip, 1 once a clip that
  // does not persist is over and no next clip starts within half a frame,
  // else the playing source's priority plus its key's.
  Result UpdatePriority(QVTime time, float frameRate) override;
  // Offers the priority at t against the best one p seen so far: 2 when it
  // is higher (the range becomes t..t), 1 when it equals p and the clip
  // ends in (start, t] (the range becomes that end), else 0.
  int QueryClipPriority(QVTime time, float frameRate, QVTime& start, QVTime& end, float& best);

  QV_PROTOCOL(Relink, CloneMap, Clone, CopyTo, LoadParts, Resolve, PostLoad, Save, Describe, EnumRefs, Memory)
  bool HasCustomData() const override { return !Layers.empty() || CUvwMapDataControl::HasCustomData(); }

  std::vector<CPointer<CControl>>& Children() { return Layers; }

  std::int32_t UpdateType = NORMAL_CLIP;  // not stored: the clips do not blend
  std::uint32_t LastIndex = 0;            // the last clip index, not stored
};

// Enters the creators of the UVW-map controls.
void RegisterUvwMapControlClasses();

}  // namespace QV
