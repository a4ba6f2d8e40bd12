// Older characters and skeletons: the renaming to the current bone names,
// the rest rebase of skeletons older than 4000000, and the bone-map
// retarget of an older skeleton's motion onto the current skeleton.
#include <algorithm>
#include <cmath>
#include <map>
#include <new>
#include <set>
#include <unordered_map>

#include "qv/character/CharacterData.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/LinkControl.h"
#include "qv/control/RTSControl.h"
#include "qv/foundation/Matrix4.h"
#include "qv/foundation/Profile.h"
#include "qv/kernel/KZKernel.h"
#include "qv/kernel/LegacyConversion.h"
#include "qv/object/Catalogue.h"
#include "qv/persistence/ContentFiles.h"
#include "qv/persistence/Stream.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

// The search filter holds pointers to the caller's class and name, so both must stay alive for the
// call. A null root answers null, which lets callers nest searches, such as the head under the
// bones or a material under a mesh, and test just the last result.
CBase* FindExact(CBase* root, const WString& name, const CRtti& rtti) {
  if (!root) return nullptr;
  ObjectFilter filter;
  filter.Rtti = &rtti;
  filter.Name = &name;
  return root->FindObject(filter);
}
CNode* FindNode(CBase* root, const WString& name) {
  return static_cast<CNode*>(FindExact(root, name, CNode::Rtti()));
}
CBase* FirstOfClass(CBase* root, const CRtti& rtti) {
  if (!root) return nullptr;
  ObjectFilter filter;
  filter.Rtti = &rtti;
  return root->FindObject(filter);
}

// The nodes of a node (itself first), exact class, each once.
std::vector<CNode*> NodesOf(CBase* root) {
  std::vector<CNode*> out;
  if (!root) return out;
  std::vector<CBase*> found;
  ObjectFilter filter;
  filter.Rtti = &CNode::Rtti();
  root->CollectObjects(found, filter);
  std::set<CBase*> seen;
  for (CBase* o : found)
    if (seen.insert(o).second) out.push_back(static_cast<CNode*>(o));
  return out;
}

void Rename(CBase* object, const WString& name) {
  if (object) object->SetName(name);
}

using Pairs = std::vector<std::pair<const char16_t*, const char16_t*>>;

// Adds the rows that both tables share. For side R, finger 0, the three joints give RFinger0 to
// QV_R_Finger00, RFinger01 to QV_R_Finger01 and RFinger02 to QV_R_Finger02: the first older joint
// has no joint digit, the current one does.
void AppendFingersAndExtras(Pairs& table) {
  static const WString sides[] = {u"R", u"L"};
  // The tables keep raw character pointers, so the built finger names need storage that lives as
  // long as the tables do. It is filled completely on the first call, before a pointer is taken,
  // and must not grow later, or the pointers in an earlier table would dangle.
  static std::vector<std::pair<WString, WString>> storage;
  if (storage.empty()) {
    for (const WString& side : sides)
      for (int f = 0; f < 5; ++f)
        for (int j = 0; j < 3; ++j) {
          WString old = side + u"Finger" + WString(1, u'0' + f);
          if (j > 0) old += WString(1, u'0' + j);
          storage.emplace_back(old, u"QV_" + side + u"_Finger" + WString(1, u'0' + f) + WString(1, u'0' + j));
        }
  }
  for (const auto& [o, n] : storage) table.emplace_back(o.c_str(), n.c_str());
  const Pairs extras = {{u"R_Abdominal", u"QV_R_Abdominal"}, {u"R_Abdominal01", u"QV_R_AbdominalNub"},
                        {u"L_Abdominal", u"QV_L_Abdominal"}, {u"L_Abdominal01", u"QV_L_AbdominalNub"},
                        {u"RBreast", u"QV_R_Breast"},         {u"RBreast01", u"QV_R_Breast01"},
                        {u"RBreast02", u"QV_R_BreastNub"},    {u"LBreast", u"QV_L_Breast"},
                        {u"LBreast01", u"QV_L_Breast01"},     {u"LBreast02", u"QV_L_BreastNub"}};
  table.insert(table.end(), extras.begin(), extras.end());
}

// Names for a skeleton without twist bones, where RLowLeg is the whole calf and RHand the hand
// itself. Built once on first use and then shared.
const Pairs& TableA() {
  static const Pairs table = [] {
    Pairs t = {{u"Head", u"QV_Head"},         {u"Neck", u"QV_Neck"},          {u"UpperTorso", u"QV_Spine01"},
               {u"LowerTorso", u"QV_Hips"},   {u"MPelvis", u"QV_Pelvis"},     {u"RPelvis", u"QV_R_Pelvis"},
               {u"RThigh", u"QV_R_Thigh"},    {u"RLowLeg", u"QV_R_Calf"},     {u"LPelvis", u"QV_L_Pelvis"},
               {u"LThigh", u"QV_L_Thigh"},    {u"LLowLeg", u"QV_L_Calf"},     {u"RFoot", u"QV_R_Foot"},
               {u"RToe0", u"QV_R_Toe"},       {u"LFoot", u"QV_L_Foot"},       {u"LToe0", u"QV_L_Toe"},
               {u"RCollar", u"QV_R_Clavicle"}, {u"RUpArm", u"QV_R_UpperArm"}, {u"RLowArm", u"QV_R_Forearm"},
               {u"RHand", u"QV_R_Hand"},      {u"LCollar", u"QV_L_Clavicle"}, {u"LUpArm", u"QV_L_UpperArm"},
               {u"LLowArm", u"QV_L_Forearm"}, {u"LHand", u"QV_L_Hand"}};
    AppendFingersAndExtras(t);
    return t;
  }();
  return table;
}

// Names for a skeleton with twist bones. The same older name can mean another bone here: RHand
// becomes QV_R_HandTwist and RHand01 becomes QV_R_Hand, while table A turns RHand into QV_R_Hand.
// Choosing the wrong table therefore gives valid but wrong names, not an error.
const Pairs& TableB() {
  static const Pairs table = [] {
    Pairs t = {{u"Head", u"QV_Head"},
               {u"Neck", u"QV_Neck"},
               {u"Neck01", u"QV_NeckTwist01"},
               {u"UpperTorso", u"QV_Spine01"},
               {u"LowerTorso01", u"QV_Waist"},
               {u"LowerTorso", u"QV_Hips"},
               {u"MPelvis", u"QV_Pelvis"},
               {u"RPelvis", u"QV_R_Pelvis"},
               {u"RThigh01", u"QV_R_ThighTwist01"},
               {u"RThigh", u"QV_R_ThighTwist02"},
               {u"LPelvis", u"QV_L_Pelvis"},
               {u"LThigh01", u"QV_L_ThighTwist01"},
               {u"LThigh", u"QV_L_ThighTwist02"},
               {u"RLowLeg01", u"QV_R_CalfTwist01"},
               {u"RLowLeg", u"QV_R_CalfTwist02"},
               {u"RLowLeg02", u"QV_R_CalfTwist03"},
               {u"LLowLeg01", u"QV_L_CalfTwist01"},
               {u"LLowLeg", u"QV_L_CalfTwist02"},
               {u"LLowLeg02", u"QV_L_CalfTwist03"},
               {u"RFoot", u"QV_R_Foot"},
               {u"RToe0", u"QV_R_Toe"},
               {u"LFoot", u"QV_L_Foot"},
               {u"LToe0", u"QV_L_Toe"},
               {u"RCollar", u"QV_R_Clavicle"},
               {u"RUpArm01", u"QV_R_UpperArmTwist01"},
               {u"RUpArm", u"QV_R_UpperArmTwist02"},
               {u"LCollar", u"QV_L_Clavicle"},
               {u"LUpArm01", u"QV_L_UpperArmTwist01"},
               {u"LUpArm", u"QV_L_UpperArmTwist02"},
               {u"RLowArm01", u"QV_R_ForearmTwist01"},
               {u"RLowArm", u"QV_R_ForearmTwist02"},
               {u"RLowArm02", u"QV_R_ForearmTwist03"},
               {u"LLowArm01", u"QV_L_ForearmTwist01"},
               {u"LLowArm", u"QV_L_ForearmTwist02"},
               {u"LLowArm02", u"QV_L_ForearmTwist03"},
               {u"RHand01", u"QV_R_Hand"},
               {u"RHand", u"QV_R_HandTwist"},
               {u"LHand01", u"QV_L_Hand"},
               {u"LHand", u"QV_L_HandTwist"}};
    AppendFingersAndExtras(t);
    return t;
  }();
  return table;
}

// Compares whole names and takes the first match. A name that is not in the table comes back
// unchanged, so callers compare the answer with the old name to see whether there is anything to
// rename.
WString MapBy(const Pairs& table, const WString& name) {
  for (const auto& [o, n] : table)
    if (name == o) return n;
  return name;
}

// The older bone names: the left column of table B.
bool IsOlderBoneName(const WString& name) {
  const Pairs& b = TableB();
  return std::any_of(b.begin(), b.end(), [&](const auto& p) { return name == p.first; });
}

// Bones whose rotation and translation RebaseOlderSkeleton leaves alone; it takes just scale and
// stretch for them. The names are the older ones.
bool IsKeptRotationBone(const WString& name) {
  return name == u"MPelvis" || name == u"L_Abdominal" || name == u"R_Abdominal" || name == u"L_Abdominal01" ||
         name == u"R_Abdominal01";
}

}  // namespace

WString MapOlderBoneName(const WString& name) { return MapBy(TableA(), name); }
WString MapOlderTwistBoneName(const WString& name) { return MapBy(TableB(), name); }

// Works by older names throughout, so a second run finds little left to rename. Parts that are
// absent are skipped, and the answer is QV_OK even when nothing matched. The motion and bone trees
// are renamed for every character type; the head, hair and body parts just for the standard type.
Result RenameOlderCharacterParts(CNode* root) {
  if (!root) return QV_OK;
  CNode* motion = FindNode(root, u"MotionRoot");
  CNode* bones = FindNode(root, u"BoneRoot");
  Rename(motion, u"QV_MotionRoot");
  Rename(bones, u"QV_BoneRoot");
  if (root->GetCustomData()) {
    if (auto* data = ObjectCast<CCharacterData>(FirstOfClass(root->GetCustomData(), CCharacterData::Rtti())))
      data->CharRootName = u"QV_Hips";
  }
  if (motion)
    for (CNode* n : NodesOf(motion)) {
      const WString renamed = MapOlderBoneName(n->NameRef());
      if (renamed != n->NameRef()) n->SetName(renamed);
    }
  CNode* head = nullptr;
  if (bones) {
    // The head is looked up before the loop below changes its name; the pointer is used further
    // down to search for eyes, teeth, tongue and hair.
    head = FindNode(bones, u"Head");
    // RLowLeg01 exists in table B alone, so it tells the two kinds of skeleton apart. It has to be
    // tested before the renaming, which would turn it into QV_R_CalfTwist01. The motion tree above
    // has no such test and goes by table A.
    const bool twist = FindNode(bones, u"RLowLeg01") != nullptr;
    for (CNode* n : NodesOf(bones)) {
      const WString renamed = twist ? MapOlderTwistBoneName(n->NameRef()) : MapOlderBoneName(n->NameRef());
      if (renamed != n->NameRef()) n->SetName(renamed);
    }
  }
  if (!root->IsCustomIdType(kCharacterTypeStandard)) return QV_OK;
  static const Pairs headParts = {{u"eye_R", u"QV_R_Eye"},
                                  {u"eye_L", u"QV_L_Eye"},
                                  {u"Normal Teeth_up", u"QV_UpperTeeth"},
                                  {u"Normal Teeth_dw", u"QV_DownTeeth"},
                                  {u"Tongue", u"QV_Tongue"}};
  if (head)
    for (CNode* n : NodesOf(head)) {
      for (const auto& [o, nw] : headParts) {
        if (n->NameRef() != o) continue;
        // Mesh and material are found through the older name and the node's subtree, so they are
        // fetched before the names change. Both eye materials get the one name QV_Iris; teeth and
        // tongue materials take the name of their node.
        CBase* mesh = FindExact(n, o, rtti::CTriMesh);
        CBase* material = FirstOfClass(mesh, rtti::CStandardMaterial);
        const WString to = nw;
        n->SetName(to);
        Rename(mesh, to);
        Rename(material, to == u"QV_L_Eye" || to == u"QV_R_Eye" ? WString(u"QV_Iris") : to);
        break;
      }
    }
  if (CNode* hair = FindNode(head, u"Hair")) {
    hair->SetName(u"QV_Hair");
    if (auto* mesh = ObjectCast<CSpatial>(FindExact(hair, u"Hair_Mesh", rtti::CTriMesh))) {
      CBase* material = FirstOfClass(mesh, rtti::CStandardMaterial);
      mesh->SetName(u"QV_HairMesh");
      // The mesh may sit under a node of the same older name; that node is renamed along with it.
      if (CSpatial* parent = mesh->GetParent(); parent && parent->NameRef() == u"Hair_Mesh")
        parent->SetName(u"QV_HairMesh");
      Rename(material, u"QV_Hair");
    }
  }
  // The mouth cavity is either a node of its own or a material on the face mesh. This step must
  // come before the body parts below, because they rename Face to QV_Face and the search for the
  // second form would then fail.
  if (CNode* cavity = FindNode(root, u"Normal Cavity")) {
    CBase* mesh = FindExact(cavity, u"Normal Cavity", rtti::CTriMesh);
    CBase* material = FirstOfClass(mesh, rtti::CStandardMaterial);
    cavity->SetName(u"QV_Cavity");
    Rename(mesh, u"QV_Cavity");
    Rename(material, u"QV_Cavity");
  } else if (CNode* face = FindNode(root, u"Face")) {
    CBase* mesh = FindExact(face, u"Face", rtti::CTriMesh);
    Rename(FindExact(mesh, u"Cavity", rtti::CStandardMaterial), u"QV_Cavity");
  }
  static const Pairs bodyParts = {{u"Lower", u"QV_Lower"}, {u"Upper", u"QV_Upper"}, {u"Face", u"QV_Face"},
                                  {u"Shoes", u"QV_Shoes"}, {u"Hands", u"QV_Hands"}, {u"Eyewinker", u"QV_Eyewinker"}};
  // Looks at direct children, not deeper nodes. The part's own material and its Skin material are
  // both looked up before the renaming; either may be missing, since Rename ignores null.
  for (std::size_t i = 0; i < root->GetChildCount(); ++i) {
    CSpatial* child = root->GetChild(i);
    if (!child) continue;
    for (const auto& [o, nw] : bodyParts) {
      if (child->NameRef() != o) continue;
      CBase* mesh = FindExact(child, o, rtti::CTriMesh);
      CBase* material = FindExact(mesh, o, rtti::CStandardMaterial);
      CBase* skin = FindExact(mesh, u"Skin", rtti::CStandardMaterial);
      child->SetName(nw);
      Rename(mesh, nw);
      Rename(material, nw);
      Rename(skin, u"QV_Skin");
      break;
    }
  }
  return QV_OK;
}

// Answers null for a node outside the category tested here, even if the node is itself called
// BoneRoot. FindOlderMotionRoot differs: there the category guards just the child search, and the
// node's own name counts in either case.
CNode* FindOlderBoneRoot(CNode* node) {
  if (!node || node->GetCustomIdCategory() != 0x01000000u) return nullptr;
  const WString name = u"BoneRoot";
  if (auto* child = static_cast<CNode*>(node->FindChild(&name, &CNode::Rtti(), false, false))) return child;
  return node->NameRef() == name ? node : nullptr;
}

CNode* FindOlderMotionRoot(CNode* node) {
  if (!node) return nullptr;
  const WString name = u"MotionRoot";
  if (node->GetCustomIdCategory() == 0x01000000u)
    if (auto* child = static_cast<CNode*>(node->FindChild(&name, &CNode::Rtti(), false, false))) return child;
  return node->NameRef() == name ? node : nullptr;
}

// Needs the older names, so it has to run before RenameOlderCharacterParts. Without a bone root it
// starts at LowerTorso, and with neither it answers QV_E_BAD_DATA. Nodes whose names are not older
// bone names keep their flags.
Result SetOlderBoneInheritFlags(CNode* root) {
  if (!root) return QV_E_BAD_DATA;
  CNode* start = FindOlderBoneRoot(root);
  if (!start) start = FindNode(root, u"LowerTorso");
  if (!start) return QV_E_BAD_DATA;
  for (CNode* n : NodesOf(start)) {
    if (!IsOlderBoneName(n->NameRef())) continue;
    n->Inherited = 448;
    n->SetModified(true);
  }
  return QV_OK;
}

// Rewrites each bone's local transform from the world pose at time 0, with the root set to
// identity first so that its own placement does not enter the pose. It searches for LowerTorso and
// other older names, so it must run before the renaming.
Result RebaseOlderSkeleton(CNode* root) {
  if (!root) return QV_E_BAD_DATA;
  root->Basis = CTransform<float>::Identity();
  root->SetModified(true);
  root->WorldMatrix = CMatrix4<float>();
  root->SetModified(true);
  // These pointers hold the controls while they are taken off the root. The link control is put
  // back on the motion root at the end; the keyframe control is not put back.
  CPointer<CBase> link, keys;
  if (CControl* first = root->GetControl()) {
    ObjectFilter linkFilter;
    linkFilter.Rtti = &CLinkControl::Rtti();
    link = first->FindObject(linkFilter);
    ObjectFilter keyFilter;
    keyFilter.Rtti = &CKeyframeControl::Rtti();
    keyFilter.Derived = true;
    keys = first->FindObject(keyFilter);
  }
  if (link) root->RemoveControl(static_cast<CChainedControl*>(static_cast<CControl*>(link.Get())));
  if (keys) root->RemoveControl(static_cast<CChainedControl*>(static_cast<CControl*>(keys.Get())));
  std::vector<CPointer<CNode>> held;
  for (CNode* n : NodesOf(FindNode(root, u"LowerTorso"))) held.emplace_back(n);
  QV_TRY(root->RemoveAllControls());
  QV_TRY(root->UpdateWorld(0, 0, 0.0f, true, 0));
  // Starts at 1 because entry 0 is LowerTorso itself, which keeps its transform. The world
  // matrices all come from the one update above and are not refreshed in the loop, so changing a
  // parent's basis first does not disturb the result for its children.
  for (std::size_t i = 1; i < held.size(); ++i) {
    CNode* node = held[i].Get();
    if (!IsOlderBoneName(node->NameRef())) continue;
    CTransform<float> world;
    if (Failed(CTransform<float>::FromMatrix(world, node->WorldMatrix))) continue;
    if (!IsKeptRotationBone(node->NameRef())) {
      auto* parent = node->GetParent();
      CMatrix4<float> inverse;
      if (!parent || !parent->WorldMatrix.Inverse(inverse)) continue;
      // World times the inverse of the parent's world gives the transform relative to the parent.
      // Sign, rotation and translation are taken from it, but scale and stretch come from the
      // bone's world transform. A matrix that cannot be inverted or split leaves the bone as it
      // was.
      CTransform<float> local;
      if (Failed(CTransform<float>::FromMatrix(local, node->WorldMatrix * inverse))) continue;
      node->Basis.Sign = local.Sign;
      node->Basis.Rotate = local.Rotate;
      node->Basis.Translate = local.Translate;
      node->Basis.Scale = world.Scale;
      node->Basis.Stretch = world.Stretch;
      node->SetModified(true);
    } else {
      CControl* first = node->GetControl();
      ObjectFilter filter;
      filter.Rtti = &CRTSControl::Rtti();
      filter.Derived = true;
      // A kept-rotation bone without an RTS control, or a class derived from it, is not touched at
      // all.
      if (!first || !first->FindObject(filter)) continue;
      node->Basis.Scale = world.Scale;
      node->Basis.Stretch = world.Stretch;
      node->SetModified(true);
    }
  }
  auto* linkControl = static_cast<CLinkControl*>(static_cast<CControl*>(link.Get()));
  if (linkControl && linkControl->GetLinkObjectAt(0))
    if (CNode* motion = FindOlderMotionRoot(root)) motion->AddControl(linkControl);
  return QV_OK;
}

// ---- IK bone identifiers and the bone map.

namespace {

// The position in this list is the identifier: FindIkBoneId answers index plus one. IBI_Hips is 1,
// IBI_RightFingerBase 22, IBI_Spine1 23, IBI_LeftHandThumb1 50 and IBI_RightCollarExtra 171.
// Inserting or reordering a name shifts the identifiers of the names after it.
const std::vector<WString>& IkBoneIdNames() {
  static const std::vector<WString> names = [] {
    std::vector<WString> n = {u"IBI_Hips",          u"IBI_LeftUpLeg",       u"IBI_LeftLeg",      u"IBI_LeftFoot",
                              u"IBI_RightUpLeg",    u"IBI_RightLeg",        u"IBI_RightFoot",    u"IBI_Spine",
                              u"IBI_LeftArm",       u"IBI_LeftForeArm",     u"IBI_LeftHand",     u"IBI_RightArm",
                              u"IBI_RightForeArm",  u"IBI_RightHand",       u"IBI_Head",         u"IBI_LeftToeBase",
                              u"IBI_RightToeBase",  u"IBI_LeftShoulder",    u"IBI_RightShoulder", u"IBI_Neck",
                              u"IBI_LeftFingerBase", u"IBI_RightFingerBase"};
    for (int i = 1; i <= 9; ++i) n.push_back(u"IBI_Spine" + WString(1, u'0' + i));
    for (int i = 1; i <= 9; ++i) n.push_back(u"IBI_Neck" + WString(1, u'0' + i));
    for (const char16_t* r : {u"IBI_LeftUpLegRoll", u"IBI_LeftLegRoll", u"IBI_RightUpLegRoll", u"IBI_RightLegRoll",
                              u"IBI_LeftArmRoll", u"IBI_LeftForeArmRoll", u"IBI_RightArmRoll",
                              u"IBI_RightForeArmRoll", u"IBI_HipsTranslation"})
      n.push_back(r);
    const char16_t* fingers[] = {u"Thumb", u"Index", u"Middle", u"Ring", u"Pinky", u"ExtraFinger"};
    for (const char16_t* limb : {u"LeftHand", u"RightHand", u"LeftFoot", u"RightFoot"})
      for (const char16_t* f : fingers)
        for (int i = 1; i <= 4; ++i) n.push_back(WString(u"IBI_") + limb + f + WString(1, u'0' + i));
    for (const char16_t* limb : {u"LeftInHand", u"RightInHand", u"LeftInFoot", u"RightInFoot"})
      for (const char16_t* f : fingers) n.push_back(WString(u"IBI_") + limb + f);
    n.push_back(u"IBI_LeftCollarExtra");
    n.push_back(u"IBI_RightCollarExtra");
    return n;
  }();
  return names;
}

// One map for the whole process, as is the target map below. LoadCharacterizeBoneMap replaces the
// contents, so a reference obtained through SourceBoneIdMap shows the latest load.
std::vector<SBoneIdRecord>& SourceMap() {
  static std::vector<SBoneIdRecord> map;
  return map;
}
std::vector<SBoneIdRecord>& TargetMap() {
  static std::vector<SBoneIdRecord> map;
  return map;
}

// Stops at a record with an empty name and identifier -1, which closes the list. The search goes
// on after a match, so with duplicate names the last record wins. The id is left untouched when
// nothing matches.
bool LookupBoneId(const CNode& node, const std::vector<SBoneIdRecord>& map, std::int32_t& id) {
  bool found = false;
  for (const SBoneIdRecord& r : map) {
    if (r.Name.empty() && r.Id == -1) break;
    if (r.Name == node.NameRef()) {
      id = r.Id;
      found = true;
    }
  }
  return found;
}

// The two skeletons keep different bones: the target list has QV_Spine02, QV_Pelvis and the ribs,
// the source list has the left and right pelvis and the abdominals. These are current names, so a
// skeleton must be renamed before it is filtered. Twist and nub bones are in neither list.
const std::vector<WString>& RetargetBoneNames(bool target) {
  static const auto make = [](bool t) {
    std::vector<WString> n;
    if (t) {
      n = {u"QV_Head", u"QV_Neck", u"QV_Spine02", u"QV_Spine01", u"QV_Waist", u"QV_Hips", u"QV_Pelvis",
           u"QV_L_Thigh", u"QV_L_Calf", u"QV_L_Foot", u"QV_L_Toe", u"QV_R_Thigh", u"QV_R_Calf", u"QV_R_Foot",
           u"QV_R_Toe"};
    } else {
      n = {u"QV_Head", u"QV_Neck", u"QV_Spine01", u"QV_Waist", u"QV_Hips", u"QV_L_Pelvis", u"QV_L_Thigh",
           u"QV_L_Calf", u"QV_L_Foot", u"QV_L_Toe", u"QV_R_Pelvis", u"QV_R_Thigh", u"QV_R_Calf", u"QV_R_Foot",
           u"QV_R_Toe"};
    }
    for (const WString side : {u"QV_L_", u"QV_R_"})
      for (const char16_t* b : {u"Clavicle", u"UpperArm", u"Forearm", u"Hand"}) n.push_back(side + b);
    for (const WString side : {u"QV_L_", u"QV_R_"})
      for (int f = 0; f < 5; ++f)
        for (int j = 0; j < 3; ++j) n.push_back(side + u"Finger" + WString(1, u'0' + f) + WString(1, u'0' + j));
    if (t) {
      n.push_back(u"QV_L_Ribs");
      n.push_back(u"QV_R_Ribs");
    } else {
      n.push_back(u"QV_L_Abdominal");
      n.push_back(u"QV_R_Abdominal");
    }
    return n;
  };
  static const std::vector<WString> source = make(false), targetNames = make(true);
  return target ? targetNames : source;
}

bool IsNameInList(const WString& name, const std::vector<WString>& list) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// The stream is local, so the caller's pointer is what keeps the skeleton after the return. A file
// whose root 0 is not a node gives QV_E_INVALID_ARG.
Result LoadSkeleton(const WString& path, CPointer<CNode>& root) {
  CStream stream;
  QV_TRY(OpenContentFile(stream, path, nullptr, 91));
  root = ObjectCast<CNode>(stream.GetRootNode(0));
  if (!root) return QV_E_INVALID_ARG;
  return QV_OK;
}

CKeyframeControl* KeyframeControlOf(CNode* node) {
  if (!node || !node->GetControl()) return nullptr;
  ObjectFilter filter;
  filter.Rtti = &CKeyframeControl::Rtti();
  return static_cast<CKeyframeControl*>(node->GetControl()->FindObject(filter));
}

// Keeps the listed bones with an identifier of the map; bones not listed
// leave the skeleton with their subtrees.
bool IsUnder(const CNode* node, const CNode* top) {
  for (const CSpatial* n = node; n; n = n->GetParent())
    if (n == top) return true;
  return false;
}

// Detaches, from the last to the first, the nodes of the list whose names
// are not retarget bones; answers the others that are still in the tree
// under top (a bone below a detached one leaves with it).
std::vector<CNode*> FilterRetargetBones(CNode* top, bool target, std::vector<CPointer<CNode>>& hold) {
  std::vector<CNode*> list = NodesOf(top);
  for (CNode* n : list) hold.emplace_back(n);
  const auto& names = RetargetBoneNames(target);
  for (std::size_t i = list.size(); i-- > 0;) {
    if (IsNameInList(list[i]->NameRef(), names)) continue;
    if (auto* parent = static_cast<CNode*>(list[i]->GetParent())) parent->DetachChild(list[i]);
  }
  std::vector<CNode*> kept;
  for (CNode* n : list)
    if (IsNameInList(n->NameRef(), names) && IsUnder(n, top)) kept.push_back(n);
  return kept;
}

// The retarget bones of a skeleton with their identifiers in the map.
void KeepRetargetBones(CNode* first, bool target, std::vector<CNode*>& bones, std::vector<std::int32_t>& ids,
                       std::vector<CPointer<CNode>>& hold) {
  if (!first) return;
  const auto& map = target ? TargetMap() : SourceMap();
  for (CNode* n : FilterRetargetBones(first, target, hold)) {
    std::int32_t id = -1;
    if (LookupBoneId(*n, map, id)) {
      bones.push_back(n);
      ids.push_back(id);
    }
  }
}

// Turns the last key time into playing time by dividing by the frequency, with 0 treated as 1. A
// last key at 3000 with frequency 2 ends at 1500.
QVTime EndTime(const CKeyframeControl& keys) {
  const float f = keys.Frequency != 0.0f ? keys.Frequency : 1.0f;
  return static_cast<QVTime>(std::lround(static_cast<float>(keys.GetLastKeyTime()) / f));
}

}  // namespace

std::int32_t FindIkBoneId(const WString& name) {
  const auto& names = IkBoneIdNames();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<std::int32_t>(i + 1);
  return -1;
}

const std::vector<SBoneIdRecord>& SourceBoneIdMap() { return SourceMap(); }
const std::vector<SBoneIdRecord>& TargetBoneIdMap() { return TargetMap(); }

Result LoadCharacterizeBoneMap(const WString& path) {
  CProfile profile;
  QV_TRY(profile.Open(path));
  // The key is the bone name and the value the IK name. An entry whose value is not a known IK
  // name is dropped without an error.
  auto read = [&](const char16_t* section, std::vector<SBoneIdRecord>& out) {
    CProfile::Entries entries;
    profile.GetSectionEntries(section, entries);
    for (const auto& [key, value] : entries) {
      const std::int32_t id = FindIkBoneId(value);
      if (id != -1) out.push_back({key, id});
    }
  };
  std::vector<SBoneIdRecord> a, b;
  read(u"MapA", a);
  // MapA must yield at least one usable entry. Both sections are read into local lists first, so
  // this exit leaves the previous maps in place. MapB is optional, and without it the target map
  // ends up empty.
  if (a.empty()) return QV_E_IO;
  read(u"MapB", b);
  a.push_back({});
  SourceMap() = std::move(a);
  TargetMap().clear();
  if (!b.empty()) {
    b.push_back({});
    TargetMap() = std::move(b);
  }
  return QV_OK;
}

// Divides the source's hip height, as pelvis drop plus leg length, by the character's. With 10 +
// 90 for the source, 5 + 75 for the character and factor 1 the ratio is 1.25. It answers 0 when a
// foot or thigh is missing, a foot is not below its thigh, or the divisor is 0.
float ComputeLegScaleRatio(CNode* sourceRoot, CNode* characterRoot, float factor) {
  CNode* ch = FindNode(characterRoot, u"QV_Hips");
  CNode* sh = FindNode(sourceRoot, u"QV_Hips");
  CNode* cFoot = FindNode(ch, u"QV_L_Foot");
  CNode* cThigh = FindNode(ch, u"QV_L_Thigh");
  CNode* sFoot = FindNode(sh, u"QV_L_Foot");
  CNode* sThigh = FindNode(sh, u"QV_L_Thigh");
  if (!cFoot || !cThigh || !sFoot || !sThigh) return 0.0f;
  auto legLength = [](CNode* foot, CNode* thigh, float& length) {
    length = 0.0f;
    // Adds up the offsets from the foot up to, but not including, the thigh, each scaled by its
    // parent's scale. For a chain of thigh, calf and foot that is the foot's offset plus the
    // calf's.
    for (CNode* n = foot; n != thigh; n = static_cast<CNode*>(n->GetParent())) {
      auto* parent = static_cast<CNode*>(n->GetParent());
      if (!parent) return false;  // the foot is not below its thigh
      const auto& t = n->Basis.Translate;
      const auto& s = parent->Basis.Scale;
      length += std::sqrt(t.x * s.x * t.x * s.x + t.y * s.y * t.y * s.y + t.z * s.z * t.z * s.z);
    }
    return true;
  };
  // Distance from the hips to the midpoint between both thighs, each thigh placed by its own local
  // matrix times that of the hips. A missing thigh counts as 0.
  auto pelvisDrop = [](CNode* hips) {
    CNode* l = FindNode(hips, u"QV_L_Thigh");
    CNode* r = FindNode(hips, u"QV_R_Thigh");
    if (!l || !r) return 0.0f;
    const CMatrix4<float> h = hips->Basis.GetMatrix();
    const auto a = (l->Basis.GetMatrix() * h).GetTranslation();
    const auto b = (r->Basis.GetMatrix() * h).GetTranslation();
    const auto& ht = hips->Basis.Translate;
    const float x = (a.x + b.x) * 0.5f - ht.x, y = (a.y + b.y) * 0.5f - ht.y, z = (a.z + b.z) * 0.5f - ht.z;
    return std::sqrt(x * x + y * y + z * z);
  };
  float lc = 0.0f, ls = 0.0f;
  if (!legLength(cFoot, cThigh, lc) || !legLength(sFoot, sThigh, ls)) return 0.0f;
  const float denominator = pelvisDrop(ch) + lc;
  if (denominator == 0.0f) return 0.0f;
  return factor * (pelvisDrop(sh) + ls) / denominator;
}

namespace {

// Copies the motion's keys onto the source skeleton of the rig, plays the rig, records the target
// skeleton's pose as keys, and finally puts the target hips in place of the root's children.
Result BakeRetargetedMotion(CNode* root, CNode& rig, std::uint32_t fileVersion) {
  const bool older = fileVersion < 4000000u;
  CNode* source = FindNode(&rig, u"QV_MotionRoot");
  float offsetZ = 0.0f;
  // Both steps look for older bone names, so they come before the renaming below. The height
  // offset is added to the hips before scaling and applies just to older files.
  if (older) {
    QV_TRY(SetOlderBoneInheritFlags(root));
    QV_TRY(RebaseOlderSkeleton(root));
    offsetZ = -670.0f;
  }
  QV_TRY(root->UpdateWorld(0, 0, 0.0f, true, 0));
  QV_TRY(rig.UpdateWorld(0, 0, 0.0f, true, 0));
  QV_TRY(RenameOlderCharacterParts(root));
  const float d = ComputeLegScaleRatio(source, root, older ? 1.03523f : 1.0f);
  CNode* hips = FindNode(root, u"QV_Hips");
  CNode* sourceHips = FindNode(source, u"QV_Hips");
  if (!hips || !sourceHips) return QV_E_BAD_DATA;
  CKeyframeControl* h = KeyframeControlOf(hips);
  CKeyframeControl* k = KeyframeControlOf(sourceHips);
  if (!h || !k) return QV_E_BAD_DATA;
  const WString keyName = h->NameRef();
  QVTime end = EndTime(*h);
  QV_TRY(k->RemoveAllKeys());
  // The hips take the whole key, with the translation scaled by the leg ratio so that the stride
  // fits the source skeleton.
  for (const CRtsKey& key : h->GetRtsKeys()) {
    CTransform<float> t = key.Value;
    t.Translate = {t.Translate.x * d, t.Translate.y * d, (t.Translate.z + offsetZ) * d};
    QV_TRY(k->SetKeyAt(key.Time, t, key.TransitionType, key.TransitionStrength));
  }
  const std::vector<CNode*> bones = NodesOf(hips);
  // Entry 0 is the hips, done above. The other bones take just the rotation from the key and keep
  // the rig bone's own translation and scale, so its proportions survive. Each bone needs a
  // counterpart of the same name, and both need a keyframe control; otherwise the bake ends with
  // QV_E_BAD_DATA.
  for (std::size_t i = 1; i < bones.size(); ++i) {
    CNode* f = FindNode(sourceHips, bones[i]->NameRef());
    CKeyframeControl* hb = KeyframeControlOf(bones[i]);
    CKeyframeControl* kb = KeyframeControlOf(f);
    if (!f || !hb || !kb) return QV_E_BAD_DATA;
    end = std::max(end, EndTime(*hb));
    QV_TRY(kb->RemoveAllKeys());
    for (const CRtsKey& key : hb->GetRtsKeys()) {
      CTransform<float> t = f->Basis;
      t.Rotate = key.Value.Rotate;
      QV_TRY(kb->SetKeyAt(key.Time, t, key.TransitionType, key.TransitionStrength));
    }
  }
  // Holds the target hips from here on, so that they survive being detached from the rig before
  // they are attached to the root.
  CPointer<CNode> targetHips(FindNode(FindNode(&rig, u"QV_BoneRoot"), u"QV_Hips"));
  if (!targetHips) return QV_E_BAD_DATA;
  std::vector<CPointer<CNode>> hold;
  const std::vector<CNode*> kept = FilterRetargetBones(targetHips.Get(), true, hold);
  std::vector<CKeyframeControl*> controls;
  for (CNode* n : kept) {
    CKeyframeControl* c = KeyframeControlOf(n);
    if (!c) return QV_E_BAD_DATA;
    c->SetName(keyName);
    c->SetModified(true);
    QV_TRY(c->RemoveAllKeys());
    controls.push_back(c);
  }
  // Samples every 500 time units and always once exactly at the end. With an end of 1200 the
  // samples fall at 0, 500, 1000 and 1200; the next step goes to 1700 and leaves the loop. An end
  // of 0 gives the single sample at 0.
  for (QVTime t = 0; t <= end;) {
    QV_TRY(rig.UpdateWorld(t, 0, 0.0f, true, 0));
    for (std::size_t i = 0; i < kept.size(); ++i) {
      CNode* n = kept[i];
      CMatrix4<float> local = n->WorldMatrix;
      // The keys are local values, so the parent's part is taken out of the world matrix according
      // to the bone's inherit flags.
      RemoveParentWorld(local, n->GetParent(), n->Inherited);
      CTransform<float> value;
      QV_TRY(CTransform<float>::FromMatrix(value, local));
      QV_TRY(controls[i]->SetKeyAt(t, value, TT_NONE, 50.0f));
    }
    if (t < end && t + 500 >= end) t = end;
    else t += 500;
  }
  // The retarget controls that follow each baked keyframe control go.
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (CChainedControl* next = controls[i]->GetNextControl()) kept[i]->RemoveControl(next);
    controls[i]->SetModified(true);
  }
  if (auto* parent = static_cast<CNode*>(targetHips->GetParent())) QV_TRY(parent->DetachChild(targetHips.Get()));
  QV_TRY(root->DetachAllChildren());
  return root->AttachChild(targetHips.Get());
}

}  // namespace

// The file names are appended directly to the default folder, so it must end with a separator. The
// root is changed in place, and an error on the way can leave it partly converted.
Result ConvertLegacyCharacterByBoneMap(CNode* root, std::uint32_t fileVersion, const WString& defaultFolder,
                                       const WString& targetSkeletonFile, const WString& sourceSkeletonFile,
                                       const RetargetRigBinder& binder) {
  if (!root) return QV_E_INVALID_ARG;
  QV_TRY(LoadCharacterizeBoneMap(defaultFolder + u"Characterize_HumanMotionToKestra5.ini"));
  // The left hand's first finger stands for both hands: without it, the fingers of the default
  // gesture are moved over to each hand. The older names are valid here because the root is
  // renamed later, during the bake.
  if (!FindNode(root, u"LFinger0")) {
    CStream gesture;
    OpenContentFile(gesture, defaultFolder + u"DefaultGestureKZ4.kzHand", nullptr, 91);
    auto* gestureRoot = ObjectCast<CNode>(gesture.GetRootNode(0));
    for (const char16_t* hand : {u"RHand", u"LHand"}) {
      CNode* to = FindNode(root, hand);
      CNode* from = FindNode(gestureRoot, hand);
      if (!to || !from) return QV_E_INVALID_ARG;
      // Detaching shortens the child list, so index 0 is taken until none is left. The pointer
      // holds the finger between its old and new parent.
      while (from->GetChildCount() > 0) {
        CPointer<CSpatial> finger = from->DetachChildAt(0);
        if (finger) QV_TRY(to->AttachChild(finger.Get()));
      }
    }
  }
  CPointer<CNode> rig(new (std::nothrow) CNode);
  CPointer<CKeyframeControl> rigKeys(new (std::nothrow) CKeyframeControl);
  if (!rig || !rigKeys) return QV_E_OUT_OF_MEMORY;
  rig->SetName(u"RetargetRoot");
  QV_TRY(rig->AddControl(rigKeys.Get()));
  CPointer<CNode> source, target;
  QV_TRY(LoadSkeleton(sourceSkeletonFile, source));
  // The source file may carry older names, while the filter and the bake search for current ones.
  // The target skeleton is not renamed, so its file has to use the current names already.
  RenameOlderCharacterParts(source.Get());
  QV_TRY(source->UpdateWorld(0, 0, 0.0f, true, 0));
  // The bake finds the two halves of the rig by these names, QV_MotionRoot here and QV_BoneRoot
  // for the target.
  source->SetName(u"QV_MotionRoot");
  QV_TRY(rig->AttachChild(source.Get()));
  QV_TRY(LoadSkeleton(targetSkeletonFile, target));
  QV_TRY(target->UpdateWorld(0, 0, 0.0f, true, 0));
  target->SetName(u"QV_BoneRoot");
  QV_TRY(rig->AttachChild(target.Get()));
  std::vector<CNode*> sourceBones, targetBones;
  std::vector<std::int32_t> sourceIds, targetIds;
  // Keeps the bones detached by both filters until this function returns, past the binder and the
  // bake.
  std::vector<CPointer<CNode>> hold;
  // The filter covers the first child of each skeleton root and what lies below it; other children
  // are left as they are.
  KeepRetargetBones(ObjectCast<CNode>(source->GetChild(0)), false, sourceBones, sourceIds, hold);
  KeepRetargetBones(ObjectCast<CNode>(target->GetChild(0)), true, targetBones, targetIds, hold);
  // Checks after the filtering that the right foot is still attached in both skeletons, which also
  // shows that no bone above it was removed.
  if (!FindNode(source.Get(), u"QV_R_Foot") || !FindNode(target.Get(), u"QV_R_Foot")) return QV_E_BAD_DATA;
  // The binder receives bones and identifiers as parallel lists and must run before the bake,
  // which plays the rig as the binder leaves it. With no binder the step is skipped.
  if (binder) QV_TRY(binder(*rig, sourceBones, sourceIds, targetBones, targetIds));
  const Result baked = BakeRetargetedMotion(root, *rig, fileVersion);
  return Failed(baked) ? baked : QV_OK;
}

}  // namespace QV
