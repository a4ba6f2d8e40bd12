// The facial profile of an older character brought to the current layout:
// the five older bone sets merged into the expression set with one named
// column per slot and an action descriptor for every expression (custom
// slots nobody uses dropped everywhere), the user's custom expression
// names applied, and the viseme and expression sets made to hold the same
// bones with the head root's viseme clips on every viseme bone.
#include <algorithm>
#include <cmath>
#include <map>
#include <new>
#include <set>
#include <vector>

#include "FacialConversion.h"
#include "StepSupport.h"
#include "qv/character/AvatarProfile.h"
#include "qv/character/FacialProfile.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/converter/ExpressionSlots.h"
#include "qv/converter/NodeFinders.h"
#include "qv/facial/FacialSetup.h"
#include "qv/facial/FacialWeights.h"
#include "qv/facial/MorphData.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/facial/MorpherControl.h"
#include "qv/facial/RtsBlendControl.h"
#include "qv/object/Helpers.h"

namespace QV::Convert {
namespace {

using Row = std::vector<CTransform<float>>;
using BoneSet = CFacialProfile::CBoneSet;

// Folds the rows of the older bone sets into one expression table, then brings names, weights and
// clips in line with it. UpgradeFacialProfileExpressions copies the old rows before it clears
// their sets, BuildDescriptors decides which custom slots go, and RemoveDroppedSlots acts on the
// DescriptorPass it filled. That decision looks for reference weight controls below a character's
// morphers, so the morphers must have been rewired by then. ApplyCustomExpressionNames moves
// slider names into descriptors, weights and blend targets. MergeFacialBoneSets levels the viseme
// and expression sets and ends with AddBoneVisemeClips, which works on the merged list.
constexpr std::size_t kLeftEyeSet = 2, kRightEyeSet = 3, kHeadSet = 4, kJawSet = 5;
const WString kPresetNodeName = u"AvatarPresetFacialMorph";

// Every component within 1e-5 of the identity, quaternions as stored.
bool NearIdentity(const CTransform<float>& t) {
  // The comparison is strict: a Translate.x of 0.00002 counts as movement, 0.000005 does not. A
  // NaN component is not near anything, so it counts as movement too.
  auto near = [](float a, float b) { return std::fabs(a - b) < 1e-5f; };
  auto unit = [&](const CQuaternion<float>& q) { return near(q.x, 0) && near(q.y, 0) && near(q.z, 0) && near(q.w, 1); };
  return near(t.Sign, 1) && near(t.Scale.x, 1) && near(t.Scale.y, 1) && near(t.Scale.z, 1) && unit(t.Stretch) &&
         unit(t.Rotate) && near(t.Translate.x, 0) && near(t.Translate.y, 0) && near(t.Translate.z, 0);
}

// Whether an enabled bone of the expression set moves under the column of
// that name.
bool IsExpressionColumnUsed(const CFacialProfile& profile, const WString& name) {
  const BoneSet& set = profile.BoneSet(1);
  // The column is found by name, so the caller has to pass the slider's own name where a slot was
  // renamed. A name without a column counts as unused.
  const auto at = std::find(set.ColumnNames.begin(), set.ColumnNames.end(), name);
  if (at == set.ColumnNames.end()) return false;
  const std::size_t n = static_cast<std::size_t>(at - set.ColumnNames.begin());
  // Bones, Enabled and the rows are parallel lists that may differ in length. A bone without a
  // flag, or with a row too short for column n, is passed over.
  for (std::size_t i = 0; i < set.Bones.size() && i < set.TransformTable.size(); ++i)
    if (i < set.Enabled.size() && set.Enabled[i] && n < set.TransformTable[i].size() &&
        !NearIdentity(set.TransformTable[i][n]))
      return true;
  return false;
}

// A target that exists but is near zero counts as missing, so an empty one does not keep a custom
// slot alive.
bool HasLiveTarget(CMorpherControl& morpher, std::size_t index) {
  CPointer<CMorphData> target = morpher.GetMorphTarget(index);
  return target && !target->IsNearZero(1e-5f);
}

// The new row of each bone of an older set: 144 identity columns with the
// set's columns [from, from + count) placed from column `to` on.
void AppendRows(const BoneSet& set, std::size_t from, std::size_t count, std::size_t to, std::vector<Row>& rows) {
  // One row is appended per entry of Bones even where the table is shorter, so that the rows stay
  // aligned with the bone list the caller builds.
  for (std::size_t i = 0; i < set.Bones.size(); ++i) {
    Row row(kExpressionSlotCount, CTransform<float>::Identity());
    // With from 60, count 64 and to 80, column 60 lands in 80 and column 123 in 143. A source row
    // of 70 columns fills 80 to 89 and leaves the rest at identity. The caller must keep to +
    // count within the 144 columns, as the write is not range-checked.
    if (i < set.TransformTable.size())
      for (std::size_t c = 0; c < count && from + c < set.TransformTable[i].size(); ++c)
        row[to + c] = set.TransformTable[i][from + c];
    rows.push_back(std::move(row));
  }
}

// Null bones are skipped, so positions in the result need not match positions in the set.
std::vector<WString> BoneNames(const BoneSet& set) {
  std::vector<WString> names;
  for (CBase* bone : set.Bones)
    if (bone) names.push_back(bone->GetName());
  return names;
}

// Filled by BuildDescriptors and read by RemoveDroppedSlots. Names holds the kept slots in slot
// order. DroppedSlots is a sorted set, which lets the removal walk it from the highest slot down.
struct DescriptorPass {
  bool Preset = false;
  std::vector<WString> Names;
  std::set<std::uint32_t> DroppedSlots;
  std::set<WString> DroppedNames;
};

// The morphers the pass asks for targets and removes targets from: the
// character's facial morphers, or every morpher below the preset node.
Result PassMorphers(CNode* root, bool preset, std::vector<CMorpherControl*>& out) {
  out.clear();
  // Allocation failures while collecting or copying become a result code here, so the callers deal
  // with a Result alone.
  try {
    if (preset) {
      out = CollectDistinct<CMorpherControl>(*root, false);
      return QV_OK;
    }
    std::set<CMorpherControl*> found;
    QV_TRY(CollectCharacterFacialMorphers(root, found));
    out.assign(found.begin(), found.end());
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// One of the two tests that keep a custom slot; the other is IsExpressionColumnUsed. On a
// character, a failed listing counts as having no target.
bool SlotHasMorphTarget(CNode* root, bool preset, std::uint32_t slot) {
  std::vector<CMorpherControl*> morphers;
  // A preset node whose morphers cannot be listed keeps the slot.
  if (Failed(PassMorphers(root, preset, morphers))) return preset;
  for (CMorpherControl* m : morphers) {
    if (!preset && !FindBelow<CRefMorphWeightControl>(m)) continue;
    // Slot weights start at morph target 16, so slot 80 is looked for at target 96.
    if (HasLiveTarget(*m, slot + kFacialMorphFirstWeightChannel)) return true;
  }
  return false;
}

Result BuildDescriptors(CNode* root, CFacialProfile& profile, DescriptorPass& pass) {
  pass.Names.clear();
  const std::vector<CFacialProfile::CExpressionSlider> sliders = profile.GetCustomExpressionSliders();
  for (std::uint32_t s = 0; s < kExpressionSlotCount; ++s) {
    WString name = pass.Preset ? GetPresetExpressionSlotName(s) : GetExpressionSlotName(s);
    const WString category = pass.Preset ? GetPresetExpressionSlotCategory(s) : GetExpressionSlotCategory(s);
    const bool custom = s >= kFirstCustomExpressionSlot;
    if (custom) {
      // The slider list runs 16 behind the slots: slot 100 reads entry 84. A slot past the end of
      // the list, or whose slider is not marked Renamed, keeps its default name.
      const std::size_t entry = s - 16;
      if (entry < sliders.size() && sliders[entry].Renamed) name = sliders[entry].Name;
      // A slot goes only when both tests fail: a live morph target without bone movement keeps it,
      // and so does bone movement without a target.
      if (!SlotHasMorphTarget(root, pass.Preset, s) && !IsExpressionColumnUsed(profile, name)) {
        try {
          pass.DroppedSlots.insert(s);
          pass.DroppedNames.insert(name);
        } catch (const std::bad_alloc&) {
          return QV_E_OUT_OF_MEMORY;
        }
        continue;
      }
    }
    CFacialProfile::CActionDescriptor* descriptor = profile.GetOrCreateActionDescriptor(name, custom);
    // The group has to exist before the descriptor is moved into it on the next line.
    if (!descriptor || !profile.GetOrCreateActionDescriptorGroup(category)) return QV_E_OUT_OF_MEMORY;
    QV_TRY(profile.MoveActionDescriptorToGroup(name, category));
    pass.Names.push_back(descriptor->GetName());
  }
  return QV_OK;
}

// The dropped slots leave the morphers (highest first, so that the lower
// positions stay), their reference weight lists, the weight channels and
// the facial bones' blend targets.
Result RemoveDroppedSlots(CNode* root, CFacialProfile& profile, const DescriptorPass& pass) {
  std::vector<CMorpherControl*> morphers;
  // When the morphers cannot be listed, this part is skipped and the character's weight channels
  // and bones below are still handled.
  if (!Failed(PassMorphers(root, pass.Preset, morphers))) {
    // Example with slots 90 and 100 dropped: taking 90 first would shift slot 100 to position 99,
    // and the second removal would then hit slot 101.
    for (auto s = pass.DroppedSlots.rbegin(); s != pass.DroppedSlots.rend(); ++s)
      for (CMorpherControl* m : morphers) {
        QV_TRY(m->RemoveMorphTarget(*s + kFacialMorphFirstWeightChannel));
        if (pass.Preset) continue;
        if (auto* reference = FindBelow<CRefMorphWeightControl>(m)) {
          std::vector<WString> names = reference->GetWeightNameList();
          if (*s < names.size()) names.erase(names.begin() + static_cast<std::ptrdiff_t>(*s));
          reference->SetWeightNames(names);
        }
      }
  }
  if (pass.Preset) return QV_OK;

  CFacialWeightObject* object = FindFacialWeightObject(root);
  if (!object) return QV_OK;
  // A weight may be held under the slider's name or still under the slot's default name, so both
  // are tried.
  std::vector<WString> names(pass.DroppedNames.begin(), pass.DroppedNames.end());
  for (std::uint32_t s : pass.DroppedSlots) names.push_back(GetExpressionSlotName(s));
  for (CFacialWeightKeyControl* keys : CollectDistinct<CFacialWeightKeyControl>(*object, true))
    for (const WString& name : names) {
      // The list is fetched again for each name, because the previous RemoveWeight may have
      // changed it.
      const std::vector<WString>& held = keys->GetWeightNameList();
      if (std::find(held.begin(), held.end(), name) != held.end()) QV_TRY(keys->RemoveWeight(name));
    }
  for (CBase* bone : profile.BoneSet(1).Bones) {
    auto* node = ObjectCast<CTelra>(bone);
    auto* blend = node ? FindBelow<CRtsBlendControl>(node->GetControl()) : nullptr;
    if (!blend) continue;
    for (const WString& name : names) QV_TRY(blend->RemoveBlendTarget(name));
  }
  return QV_OK;
}

// The low byte of the id is ignored: 0x01000205 counts as 0x01000200 and passes, 0x01000301 is
// refused. Null is refused as well, so callers need no check of their own.
bool InMergeTypes(const CNode* root) {
  if (!root) return false;
  const std::uint32_t type = root->CustomID & 0xFFFFFF00u;
  return type >= 0x01000100u && type <= 0x01000400u && type != 0x01000300u;
}

// Bones of S that T lacks join T with n identity columns and S's flag.
Result MergeBoneSetInto(const BoneSet& source, BoneSet& target, std::size_t columns) {
  // The missing bones are gathered before the first AddBone, so the target list does not change
  // while it is searched. A source bone without a flag joins disabled.
  std::vector<std::pair<CBase*, bool>> missing;
  for (std::size_t i = 0; i < source.Bones.size(); ++i)
    if (std::find(target.Bones.begin(), target.Bones.end(), source.Bones[i]) == target.Bones.end())
      missing.emplace_back(source.Bones[i], i < source.Enabled.size() && source.Enabled[i]);
  for (const auto& [bone, enabled] : missing) {
    QV_TRY(target.AddBone(bone, columns));
    QV_TRY(target.SetBoneEnabled(bone, enabled));
  }
  return QV_OK;
}

// The content gets no keys here. It fills the clip's place, while the timing comes from the key
// given to AddPlacedClip.
Result MakeVisemeClipContent(CPointer<CKeyframeControl>& out) {
  out.Reset(new (std::nothrow) CKeyframeControl);
  if (!out) return QV_E_OUT_OF_MEMORY;
  out->SlaveMode = SM_IDENTITY_LOCAL;
  return QV_OK;
}

// Adds a clip to the channel, placed by a copy of `key` naming it.
Result AddPlacedClip(CRTSClipControl& channel, CControl* clip, CClipKey key) {
  // The count is read before the clip is added, so it is the new clip's index: with 3 layers
  // present the id is 3. The key is a by-value copy, and the caller's key keeps its own id.
  key.ClipID = static_cast<std::int32_t>(channel.Layers.size());
  QV_TRY(channel.AddClip(clip, false));
  return channel.SetClipKey(key);
}

}  // namespace

// Repeats the timing of the head root's viseme clips on the other enabled viseme bones, with new
// keyframe controls as content. A missing channel on the head or on one of those bones is bad
// data, and this is found before the first clip is added.
Result AddBoneVisemeClips(CNode* root) {
  if (!InMergeTypes(root)) return QV_NOTHING;
  CFacialProfile* profile = nullptr;
  if (const Result found = ProfileToConvert(root, profile); found != QV_OK) return found;
  auto* head = ObjectCast<CTelra>(profile->HeadRoot);
  CRTSClipControl* source = head && head->GetControl() ? FindVisemeChannel(head) : nullptr;
  if (!source) return QV_E_BAD_DATA;
  std::set<CRTSClipControl*> targets;
  const BoneSet& visemes = profile->Viseme();
  for (std::size_t i = 0; i < visemes.Bones.size(); ++i) {
    if (i >= visemes.Enabled.size() || !visemes.Enabled[i] || visemes.Bones[i] == profile->HeadRoot) continue;
    auto* bone = ObjectCast<CTelra>(visemes.Bones[i]);
    CRTSClipControl* channel = bone && bone->GetControl() ? FindVisemeChannel(bone) : nullptr;
    if (!channel) return QV_E_BAD_DATA;
    // Only channels without layers are filled, so a repeated run does not add the same clips
    // again.
    if (channel->Layers.empty()) targets.insert(channel);
  }
  for (const CClipKey& key : source->Keys) {
    CControl* content = source->SourceOf(key);
    if (!content) continue;  // a key that names no clip has nothing to follow
    auto* clips = ObjectCast<CRTSClipControl>(content);
    const bool keyed = content->IsKindOf(rtti::CKeyframeControl);
    if (!keyed && (!clips || clips->Keys.empty())) continue;
    for (CRTSClipControl* target : targets) {
      CPointer<CKeyframeControl> keys;
      QV_TRY(MakeVisemeClipContent(keys));
      if (keyed) {
        QV_TRY(AddPlacedClip(*target, keys.Get(), key));
        continue;
      }
      // A nested clip keeps its nesting: the wrapper takes the source's name, holds the new
      // content placed by the source's first inner key, and goes onto the bone's channel with the
      // outer key. The check for empty Keys above makes front() valid.
      CPointer<CRTSClipControl> wrapper(new (std::nothrow) CRTSClipControl);
      if (!wrapper) return QV_E_OUT_OF_MEMORY;
      wrapper->SetName(clips->GetName());
      QV_TRY(AddPlacedClip(*wrapper, keys.Get(), clips->Keys.front()));
      QV_TRY(AddPlacedClip(*target, wrapper.Get(), key));
    }
  }
  return QV_OK;
}

Result MergeFacialBoneSets(CNode* root) {
  if (!InMergeTypes(root)) return QV_NOTHING;
  CFacialProfile* profile = nullptr;
  if (const Result found = ProfileToConvert(root, profile); found != QV_OK) return found;
  // Example: visemes {A, B} and expression {B, C} give visemes {A, B, C} here and expression {B,
  // C, A} on the next line. New expression rows get one identity column per action descriptor, so
  // the descriptors must exist before this step.
  QV_TRY(MergeBoneSetInto(profile->Expression(), profile->Viseme(), 16));
  QV_TRY(MergeBoneSetInto(profile->Viseme(), profile->Expression(), profile->GetActionDescriptors().size()));
  // Comes after the merge so that bones which have just joined the viseme set get clips too.
  const Result r = AddBoneVisemeClips(root);
  return Failed(r) ? r : QV_OK;
}

Result UpgradeFacialProfileExpressions(CNode* root) {
  if (!root) return QV_E_BAD_DATA;
  if (root->IsCustomIdType(0x01000300u)) return QV_NOTHING;
  CFacialProfile* profile = nullptr;
  if (const Result found = ProfileToConvert(root, profile); found != QV_OK) return found;
  // BuildDescriptors creates groups, so their presence marks a profile that has been upgraded, and
  // a second run stops here.
  if (!profile->GetActionDescriptorGroups().empty()) return QV_NOTHING;

  const BoneSet& expression = profile->BoneSet(1);
  std::vector<CBase*> bones = expression.Bones;
  // The expression bones enter the list twice because two AppendRows calls below each add a row
  // for them. With 2 expression bones and 1 head bone, the head is entry 4 and its values are in
  // rows[4]. The set order of the next loop must match the order of those calls.
  bones.insert(bones.end(), expression.Bones.begin(), expression.Bones.end());
  for (std::size_t set : {kHeadSet, kJawSet, kLeftEyeSet, kRightEyeSet})
    bones.insert(bones.end(), profile->BoneSet(set).Bones.begin(), profile->BoneSet(set).Bones.end());
  std::vector<Row> rows;
  try {
    // Together the calls cover the 144 columns without overlap: expression 0 to 59 and 80 to 143,
    // head 60 to 65, jaw 66 to 71, left eye 72 to 75, right eye 76 to 79.
    AppendRows(expression, 0, 60, 0, rows);
    AppendRows(expression, 60, 64, 80, rows);
    AppendRows(profile->BoneSet(kHeadSet), 0, 6, 60, rows);
    AppendRows(profile->BoneSet(kJawSet), 0, 6, 66, rows);
    AppendRows(profile->BoneSet(kLeftEyeSet), 0, 4, 72, rows);
    AppendRows(profile->BoneSet(kRightEyeSet), 0, 4, 76, rows);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  // The eye bone names are saved now, because the two eye sets are cleared a few lines below.
  if (auto* avatar = OwnCustomData<CAvatarProfile>(root)) {
    avatar->SetLeftEyeBones(BoneNames(profile->BoneSet(kLeftEyeSet)));
    avatar->SetRightEyeBones(BoneNames(profile->BoneSet(kRightEyeSet)));
  }
  QV_TRY(profile->Expression().SetBones(bones, true));
  for (std::size_t set : {kHeadSet, kJawSet, kLeftEyeSet, kRightEyeSet}) QV_TRY(profile->BoneSet(set).Clear());

  DescriptorPass pass;
  pass.Preset = root->NameRef() == kPresetNodeName;
  QV_TRY(BuildDescriptors(root, *profile, pass));
  QV_TRY(RemoveDroppedSlots(root, *profile, pass));
  return profile->Expression().SetTransformRowsAndNames(rows, pass.Names);
}

Result ApplyCustomExpressionNames(CNode* root) {
  if (!root) return QV_E_BAD_DATA;
  if (root->IsCustomIdType(0x01000300u)) return QV_NOTHING;
  CFacialProfile* profile = nullptr;
  if (const Result found = ProfileToConvert(root, profile); found != QV_OK) return found;
  const std::vector<CFacialProfile::CExpressionSlider> sliders = profile->GetCustomExpressionSliders();
  // A finished run leaves no sliders and a filled name list, which is the state this test looks
  // for.
  if (sliders.empty() && !profile->ExpressionControlWeightNameList.empty()) return QV_NOTHING;

  std::map<WString, WString> renames;
  try {
    for (std::uint32_t s = kFirstCustomExpressionSlot; s < kExpressionSlotCount; ++s)
      if (s - 16 < sliders.size() && sliders[s - 16].Renamed)
        renames.emplace(GetExpressionSlotName(s), sliders[s - 16].Name);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  for (CFacialProfile::CActionDescriptor* d : profile->GetGroupedActionDescriptors())
    if (auto to = renames.find(d->GetName()); to != renames.end())
      (void)profile->RenameActionDescriptor(to->first, to->second);

  std::vector<WString> names;
  if (DirectChildNode(root, u"QV_BoneRoot")) {
    CFacialWeightObject* object = FindFacialWeightObject(root);
    const std::vector<CRefMorphWeightControl*> references = CollectDistinct<CRefMorphWeightControl>(*root, false);
    const std::vector<CRtsBlendControl*> blends = CollectDistinct<CRtsBlendControl>(*root, false);
    for (const auto& [from, to] : renames) {
      if (object) QV_TRY(object->RenameWeight(from, to));
      for (CRefMorphWeightControl* r : references) {
        const std::vector<WString>& list = r->GetWeightNameList();
        if (auto at = std::find(list.begin(), list.end(), from); at != list.end())
          (void)r->SetWeightName(static_cast<std::uint32_t>(at - list.begin()), to);
      }
      for (CRtsBlendControl* b : blends) {
        const std::vector<WString>& list = b->GetWeightNameList();
        if (auto at = std::find(list.begin(), list.end(), from); at != list.end())
          (void)b->SetWeightName(static_cast<std::size_t>(at - list.begin()), to);
      }
    }
    // Read after the renames, so the profile receives the new names. The first reference control
    // is preferred, then the first blend control; with neither, the stored list is empty.
    if (!references.empty())
      names = references.front()->GetWeightNameList();
    else if (!blends.empty())
      names = blends.front()->GetWeightNameList();
  } else {
    if (!profile->ExpressionControlWeightNameList.empty()) return QV_OK;
    names = DefaultExpressionWeightNames();
    for (WString& name : names)
      if (auto to = renames.find(name); to != renames.end()) name = to->second;
  }
  profile->SetExpressionControlWeightNames(names);
  profile->CustomExpressionSliders.clear();
  profile->SetModified(true);
  return QV_OK;
}

}  // namespace QV::Convert
