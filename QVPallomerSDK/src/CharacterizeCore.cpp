// The characterization core and the rig additions every engine character
// carries.
#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "CharacterizeHelpers.h"
#include "qv/audio/AudioSource.h"
#include "qv/character/AvatarProfile.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/character/CharacterData.h"
#include "qv/character/FacialProfile.h"
#include "qv/facial/FacialRig.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/LookAtControl.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/OffsetControls.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/motion/ChannelTree.h"
#include "qv/motion/MotionClips.h"
#include "qv/motion/PathChannels.h"
#include "qv/control/RTSControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/datacontrols/DataClipControl.h"
#include "qv/foundation/Profile.h"
#include "qv/ik/IkMan.h"
#include "qv/ik/IkSolverAccess.h"
#include "qv/ik/IkSolverControl.h"
#include "qv/ik/ReachControls.h"
#include "qv/kernel/KZKernel.h"
#include "qv/materials/MaterialControls.h"
#include "qv/object/AccData.h"
#include "qv/physics/SpringControl.h"
#include "qv/physics/SpringStateControls.h"
#include "qv/object/HikBoneId.h"
#include "qv/object/InternalSettings.h"
#include "qv/object/LuaRawData.h"
#include "qv/object/SmallRecords.h"
#include "qv/persistence/ContentPackage.h"
#include "qv/persistence/Stream.h"
#include "qv/scene/SubtreeQueries.h"
#include "qv/sdk/Characterize.h"
#include "qv/sdk/SdkGlobalState.h"

namespace QVSdk {

// Rebuilds a plain character tree as a rigged character: CharacterizeCore strips what the tree
// carried, attaches fresh data records, adds controls and channels in a fixed order, then passes
// the result through a stream to the load step. The steps that can be swapped go through
// ICharacterizeSubsystems, answered by COwnSubsystems unless UseCharacterizeSubsystems has
// installed another object in the shared pointer. Steps find each other's results on the character
// itself, as custom data, CustomIDs or controls, so their order matters. A failed step returns at
// once and leaves the tree partly changed, though the spring flags are restored.
QV::Result SetupCharacterizeChannels(QV::CNode* character, QV::CAvatarProfile* profile, QV::CFacialProfile* facial);

using namespace characterize;

namespace {

constexpr char16_t kBoneRoot[] = u"QV_BoneRoot";

// ---------------------------------------------------------------- the library's own subsystem set

// A new audio source with one "UserChannel" track, or null when either
// cannot be made.
QV::CPointer<QV::CAudioSource> NewAudioSource(const char16_t* name) {
  QV::CPointer<QV::CAudioSource> source(new (std::nothrow) QV::CAudioSource);
  QV::CPointer<QV::CAudioTrack> track(new (std::nothrow) QV::CAudioTrack);
  if (!source || !track) return nullptr;
  source->SetName(name);
  track->SetName(u"UserChannel");
  if (QV::Failed(source->AddTrack(track.Get()))) return nullptr;
  return source;
}

// The character's two audio sources: "AudioSource" under the bone root, and
// "AudioCts", the lip-sync source, under the head (or under its pivot node
// when the head's first child is one).
QV::Result SetupCharacterAudioSources(QV::CNode& character, QV::CNode& boneRoot) {
  QV::CPointer<QV::CAudioSource> general = NewAudioSource(u"AudioSource");
  QV::CPointer<QV::CKeyframeControl> generalKeys(new (std::nothrow) QV::CKeyframeControl);
  if (!general || !generalKeys) return QV::QV_E_OUT_OF_MEMORY;
  QV_TRY(general->AddControl(generalKeys.Get()));
  QV_TRY(boneRoot.AttachChild(general.Get()));

  auto* facial = FirstCustomData<QV::CFacialProfile>(&character);
  auto* head = facial != nullptr ? QV::ObjectCast<QV::CNode>(facial->HeadRoot) : nullptr;
  if (head == nullptr) return QV::QV_E_OUT_OF_MEMORY;
  QV::CPointer<QV::CAudioSource> lipSync = NewAudioSource(u"AudioCts");
  QV::CPointer<QV::CKeyframeControl> keys(new (std::nothrow) QV::CKeyframeControl);
  if (!lipSync || !keys) return QV::QV_E_OUT_OF_MEMORY;
  QV_TRY(lipSync->AddControl(keys.Get()));
  // CharacterizeCore has run AddBooleanChannels before it asks for the audio sources, so this
  // source has to receive its channel here.
  QV_TRY(QV::AddBooleanChannel(lipSync.Get()));
  lipSync->MaxProcess = 1;
  lipSync->VolumeChannel = 0;
  lipSync->SetModified(true);
  QV::CNode* holder = head;
  if (head->GetChildCount() > 0)
    if (auto* pivot = QV::ObjectCast<QV::CNode>(head->GetChild(0)); pivot && pivot->NameRef() == u"_Object_Pivot_Node_")
      holder = pivot;
  return holder->AttachChild(lipSync.Get());
}

// A "BooleanChannel" on every world object of the character, the
// character included.
QV::Result AddBooleanChannels(QV::CNode* character) {
  // The character is appended in case the collection leaves it out, and the set of seen objects
  // keeps an object listed twice from getting a second channel.
  std::vector<QV::CBase*> found = CollectOfClass(character, QV::CSpatial::Rtti(), true);
  found.push_back(character);
  std::set<QV::CBase*> seen;
  for (QV::CBase* object : found)
    if (seen.insert(object).second) QV_TRY(QV::AddBooleanChannel(static_cast<QV::CSpatial*>(object)));
  return QV::QV_OK;
}

// The default answers to ICharacterizeSubsystems. It has no fields, so one global instance serves
// every call; the bone catalogue is built afresh in the methods that need it.
class COwnSubsystems final : public ICharacterizeSubsystems {
 public:
  // The solver control on the dummy with the IK manager over the mapped
  // bones, the thirteen reach channels in its chain and the arm-roll
  // settings.
  QV::Result SetupIk(QV::CNode& character, QV::CNode& dummy,
                     const std::vector<std::pair<std::int32_t, QV::CNode*>>& bones) override {
    QV::CPointer<QV::CIKSolverControl> solver(new (std::nothrow) QV::CIKSolverControl);
    if (!solver) return QV::QV_E_OUT_OF_MEMORY;
    QV_TRY(dummy.AddControl(solver.Get()));
    // The pairs are split into parallel lists: nodes[i] is the bone for ids[i].
    // SetupCharacterizeChannels passes them in ascending id order, taken from a std::map.
    std::vector<QV::CNode*> nodes;
    std::vector<std::int32_t> ids;
    for (const auto& [id, node] : bones) {
      ids.push_back(id);
      nodes.push_back(node);
    }
    QV::CPointer<QV::CIkMan> manager;
    QV_TRY(QV::CreateCharacterIkMan(manager, nodes, ids));
    solver->SetIkMan(manager.Get());
    std::vector<QV::CNode*> driven;
    QV_TRY(QV::CollectSolverBoneNodes(&character, manager.Get(), driven));
    solver->SetBoneNodes(driven);
    QV_TRY(QV::AddReachChannels(*manager));
    manager->SetProperty(QV::PT_RollExtractionMode, 0.0f);
    for (std::uint32_t roll = 41; roll <= 44; ++roll) manager->SetProperty(roll, 0.6f);  // arm and forearm rolls
    return QV::QV_OK;
  }
  std::map<const QV::CNode*, std::uint32_t> BoneKinds(QV::CNode& character,
                                                      const std::vector<QV::CNode*>& bones) override {
    std::map<const QV::CNode*, std::uint32_t> kinds;
    QV::CCharacterBoneCatalog catalogue;
    // A catalogue that refuses the character is no error here: the empty map makes
    // SetupCharacterizeChannels treat each bone as kind 0.
    if (QV::Failed(catalogue.SetCharacter(&character, false, false))) return kinds;
    for (QV::CNode* bone : bones) kinds[bone] = static_cast<std::uint32_t>(catalogue.GetBoneKind(bone));
    return kinds;
  }
  QV::Result SetupFacialChannels(QV::CNode& character, QV::CFacialProfile& facial,
                                 const std::vector<QV::CBase*>& expressionBones) override {
    return QV::BuildCharacterFacialRig(character, facial, expressionBones);
  }
  QV::Result SetFloorContacts(QV::CNode& character) override {
    QV_TRY(QV::SetFootFloorContact(&character, false, true));
    return QV::SetHandFloorContact(&character, true);
  }
  // Offset controls on the bones the catalogue moves. The bones outside the
  // humanoid map keep their kinds: a new character's profile lists no
  // extend or unused bones.
  QV::Result AddCatalogueControls(QV::CNode& character, QV::CNode&) override {
    QV::CCharacterBoneCatalog catalogue;
    QV_TRY(catalogue.SetCharacter(&character, false, false));
    std::vector<QV::CNode*> bones;
    QV_TRY(catalogue.CollectMotionBones(bones));
    // There is no test for an existing offset control: RemoveForeignControls has dropped old ones
    // earlier in CharacterizeCore, and a second call would add a second control to each bone.
    for (QV::CNode* bone : bones) {
      QV::CPointer<QV::CRTSOffsetControl> offset(new (std::nothrow) QV::CRTSOffsetControl);
      if (!offset) return QV::QV_E_OUT_OF_MEMORY;
      QV_TRY(bone->AddControl(offset.Get()));
    }
    return QV::QV_OK;
  }
  QV::Result SetupAudioSources(QV::CNode& character, QV::CNode& boneRoot) override {
    return SetupCharacterAudioSources(character, boneRoot);
  }
  QV::Result AddSceneChannels(QV::CNode&, QV::CNode& boneRoot) override {
    const QV::Result link = QV::EnsureLinkChannel(&boneRoot);
    if (QV::Failed(link)) return link;
    const QV::Result path = QV::EnsurePathChannelOffset(&boneRoot);
    return QV::Failed(path) ? path : link;
  }
  QV::Result LoadCharacter(QV::CKZKernel* kernel, QV::CStream& stream) override {
    if (kernel == nullptr) return QV::QV_E_BAD_DATA;
    return kernel->LoadCharacterKZ8(stream, 0);
  }
  QV::Result FinishIk(QV::CNode&) override { return QV::QV_NOTHING; }
};

COwnSubsystems g_ownSubsystems;
// Null selects g_ownSubsystems. The pointer is not owned, so an installed object has to outlive
// its use and be replaced by null before it is destroyed.
ICharacterizeSubsystems* g_subsystems = nullptr;

// Spring controls paused for the call get their "Active" flag back on every
// exit.
class CSpringPause {
 public:
  explicit CSpringPause(QV::CNode* character) {
    std::vector<QV::CBase*> springs;
    QV::CollectSpringControlsInSubtree(character, springs);
    for (QV::CBase* s : springs)
      if (auto* control = QV::ObjectCast<QV::CSpringControl>(s)) {
        m_saved.emplace_back(control, control->Active);
        control->Active = false;
        control->SetModified(true);
      }
  }
  ~CSpringPause() {
    for (auto& [control, active] : m_saved) {
      control->Active = active;
      control->SetModified(true);
    }
  }
  CSpringPause(const CSpringPause&) = delete;
  CSpringPause& operator=(const CSpringPause&) = delete;

 private:
  std::vector<std::pair<QV::CPointer<QV::CControl>, bool>> m_saved;
};

// Controls that are not the character's own are dropped: every control but
// the bone skins and the spring controls.
QV::Result RemoveForeignControls(QV::CNode* character) {
  std::vector<QV::CPointer<QV::CBase>> controls;
  QV_TRY(QV::CollectControlsInSubtree(character, controls));
  for (const QV::CPointer<QV::CBase>& object : controls) {
    auto* control = QV::ObjectCast<QV::CControl>(object.Get());
    if (control == nullptr || &control->GetRtti() == &QV::CBoneSkinControl::Rtti() ||
        &control->GetRtti() == &QV::CSpringControl::Rtti() || &control->GetRtti() == &QV::CSpringStateKeyControl::Rtti())
      continue;
    if (QV::CTelra* owner = control->GetControlledObject()) QV_TRY(owner->RemoveControl(control));
  }
  return QV::QV_OK;
}

// Collects owner and record pairs before removing anything, since removal alters the linked list
// that GetNext walks. CLuaRawData records stay.
QV::Result RemoveCustomData(QV::CNode* character) {
  std::vector<QV::CPointer<QV::CBase>> objects;
  QV_TRY(QV::CollectObjectsInSubtree(character, objects));
  std::vector<std::pair<QV::CBase*, QV::CPointer<QV::CCustomData>>> records;
  for (const QV::CPointer<QV::CBase>& object : objects) {
    if (QV::ObjectCast<QV::CCustomData>(object.Get()) != nullptr) continue;
    for (QV::CCustomData* c = object->GetCustomData(); c != nullptr; c = c->GetNext())
      records.emplace_back(object.Get(), QV::CPointer<QV::CCustomData>(c));
  }
  // Removal runs backwards: with records r1 and r2 on one object and r3 on the next, the order is
  // r3, r2, r1.
  std::reverse(records.begin(), records.end());
  for (auto& [object, record] : records)
    if (&record->GetRtti() != &QV::CLuaRawData::Rtti()) QV_TRY(object->RemoveCustomData(record.Get()));
  return QV::QV_OK;
}

// The list holds counted references, so a detached source lives at least until the function
// returns. Sources whose parent is not a CNode stay where they are.
QV::Result DetachAudioSources(QV::CNode* character) {
  std::vector<QV::CPointer<QV::CBase>> sources;
  QV_TRY(QV::CollectAudioSourcesInSubtree(character, sources));
  for (const QV::CPointer<QV::CBase>& source : sources) {
    auto* spatial = QV::ObjectCast<QV::CSpatial>(source.Get());
    if (spatial == nullptr) continue;
    if (auto* parent = QV::ObjectCast<QV::CNode>(spatial->GetParent())) QV_TRY(parent->DetachChild(spatial));
  }
  return QV::QV_OK;
}

// An INI avatar profile: "HikBone" bone = IBI name, "Basic"/"RootBone".
QV::Result LoadExternalAvatarProfile(QV::CPointer<QV::CAvatarProfile>& profile, const QV::WString& path) {
  QV::CProfile ini;
  if (QV::Failed(ini.Open(path))) return QV::QV_E_BAD_DATA;
  QV::CPointer<QV::CAvatarProfile> loaded(new (std::nothrow) QV::CAvatarProfile);
  if (!loaded) return QV::QV_E_OUT_OF_MEMORY;
  // The caller's handle is replaced before the sections are read, and both sections are optional:
  // a readable INI without them yields a profile with nothing set from it and QV_OK.
  profile = loaded;
  QV::CProfile::Entries entries;
  if (QV::Succeeded(ini.GetSectionEntries(u"HikBone", entries))) {
    std::map<QV::WString, std::int32_t> hik;
    for (const auto& [bone, id] : entries) {
      const std::int32_t value = QV::HikBoneIdFromName(id);
      if (value > 0) hik.emplace(bone, value);
    }
    loaded->SetHikMap(hik);
  }
  QV::WString root;
  if (QV::Succeeded(ini.GetString(u"Basic", u"RootBone", root))) loaded->SetRootBoneName(root);
  return QV::QV_OK;
}

// The humanoid-IK id of the node or its nearest ancestor below the bone root
// that the HikMap names; -1 when none.
std::int32_t HikIdAtOrAbove(const QV::CAvatarProfile* profile, QV::CSpatial* node, const QV::CNode* boneRoot) {
  if (profile == nullptr) return -1;
  for (QV::CSpatial* s = node; s != nullptr && s != boneRoot; s = s->GetParent()) {
    const auto it = profile->HikMap.find(s->GetName());
    if (it != profile->HikMap.end()) return it->second;
  }
  return -1;
}

}  // namespace

ICharacterizeSubsystems& CharacterizeSubsystems() { return g_subsystems ? *g_subsystems : g_ownSubsystems; }
void UseCharacterizeSubsystems(ICharacterizeSubsystems* subsystems) { g_subsystems = subsystems; }

// ---------------------------------------------------------------- rig additions

QV::Result RelinkAccDataDefaultId(QV::CNode* character) {
  QV::CNode* boneRoot = FindPlainNode(character, kBoneRoot);
  if (boneRoot == nullptr) return QV::QV_E_BAD_DATA;
  const auto* profile = FirstCustomData<QV::CAvatarProfile>(character);
  for (QV::CBase* object : CollectOfClass(character, QV::CAccData::Rtti(), true)) {
    auto* record = static_cast<QV::CAccData*>(object);
    QV::CNode* bone = FindBone(boneRoot, record->DefBoneName);
    record->DefaultBoneId = bone != nullptr ? HikIdAtOrAbove(profile, bone, boneRoot) : -1;
    record->SetModified(true);
  }
  return QV::QV_OK;
}

// A "MotionChannel" on every bone under the skeleton root that is not an
// enabled facial bone.
QV::Result AddBoneMotionChannels(QV::CNode* character, QV::CNode* boneRoot) {
  // The facial profile's two bone sets are both read, and being enabled in either keeps a bone
  // out. SetupCharacterizeChannels disables root and body bones in both sets, so it has to run
  // before this.
  std::set<const QV::CBase*> facial;
  if (const auto* profile = FirstCustomData<QV::CFacialProfile>(character))
    for (std::size_t s = 0; s < 2; ++s) {
      const QV::CFacialProfile::CBoneSet& set = profile->BoneSet(s);
      for (std::size_t i = 0; i < set.Bones.size(); ++i)
        if (i < set.Enabled.size() && set.Enabled[i]) facial.insert(set.Bones[i]);
    }
  for (QV::CNode* bone : PlainBonesUnder(boneRoot)) {
    if (bone == boneRoot || facial.count(bone)) continue;
    QV::CPointer<QV::CMotionClipControl> channel(new (std::nothrow) QV::CMotionClipControl);
    if (!channel) return QV::QV_E_OUT_OF_MEMORY;
    channel->SetName(u"MotionChannel");
    QV_TRY(bone->AddControl(channel.Get()));
  }
  return QV::QV_OK;
}

// A keyframe control on every spatial that has no transform control.
QV::Result AddMissingKeyframeControls(QV::CNode* character) {
  for (QV::CBase* object : CollectOfClass(character, QV::CSpatial::Rtti(), true)) {
    auto* spatial = static_cast<QV::CSpatial*>(object);
    if (FirstControl<QV::CRTSControl>(spatial) != nullptr) continue;
    QV::CPointer<QV::CKeyframeControl> key(new (std::nothrow) QV::CKeyframeControl);
    if (!key) return QV::QV_E_OUT_OF_MEMORY;
    QV_TRY(spatial->AddControl(key.Get()));
  }
  return QV::QV_OK;
}

// A look-at control at the end of the object's chain, made inactive unless
// asked for; 1 when the object has one.
QV::Result EnsureLookAtControl(QV::CSpatial* object, bool active) {
  if (object == nullptr) return QV::QV_E_INVALID_ARG;
  if (FirstControl<QV::CLookAtControl>(object) != nullptr) return QV::QV_NOTHING;
  QV::CPointer<QV::CLookAtControl> control(new (std::nothrow) QV::CLookAtControl);
  if (!control) return QV::QV_E_OUT_OF_MEMORY;
  QV_TRY(object->AddControl(control.Get()));
  control->Active = active;
  return QV::QV_OK;
}

// ---------------------------------------------------------------- the core

QV::Result CharacterizeCore(SdkGlobalState& state, QV::CNode* character, QV::CPointer<QV::CAvatarProfile> profile) {
  if (character == nullptr || &character->GetRtti() != &QV::CNode::Rtti() || !profile) return QV::QV_E_INVALID_ARG;
  // The low byte is ignored: 0x01000205 becomes 0x01000200 and is accepted, 0x01000400 is refused.
  const std::uint32_t type = character->CustomID & 0xFFFFFF00u;
  if (type != 0x01000200u && type != 0x01000300u) return QV::QV_E_INVALID_ARG;
  ICharacterizeSubsystems& subsystems = CharacterizeSubsystems();
  CSpringPause springs(character);

  // The tree is updated while the old controls are still attached, and the loop below copies Local
  // into Basis, so that pose becomes the rest pose before the controls are removed.
  QV_TRY(character->UpdateWorld(0, 0, 60.0f, true, 0));
  for (QV::CBase* object : CollectOfClass(character, QV::CSpatial::Rtti(), true)) {
    auto* spatial = static_cast<QV::CSpatial*>(object);
    spatial->Basis = spatial->Local;
    spatial->SetModified(true);
  }
  QV_TRY(RemoveForeignControls(character));
  QV_TRY(RemoveCustomData(character));
  QV_TRY(DetachAudioSources(character));
  const QV::WString dummyName = u"IKSolverDummy";
  // SetupCharacterizeChannels attaches a new dummy of this name, so an old one goes first. Only a
  // direct child of the character is detached.
  if (auto* dummy = FindPlainNode(character, dummyName))
    if (dummy->GetParent() == character) character->DetachChild(dummy);  // its answer is not looked at

  // The records have to be on the character before the preset is applied: ApplyPresetFacialProfile
  // looks up the avatar and facial profiles there and fails without them. It also needs a HikMap
  // entry with id 15 that names a node in the tree.
  QV_TRY(character->AddCustomData(profile.Get()));
  QV_TRY(QV::EnsureCharacterCustomData(*character));
  QV::WString facialFolder;
  if (state.kernel) facialFolder = state.kernel->GetFolderPath(QV::kFolderFacialSystem);
  QV_TRY(PrepareDefaultFacialProfileExpression(character, facialFolder));
  auto* facial = FirstCustomData<QV::CFacialProfile>(character);
  const QV::CCharacterizeInternalSettings& settings = QV::GetCharacterizeInternalSettings();
  if (settings.ExternalAvatarProfileEnable)
    QV_TRY(LoadExternalAvatarProfile(profile, settings.ExternalAvatarProfilePath));

  std::set<QV::CBase*> plain;
  QV::ObjectFilter exact;
  exact.Rtti = &QV::CNode::Rtti();
  QV_TRY(QV::CollectNodesInSubtree(character, plain, exact));
  plain.insert(character);
  for (QV::CBase* object : plain) {
    auto* node = QV::ObjectCast<QV::CNode>(object);
    if (node == nullptr || &node->GetRtti() != &QV::CNode::Rtti()) continue;
    // One CustomID throughout lets CharacterNodes walk the whole plain tree later; it turns back
    // at a node whose id differs from the character's.
    node->CustomID = kCharacterType;
    node->SetModified(true);
  }
  QV::CNode* boneRoot = FindBone(character, kBoneRoot);
  if (boneRoot == nullptr) return QV::QV_E_BAD_DATA;

  // Comes before the steps below because it settles which root and body bones are disabled in the
  // facial sets, which AddBoneMotionChannels reads, and creates the IK dummy with its controls.
  QV_TRY(SetupCharacterizeChannels(character, profile.Get(), facial));
  QV_TRY(RelinkAccDataDefaultId(character));
  QV_TRY(AddBooleanChannels(character));
  QV_TRY(subsystems.AddCatalogueControls(*character, *boneRoot));
  {
    QV::CPointer<QV::CRTSLayerControl> rootLayer;
    QV_TRY(QV::CreateRootChannelLayer(rootLayer));
    QV_TRY(boneRoot->AddControl(rootLayer.Get()));
  }
  QV_TRY(AddBoneMotionChannels(character, boneRoot));
  QV_TRY(AddMissingKeyframeControls(character));
  QV_TRY(subsystems.SetupAudioSources(*character, *boneRoot));
  QV_TRY(subsystems.AddSceneChannels(*character, *boneRoot));
  QV_TRY(QV::EnsureMaterialLightClipControls(character));
  QV_TRY(QV::EnsureMaterialTextureClipControls(character));
  QV_TRY(QV::EnsureMaterialUvClipControls(character));
  QV_TRY(QV::Convert::AddRawInputObject(character));

  {
    // The load step takes a stream, so the character is wrapped in one built in memory, with a
    // version record attached before it is handed over. The stream is gone at the end of the
    // block.
    QV::CStream stream;
    QV_TRY(stream.AddRootNode(character));
    QV::CPointer<QV::CVersionData> version(new (std::nothrow) QV::CVersionData);
    if (!version) return QV::QV_E_OUT_OF_MEMORY;
    version->SetName(u"FileAppVersion");
    QV_TRY(version->SetApp(u"Morvik", 7990000));
    QV_TRY(stream.AddExtendInfo(version.Get()));
    QV_TRY(QV::SetVersionDataVersion(QV::FindFileAppVersion(stream), -1));
    QV_TRY(subsystems.LoadCharacter(state.kernel.get(), stream));
  }

  // Looked up again after the load instead of reusing the earlier pointer, so that nothing here
  // depends on the loader having kept the same record object.
  facial = FirstCustomData<QV::CFacialProfile>(character);
  auto* data = FirstCustomData<QV::CCharacterData>(character);
  if (facial == nullptr || data == nullptr) return QV::QV_E_BAD_DATA;
  auto* head = QV::ObjectCast<QV::CSpatial>(facial->HeadRoot);
  if (head == nullptr) return QV::QV_E_BAD_DATA;
  // Adds a look-at control only if the head has none at this point; one made by
  // SetupCharacterizeChannels is left as it is.
  QV_TRY(EnsureLookAtControl(head, false));
  QV_TRY(subsystems.FinishIk(*character));
  QV_TRY(data->SetSerializedData(true, QV::CBuffer<std::uint8_t>()));
  return QV::QV_OK;
}

}  // namespace QVSdk
