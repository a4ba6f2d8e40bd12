// An image layer: a picture placed in a scene, either projected into the
// world (its node's world transform gives its place and size, kept in step
// on every data evaluation) or laid onto the screen at a position and size
// in screen terms. The layer holds one counted reference to the object that
// supplies its picture and passes the object protocol on to it.
#pragma once

#include <array>
#include <cstdint>

#include "qv/object/Fields.h"
#include "qv/object/Protocol.h"
#include "qv/scene/GeometryData.h"
#include "qv/scene/Spatial.h"

namespace QV {

class CImageLayer : public CSpatial, public CRenderResHolder {
 public:
  QV_DECLARE_RTTI(rtti::CImageLayer)

  enum ECoordType : std::int32_t { CT_Project = 0, CT_Screen = 1 };
  enum EPivotType : std::int32_t {
    PT_Center = 0,
    PT_LeftButtom = 1,
    PT_RightButtom = 2,
    PT_LeftTop = 3,
    PT_RightTop = 4,
  };

  CImageLayer() = default;
  // Every member but the image.
  CImageLayer(const CImageLayer& other);
  ~CImageLayer() override = default;

  static Result CreateInstance(CPointer<CBase>& out);
  static const TFieldTable<CImageLayer>& Fields();

  void SetImage(CBase* image) { Image.Reset(image); }
  CBase* GetImage() const { return Image.Get(); }

  // The projected place and size from the world matrix.
  Result EvaluateData(QVTime time) override;
  Result GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                          bool onlyMarked) override;
  Result UpdateWorldBound() override { return QV_OK; }
  QV_PROTOCOL(Walks, Clone, CloneMap, CopyTo, Load, LoadLegacy, Resolve, CollectSave, Save, Describe, EnumRefs,
              Memory, HasCustom)

  float ZValue = 1.0f;
  std::array<float, 2> ProjPos{0.0f, 0.0f};
  float ProjWidth = 0.0f;
  float ProjHeight = 0.0f;
  std::array<float, 2> ScreenPos{0.0f, 0.0f};
  std::int32_t ScreenWidth = 0;
  std::int32_t ScreenHeight = 0;
  std::int32_t Row = 0;
  std::int32_t Column = 0;
  std::int32_t PosType = CT_Project;
  std::int32_t WidthType = CT_Project;
  std::int32_t HeightType = CT_Project;
  bool Tiled = false;
  bool BlurByDOF = false;
  bool IsFitScreen = false;
  std::int32_t PivotType = PT_Center;

 private:
  CPointer<CBase> Image;
};

}  // namespace QV
