// The editor's view of a layered motion clip: its user layers (name, colour,
// editable and active flags), the base motion beneath them, which layer is
// current, whether the sub motion is in use, and the clip colours.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/foundation/WString.h"
#include "qv/object/Catalogue.h"
#include "qv/object/CustomData.h"
#include "qv/object/Fields.h"
#include "qv/object/Protocol.h"

namespace QV {

class CAnimationLayerControlData : public TFieldRecord<CAnimationLayerControlData> {
 public:
  QV_DECLARE_RTTI(rtti::CAnimationLayerControlData)
  static const TFieldTable<CAnimationLayerControlData>& Fields();

  struct CColor3 {
    float R = 130.0f / 255.0f, G = 190.0f / 255.0f, B = 15.0f / 255.0f;
    bool operator==(const CColor3&) const = default;
  };
  struct CColor4 {
    float R = 0.0f, G = 0.0f, B = 0.0f, A = 0.0f;
    bool operator==(const CColor4&) const = default;
  };
  struct CLayerInfo {
    static const TFieldTable<CLayerInfo>& Fields();
    static constexpr std::uint64_t kMinStoredBytes = 4;  // the name's count
    WString Name;
    CColor3 Color;
    bool Editable = true;
    bool Active = true;
    bool operator==(const CLayerInfo&) const = default;
  };
  struct CLayerState {
    std::int32_t Index = 0;
    bool UseSubMotion = false;
  };

  CAnimationLayerControlData() = default;
  CAnimationLayerControlData(const CAnimationLayerControlData& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(Memory)

  void AddLayerInfo(const CLayerInfo& layer);
  void RemoveLayerInfo(std::size_t index);
  void SetBaseMotionInfo(const CLayerInfo& layer);
  // Refused (nothing changes) unless the sub motion is in use or the index,
  // taken as unsigned, names a layer.
  void SetCurrentLayer(CLayerState state);
  void SetClipColors(const CColor4& fill, const CColor4& selectedFill, const CColor4& font);
  // With the sub motion in use, the base motion's editable flag; otherwise
  // whether the current layer is editable and active (false when the index
  // names no layer).
  bool IsCurrentLayerEditable() const;

  const std::vector<CLayerInfo>& GetLayers() const { return Layers; }
  const CLayerInfo& GetBaseMotionInfo() const { return BaseMotion; }
  std::int32_t GetCurrentLayerIndex() const { return CurrentLayerIndex; }
  bool GetUseSubMotion() const { return UseSubMotion; }
  const CColor4& GetClipFillColor() const { return ClipFillColor; }
  const CColor4& GetClipSelectedFillColor() const { return ClipSelectedFillColor; }
  const CColor4& GetClipFontColor() const { return ClipFontColor; }

 private:
  std::int32_t CurrentLayerIndex = 0;
  bool UseSubMotion = false;
  std::vector<CLayerInfo> Layers;
  CLayerInfo BaseMotion;
  CColor4 ClipFillColor{35.0f, 132.0f, 187.0f, 0.2f};
  CColor4 ClipSelectedFillColor{35.0f, 132.0f, 187.0f, 0.5f};
  CColor4 ClipFontColor{200.0f, 200.0f, 200.0f, 1.0f};
};

void RegisterAnimationLayerDataClass();

}  // namespace QV
