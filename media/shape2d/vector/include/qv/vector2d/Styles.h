// Fill and line styles of 2D vector shapes: the solid, bitmap and gradient
// fills and the stroke of an edge, each with stored values (saved) and
// run-time values (written by the style controls while the scene plays).
#pragma once

#include <cstdint>
#include <vector>

#include "qv/foundation/Color.h"
#include "qv/foundation/Matrix4.h"
#include "qv/materials/Materials.h"
#include "qv/object/Protocol.h"
#include "qv/scene/Telra.h"
#include "qv/shape2d/Image.h"

namespace QV {

// Shifts hue, saturation and brightness of red, green and blue, applies the
// contrast factor (contrast + 1, at least 0) and inverts when asked; alpha
// is never touched. The neutral call (0, 0, 0, 0, false) changes nothing.
void AdjustColorHsl(CColor& color, float hue, float saturation, float brightness, float contrast, bool invert);

// A solid fill: colour and opacity.
class CFillStyle : public CTexture {
 public:
  QV_DECLARE_RTTI(rtti::CFillStyle)
  QV_PROTOCOL(CopyClone, CopyTo, LoadParts, Save, Describe, Memory)

  virtual bool HasImage() const { return false; }
  virtual bool IsGradient() const { return false; }
  // AdjustColorHsl on Color; the run-time values follow the stored ones.
  virtual void AdjustColor(float hue, float saturation, float brightness, float contrast, bool invert);
  // Each value clamped to [0, 1], then inverted (alpha too) when asked.
  void SetColor(float red, float green, float blue, float alpha, bool invert);

  CColor Color = CColor::White();
  float Opacity = 1.0f;
  float RtOpacity = 1.0f;
  CColor RtColor = CColor::White();
};

enum ERepeatMode : std::int32_t { RM_CLAMP = 0, RM_MIRROR = 1, RM_WRAP = 2 };

// A fill that paints an image through a placement matrix.
class CBitmapFillStyle : public CFillStyle {
 public:
  QV_DECLARE_RTTI(rtti::CBitmapFillStyle)
  CBitmapFillStyle() = default;
  // A copy leaves the image out: clones start without one.
  CBitmapFillStyle(const CBitmapFillStyle& other)
      : CFillStyle(other),
        RepeatMode(other.RepeatMode),
        TransformMatrix(other.TransformMatrix),
        RtTransformMatrix(other.RtTransformMatrix) {}

  QV_PROTOCOL(Walks, CopyClone, CloneMap, CopyTo, LoadParts, Resolve, CollectSave, Save, Describe, EnumRefs, Memory,
              HasCustom)
  bool HasImage() const override { return static_cast<bool>(Image); }

  void SetImage(CImage* image);
  CImage* GetImage() const { return Image.Get(); }

  std::int32_t RepeatMode = RM_CLAMP;
  CMatrix4<float> TransformMatrix;
  CMatrix4<float> RtTransformMatrix;

 private:
  // Handed over to the target by CopyTo, which leaves the source without it.
  mutable CPointer<CImage> Image;
};

enum EGradientType : std::int32_t { GT_LINEAR = 0, GT_RADIAL = 1, GT_FOCAL_RADIAL = 2 };

// A fill that paints a gradient of ratio and colour records.
class CGradientFillStyle : public CFillStyle {
 public:
  struct GradientRec {
    float Ratio = 0.0f;
    CColor Color{0.0f, 0.0f, 0.0f, 0.0f};
  };
  static_assert(sizeof(GradientRec) == 20);

  QV_DECLARE_RTTI(rtti::CGradientFillStyle)
  CGradientFillStyle() = default;
  CGradientFillStyle(const CGradientFillStyle& other);

  QV_PROTOCOL(CopyClone, CopyTo, LoadParts, Save, Describe, Memory)
  bool IsGradient() const override { return true; }
  void AdjustColor(float hue, float saturation, float brightness, float contrast, bool invert) override;
  // Resyncs first when flagged, then runs the controls.
  Result EvaluateData(QVTime time) override;

  // Run-time matrix and records = the stored ones; ReSync stays as it is.
  Result ResyncRuntime();
  // Writes run-time record `index`; an index past the run-time records
  // changes nothing and answers 0x80000004.
  Result SetRtRecord(std::uint32_t index, const GradientRec& record);
  // The stored records, `count` of them.
  void SetRecords(const std::vector<GradientRec>& records);

  std::int32_t GradientType = GT_LINEAR;
  CMatrix4<float> TransformMatrix;
  std::uint32_t RecordCount = 0;
  std::vector<GradientRec> GradientRecs;
  bool Update = true;
  bool ReSync = true;
  CMatrix4<float> RtTransformMatrix;
  std::vector<GradientRec> RtGradientRecs;
};

enum ECapStyle : std::int32_t { CS_ROUND = 0, CS_NONE = 1, CS_SQUARE = 2 };
enum EJoinStyle : std::int32_t { JS_ROUND = 0, JS_BEVEL = 1, JS_MITER = 2 };
enum ELineAttribute : std::uint8_t {
  ATTR_HAS_FILL = 1u << 0,
  ATTR_NO_HSCALE = 1u << 1,
  ATTR_NO_VSCALE = 1u << 2,
  ATTR_PIXEL_HINTING = 1u << 3,
  ATTR_NO_CLOSE = 1u << 4,
};

// The stroke of an edge.
class CLineStyle : public CTelra {
 public:
  QV_DECLARE_RTTI(rtti::CLineStyle)
  CLineStyle() = default;
  // A copy leaves the fill out: clones start without one.
  CLineStyle(const CLineStyle& other);

  QV_PROTOCOL(Relink, CopyClone, CloneMap, CopyTo, LoadParts, Resolve, CollectSave, Save, Describe, EnumRefs, Memory)

  void AdjustColor(float hue, float saturation, float brightness, float contrast, bool invert);
  void SetColor(float red, float green, float blue, float alpha, bool invert);

  void SetFill(CFillStyle* fill);
  CFillStyle* GetFill() const { return Fill.Get(); }

  float Width = 0.0f;
  CColor Color{0.0f, 0.0f, 0.0f, 0.0f};
  float Opacity = 1.0f;
  std::int32_t StartCap = CS_ROUND;
  std::int32_t EndCap = CS_ROUND;
  std::int32_t JoinStyle = JS_ROUND;
  std::uint8_t AttributeFlag = 0;
  float MiterLimitFactor = 0.0f;
  bool ShowStatus = true;
  float RtWidth = 0.0f;
  CColor RtColor{0.0f, 0.0f, 0.0f, 0.0f};
  float RtOpacity = 1.0f;

 private:
  void SyncRuntime();
  // Handed over to the target by CopyTo, which leaves the source without it.
  mutable CPointer<CFillStyle> Fill;
};

// Hands the creators of the style, edge, shape, group shape and shape
// control classes to the class catalogue.
void RegisterVectorShapeClasses();

}  // namespace QV
