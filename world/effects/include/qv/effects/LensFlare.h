// A lens flare: a spatial object with a block of global settings and an
// ordered list of layers, each with its own image and some fifty stored
// settings for the drawing side. Its source-data list (geometry data
// objects) sizes the flare's world positions. Images of layers that have no
// file or no valid pixels are locked while the flare holds them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "qv/effects/HeldObjectWalks.h"
#include "qv/foundation/Buffer.h"
#include "qv/object/CustomData.h"
#include "qv/object/Fields.h"
#include "qv/object/Helpers.h"
#include "qv/object/Protocol.h"
#include "qv/scene/GeometryData.h"
#include "qv/scene/Spatial.h"

namespace QV {

class CImage;

// The object when its class is the image's (or derives from it), else
// null. Takes over one counted reference, which it releases before
// answering: the answer stays valid only while another owner holds it.
CImage* DynamicCastToImage(CPointer<CBase> reference);

class CLensFlare : public THeldObjectWalks<CLensFlare, CSpatial>, public CRenderResHolder {
 public:
  QV_DECLARE_RTTI(rtti::CLensFlare)

  // One layer: its image and stored settings. The record writes its own
  // version header (1.10); older headers lack later fields.
  class SLayerParameters : public CSimpleBase {
   public:
    SLayerParameters() = default;
    // Every member; the image shared.
    SLayerParameters(const SLayerParameters&) = default;
    SLayerParameters& operator=(const SLayerParameters&) = default;

    virtual const CRtti& GetRtti() const { return rtti::CLensFlareSLayerParameters; }
    virtual std::int32_t GetClassVersion() const { return rtti::CLensFlareSLayerParameters.Version(); }
    // The record, the image id queued; older layouts are converted.
    virtual Result Load(CIoStream& stream, CMemberLink& link);
    virtual Result Save(CIoStream& stream) const;
    // Binds the queued image id (records of version 1.01 and later).
    virtual Result ResolveReferences(CIoStream& stream, CMemberLink& link, const CBase* holder);
    virtual void DescribeMembers(IMemberVisitor& visitor);
    virtual std::uint32_t GetDiskSize() const { return DiskSizeOf(*this); }

    static const TFieldTable<SLayerParameters>& Fields();

    CPointer<CBase> Image;
    std::int32_t Type = 0;
    WString Name;
    bool ShowLayer = true;
    float LayerScale = 1.0f;
    float LayerBrightness = 1.0f;
    float LayerDistance = 0.0f;
    float LayerRotation = 0.0f;
    float NormalLayerOffsetX = 0.0f;
    float NormalLayerOffsetY = 0.0f;
    float DustLayerOffsetX = 0.0f;
    float DustLayerOffsetY = 0.0f;
    bool LayerRotate = false;
    bool LayerGlow = false;
    float LayerEnableDistort = 0.0f;
    float LayerDustSize = 100.0f;
    float LayerDustDark = 0.0f;
    CVector3<float> LayerColor{1.0f, 1.0f, 1.0f};
    float LayerPatternMask = 0.0f;
    bool DistanceScale = false;
    float FarDistance = 5000.0f;
    float NearDistance = 300.0f;
    float FarScale = 0.7f;
    float NearScale = 1.0f;
    bool IsSymmetricX = false;
    bool IsSymmetricY = false;
    bool IsEccentricRotate = false;
    std::int32_t RandomSeed = 0;
    std::int32_t ObjectCount = 1;
    float Spread = 0.0f;
    float SpreadRandomMax = 1.0f;
    float SpreadRandomMin = 0.0f;
    float BrightnessRandomRange = 0.0f;
    float ScaleRandomRange = 0.0f;
    float ScaleX = 1.0f;
    float ScaleY = 1.0f;
    float RotationRandomRange = 0.0f;
    float ColorRandom = 0.0f;
    float ScaleOffsetByDistance = 1.0f;
    float BrightnessOffsetByDistance = 1.0f;
    float RevolveAngle = 0.0f;
    bool EnableScaleZone = false;
    float BrightnessOffsetZone = 1.0f;
    float ScaleOffsetZone = 1.0f;
    float StretchOffsetXZone = 0.5f;
    float StretchOffsetYZone = 0.5f;
    float Expansion = 1.0f;
    float InnerFalloffRange = 1.0f;
    std::int32_t TriggerType = 0;
    CVector3<float> ColorShift{1.0f, 1.0f, 1.0f};

    // Of the last load: the record's version and the flag that records of
    // versions 1.03 to 1.09 held (not kept otherwise).
    std::int32_t StoredVersion = 110;
    bool RemovedFlag = false;
  };

  CLensFlare() = default;
  // The spatial part and every member but the source data; layers shared
  // images and nothing locked.
  CLensFlare(const CLensFlare& other);
  ~CLensFlare() override;

  static Result CreateInstance(CPointer<CBase>& out);

  // Makes the source-data list exactly this one object; marks the flare
  // modified. 0x80000003 without an object.
  virtual Result SetSourceData(CGeometryData* data);

  // ---- object protocol
  QV_PROTOCOL(Relink, CopyClone, CloneMap, CopyTo, Load, Resolve, CollectSave, Save, Describe, EnumRefs, Memory,
              HasCustom)
  Result LoadLegacy(CIoStream&, CMemberLink&, CProgress*) override { return QV_OK; }
  Result GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                          bool onlyMarked) override;
  Result EvaluateData(QVTime time) override;
  bool NeedsRtsUpdate(QVTime) const override { return true; }
  bool NeedsDataUpdate(QVTime) const override { return true; }
  Result UpdateWorldBound() override { return QV_NOTHING; }

  // The source-data objects, then the layer images, that are set.
  std::vector<CBase*> Held() const;
  // The images this flare holds locked (one entry per lock it took).
  const std::vector<CPointer<CImage>>& LockedImages() const { return Locked; }

  bool GlobalActive = true;
  CBuffer<CVector3<float>> WorldXYZ;
  std::vector<CPointer<CGeometryData>> SourceData;
  float GlobalScale = 1.0f;
  float GlobalBrightness = 1.0f;
  CVector3<float> GlobalColor{1.0f, 1.0f, 1.0f};
  float GlobalContrast = 0.5f;
  float GlobalSaturation = 0.5f;
  float GlobalMatteBoxRange = 1.0f;
  float GlobalMatteBoxFade = 1.0f;
  bool GlobalFaceDirectionDecay = false;
  bool GlobalShowCenterGizmo = false;
  float GlobalCenterPositionX = 0.0f;
  float GlobalCenterPositionY = 0.0f;
  float FaceDirectionDecayMaxAngle = 90.0f;
  bool FaceDirectionDecayHardCut = false;
  bool ShowMatteRegion = false;
  std::int32_t CoverPixel = 1;
  std::array<float, 4> GlowParameter1{0.1f, 0.2f, 0.2f, 0.4f};
  std::array<float, 4> GlowParameter2{0.4f, 0.2f, 0.2f, 0.1f};
  std::vector<SLayerParameters> Layers;

 private:
  void UnlockImages();

  std::vector<CPointer<CImage>> Locked;
};

}  // namespace QV
