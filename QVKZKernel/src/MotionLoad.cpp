// Motion files into content streams, the capture import, and the motion
// roots: conversion by file version and binding to a character.
#include <map>
#include <new>

#include "qv/control/KeyframeControl.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/foundation/FileUtil.h"
#include "qv/foundation/Matrix3.h"
#include "qv/foundation/Quaternion.h"
#include "qv/kernel/KZKernel.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/motion/MotionImport.h"
#include "qv/object/ObjectList.h"
#include "qv/object/RawData.h"
#include "qv/object/SmallRecords.h"
#include "qv/persistence/ContentFiles.h"
#include "qv/persistence/ContentPackage.h"
#include "qv/persistence/Stream.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

// Stands in for the version of a content file that has no version record, which sends it down the
// legacy conversion in LoadMotionRoots.
constexpr std::uint32_t kMotionWorkingVersion = 4000000;
constexpr std::uint32_t kMotionRefusedVersion = 4990000;
// From this version on, LoadMotionFileBody leaves the stream's records untouched.
constexpr std::uint32_t kMotionCurrentFrom = 5000000;
constexpr std::uint32_t kContentLoadMode = 91;
const WString kMorvik = u"Morvik";

// Adds a record without looking for an existing one, so callers run RemoveMorvikVersions first to
// end up with a single version.
Result AddMorvikVersion(CStream& stream, std::uint32_t version) {
  CPointer<CVersionData> record(new (std::nothrow) CVersionData);
  if (!record) return QV_E_OUT_OF_MEMORY;
  record->SetName(u"FileAppVersion");
  QV_TRY(record->SetApp(kMorvik, static_cast<std::int32_t>(version)));
  return stream.AddExtendInfo(record.Get());
}

Result RemoveMorvikVersions(CStream& stream) {
  // Runs from the last record to the first, because a removal shifts the ones behind it. With
  // three records i takes 2, 1, 0; with none the body is skipped.
  for (std::size_t i = stream.GetExtendInfoCount(); i-- > 0;) {
    auto* record = ObjectCast<CVersionData>(stream.GetExtendInfoAt(i));
    if (record && record->AppName == kMorvik) QV_TRY(stream.RemoveExtendInfoAt(i));
  }
  return QV_OK;
}

// Writes the embedded capture of an older motion file to a file of its own
// under the temp folder; path and kind then name that file.
Result WriteEmbeddedCapture(CStream& stream, WString& path, int& kind) {
  WString folder;
  GetTempFolder(folder);
  return ImportMotionFileByExtension(stream, path, folder, path, kind);
}

// The keyframe control of exactly that class found from the node's chain.
CKeyframeControl* FindKeyframeControl(CNode& node, bool derived) {
  CControl* first = node.GetControl();
  if (!first) return nullptr;
  ObjectFilter filter;
  filter.Rtti = &CKeyframeControl::Rtti();
  // False keeps the search to CKeyframeControl itself; true also accepts classes derived from it.
  filter.Derived = derived;
  return ObjectCast<CKeyframeControl>(first->FindObject(filter));
}

CNode* FindNamedNode(CBase* root, const WString& name) {
  if (!root) return nullptr;
  ObjectFilter filter;
  filter.Rtti = &CNode::Rtti();
  filter.Name = &name;
  return static_cast<CNode*>(root->FindObject(filter));
}

// Passes the root's CustomID with an equality test, which keeps the search to nodes sharing that
// id. This separates the motion's own bones from those of other objects below the same root.
CNode* FindInSameObject(CNode& root, const WString& name) {
  ObjectFilter filter;
  filter.Rtti = &CNode::Rtti();
  filter.Name = &name;
  return static_cast<CNode*>(
      root.FindObjectIf(filter, root.CustomID, [](std::uint32_t a, std::uint32_t b) { return a == b; }));
}

// A root that is a node, or the node of that name in a root object list.
CNode* RootOrListed(CBase* root, const WString& name, bool& missing) {
  // Ends up true exactly when null is returned, whether the root has the wrong type or the list
  // lacks the name.
  missing = false;
  if (auto* node = ObjectCast<CNode>(root)) return node;
  if (auto* list = ObjectCast<CObjectList>(root)) {
    if (CNode* node = FindNamedNode(list, name)) return node;
  }
  missing = true;
  return nullptr;
}

// Prefers QV_BoneRoot and falls back to QV_MotionRoot. The list is empty when neither exists, but
// also when only pivot nodes were found, so callers that care must look for the roots again.
void BoneListOf(CNode& motionRoot, std::vector<CNode*>& list) {
  CNode* bones = FindInSameObject(motionRoot, u"QV_BoneRoot");
  if (!bones) bones = FindInSameObject(motionRoot, u"QV_MotionRoot");
  list.clear();
  if (!bones) return;
  CollectUniqueNodes(list, bones);
  RemovePivotNodes(list);
}

}  // namespace

Result CKZKernel::LoadMotionFile(CStream& stream, const WString& path, std::int32_t readMode, bool apply) {
  (void)readMode;
  // A failed load leaves the stream's file path as it was (the content
  // reader sets it as soon as it has read the file).
  WString previous;
  stream.GetFilePath(previous);
  struct CPathRestore {
    CStream& Stream;
    const WString& Previous;
    bool Done = false;
    // Runs on every way out of LoadMotionFile; Done is set only after the body has succeeded, so a
    // failure puts the earlier path back.
    ~CPathRestore() {
      if (!Done) Stream.SetFilePath(Previous);
    }
  } restore{stream, previous};
  const Result r = LoadMotionFileBody(stream, path, apply);
  restore.Done = Succeeded(r);
  return r;
}

// Kind 0 is opened as a motion or content file; other kinds go straight to the capture import. A
// content file older than 5000000 is either kept with a fresh version record or, if it carries
// MotionInfo, replaced by the capture embedded in it.
Result CKZKernel::LoadMotionFileBody(CStream& stream, const WString& path, bool apply) {
  std::uint32_t working = kMotionWorkingVersion;
  int kind = GetMotionFileKind(path);
  WString source = path;
  bool deleteAfterImport = false;
  if (kind == 0) {
    if (IsQvMotionFile(path)) {
      if (!Services.LoadProtobufMotionFile) return QV_E_NOT_SUPPORTED;
      QV_TRY(Services.LoadProtobufMotionFile(path, stream, EffectiveFrameRate(), apply));
    } else {
      QV_TRY(OpenContentFile(stream, path, nullptr, kContentLoadMode));
    }
    working = FindFileAppVersion(stream) ? GetFileAppVersion(stream) : kMotionWorkingVersion;
    if (working >= kMotionCurrentFrom) {
      stream.SetFilePath(path);
      return QV_OK;
    }
    if (working == kMotionRefusedVersion) return QV_E_TOO_NEW;
    // Without embedded capture data the loaded roots stay, and only the version is stamped anew. A
    // file that had no record leaves here marked 4000000.
    if (!FindStreamRawData(&stream, u"MotionInfo")) {
      QV_TRY(RemoveMorvikVersions(stream));
      QV_TRY(AddMorvikVersion(stream, working));
      stream.SetFilePath(path);
      return QV_OK;
    }
    // Has to come before Reset, as the capture is read out of this stream. From here source and
    // kind describe the temp file, and only that file is marked for deletion, not the caller's.
    QV_TRY(WriteEmbeddedCapture(stream, source, kind));
    stream.Reset();
    deleteAfterImport = true;
  }
  // Overwrites working with the capture's version, which is the value stamped below.
  const Result imported = ImportMotionCaptureRoot(*this, stream, working, kind == 3, source, deleteAfterImport);
  QV_TRY(imported);
  // A stream reset for an embedded capture may still hold the older file's
  // record; the capture's version is the one that counts.
  QV_TRY(RemoveMorvikVersions(stream));
  QV_TRY(AddMorvikVersion(stream, working));
  stream.SetFilePath(path);
  return QV_OK;
}

// Reads a capture, moves its LowerTorso node under a new "MotionRoot" and adds that as a root of
// the stream. A missing reader service, a failed read and an absent torso node all come back as
// QV_E_BAD_DATA.
Result ImportMotionCaptureRoot(const CKZKernel& kernel, CStream& stream, std::uint32_t& version, bool convertAxes,
                               const WString& path, bool deleteFile) {
  version = kAppVersionNoRecord;
  CPointer<CNode> capture;
  const Result read = kernel.Services.ReadMotionCapture ? kernel.Services.ReadMotionCapture(path, capture)
                                                        : QV_E_NOT_SUPPORTED;
  // Deletes before the result is checked, so the temp file also goes away when the read failed.
  if (deleteFile) DeleteFileOrFolder(path, false);
  if (Failed(read) || !capture) return QV_E_BAD_DATA;
  CPointer<CNode> hips(FindNamedNode(capture.Get(), u"LowerTorso"));
  if (!hips || &hips->GetRtti() != &CNode::Rtti()) return QV_E_BAD_DATA;
  CPointer<CNode> root(new (std::nothrow) CNode);
  if (!root) return QV_E_OUT_OF_MEMORY;
  root->SetName(u"MotionRoot");
  // The hips pointer keeps the node alive between leaving its old parent and joining the new root.
  if (auto* parent = static_cast<CNode*>(hips->GetParent())) QV_TRY(parent->DetachChild(hips.Get()));
  QV_TRY(root->AttachChild(hips.Get()));
  if (convertAxes) {
    if (CKeyframeControl* keys = FindKeyframeControl(*hips, false)) {
      const CKeyframeControl* counted = FindKeyframeControl(*capture, true);
      std::uint64_t count = counted ? counted->GetKeyCount() : 0;
      // Takes the smaller of the two key counts, so the loop stays inside the hips' keys: 120
      // against 100 gives 100. When no control is found on the capture node the count is 0 and no
      // key is turned.
      if (count > keys->GetKeyCount()) count = keys->GetKeyCount();
      // A quarter turn about x: x is kept, while y and z trade places with one sign changed.
      const CMatrix3<float> axes(1, 0, 0, 0, 0, 1, 0, -1, 0);
      const CQuaternion<float> turn = CQuaternion<float>::MakeFromMatrix3(axes);
      for (std::uint64_t i = 0; i < count; ++i) {
        CTransform<float> t;
        QV_TRY(keys->GetKeyTransform(i, t));
        // The turn is the left factor; quaternion products depend on order, so swapping the two
        // would give a different rotation.
        CQuaternion<float> rotation = turn;
        rotation *= t.Rotate;
        t.Rotate = rotation;
        t.Translate = axes.Transform(t.Translate);
        QV_TRY(keys->SetKeyTransform(i, t));
      }
    }
  }
  return stream.AddRootNode(root.Get());
}

// The version picks where a file enters a chain of steps, each of which calls the next: legacy
// conversion, file root, layer key root, validation. Thus 4000000 passes through all four, 7000100
// starts at the third, and 8000000 goes to validation alone. Versions not listed are refused.
// Retargeting and binding then work on the upgraded roots.
Result CKZKernel::LoadMotionRoots(CStream& motion, CNode& character, CProgress* progress, bool* retargeted,
                                  std::uint32_t options) {
  const std::uint32_t v = GetFileAppVersion(motion);
  switch (v) {
    case 3000000: case 4000000: case 4300000:
      QV_TRY(ConvertLegacyMotionRoots(motion));
      break;
    case 5000000: case 5000100: case 5000200: case 5000300: case 5000400: case 5000500: case 5000600:
      QV_TRY(LoadMotionFileRoot(motion));
      break;
    case 5990000: case 6000000: case 6000100: case 6990000:
    case 7000000: case 7000100: case 7000200: case 7000300:
      QV_TRY(LoadMotionWithLayerKeyRoot(motion));
      break;
    case 7990000: case 8000000: case 8000100:
      QV_TRY(ValidateOlderCharacter(motion));
      break;
    default:
      return QV_E_INVALID_ARG;
  }
  if (IsSupportedCharacterType(&character)) QV_TRY(RetargetExtendedRoot(motion, character, progress, retargeted, options));
  // Option bit 0x100 turns keyframeToCurve off. Results that are not failures are folded into
  // QV_OK below.
  const Result bound = BindMotionRoots(motion, character, (options & 0x100) == 0);
  return Failed(bound) ? bound : QV_OK;
}

Result CKZKernel::ConvertLegacyMotionRoots(CStream& motion) {
  auto* root = ObjectCast<CNode>(motion.GetRootNode(0));
  if (!root) return QV_E_CONTROL_MISSING;
  RenameSceneRootToMotionRoot(root);
  QV_TRY(ConvertChannelLayerKZ5(root));
  QV_TRY(NormalizeKeyframeTimeScale(root));
  // Files with the old biped bones are converted through the bone map and get the standard
  // character id; others only have their roots renamed.
  if (HasLegacyBipedBones(root)) {
    QV_TRY(ConvertLegacyCharacterByBoneMap(root, GetFileAppVersion(motion), GetFolderPath(kFolderDefaultTemplates),
                                           TargetSkeletonFile, SourceSkeletonFile, Services.BindRetargetRig));
    QV_TRY(ReorderLegacyBoneChildren(root));
    SetSubtreeCustomId(root, kCharacterTypeStandard, 0);
  } else {
    QV_TRY(RenameLegacyRoots(root));
  }
  return LoadMotionFileRoot(motion);
}

Result CKZKernel::LoadMotionFileRoot(CStream& motion) {
  // Wrapping must precede fetching the root, since the name test below expects the wrapper. A
  // 5000400 file gets it here; a 5000500 file must already have it.
  if (GetFileAppVersion(motion) <= 5000400) QV_TRY(WrapMotionRootInFileRoot(motion));
  auto* root = ObjectCast<CNode>(motion.GetRootNode(0));
  if (!root || root->NameRef() != u"QV_MotionFileRoot") return QV_E_BAD_DATA;
  return LoadMotionWithLayerKeyRoot(motion);
}

// Applies the repairs by version: 7000100 gets name clean-up and key collapsing, 7000200 only the
// collapsing, and 7000300 neither. All continue to ValidateOlderCharacter.
Result CKZKernel::LoadMotionWithLayerKeyRoot(CStream& motion) {
  auto* loaded = ObjectCast<CNode>(motion.GetRootNode(0));
  if (!loaded) return QV_E_BAD_DATA;
  const std::uint32_t v = GetFileAppVersion(motion);
  if (v < 7000200) QV_TRY(SanitizeMotionObjectNames(loaded));
  if (v > 7000299) return ValidateOlderCharacter(motion);
  for (std::size_t i = 0; i < motion.GetRootNodeCount(); ++i) {
    auto* root = ObjectCast<CNode>(motion.GetRootNode(i));
    if (!root) continue;
    QV_TRY(CollapseRedundantStickyKeys(root));
    if (root->NameRef() == u"QV_MotionWithLayerKeyFileRoot") RenameMotionClipControls(root);
  }
  return ValidateOlderCharacter(motion);
}

Result CKZKernel::ValidateOlderCharacter(CStream& motion) {
  auto* loaded = ObjectCast<CNode>(motion.GetRootNode(0));
  if (!loaded) return QV_E_BAD_DATA;
  // Versions from 8000000 on need just the root check above; 7990000 still runs the steps.
  if (GetFileAppVersion(motion) > 7999999) return QV_OK;
  Convert::ConversionContext context = MakeConversionContext();
  const Result r = Convert::RunValidateOlderCharacterSteps(loaded, ObjectCast<CNode>(motion.GetRootNode(1)), context);
  return Failed(r) ? r : QV_OK;
}

// Binds the motion's bones to the character by name, then rebuilds the clip controls of the
// user-layer bones. An early QV_NOTHING from the first pass also skips the second.
Result CKZKernel::BindMotionRoots(CStream& motion, CNode& character, bool keyframeToCurve) {
  // First pass: the motion file's bones onto the character's bones.
  if (motion.GetRootNodeCount() > 0) {
    bool missing = false;
    CNode* file = RootOrListed(motion.GetRootNode(0), u"QV_MotionFileRoot", missing);
    if (missing) return QV_NOTHING;
    std::vector<CNode*> list;
    BoneListOf(*file, list);
    // Separates a file without any bone root, which moves on to the second pass, from one whose
    // root yielded an empty list, which still has its character checked.
    if (!list.empty() || FindInSameObject(*file, u"QV_BoneRoot") || FindInSameObject(*file, u"QV_MotionRoot")) {
      if (character.GetCustomIdCategory() != 0x01000000u) return QV_NOTHING;
      // The character's motion target tells which of its bones take motion
      // and which channels each takes.
      CCharacterMotionTarget target;
      QV_TRY(target.Attach(&character, false));
      std::vector<std::pair<CNode*, CNode*>> pairs;
      for (CNode* bone : list) {
        CNode* own = FindNamedNode(&character, bone->NameRef());
        // Bones the character lacks, or that its catalog does not count as motion bones, are left
        // out without an error. All lookups finish before the first bind.
        if (own && target.Catalog.IsMotionBone(own)) pairs.emplace_back(bone, own);
      }
      for (const auto& [bone, own] : pairs) {
        std::uint32_t kind = 0;
        QV_TRY(target.GetChannelMask(own, kind));
        if (Services.BindMotionBone)
          QV_TRY(Services.BindMotionBone(*bone, *own, EffectiveFrameRate(), kind, keyframeToCurve));
      }
    }
  }
  // Second pass: the user-layer bones' motion clips move under a fresh
  // "MotionChannel" clip control each.
  CBase* second = motion.GetRootNodeCount() > 1 ? motion.GetRootNode(1) : motion.GetRootNode(0);
  CNode* user = ObjectCast<CNode>(second);
  if (auto* list = ObjectCast<CObjectList>(second)) user = FindNamedNode(list, u"QV_MotionWithUserLayerFileRoot");
  if (!user) return QV_OK;
  CNode* bones = FindInSameObject(*user, u"QV_BoneRoot");
  if (!bones) return QV_OK;
  std::vector<CNode*> list;
  CollectUniqueNodes(list, bones);
  RemovePivotNodes(list);
  const WString channel = u"MotionChannel";
  for (CNode* bone : list) {
    CPointer<CMotionClipControl> fresh(new (std::nothrow) CMotionClipControl);
    if (!fresh) return QV_E_OUT_OF_MEMORY;
    fresh->SetName(channel);
    CMotionClipControl* old = nullptr;
    if (CControl* first = bone->GetControl()) {
      ObjectFilter filter;
      filter.Rtti = &CMotionClipControl::Rtti();
      filter.Derived = true;
      filter.Name = &channel;
      old = static_cast<CMotionClipControl*>(first->FindObject(filter));
    }
    // A bone without a "MotionChannel" clip control keeps its chain as it is, and the fresh
    // control is dropped.
    if (!old) continue;
    // Keeps the old control alive until it has been taken off the bone and this round of the loop
    // ends.
    CPointer<CMotionClipControl> hold(old);
    CPointer<CControl> layer;
    for (const auto& c : old->Layers)
      if (c && ObjectCast<CRTSLayerControl>(c.Get())) {
        // Copying into a counted pointer lets the layer outlive its removal from old, and the loop
        // stops before Layers is changed.
        layer = c;
        break;
      }
    if (!layer) return QV_E_BAD_DATA;
    CMotionClipKey key;
    if (!old->Keys.empty()) {
      key = old->Keys.front();
      key.ClipID = -1;
    }
    QV_TRY(old->RemoveLayer(layer.Get()));
    QV_TRY(fresh->AddClip(layer.Get(), true));
    // The first key's settings carry over, but its clip id belonged to the old control. The new
    // one holds a single clip, so the id becomes 0. With no old keys, a default key is used.
    key.ClipID = 0;
    QV_TRY(fresh->SetMotionClipKey(key));
    // The old control leaves first, so the bone does not carry two controls named "MotionChannel"
    // at once.
    QV_TRY(bone->RemoveControl(old));
    QV_TRY(bone->AddControl(fresh.Get()));
  }
  return QV_OK;
}

}  // namespace QV
