/*
 * Stores a lens flare made of global settings, source geometry and image layers, and streams,
 * clones, copies and describes it. Load goes through the record in steps gated by the class
 * version, while each layer has a version of its own and a field table that serves both reading
 * and writing. Loading only queues reference ids; ResolveReferences then sets the pointers, sizes
 * WorldXYZ from the first source data and may lock layer images. Those locks are remembered in
 * Locked, and the destructor gives them back through UnlockImages.
 */
#include "qv/effects/LensFlare.h"

#include <new>

#include "WorldObjectSupport.h"
#include "qv/control/Keys.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"
#include "qv/shape2d/Image.h"

namespace QV {

// The parameter is a CPointer by value, so a CPointer of a derived type converts on the call. The
// result is a plain pointer that owns nothing; the caller's own pointer has to keep the image
// alive.
CImage* DynamicCastToImage(CPointer<CBase> reference) { return ObjectCast<CImage>(reference.Get()); }

// ---------------------------------------------------------------- layers

using SLayer = CLensFlare::SLayerParameters;

// Fields 4 to 52 of the layer record (after the header and the image id),
// in stored order.
const TFieldTable<SLayer>& SLayer::Fields() {
  // The order of the entries is the stored order, so a new field goes at the end with a higher
  // Since. Entries that only older records contain stay in place, or the fields after them would
  // be read from the wrong position. The table is a function-local static, built once on first use
  // and shared by all layers.
  static const TFieldTable<SLayer> table(nullptr, {
      Field<&SLayer::Type>(u"Type").Since(101),
      Field<&SLayer::Name>(u"Name").Since(101),
      Field<&SLayer::ShowLayer>(u"ShowLayer").Since(101),
      Field<&SLayer::LayerScale>(u"LayerScale").Since(101),
      Field<&SLayer::LayerBrightness>(u"LayerBrightness").Since(101),
      Field<&SLayer::LayerDistance>(u"LayerDistance").Since(101),
      Field<&SLayer::LayerRotation>(u"LayerRotation").Since(101),
      Field<&SLayer::NormalLayerOffsetX>(u"NormalLayerOffsetX").Since(101),
      Field<&SLayer::NormalLayerOffsetY>(u"NormalLayerOffsetY").Since(101),
      Field<&SLayer::LayerRotate>(u"LayerRotate").Since(101),
      Field<&SLayer::LayerGlow>(u"LayerGlow").Since(101),
      Field<&SLayer::LayerColor>(u"LayerColor").Since(101),
      Field<&SLayer::RandomSeed>(u"RandomSeed").Since(101),
      Field<&SLayer::ObjectCount>(u"ObjectCount").Since(101),
      Field<&SLayer::Spread>(u"Spread").Since(101),
      Field<&SLayer::SpreadRandomMax>(u"SpreadRandomMax").Since(101),
      Field<&SLayer::SpreadRandomMin>(u"SpreadRandomMin").Since(101),
      Field<&SLayer::BrightnessRandomRange>(u"BrightnessRandomRange").Since(101),
      Field<&SLayer::ScaleRandomRange>(u"ScaleRandomRange").Since(101),
      Dropped<SLayer, std::uint32_t>().Since(101).Until(104),
      Field<&SLayer::RotationRandomRange>(u"RotationRandomRange").Since(101),
      Field<&SLayer::ColorRandom>(u"ColorRandom").Since(101),
      Field<&SLayer::EnableScaleZone>(u"EnableScaleZone").Since(101),
      Field<&SLayer::BrightnessOffsetZone>(u"BrightnessOffsetZone").Since(101),
      Field<&SLayer::ScaleOffsetZone>(u"ScaleOffsetZone").Since(101),
      Field<&SLayer::StretchOffsetXZone>(u"StretchOffsetXZone").Since(101),
      Field<&SLayer::StretchOffsetYZone>(u"StretchOffsetYZone").Since(101),
      Field<&SLayer::Expansion>(u"Expansion").Since(101),
      Field<&SLayer::InnerFalloffRange>(u"InnerFalloffRange").Since(101),
      Field<&SLayer::TriggerType>(u"TriggerType").Since(101),
      Field<&SLayer::ColorShift>(u"ColorShift").Since(101),
      Field<&SLayer::LayerEnableDistort>(u"LayerEnableDistort").Since(102),
      OlderForm<&SLayer::RemovedFlag, bool>().Since(103).Until(109),
      Field<&SLayer::LayerDustSize>(u"LayerDustSize").Since(103),
      Field<&SLayer::LayerDustDark>(u"LayerDustDark").Since(103),
      Field<&SLayer::ScaleOffsetByDistance>(u"ScaleOffsetByDistance").Since(104),
      Field<&SLayer::BrightnessOffsetByDistance>(u"BrightnessOffsetByDistance").Since(104),
      Field<&SLayer::ScaleX>(u"ScaleX").Since(105),
      Field<&SLayer::ScaleY>(u"ScaleY").Since(105),
      Field<&SLayer::LayerPatternMask>(u"LayerPatternMask").Since(105),
      Field<&SLayer::DustLayerOffsetX>(u"DustLayerOffsetX").Since(105),
      Field<&SLayer::DustLayerOffsetY>(u"DustLayerOffsetY").Since(105),
      Field<&SLayer::DistanceScale>(u"DistanceScale").Since(106),
      Field<&SLayer::FarDistance>(u"FarDistance").Since(106),
      Field<&SLayer::NearDistance>(u"NearDistance").Since(106),
      Field<&SLayer::FarScale>(u"FarScale").Since(106),
      Field<&SLayer::NearScale>(u"NearScale").Since(106),
      Field<&SLayer::RevolveAngle>(u"RevolveAngle").Since(107),
      Field<&SLayer::IsSymmetricX>(u"IsSymmetricX").Since(107),
      Field<&SLayer::IsSymmetricY>(u"IsSymmetricY").Since(108),
      Field<&SLayer::IsEccentricRotate>(u"IsEccentricRotate").Since(108),
  });
  return table;
}

namespace {

// An offset stored against the layer's scales before version 1.09; a scale
// of 0 leaves it as stored.
float Unscaled(float offset, float layerScale, float scale) {
  // Division by 0 is ruled out first. An offset of 6 with a layer scale of 2 and an axis scale of
  // 3 becomes 6 / 2 / 3 = 1.
  if (layerScale == 0.0f || scale == 0.0f) return offset;
  return offset / layerScale / scale;
}

}  // namespace

Result SLayer::Load(CIoStream& stream, CMemberLink& link) {
  std::int32_t w = 0;
  QV_TRY(ReadKeyVersion(stream, rtti::CLensFlareSLayerParameters, w));
  // ResolveReferences needs the version later to know whether an image id was queued.
  StoredVersion = w;
  // The table sets this flag only for some versions. Without the reset, a value from an earlier
  // load could change Type below.
  RemovedFlag = false;
  // The table entries start at 101 or later too, so a record below 101 is its 8-byte header alone.
  if (w >= 101) QV_TRY(StreamReadObjectReference64(stream, link));
  QV_TRY(Fields().Read(stream, *this, w));
  // The offsets can be converted only after the whole table is read, because ScaleX and ScaleY
  // come later in the record. Those two are stored from 105 on, so for 101 to 104 the values the
  // layer already had are used.
  if (w < 109) {
    NormalLayerOffsetX = Unscaled(NormalLayerOffsetX, LayerScale, ScaleX);
    NormalLayerOffsetY = Unscaled(NormalLayerOffsetY, LayerScale, ScaleY);
  }
  // Up to 109, type 0 with the flag set stands for what is type 2 now; any other type is kept.
  if (w < 110 && Type == 0 && RemovedFlag) Type = 2;
  return QV_OK;
}

Result SLayer::Save(CIoStream& stream) const {
  QV_TRY(WriteKeyVersion(stream, rtti::CLensFlareSLayerParameters));
  QV_TRY(WriteObjectReference(stream, Image.Get()));
  return Fields().Write(stream, *this);
}

Result SLayer::ResolveReferences(CIoStream& stream, CMemberLink& link, const CBase* holder) {
  // Below 101 no id was queued, and resolving one anyway would take an id meant for another
  // member.
  if (StoredVersion >= 101) held::ResolveMember(stream, link, Image, holder);
  return QV_OK;
}

void SLayer::DescribeMembers(IMemberVisitor& v) {
  v.EnterGroup();
  v.MemberInt(u"Type", &Type, false);
  v.MemberString(u"Name", &Name, false);
  v.MemberBool(u"ShowLayer", &ShowLayer, false);
  // Spelling out std::pair in the first element fixes the type for the whole list, so each entry
  // must be a name with a pointer to a float. The order of description need not follow the stored
  // order.
  for (auto [name, f] : {std::pair{u"LayerScale", &LayerScale}, {u"LayerBrightness", &LayerBrightness},
                         {u"LayerDistance", &LayerDistance}, {u"LayerRotation", &LayerRotation},
                         {u"NormalLayerOffsetX", &NormalLayerOffsetX}, {u"NormalLayerOffsetY", &NormalLayerOffsetY}})
    v.MemberFloat(name, f, false);
  v.MemberBool(u"LayerRotate", &LayerRotate, false);
  v.MemberBool(u"LayerGlow", &LayerGlow, false);
  for (auto [name, f] : {std::pair{u"LayerEnableDistort", &LayerEnableDistort}, {u"LayerDustSize", &LayerDustSize},
                         {u"LayerDustDark", &LayerDustDark}})
    v.MemberFloat(name, f, false);
  v.MemberVector3(u"LayerColor", &LayerColor.x, false);
  v.MemberInt(u"RandomSeed", &RandomSeed, false);
  v.MemberInt(u"ObjectCount", &ObjectCount, false);
  for (auto [name, f] :
       {std::pair{u"Spread", &Spread}, {u"SpreadRandomMax", &SpreadRandomMax}, {u"SpreadRandomMin", &SpreadRandomMin},
        {u"BrightnessRandomRange", &BrightnessRandomRange}, {u"ScaleRandomRange", &ScaleRandomRange},
        {u"RotationRandomRange", &RotationRandomRange}, {u"ColorRandom", &ColorRandom},
        {u"ScaleOffsetByDistance", &ScaleOffsetByDistance},
        {u"BrightnessOffsetByDistance", &BrightnessOffsetByDistance}})
    v.MemberFloat(name, f, false);
  v.MemberBool(u"EnableScaleZone", &EnableScaleZone, false);
  for (auto [name, f] : {std::pair{u"BrightnessOffsetZone", &BrightnessOffsetZone},
                         {u"ScaleOffsetZone", &ScaleOffsetZone}, {u"StretchOffsetXZone", &StretchOffsetXZone},
                         {u"StretchOffsetYZone", &StretchOffsetYZone}, {u"Expansion", &Expansion},
                         {u"InnerFalloffRange", &InnerFalloffRange}})
    v.MemberFloat(name, f, false);
  v.MemberInt(u"TriggerType", &TriggerType, false);
  v.MemberVector3(u"ColorShift", &ColorShift.x, false);
  for (auto [name, f] : {std::pair{u"ScaleX", &ScaleX}, {u"ScaleY", &ScaleY}, {u"LayerPatternMask", &LayerPatternMask},
                         {u"DustLayerOffsetX", &DustLayerOffsetX}, {u"DustLayerOffsetY", &DustLayerOffsetY}})
    v.MemberFloat(name, f, false);
  v.MemberBool(u"DistanceScale", &DistanceScale, false);
  for (auto [name, f] : {std::pair{u"FarDistance", &FarDistance}, {u"NearDistance", &NearDistance},
                         {u"FarScale", &FarScale}, {u"NearScale", &NearScale}, {u"RevolveAngle", &RevolveAngle}})
    v.MemberFloat(name, f, false);
  v.MemberBool(u"IsSymmetricX", &IsSymmetricX, false);
  v.MemberBool(u"IsSymmetricY", &IsSymmetricY, false);
  v.MemberBool(u"IsEccentricRotate", &IsEccentricRotate, false);
  v.LeaveGroup();
}

// ---------------------------------------------------------------- the flare

CLensFlare::CLensFlare(const CLensFlare& other)
    : THeldObjectWalks(other),
      CRenderResHolder(other),
      GlobalActive(other.GlobalActive),
      WorldXYZ(other.WorldXYZ),
      GlobalScale(other.GlobalScale),
      GlobalBrightness(other.GlobalBrightness),
      GlobalColor(other.GlobalColor),
      GlobalContrast(other.GlobalContrast),
      GlobalSaturation(other.GlobalSaturation),
      GlobalMatteBoxRange(other.GlobalMatteBoxRange),
      GlobalMatteBoxFade(other.GlobalMatteBoxFade),
      GlobalFaceDirectionDecay(other.GlobalFaceDirectionDecay),
      GlobalShowCenterGizmo(other.GlobalShowCenterGizmo),
      GlobalCenterPositionX(other.GlobalCenterPositionX),
      GlobalCenterPositionY(other.GlobalCenterPositionY),
      FaceDirectionDecayMaxAngle(other.FaceDirectionDecayMaxAngle),
      FaceDirectionDecayHardCut(other.FaceDirectionDecayHardCut),
      ShowMatteRegion(other.ShowMatteRegion),
      CoverPixel(other.CoverPixel),
      GlowParameter1(other.GlowParameter1),
      GlowParameter2(other.GlowParameter2),
      Layers(other.Layers) {}

// Only the locks this flare took are given back.
CLensFlare::~CLensFlare() { UnlockImages(); }

// The images are unlocked before the list is cleared, since Locked holds the pointers through
// which they are reached. Clearing also makes a second call do nothing.
void CLensFlare::UnlockImages() {
  for (CPointer<CImage>& image : Locked) image->UnlockPixels();
  Locked.clear();
}

Result CLensFlare::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CLensFlare>(out); }

// An image used by two layers is listed twice. Layers without an image add nothing.
std::vector<CBase*> CLensFlare::Held() const {
  std::vector<CBase*> held = held::SetEntries(SourceData);
  for (const SLayer& layer : Layers)
    if (layer.Image) held.push_back(layer.Image.Get());
  return held;
}

// Null is refused before anything changes. The list is cut or grown to one entry, so with three
// source data objects the second and third are dropped and the first is replaced.
Result CLensFlare::SetSourceData(CGeometryData* data) {
  if (data == nullptr) return QV_E_INVALID_ARG;
  try {
    SourceData.resize(1);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  SourceData[0].Reset(data);
  SetModified(true);
  return QV_OK;
}

// ---------------------------------------------------------------- walks

Result CLensFlare::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  // Only the source data and the base part are relinked; layer images are not in the list handed
  // over. A failure in this step keeps CSpatial's from running.
  QV_TRY(held::Relink(held::SetEntries(SourceData), root));
  return CSpatial::RelinkByName(root);
}

// Stands in for the template's version and reverses its order: held objects first, then the base.
// They are thus collected even when the base answers QV_NOTHING. CSpatial is named directly, since
// going through the template would collect them a second time.
Result CLensFlare::CollectForSave(CIoStream& stream, void* context) {
  QV_TRY(held::CollectForSave(Held(), stream, context));
  return CSpatial::CollectForSave(stream, context);
}

// Differs from the template's test on Held(): a layer without an image is enough for true here,
// though it adds nothing to Held().
bool CLensFlare::HasCustomData() const {
  return !Layers.empty() || !SourceData.empty() || CSpatial::HasCustomData();
}

void CLensFlare::EnumReferences(IReferenceVisitor& visitor) {
  for (const CPointer<CGeometryData>& data : SourceData) visitor.Visit(data.Get(), true);
  for (const SLayer& layer : Layers)
    if (layer.Image) visitor.Visit(layer.Image.Get(), true);
  CSpatial::EnumReferences(visitor);
}

Result CLensFlare::GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                                    bool onlyMarked) {
  QV_TRY(CSpatial::GatherDataUpdate(set, time, force, clearDepthDirty, onlyMarked));
  return held::ScheduleDataUpdates(*this, Held(), set, time, force, clearDepthDirty, onlyMarked);
}

// Calls CTelra's version, passing over CSpatial's. An answer that is not a failure, QV_NOTHING
// among them, is returned as QV_OK.
Result CLensFlare::EvaluateData(QVTime time) {
  const Result r = CTelra::EvaluateData(time);
  return Failed(r) ? r : QV_OK;
}

// ---------------------------------------------------------------- clone and copy

Result CLensFlare::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  Result answer = QV_OK;
  CLensFlare* clone = BaseClonedCopy<CSpatial>(*this, out, map, context, answer);
  if (clone == nullptr) return answer;
  try {
    // The copy constructor does not list SourceData, so the slots are made here. It does copy
    // Layers, which leaves only each Image to be put through the map; the second limit in that
    // loop keeps the index within the clone's layers.
    clone->SourceData.resize(SourceData.size());
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  for (std::size_t i = 0; i < SourceData.size(); ++i)
    QV_TRY(CloneRefMember(SourceData[i], clone->SourceData[i], map, context));
  for (std::size_t i = 0; i < Layers.size() && i < clone->Layers.size(); ++i)
    QV_TRY(CloneRefMember(Layers[i].Image, clone->Layers[i].Image, map, context));
  return QV_OK;
}

Result CLensFlare::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  Result answer = QV_OK;
  CLensFlare* t = BaseCopiedTarget<CSpatial>(*this, target, displaced, answer);
  if (t == nullptr) return answer;
  t->GlobalActive = GlobalActive;
  if (WorldXYZ.GetCount() != 0)
    QV_TRY(t->WorldXYZ.Assign(WorldXYZ.GetCount(), WorldXYZ.GetData()));
  else
    t->WorldXYZ.Clear();
  t->GlobalScale = GlobalScale;
  t->GlobalBrightness = GlobalBrightness;
  t->GlobalContrast = GlobalContrast;
  t->GlobalSaturation = GlobalSaturation;
  t->GlobalMatteBoxRange = GlobalMatteBoxRange;
  t->GlobalMatteBoxFade = GlobalMatteBoxFade;
  t->GlobalFaceDirectionDecay = GlobalFaceDirectionDecay;
  t->GlowParameter1 = GlowParameter1;
  t->GlowParameter2 = GlowParameter2;
  try {
    t->Layers.resize(Layers.size());
    for (std::size_t i = 0; i < Layers.size(); ++i) {
      // The target's old image goes to displaced before the assignment overwrites it. That extra
      // reference keeps the image alive until the caller drops the list.
      if (t->Layers[i].Image) displaced.emplace_back(t->Layers[i].Image.Get());
      t->Layers[i] = Layers[i];
    }
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  t->CoverPixel = CoverPixel;
  t->GlobalCenterPositionX = GlobalCenterPositionX;
  t->GlobalCenterPositionY = GlobalCenterPositionY;
  t->GlobalShowCenterGizmo = GlobalShowCenterGizmo;
  t->FaceDirectionDecayMaxAngle = FaceDirectionDecayMaxAngle;
  t->FaceDirectionDecayHardCut = FaceDirectionDecayHardCut;
  t->GlobalColor = GlobalColor;
  t->ShowMatteRegion = ShowMatteRegion;
  try {
    t->SourceData.resize(SourceData.size());
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  for (std::size_t i = 0; i < SourceData.size(); ++i)
    QV_TRY(CopyRefMember(displaced, SourceData[i], t->SourceData[i]));
  return QV_OK;
}

// ---------------------------------------------------------------- persistence

namespace {

// The smallest layer record: its version header.
constexpr std::uint64_t kLayerHeaderBytes = 8;

}  // namespace

Result CLensFlare::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CSpatial::Load(stream, link, progress));
  const std::int32_t v = StoredClassVersion(stream, rtti::CLensFlare);
  // Each block belongs to the class version that added it. A record of 204 fills everything up to
  // the centre position and gizmo flag, and leaves the decay angle and hard cut, GlobalColor and
  // ShowMatteRegion as they were. Later additions go at the end under a higher number.
  if (v >= 201) {
    // These ids are queued ahead of the layers' image ids, and ResolveReferences takes them up in
    // that order.
    QV_TRY(StreamReadObjectReferenceList(stream, link, SourceData));
    for (float* f : {&GlobalScale, &GlobalBrightness, &GlobalContrast, &GlobalSaturation, &GlobalMatteBoxRange,
                     &GlobalMatteBoxFade})
      QV_TRY(ReadValue(stream, *f));
    QV_TRY(ReadBool8(stream, GlobalFaceDirectionDecay));
    QV_TRY(ReadValue(stream, GlowParameter1));
    QV_TRY(ReadValue(stream, GlowParameter2));
    std::uint32_t k = 0;
    QV_TRY(ReadU32(stream, k));
    // A layer takes at least its 8-byte header, so 1000 layers need 8000 bytes. The check precedes
    // the assignment, so a count it refuses allocates nothing.
    QV_TRY(CheckStreamCount(stream, k, kLayerHeaderBytes));
    try {
      // Fresh layers replace any earlier ones, so fields that an older record lacks have their
      // defaults and not values from a previous load.
      Layers.assign(k, SLayer());
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
    for (SLayer& layer : Layers) QV_TRY(layer.Load(stream, link));
  }
  if (v >= 202) QV_TRY(ReadBool8(stream, GlobalActive));
  if (v >= 203) QV_TRY(ReadI32(stream, CoverPixel));
  if (v >= 204) {
    QV_TRY(ReadValue(stream, GlobalCenterPositionX));
    QV_TRY(ReadValue(stream, GlobalCenterPositionY));
    QV_TRY(ReadBool8(stream, GlobalShowCenterGizmo));
  }
  if (v >= 205) {
    QV_TRY(ReadValue(stream, FaceDirectionDecayMaxAngle));
    QV_TRY(ReadBool8(stream, FaceDirectionDecayHardCut));
  }
  if (v >= 206) QV_TRY(ReadValue(stream, GlobalColor));
  if (v >= 207) QV_TRY(ReadBool8(stream, ShowMatteRegion));
  return QV_OK;
}

// Source data must be geometry data; images without a file or without
// valid pixels are locked while the flare holds them.
Result CLensFlare::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CSpatial::ResolveReferences(stream, link));
  for (CPointer<CGeometryData>& data : SourceData) held::ResolveMember(stream, link, data, this);
  for (SLayer& layer : Layers) QV_TRY(layer.ResolveReferences(stream, link, this));
  // This has to wait until SourceData[0] is a pointer and not just a queued id. WorldXYZ gets one
  // entry a vertex, with no source values given; if there are no vertices it is left alone.
  if (!SourceData.empty() && SourceData[0] && SourceData[0]->GetVertexCount() != 0)
    QV_TRY(WorldXYZ.Assign(SourceData[0]->GetVertexCount(), nullptr));
  for (SLayer& layer : Layers) {
    CImage* image = DynamicCastToImage(layer.Image);
    if (image == nullptr) continue;
    bool hasFile = false, lacksPixels = false;
    CImage::QueryState(image, hasFile, lacksPixels);
    // Only an image that has a file and valid pixels is passed over. One with a file but lacking
    // pixels goes on to be locked, and so does one with no file, whatever its pixels.
    if (hasFile && !lacksPixels) continue;
    // A refused lock is not an error: the image is not recorded and the load goes on.
    if (image->LockPixels() != QV_OK) continue;
    try {
      // Each lock gets its own entry, so an image in two layers is locked twice and unlocked
      // twice. If the entry cannot be stored, the lock is undone at once, because UnlockImages
      // would not know of it.
      Locked.emplace_back(image);
    } catch (const std::bad_alloc&) {
      image->UnlockPixels();
    }
  }
  return QV_OK;
}

// Writes its fields without version tests, in the order of Load's blocks from 201 to 207. WorldXYZ
// and the locks are not stored, as ResolveReferences sets them up again.
Result CLensFlare::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CSpatial::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(SourceData.size())));
  for (const CPointer<CGeometryData>& data : SourceData) QV_TRY(WriteObjectReference(stream, data.Get()));
  for (float f : {GlobalScale, GlobalBrightness, GlobalContrast, GlobalSaturation, GlobalMatteBoxRange,
                  GlobalMatteBoxFade})
    QV_TRY(WriteValue(stream, f));
  QV_TRY(WriteBool8(stream, GlobalFaceDirectionDecay));
  QV_TRY(WriteValue(stream, GlowParameter1));
  QV_TRY(WriteValue(stream, GlowParameter2));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Layers.size())));
  for (const SLayer& layer : Layers) QV_TRY(layer.Save(stream));
  QV_TRY(WriteBool8(stream, GlobalActive));
  QV_TRY(WriteValue(stream, CoverPixel));
  QV_TRY(WriteValue(stream, GlobalCenterPositionX));
  QV_TRY(WriteValue(stream, GlobalCenterPositionY));
  QV_TRY(WriteBool8(stream, GlobalShowCenterGizmo));
  QV_TRY(WriteValue(stream, FaceDirectionDecayMaxAngle));
  QV_TRY(WriteBool8(stream, FaceDirectionDecayHardCut));
  QV_TRY(WriteValue(stream, GlobalColor));
  return WriteBool8(stream, ShowMatteRegion);
}

void CLensFlare::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CLensFlare Global Member");
  visitor.EnterGroup();
  visitor.MemberBool(u"GlobalActive", &GlobalActive, false);
  DescribeVectorList(visitor, u"WorldXYZ", WorldXYZ, true);
  for (auto [name, f] : {std::pair{u"GlobalScale", &GlobalScale}, {u"GlobalBrightness", &GlobalBrightness},
                         {u"GlobalContrast", &GlobalContrast}, {u"GlobalSaturation", &GlobalSaturation},
                         {u"GlobalMatteBoxRange", &GlobalMatteBoxRange}, {u"GlobalMatteBoxFade", &GlobalMatteBoxFade}})
    visitor.MemberFloat(name, f, false);
  visitor.MemberBool(u"GlobalFaceDirectionDecay", &GlobalFaceDirectionDecay, false);
  visitor.MemberQuaternion(u"GlowParameter1", GlowParameter1.data(), false);
  visitor.MemberQuaternion(u"GlowParameter2", GlowParameter2.data(), false);
  visitor.MemberInt(u"CoverPixel", &CoverPixel, false);
  visitor.MemberFloat(u"GlobalCenterPositionX", &GlobalCenterPositionX, false);
  visitor.MemberFloat(u"GlobalCenterPositionY", &GlobalCenterPositionY, false);
  visitor.MemberBool(u"GlobalShowCenterGizmo", &GlobalShowCenterGizmo, false);
  visitor.MemberFloat(u"FaceDirectionDecayMaxAngle", &FaceDirectionDecayMaxAngle, false);
  visitor.MemberBool(u"FaceDirectionDecayHardCut", &FaceDirectionDecayHardCut, false);
  visitor.MemberVector3(u"GlobalColor", &GlobalColor.x, false);
  visitor.MemberBool(u"ShowMatteRegion", &ShowMatteRegion, false);
  // Closing the group here makes the layers its sibling, not its child.
  visitor.LeaveGroup();
  visitor.BeginGroup(u"CLensFlare SLayerParameters Member");
  visitor.EnterGroup();
  DescribeListItems(visitor, Layers);
  visitor.LeaveGroup();
  CSpatial::DescribeMembers(visitor);
}

// A layer counts a flat 192 bytes plus 2 for each UTF-16 unit of its name. One layer with a 5-unit
// name and one source data object give 200 + 8 + 202 = 410 bytes on top of the base.
std::uint64_t CLensFlare::GetMemorySize() const {
  std::uint64_t layers = 0;
  for (const SLayer& layer : Layers) layers += 192 + 2ull * layer.Name.size();
  return CSpatial::GetMemorySize() + 200 + 8ull * SourceData.size() + layers;
}

}  // namespace QV
