// Free-form deformation over a planar lattice. Keyed lattice animations
// (CFFDDataControl), blended by weighted layers (CFFDDataLayerControl) or
// played as clips (CFFDDataClipControl), end up as the current points of a
// lattice object (CFFDData); the geometry deformer (CFFDControl) rewrites a
// mesh's world vertices as weighted sums of those points.
//
// A lattice point (x, y, z) is given in units of the lattice's bounding box:
// its position is ((max.x - min.x) x + min.x, 0, (max.z - min.z) z + min.z).
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/ChildControls.h"
#include "qv/control/Clip.h"
#include "qv/control/DataControl.h"
#include "qv/control/Keys.h"
#include "qv/control/RTSClipControl.h"
#include "qv/foundation/Matrix4.h"
#include "qv/object/Handle.h"
#include "qv/object/Protocol.h"
#include "qv/scene/Bound.h"

namespace QV {

using FFDPoints = std::vector<CVector3<float>>;
using FFDWeightRows = std::vector<std::vector<float>>;

// ---------------------------------------------------------------- keyed lattice points

class CFFDDataControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CFFDDataControl)

  class CFFDKey : public CTransitionKey {
   public:
    CFFDKey() = default;
    CFFDKey(QVTime time, FFDPoints points) : ControlPoints(std::move(points)) { Time = time; }
    QV_SIMPLE_RECORD(rtti::CFFDDataControlCFFDKey)
    std::uint32_t GetDiskSize() const override {
      return CTransitionKey::GetDiskSize() + 12 + 12 * static_cast<std::uint32_t>(ControlPoints.size());
    }

    FFDPoints ControlPoints;
  };

  CFFDDataControl() = default;
  // The data-control part, the keys and the search index; no evaluated points.
  CFFDDataControl(const CFFDDataControl& other) : CDataControl(other), Keys(other.Keys), LastIndex(other.LastIndex) {}
  ~CFFDDataControl() override;

  static Result CreateInstance(CPointer<CBase>& out);

  // Sets a key in time order (a key at the same time is replaced).
  Result SetFFDKey(const CFFDKey& key);
  // The points of the last evaluation that produced any.
  const FFDPoints& GetEvaluatedPoints() const { return EvaluatedPoints; }

  // Interpolates the two keys around the local time into the evaluated
  // points; 1 before the first key (the points stay) and without keys.
  Result EvaluateData(QVTime time) override;
  QVTime GetLastKeyTime() const override { return Keys.empty() ? 0 : Keys.back().Time; }
  QV_PROTOCOL(Clone, CopyTo, LoadParts, Save, Describe, Memory)

  std::vector<CFFDKey> Keys;
  std::uint32_t LastIndex = 0;

 protected:
  FFDPoints EvaluatedPoints;
};

// ---------------------------------------------------------------- the lattice

class CFFDData : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CFFDData)

  CFFDData() = default;
  // Everything stored, and the search index; no current points.
  CFFDData(const CFFDData& other)
      : CDataControl(other),
        Bounding(other.Bounding),
        LatticeWidth(other.LatticeWidth),
        LatticeHeight(other.LatticeHeight),
        LastIndex(other.LastIndex),
        StoredPoints(other.StoredPoints) {}

  static Result CreateInstance(CPointer<CBase>& out);

  // A copy of this frame's lattice.
  void GetCurrentPoints(FFDPoints& out) const {
    if (&out != &CurrentPoints) out = CurrentPoints;
  }
  void SetCurrentPoints(const FFDPoints& points) {
    if (&points != &CurrentPoints) CurrentPoints = points;
  }
  const FFDPoints& GetStoredPoints() const { return StoredPoints; }
  void SetStoredPoints(FFDPoints points) { StoredPoints = std::move(points); }
  // The lattice positions of the current points (see the file comment).
  void GetLatticePositions(FFDPoints& out) const;

  // Runs the object's own control chain while it has stored points; the
  // object itself yields no value (1).
  Result EvaluateData(QVTime time) override;
  QV_PROTOCOL(Clone, CopyTo, LoadParts, Save, Describe, Memory)

  CBound Bounding;
  std::int32_t LatticeWidth = 2;
  std::int32_t LatticeHeight = 2;
  std::uint32_t LastIndex = 0;  // shown and copied, not stored

 private:
  FFDPoints CurrentPoints;
  FFDPoints StoredPoints;
};

// ---------------------------------------------------------------- deformers

// What both deformers keep: one weight row per deformed point (weight k
// multiplies lattice point k), the lattice they read (not counted; it reads
// null once the lattice is gone) and the matrix whose inverse takes the
// weighted sums into the deformed object's space.
class CFFDDeformer : public CDataControl {
 public:
  CFFDDeformer() = default;
  CFFDDeformer(const CFFDDeformer& other)
      : CDataControl(other), VertexWeight(other.VertexWeight), ParentLocal(other.ParentLocal), FFDData(other.FFDData) {}
  ~CFFDDeformer() override;

  void SetFFDData(CFFDData* data) { FFDData = data; }
  CFFDData* GetFFDData() const { return FFDData.Get(); }

  QVTime GetLastKeyTime() const override { return 0; }
  QV_PROTOCOL(Remap, Relink, CopyTo, Resolve, Save, Describe, Memory)

  FFDWeightRows VertexWeight;
  CMatrix4<float> ParentLocal;

 protected:
  // The member-table title of the class.
  virtual const char16_t* MembersTitle() const = 0;
  // The members after the data-control part (both stream forms): the
  // lattice id, Parent Local and the weight rows. A stored row count of 0
  // keeps the rows there are when keepRowsOnEmptyCount is set (the geometry
  // deformer's reader), else it empties them.
  Result LoadDeformerPart(CIoStream& stream, CMemberLink& link, bool keepRowsOnEmptyCount);
  // The weighted sum of row `row` over the (first, second) values of q;
  // weights beyond q are left out.
  static void WeightedSum(const std::vector<float>& row, const std::vector<std::pair<float, float>>& q, float& first,
                          float& second);

  CWatchedPointer<CFFDData> FFDData;
};

// Deforms the world vertices of its controlled geometry.
class CFFDControl : public CFFDDeformer {
 public:
  QV_DECLARE_RTTI(rtti::CFFDControl)

  CFFDControl() = default;
  CFFDControl(const CFFDControl& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  // Queues the deformation on the geometry (or runs it at once when the
  // geometry updates immediately).
  Result EvaluateData(QVTime time) override;
  // Marks the controlled geometry dynamic; answers false.
  bool IsChangingAt(QVTime time) override;
  // World vertex i becomes the weighted sum of row i, moved by the inverse
  // of Parent Local. Rows beyond the vertices and weights beyond the
  // lattice are left out; a singular Parent Local deforms nothing (1).
  Result ApplyLatticeToGeometry();
  QV_PROTOCOL(CopyClone, LoadParts)

 protected:
  const char16_t* MembersTitle() const override { return u"CFFDControl Member"; }
};

// ---------------------------------------------------------------- layers and clips

// Blends the evaluated points of its layers (FFD data controls), each by the
// weight its own row of keys gives, and stores the blend as the current
// points of its controlled lattice.
class CFFDDataLayerControl : public TLayerListControl<CFFDDataLayerControl, CFFDDataControl, CFFDDataControl> {
 public:
  QV_DECLARE_RTTI(rtti::CFFDDataLayerControl)

  class CWeightKey : public CTransitionKey {
   public:
    CWeightKey() = default;
    CWeightKey(QVTime time, float weight) : Weight(weight) { Time = time; }
    QV_SIMPLE_RECORD(rtti::CFFDDataLayerControlCWeightKey)
    std::uint32_t GetDiskSize() const override { return CTransitionKey::GetDiskSize() + 12; }

    float Weight = 1.0f;
  };

  CFFDDataLayerControl() = default;
  // The keyed part and the weight rows; no layers, the search index at 0.
  CFFDDataLayerControl(const CFFDDataLayerControl& other)
      : TLayerListControl(other), WeightRows(other.WeightRows) {}

  static Result CreateInstance(CPointer<CBase>& out);

  // Sets a weight key on the row of a layer (QV_E_RANGE past the rows).
  Result SetLayerWeightKey(std::size_t layer, const CWeightKey& key);
  // The weight of layer `row` at time t: 0 and 1 without keys, QV_E_RANGE
  // past the rows.
  Result GetLayerWeight(std::size_t row, QVTime time, float& weight);
  const std::vector<std::vector<CWeightKey>>& GetWeightRows() const { return WeightRows; }

  Result EvaluateData(QVTime time) override;
  // The blend becomes the current points of the controlled lattice; 1.
  Result ApplyData() override;
  QV_PROTOCOL(Relink, CopyTo, LoadParts, Resolve, Save, Describe, EnumRefs, Memory, HasCustom)

  std::uint32_t SharedLastIndex = 0;

 private:
  Result OnLayerInserted(CFFDDataControl* layer) override;
  void OnLayerRemoved(std::size_t index) override;

  std::vector<std::vector<CWeightKey>> WeightRows;
};

// Plays FFD data controls one after another: the clip key in force names
// the source whose points, evaluated at the clip's source time, become this
// control's own.
class CFFDDataClipControl : public CFFDDataControl, public CClipBase<CClipKey> {
 public:
  QV_DECLARE_RTTI(rtti::CFFDDataClipControl)

  CFFDDataClipControl() : CClipBase<CClipKey>(this) {}
  // The keyed part, the clip keys and "Update Type"; no sources, the clip
  // index at 0.
  CFFDDataClipControl(const CFFDDataClipControl& other);
  ~CFFDDataClipControl() override { RemoveAllLayers(false); }

  static Result CreateInstance(CPointer<CBase>& out);

  // Appends a source; only FFD data controls play here.
  Result InsertClip(CControl* control, bool isStatic);

  Result EvaluateData(QVTime time) override;
  QVTime GetLastKeyTime() const override { return GetClipsLastKeyTime(); }
  Result SetControlledObject(CTelra* object) override {
    return SourcesFollow(object, CFFDDataControl::SetControlledObject(object));
  }
  QV_PROTOCOL(Walks, Clone, CloneMap, CopyTo, Load, LoadLegacy, Resolve, PostLoad, CollectSave, Save, Describe,
              EnumRefs, Memory, HasCustom)

  std::int32_t UpdateType = NORMAL_CLIP;
  std::uint32_t ClipIndex = 0;

 private:
  Result LoadSourcesAndKeys(CIoStream& stream, CMemberLink& link);
};

// Enters the creators of the FFD classes.
void RegisterFFDClasses();

}  // namespace QV
