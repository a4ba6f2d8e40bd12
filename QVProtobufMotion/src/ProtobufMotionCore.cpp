/*
 * Reads a motion package, parses the protobuf message held in its first root and turns it into one
 * or two node trees plus the file information, IK settings and layer records that the front class
 * hands out. The front owns the results and passes them by reference into the implementation,
 * which fills them as it goes. Message and the time and version flags are shared state: they must
 * be set before a tree is built, because the key time conversions read them for each key. The
 * trees join the output stream last, after the carried objects.
 */
#include "qv/protobufmotion/ProtobufMotionCore.h"

#include <google/protobuf/io/coded_stream.h>

#include <new>

#include "qv/foundation/TextCodec.h"
#include "qv/object/RawData.h"
#include "qv/object/SmallRecords.h"
#include "qv/persistence/ContentPackage.h"
#include "qv/persistence/QVLzma.h"
#include "qv/persistence/Stream.h"
#include "qv/protobufmotion/MotionSchema.h"
#include "qv/protobufmotion/ProtobufMotionCoreImp.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

// Read mode of the layered motion container: thumbnail, object table,
// extended information and the body with its roots, expanded through the
// codec, then the package's follow-up steps.
constexpr std::uint32_t kMotionReadMode = 0x5B;
// Equal to 2 to the power of 30, which fits in an int, so the size casts in ParseMotionMessage
// lose nothing.
constexpr std::uint64_t kMessageBytesLimit = 0x40000000;

// The application versions whose version-1.0 streams keep milliseconds.
bool WritesMilliseconds(std::int32_t appVersion) {
  return appVersion == 6000100 || appVersion == 7000100 || appVersion == 7000200;
}

MotionLayerColor ReadColor(const QVProto::MColor& c) { return {c.r(), c.g(), c.b()}; }

WString Wide(const std::string& utf8) { return Utf8ToWide(utf8); }

}  // namespace

// ---------------------------------------------------------------- front

CProtobufMotionCore::CProtobufMotionCore() : Imp(new (std::nothrow) CProtobufMotionCoreImp) {}

CProtobufMotionCore::~CProtobufMotionCore() = default;

Result CProtobufMotionCore::Load(WString path, CStream* output, std::int32_t reserved, CProgress* progress,
                                 std::int32_t postLoad) {
  (void)reserved;
  // The constructor cannot report a failed allocation, so it shows up here. The results are
  // written straight into the members, and a load that fails midway can leave some of them filled.
  if (!Imp) return QV_E_OUT_OF_MEMORY;
  return Imp->LoadProtobufMotion(path, output, progress, postLoad, Info, IkProperties, LayerRecords, BoneHikMap,
                                 MotionNames);
}

Result CProtobufMotionCore::GetBoneProperties(MotionIkProperties& out) const {
  out = IkProperties;
  return QV_OK;
}

// Hands out a copy, so the caller may erase entries, as the IK set-up does, without changing the
// core. Before a load it succeeds with whatever the member holds.
Result CProtobufMotionCore::GetBoneHikMap(MotionBoneHikMap& out) const {
  out = BoneHikMap;
  return QV_OK;
}

Result CProtobufMotionCore::GetLayerControlData(std::vector<MotionLayerControlRecord>& out) const {
  out = LayerRecords;
  return QV_OK;
}

// ---------------------------------------------------------------- load

Result CProtobufMotionCoreImp::LoadProtobufMotion(const WString& path, CStream* output, CProgress* progress,
                                                  std::int32_t postLoad, MotionFileInfo& info,
                                                  MotionIkProperties& ik,
                                                  std::vector<MotionLayerControlRecord>& layers,
                                                  MotionBoneHikMap& hikMap, std::vector<WString>& names) {
  RegisterMotionSchema();
  (void)postLoad;  // the package loader of this engine has no global post-load handler
  CStream opened;
  CQVLzma* codec = new (std::nothrow) CQVLzma();
  if (!codec) return QV_E_OUT_OF_MEMORY;
  TIoRef<CQVLzma> hold = TIoRef<CQVLzma>::Adopt(codec);
  // The codec has to be in the stream before the package is read, because the body is expanded
  // during that read.
  QV_TRY(opened.SetLzma(codec));
  QV_TRY(LoadFilePackage(opened, path, progress, kMotionReadMode));
  return BuildMotionFromProto(opened, output, info, ik, layers, hikMap, names);
}

// Replaces Message as a whole: a failed parse clears it again, so no half-read message is left for
// the builders.
Result CProtobufMotionCoreImp::ParseMotionMessage(const std::uint8_t* bytes, std::size_t size) {
  // Checked before the cast to int; a size of exactly 0x40000000 still passes.
  if (size > kMessageBytesLimit) return QV_E_FAIL;
  google::protobuf::io::CodedInputStream input(bytes, static_cast<int>(size));
  // Without this the library's own default limit would apply, which is far lower in some of its
  // releases.
  input.SetTotalBytesLimit(static_cast<int>(kMessageBytesLimit));
  Message.Clear();
  // A parse can also stop early at a tag that ends a message. ConsumedEntireMessage tells that
  // apart from reaching the real end of the bytes.
  if (!Message.ParseFromCodedStream(&input) || !input.ConsumedEntireMessage()) {
    Message.Clear();
    return QV_E_FAIL;
  }
  return QV_OK;
}

// Checks and copies the header field by field, so a failure leaves the earlier fields already
// written to info. The name, the version numbers and the bone generation are required; the HIK
// flag and the frame rate are taken as they are.
Result CProtobufMotionCoreImp::ReadMotionFileInfo(MotionFileInfo& info) const {
  const QVProto::MGlobal& global = Message.global();
  if (global.apname().empty()) return QV_E_FAIL;
  info.ApName = Wide(global.apname());
  if (global.apversion() <= 0) return QV_E_FAIL;
  info.ApVersion = global.apversion();
  const QVProto::MVersion& version = global.fileversion();
  // The sum is formed in 64 bits so that large parts cannot overflow. Version 0.0 is refused,
  // while 1.0 and 0.5 pass.
  if (static_cast<std::int64_t>(version.major()) + version.minor() == 0) return QV_E_FAIL;
  info.FileVersionMajor = version.major();
  info.FileVersionMinor = version.minor();
  if (global.bonegeneration().empty()) return QV_E_FAIL;
  info.BoneGeneration = Wide(global.bonegeneration());
  info.IsHikType = global.ishiktype();
  info.AnimationFps = global.animationfps();
  return QV_OK;
}

// Appends one record per message entry to layers without clearing it, so the caller passes an
// empty list to get just this message's records.
Result CProtobufMotionCoreImp::ReadLayerControlData(std::vector<MotionLayerControlRecord>& layers) const {
  for (const QVProto::MAnimationLayerControlData& entry : Message.animationlayercontroldata()) {
    const int names = entry.layername_size();
    const int colors = entry.layercolor_size();
    const int states = entry.layerstate_size();
    const int actives = entry.layeractive_size();
    if (colors != states && actives != states) return QV_E_BAD_DATA;
    // A list shorter than the names leaves the later layers without that
    // value (the layer set-up gives them its defaults); entries past the
    // names are not read.
    MotionLayerControlRecord record;
    for (int i = 0; i < names; ++i) {
      record.LayerNames.push_back(Wide(entry.layername(i)));
      if (i < colors) record.LayerColors.push_back(ReadColor(entry.layercolor(i)));
      if (i < states) record.LayerStates.push_back(entry.layerstate(i));
      if (i < actives) record.LayerActives.push_back(entry.layeractive(i));
    }
    // The colour and the state come as a pair: both present sets HasBaseMotion, both absent leaves
    // it alone, and one without the other is bad data. The data index and the sub-motion flag
    // below follow the same rule.
    if (entry.has_basemotioncolor() != entry.has_basemotionstate()) return QV_E_BAD_DATA;
    if (entry.has_basemotioncolor()) {
      record.HasBaseMotion = true;
      record.BaseMotionColor = ReadColor(entry.basemotioncolor());
      record.BaseMotionState = entry.basemotionstate();
    }
    if (entry.has_dataindex() != entry.has_usesubmotion()) return QV_E_BAD_DATA;
    if (entry.has_dataindex()) {
      record.DataIndex = entry.dataindex();
      record.UseSubMotion = entry.usesubmotion();
    }
    layers.push_back(std::move(record));
  }
  return QV_OK;
}

// Requires each of the ids 1 to 15 on exactly one bone name. A missing id counts 0 and a doubled
// one counts 2, and both fail; -1, 0 and ids from 16 up are not counted. Building two trees
// doubles nothing, since both write the same names into the map.
Result CProtobufMotionCoreImp::ValidateHikNumbers(const MotionBoneHikMap& hikMap) {
  int carried[16] = {};
  for (const auto& [name, id] : hikMap)
    if (id >= 1 && id <= 15) ++carried[id];
  for (int id = 1; id <= 15; ++id)
    if (carried[id] != 1) return QV_E_FAIL;
  return QV_OK;
}

// Milliseconds become ticks at 6 per millisecond, so 1000 gives 6000; times already in ticks pass
// through.
QVTime CProtobufMotionCoreImp::ToTicks(std::int32_t time) const {
  if (TimesInTicks) return time;
  return static_cast<QVTime>(static_cast<std::int64_t>(time) * 6);
}

// The time of a transform key in a layered control record. In a version 2.0 file the flattened
// tree's key times are scaled by 6 although the other times are in ticks: a key time of 500
// becomes 3000 there and stays 500 in the layered tree.
QVTime CProtobufMotionCoreImp::KeyTimeToTicks(std::int32_t time) const {
  const bool version2 = FileVersionMajor == 2 && FileVersionMinor == 0;
  if (TimesInTicks && !(version2 && BuildingFlattenMotion)) return time;
  return static_cast<QVTime>(static_cast<std::int64_t>(time) * 6);
}

Result CProtobufMotionCoreImp::BuildMotionFromProto(CStream& opened, CStream* output, MotionFileInfo& info,
                                                    MotionIkProperties& ik,
                                                    std::vector<MotionLayerControlRecord>& layers,
                                                    MotionBoneHikMap& hikMap, std::vector<WString>& names) {
  RegisterMotionSchema();
  CBase* first = opened.GetRootNode(0);
  const auto* raw = first && first->IsKindOf(rtti::CRawData) ? static_cast<const CRawData*>(first) : nullptr;
  if (!raw) return QV_E_BAD_DATA;
  QV_TRY(ParseMotionMessage(raw->GetBytes().data(), raw->GetBytes().size()));
  QV_TRY(ReadMotionFileInfo(info));
  QV_TRY(ReadLayerControlData(layers));
  const bool layered = Message.motionwithlayerkey_size() > 0;

  std::int32_t appVersion = 0;
  const CVersionData* version = FindFileAppVersion(opened);
  // A stream without this version record is taken to keep ticks.
  const bool hasVersion = version != nullptr && version->GetName() == u"FileAppVersion";
  if (hasVersion) appVersion = version->AppVersion;
  // Milliseconds need both a listed application version and file version 1.0. Version 7000100 with
  // a 2.0 file therefore still means ticks.
  TimesInTicks = !(hasVersion && WritesMilliseconds(appVersion) && info.FileVersionMajor == 1 &&
                   info.FileVersionMinor == 0);
  FileVersionMajor = info.FileVersionMajor;
  FileVersionMinor = info.FileVersionMinor;
  // Has to be set before the first tree is built, because KeyTimeToTicks consults it.
  BuildingFlattenMotion = true;

  CPointer<CNode> treeA;
  if (info.FileVersionMajor == 1 && info.FileVersionMinor == 0) {
    names.assign(static_cast<std::size_t>(Message.animation_size()), WString());
    treeA.Reset(new (std::nothrow) CNode);
    if (!treeA) return QV_E_OUT_OF_MEMORY;
    // A bone whose build stops keeps what was built, and the tree goes on.
    if (Message.bone().bonenodes_size() > 0) {
      (void)BuildLegacyBoneNode(*treeA, 0, names, hikMap);
      // The root counts as node 0, so the walk starts by looking for bones whose parent index is
      // 0.
      std::int32_t counter = 0;
      (void)BuildLegacyBoneChildren(*treeA, names, hikMap, counter);
    }
  } else {
    QV_TRY(BuildSkeleton(treeA, names, hikMap, CFlattenAnimationWrap(&Message)));
  }

  CPointer<CNode> treeB(new (std::nothrow) CNode);
  if (!treeB) return QV_E_OUT_OF_MEMORY;
  if (layered) {
    BuildingFlattenMotion = false;
    // This second pass sizes and fills names anew, so a layered file ends up with the names of its
    // layered motions. The bone map gets the same entries again.
    QV_TRY(BuildSkeleton(treeB, names, hikMap, CLayerAnimationWrap(&Message)));
  }

  // For other files ik keeps its values and the bones keep -1 in the map.
  if (info.IsHikType) {
    QV_TRY(ValidateHikNumbers(hikMap));
    const QVProto::MBone& bone = Message.bone();
    ik.PropertyTypes.assign(bone.propertytypes().begin(), bone.propertytypes().end());
    ik.EnableInverseJointElbow = bone.enableinversejointelbow();
    ik.EnableInverseJointKnee = bone.enableinversejointknee();
    ik.AnkleHeightCompensationMode = static_cast<std::int32_t>(bone.ankleheightcompensationmode());
    ik.AnkleProximityCompensationMode = static_cast<std::int32_t>(bone.ankleproximitycompensationmode());
    ik.HipsHeightCompensationMode = static_cast<std::int32_t>(bone.hipsheightcompensationmode());
  }

  if (output) {
    // Everything is gathered first, so that a failing clone leaves the
    // output stream as it was.
    auto carry = [](CBase* object, CPointer<CBase>& out) -> Result {
      // Custom data is cloned, so the output gets its own instance, while other objects are shared
      // by reference.
      if (object && object->IsKindOf(rtti::CCustomData)) return object->Clone(out);
      out.Reset(object);
      return QV_OK;
    };
    std::vector<CPointer<CBase>> objects(opened.GetObjectCount()), shared(opened.GetExtendInfoCount());
    for (std::size_t i = 0; i < objects.size(); ++i) QV_TRY(carry(opened.GetObjectAt(i), objects[i]));
    for (std::size_t i = 0; i < shared.size(); ++i) QV_TRY(carry(opened.GetExtendInfoAt(i), shared[i]));
    output->SetThumbnail(opened.GetThumbnail());
    for (const CPointer<CBase>& o : objects) QV_TRY(output->AddObject(o.Get()));
    for (const CPointer<CBase>& o : shared) QV_TRY(output->AddExtendInfo(o.Get()));
    std::int32_t streamVersion = 0;
    if (Succeeded(opened.GetVersion(streamVersion))) output->SetVersion(streamVersion);
    // The order is relied on later: the flattened tree becomes root 0 and the layered one root 1
    // of a fresh stream. The raw data root is not added as a root.
    QV_TRY(output->AddRootNode(treeA.Get()));
    if (layered) QV_TRY(output->AddRootNode(treeB.Get()));
  }
  return QV_OK;
}

}  // namespace QV
