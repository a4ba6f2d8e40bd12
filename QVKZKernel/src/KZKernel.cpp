/*
 * Resolves the kernel's folders and files, switches the human core, and refreshes a series
 * character's auto-hide meshes and floor-contact data. GetFolderPath is the common base:
 * SelectHumanCore takes the core's file from it and UpdateAutoHideMesh the folder of its order
 * file. Both leave the actual work to callbacks in Services and skip a callback that is not set.
 * RefreshNakedFloorContact stands apart and works only on the character's nodes and its profile.
 */
#include "qv/kernel/KZKernel.h"
#include "qv/character/AvatarProfile.h"
#include "qv/foundation/FileUtil.h"
#include "qv/foundation/Path.h"
#include "qv/os/Process.h"
#include "qv/scene/Node.h"

namespace QV {

CKZKernel::CKZKernel(std::int32_t createFlags) : CreateFlags(createFlags) {}

CKZKernel::~CKZKernel() { Shutdown(); }

void CKZKernel::Shutdown() {}

Result CKZKernel::SetPathDictionary(CPathDictionary* dictionary) {
  // Null is refused, so a dictionary once set can be replaced but not cleared through this method.
  if (!dictionary) return QV_E_INVALID_ARG;
  PathDictionary = dictionary;
  return QV_OK;
}

Result CKZKernel::GetModuleFolder(WString& path) {
  path = FromNativePath(qvos::GetModuleFileName());
  const std::size_t at = path.find_last_of(u"\\/");
  if (path.empty() || at == WString::npos) return QV_E_FAIL;
  // Both kinds of slash end the folder, and the result closes with a backslash: C:\App\kz.exe
  // gives C:\App\.
  path.resize(at);
  path += u'\\';
  return QV_OK;
}

WString CKZKernel::GetFolderPath(std::uint32_t id) const {
  auto fromDictionary = [&]() -> WString {
    return PathDictionary ? PathDictionary->GetPath(static_cast<std::int32_t>(id)) : WString();
  };
  auto underModule = [](const char16_t* tail) {
    WString folder;
    GetModuleFolder(folder);  // a failure leaves the executable's name, used as it stands
    return folder + tail;
  };
  switch (id) {
    case kFolderLocalAppData: {
      const std::string data = qvos::GetLocalAppDataFolder();
      // Without a home folder there is no application-data folder to name.
      if (data.empty()) return WString();
      return FromNativePath(data) + u"\\Vorquel\\Pallomer Tessimo\\";
    }
    case kFolderDefaultTemplates:
    case kFolderConversion:
    case kFolderFacialSystem: {
      // A non-empty dictionary entry wins over the folder beside the executable.
      const WString given = fromDictionary();
      if (!given.empty()) return given;
      return underModule(id == kFolderDefaultTemplates ? u"Default\\"
                         : id == kFolderConversion     ? u"Assets\\KZ7FileConvert\\"
                                                       : u"Assets\\FacialSystem\\");
    }
    case kFolderSdb: return underModule(u"SDB\\");
    case kFolderHxBaseData: return underModule(u"HXBaseData\\");
    // The three human core ids name a library file, so these paths have no closing backslash.
    case kFolderHumanCore2013: return underModule(u"QVHumanCore2013.dll");
    case kFolderHumanCore2014: return underModule(u"QVHumanCore2014.dll");
    case kFolderHumanCore2016: return underModule(u"QVHumanCore2016.dll");
    // Any other id is left to the dictionary; without one the result is empty.
    default: return fromDictionary();
  }
}

}  // namespace QV

namespace QV {

Result CKZKernel::SelectHumanCore(std::int32_t kind) {
  if (kind == CurrentHumanCoreKind) return QV_NOTHING;
  static constexpr std::uint32_t kCores[] = {kFolderHumanCore2013, kFolderHumanCore2014, kFolderHumanCore2016};
  if (kind < 0 || kind > 2) return QV_E_NOT_SUPPORTED;
  if (Services.ReloadHumanCore) QV_TRY(Services.ReloadHumanCore(GetFolderPath(kCores[kind]), HumanCoreCopyCount));
  // The kind is stored only after the reload has succeeded, so a failed switch can be tried again
  // with the same kind instead of ending at the first test. Kind 1, for example, loads
  // QVHumanCore2014.dll.
  CurrentHumanCoreKind = kind;
  return QV_OK;
}

Result CKZKernel::UpdateAutoHideMesh(CNode& character, std::int32_t refresh) {
  if (!character.IsCustomIdType(kCharacterTypeSeries)) return QV_NOTHING;
  const WString path = GetFolderPath(kFolderDefaultTemplates) + u"CollisionOrder.ini";
  if (Services.PrepareAutoHideData) QV_TRY(Services.PrepareAutoHideData(character));
  // With a loader set, the loader deals with the path itself; the file is tested here only when
  // there is none. The steps build on each other, so the first failure ends the call.
  if (Services.LoadCollisionOrder) QV_TRY(Services.LoadCollisionOrder(character, path));
  else if (!FileExists(path)) return QV_E_FILE_NOT_FOUND;
  if (Services.CalculateAutoHideMeshData) QV_TRY(Services.CalculateAutoHideMeshData(character, 1));
  if (Services.ApplyAutoHideMeshData) QV_TRY(Services.ApplyAutoHideMeshData(character, 1));
  // A refresh hands the meshes to the second engine object, a service slot
  // that stays empty in this kernel.
  (void)refresh;
  return QV_OK;
}

namespace {

bool SameId(std::uint32_t a, std::uint32_t b) { return a == b; }

// The top nodes of objects worn by or attached to the character.
bool WearsSubObject(CNode& character, std::uint32_t type) {
  std::vector<CNode*> nodes;
  CollectUniqueNodes(nodes, &character);
  for (CNode* node : nodes) {
    if (&node->GetRtti() != &CNode::Rtti()) continue;
    auto* parent = static_cast<CNode*>(node->GetParent());
    // A node with its parent's CustomID lies inside the same object, so only the topmost node of
    // each object is tested.
    if (parent && parent->CustomID == node->CustomID) continue;
    // The value 0x0F000000 matches the whole category, while a value such as 0x0F000400 must equal
    // the node's type.
    const bool passes = type == 0x0F000000u ? node->GetCustomIdCategory() == 0x0F000000u
                                            : node->GetCustomIdType() == type;
    if (passes) return true;
  }
  return false;
}

// Copies the current pose of the contact bones into the records, unless the character wears an
// object of the given type, because the pose would then not be the naked one.
void RefreshBones(CNode& character, std::vector<CFloorContactBoneData>& records, CNode* boneRoot,
                  std::uint32_t type, std::uint32_t mask) {
  if (WearsSubObject(character, type) || !boneRoot) return;
  for (CFloorContactBoneData& record : records) {
    if ((record.ContactFlags & mask) == 0) continue;
    ObjectFilter filter;
    filter.Rtti = &CNode::Rtti();
    filter.Name = &record.Name;
    // The search passes the bone root's CustomID and SameId, so a bone of the same name under
    // another id is not taken.
    auto* bone = static_cast<CNode*>(boneRoot->FindObjectIf(filter, boneRoot->CustomID, SameId));
    // A bone that is not found leaves the record's earlier value in place.
    if (bone) record.Naked = bone->Basis;
  }
}

}  // namespace

Result RefreshNakedFloorContact(CNode& character) {
  if (!character.IsCustomIdType(kCharacterTypeSeries)) return QV_E_BAD_DATA;
  const WString boneRootName = u"QV_BoneRoot";
  auto* boneRoot = static_cast<CNode*>(character.FindChild(&boneRootName, &CNode::Rtti(), false, false));
  ObjectFilter filter;
  filter.Rtti = &CAvatarProfile::Rtti();
  auto* profile = static_cast<CAvatarProfile*>(character.FindObjectIf(filter, character.CustomID, SameId));
  // A character of this type without its profile has nothing to refresh
  // and is not a loadable character.
  if (!profile) return QV_E_BAD_DATA;
  // The work is done on a copy, and the profile takes it over through SetFloorContactData. Feet
  // and hands are judged apart: an object of type 0x0F000400 blocks only the foot records, one of
  // type 0x0F000500 only the hand records.
  std::vector<CFloorContactBoneData> records = profile->FloorContactData;
  RefreshBones(character, records, boneRoot, 0x0F000400u, CFloorContactBoneData::kFootContact);
  RefreshBones(character, records, boneRoot, 0x0F000500u, CFloorContactBoneData::kHandContact);
  profile->SetFloorContactData(records);
  return QV_OK;
}

}  // namespace QV
