/*
 * Finds the IK manager of a character and builds on it: bone lookups by id, creation of a manager,
 * a scope that switches the solver off, and the measuring of feet and hands for floor contact.
 * GetCharacterIkSolver is the common way in. The contact functions take their sizes from four
 * dummies or from the bound of skinned vertices, pass them on in a ContactSizes and store them as
 * properties of the manager, so the manager must exist first. Lookup results are not cached
 * between calls.
 */
#include "qv/ik/IkSolverAccess.h"

#include <cmath>
#include <new>
#include <set>

#include "qv/character/AvatarProfile.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/control/Control.h"
#include "qv/control/DataControl.h"
#include "qv/facial/FacialSetup.h"
#include "qv/ik/EffectorControls.h"
#include "qv/ik/IkSolverControl.h"
#include "qv/motion/FreezeScope.h"
#include "qv/motion/NodeQueries.h"
#include "qv/object/Helpers.h"
#include "qv/scene/Bound.h"
#include "qv/scene/Geometry.h"
#include "qv/scene/TriMesh.h"

namespace QV {

namespace {

const WString kBoneRootName = u"QV_BoneRoot";
const WString kDummyName = u"IKSolverDummy";

// A null start gives null, so callers can pass on a failed lookup unchecked. The filter keeps a
// pointer to the name, which therefore has to live through the search.
CNode* FindNamedNode(CBase* from, const WString& name) {
  if (!from) return nullptr;
  ObjectFilter f;
  f.Name = &name;
  f.Rtti = &rtti::CNode;
  return ObjectCast<CNode>(from->FindObject(f));
}

// Compares the class exactly, so a record of a derived class is passed over. The first match in
// the chain wins; a null object has an empty chain.
CIkManData* FindManagerRecord(CBase* object) {
  for (CCustomData* d = object ? object->GetCustomData() : nullptr; d; d = d->GetNext())
    if (&d->GetRtti() == &rtti::CIkManData) return static_cast<CIkManData*>(d);
  return nullptr;
}

}  // namespace

// Tries two places: the manager's record in the character's custom data, then a child dummy whose
// control chain holds the solver control. A record settles the matter even when its manager is
// null; the dummy is not consulted then.
CIkMan* GetCharacterIkSolver(CNode* character) {
  if (!character) return nullptr;
  if (CIkManData* record = FindManagerRecord(character)) return record->IkMan.Get();
  auto* dummy = ObjectCast<CNode>(character->FindChild(&kDummyName, &rtti::CNode, false, false));
  if (!dummy || &dummy->GetRtti() != &rtti::CNode) return nullptr;
  CControl* chain = dummy->GetControl();
  if (!chain) return nullptr;
  ObjectFilter f;
  f.Rtti = &rtti::CIKSolverControl;
  auto* control = ObjectCast<CIKSolverControl>(chain->FindObject(f));
  return control ? control->GetIkMan() : nullptr;
}

// Switches the solver control and the reference controls off until the destructor runs. It acts
// just when the solver is active, so of two nested scopes the inner one finds it inactive, stays
// empty and leaves the switching back to the outer.
CSuspendIkSolverScope::CSuspendIkSolverScope(CNode* character) {
  if (character == nullptr) return;
  auto* dummy = ObjectCast<CNode>(character->FindChild(&kDummyName, &rtti::CNode, false, false));
  if (dummy == nullptr || dummy->GetControl() == nullptr) return;
  ObjectFilter f;
  f.Rtti = &rtti::CIKSolverControl;
  auto* control = ObjectCast<CIKSolverControl>(dummy->GetControl()->FindObject(f));
  if (control == nullptr || !control->Active) return;
  Character = character;
  Solver = control;
  std::vector<CBase*> found;
  ObjectFilter references;
  references.Rtti = &rtti::CRTSReferenceControl;
  references.Derived = true;
  character->CollectObjectsIf(found, character->CustomID, references);
  try {
    for (CBase* o : found) {
      auto* c = ObjectCast<CControl>(o);
      if (c == nullptr) continue;
      bool seen = false;
      // A control can be met more than once in the collected objects; it is kept once.
      for (const auto& s : Switched) seen = seen || s.Get() == c;
      if (!seen) Switched.emplace_back(c);
    }
  } catch (const std::bad_alloc&) {
    // What was collected is switched; the rest stays as it is.
  }
  // Nothing is switched before the collection has ended, so running out of memory above still
  // leaves a list that matches what gets switched.
  Solver->Active = false;
  for (auto& c : Switched) c->Active = false;
}

CSuspendIkSolverScope::~CSuspendIkSolverScope() {
  // Solver is empty when the constructor returned early; nothing may be switched on in that case.
  if (!Solver) return;
  Solver->Active = true;
  for (auto& c : Switched) c->Active = true;
  Switched.clear();
  Solver.Reset();
  Character.Reset();
}

CNode* FindCharacterBoneRoot(CNode* character) { return FindNamedNode(character, kBoneRootName); }

CNode* GetHikBoneNode(CNode* character, std::int32_t hikId) {
  // Id 49 is answered by name from the bone root and works without a manager; other ids need one.
  if (hikId == 49) return FindCharacterBoneRoot(character);
  CIkMan* m = GetCharacterIkSolver(character);
  return m ? m->GetBoneByHikId(hikId) : nullptr;
}

// Climbs from the node itself towards the bone root and returns the first id met. A node without
// an id whose parent is the bone with id 14 gives 14. The root is not tested, so reaching it, or
// running out of parents, gives -1.
std::int32_t FindHikIdAtOrAbove(CNode* character, CNode* node) {
  CIkMan* m = GetCharacterIkSolver(character);
  CNode* root = FindCharacterBoneRoot(character);
  if (!m || !root) return -1;
  for (CSpatial* n = node; n && n != root; n = n->GetParent()) {
    const std::int32_t id = m->GetHikIdOfBone(n);
    if (id != -1) return id;
  }
  return -1;
}

// The slot takes the new manager before the remaining steps, so it keeps that manager even when
// the solver character cannot be created. Success codes other than QV_OK are folded into QV_OK.
Result CreateCharacterIkMan(CPointer<CIkMan>& slot, const std::vector<CNode*>& bones,
                            const std::vector<std::int32_t>& hikIds) {
  CIkMan* made = new (std::nothrow) CIkMan(2);
  slot = made;
  if (!made) return QV_E_OUT_OF_MEMORY;
  std::vector<CMatrix4<float>> poses;
  for (CNode* bone : bones) {
    CMatrix4<float> m;
    if (bone) {
      // Built from the world rotation and translation, so the world scale stays out of the pose
      // given to the solver.
      m = CMatrix4<float>(bone->WorldRotate);
      m.SetTranslation(bone->WorldMatrix.GetTranslation());
    }
    // A null bone still adds an entry, because poses must line up with bones and hikIds index by
    // index.
    poses.push_back(m);
  }
  made->SetBoneInfo(bones, hikIds, poses);
  const Result r = made->CreateSolverCharacter();
  return Failed(r) ? r : QV_OK;
}

// Gathers the manager's bones and the plain nodes between them. For a chain A, X, Y, B where just
// A and B have ids, X and Y are included. Without a manager nothing is wanted, and the result is
// QV_OK with nothing added.
Result CollectSolverBoneNodes(CNode* character, const CIkMan* manager, std::vector<CNode*>& out) {
  if (!character) return QV_E_BAD_DATA;
  auto* root = ObjectCast<CNode>(character->FindChild(&kBoneRootName, &rtti::CNode, false, false));
  if (!root) return QV_E_BAD_DATA;
  try {
    std::set<const CSpatial*> wanted;
    if (manager) {
      for (CNode* bone : manager->GetBones()) {
        if (!bone) continue;
        wanted.insert(bone);
        std::vector<const CSpatial*> chain;
        bool reached = false;
        // Climbs to the nearest ancestor that has an id, remembering the nodes passed on the way.
        for (CSpatial* p = bone->GetParent(); p; p = p->GetParent()) {
          if (manager->GetHikIdOfBone(p) != -1) {
            reached = true;
            break;
          }
          chain.push_back(p);
        }
        // Without such an ancestor the climb ran to the top of the scene graph; those nodes lie
        // above the solver's bones and are left out.
        if (reached) wanted.insert(chain.begin(), chain.end());
      }
    }
    std::vector<CBase*> nodes;
    ObjectFilter f;
    f.Rtti = &rtti::CNode;
    nodes.push_back(root);
    root->CollectObjectsIf(nodes, root->CustomID, f);
    std::set<const CBase*> seen;
    for (CBase* n : nodes) {
      auto* node = ObjectCast<CNode>(n);
      // The output follows the order of the walk from the bone root, not that of the manager's
      // list. The seen set is tested last, so it records just the nodes that are really added,
      // each once.
      if (node && &node->GetRtti() == &rtti::CNode && wanted.count(node) && seen.insert(node).second)
        out.push_back(node);
    }
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// The output is cleared first, so a failing call leaves null rather than an old pointer.
Result GetSolverEffectorChannel(CIkMan* manager, CEffectorControl*& out) {
  out = nullptr;
  if (!manager) return QV_E_INVALID_ARG;
  static const WString kChannel = u"EffectorChannel";
  ObjectFilter f;
  f.Name = &kChannel;
  f.Rtti = &rtti::CEffectorControl;
  out = ObjectCast<CEffectorControl>(manager->FindObject(f));
  return out ? QV_OK : QV_E_INVALID_ARG;
}

Result GetCharacterEffectorChannel(CNode* character, CEffectorControl*& out) {
  return GetSolverEffectorChannel(GetCharacterIkSolver(character), out);
}

// Visits the indices 0 to 17 in order and stops at the first failing callback, whose code is
// returned. Other codes do not stop the loop. An empty function is refused up front, since calling
// one would throw.
Result ForEachHikEffectorIndex(std::function<Result(std::int32_t)> callback) {
  if (!callback) return QV_E_INVALID_ARG;
  for (std::int32_t e = 0; e < 18; ++e) {
    const Result r = callback(e);
    if (Failed(r)) return r;
  }
  return QV_OK;
}

// ---- floor contacts

namespace {

// Unsigned lengths on their way from a measurement to WriteFoot or WriteHand, which decide what
// properties they become.
struct ContactSizes {
  double Bottom = 0, Middle = 0, Back = 0, Front = 0, In = 0, Out = 0;
};

double Len(const CVector3<double>& v) { return std::sqrt(v.Dot(v)); }

// The sizes from the dummies in the bone's scaled frame; false when
// degenerate.
bool SizesFromDummies(CNode* bone, CNode* d1, CNode* d2, CNode* d3, CNode* d5, ContactSizes& out) {
  // Brings the local positions of the dummies to the bone's scale. The bone is the origin of this
  // frame, which presumes that the dummies hang directly below it.
  const CVector3<float> s = bone->Local.Scale;
  auto q = [&](CNode* d) {
    const CVector3<float> t = d->Local.Translate;
    return CVector3<double>(double(s.x) * t.x, double(s.y) * t.y, double(s.z) * t.z);
  };
  const CVector3<double> q1 = q(d1), q2 = q(d2), q3 = q(d3), q5 = q(d5);
  // D2 is the corner of the sole: u runs along its width to D5, v along its length to D3. Example
  // for the steps below: D2 (-2,-6,-10), D3 (-2,3,-10) and D5 (5,-6,-10) give u (7,0,0), v (0,9,0)
  // and the normal n (0,0,63).
  const CVector3<double> u = q5 - q2;
  if (u.x == 0 && u.y == 0 && u.z == 0) return false;
  const CVector3<double> v = q3 - q2;
  const CVector3<double> n = u.Cross(v);
  // Collinear dummies, or D3 on D2, span no sole plane.
  if (n.Dot(n) <= 0.0 || v.Dot(v) <= 0.0) return false;
  // The foot of the perpendicular from the bone to the sole plane. In the example n.q2 is -630 and
  // n.n is 3969, so x is (0,0,-10) and Bottom is 10.
  const CVector3<double> x = n * (n.Dot(q2) / n.Dot(n));
  out.Bottom = Len(x);
  // The share of v at which x lies. Here (2,6,0).v is 54 and v.v is 81, so a is 2/3 and the 9
  // units split into Middle 6 and Back 3. With a outside 0 to 1 the two no longer add up to the
  // length of v.
  const double a = (x - q2).Dot(v) / v.Dot(v);
  out.Middle = Len(v * a);
  out.Back = Len(v - v * a);
  out.Front = Len(q1 - q2);
  // The same split across the width: b is 14/49, which gives In 2 and Out 5.
  const double b = (x - q2).Dot(u) / u.Dot(u);
  out.In = Len(u * b);
  out.Out = Len(u - u * b);
  return true;
}

// A null bone gives a null character and so a null manager.
CIkMan* ManagerOfBone(CNode* bone) { return GetCharacterIkSolver(bone ? bone->GetObjectRoot(0xFFFFFFFFu) : nullptr); }

// With keepSign a negative bottom distance in the manager stays negative: -8 stored and 10
// measured gives -10. The sign has to be read before the first SetProperty overwrites it.
void WriteFoot(CIkMan& m, const ContactSizes& c, bool keepSign) {
  const bool negative = keepSign && m.GetProperty(PT_FootBottomToAnkle) < 0.0f;
  m.SetProperty(PT_FootBottomToAnkle, static_cast<float>(negative ? -c.Bottom : c.Bottom));
  m.SetProperty(PT_FootBackToAnkle, static_cast<float>(c.Back));
  m.SetProperty(PT_FootMiddleToAnkle, static_cast<float>(c.Middle));
  m.SetProperty(PT_FootFrontToMiddle, static_cast<float>(c.Front));
  m.SetProperty(PT_FootInToAnkle, static_cast<float>(c.In));
  m.SetProperty(PT_FootOutToAnkle, static_cast<float>(c.Out));
}

void WriteHand(CIkMan& m, const ContactSizes& c) {
  m.SetProperty(PT_HandBottomToWrist, static_cast<float>(c.Bottom));
  m.SetProperty(PT_HandBackToWrist, static_cast<float>(c.Back));
  m.SetProperty(PT_HandMiddleToWrist, static_cast<float>(c.Middle));
  m.SetProperty(PT_HandFrontToMiddle, static_cast<float>(c.Front));
  m.SetProperty(PT_HandInToWrist, static_cast<float>(c.In));
  m.SetProperty(PT_HandOutToWrist, static_cast<float>(c.Out));
}

// The bone and the nodes below it that carry its CustomID.
Result CollectBonesBelow(CNode* bone, std::set<const CBase*>& set) {
  if (!bone) return QV_NOTHING;
  try {
    std::vector<CBase*> nodes;
    ObjectFilter f;
    f.Rtti = &rtti::CNode;
    bone->CollectObjectsIf(nodes, bone->CustomID, f);
    set.insert(bone);
    for (CBase* n : nodes)
      if (&n->GetRtti() == &rtti::CNode) set.insert(n);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// Every object of exact class CTriMesh below `from`, each once.
Result CollectTriMeshes(CBase* from, std::vector<CTriMesh*>& out) {
  // Appends to the list without clearing it; AvatarMeshes relies on that to add to what it has.
  try {
    for (CTriMesh* mesh : CollectDistinct<CTriMesh>(*from))
      if (&mesh->GetRtti() == &rtti::CTriMesh) out.push_back(mesh);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// The bound of the world positions of the vertices that any bone of the
// set moves.
Result BoundOfSkinnedVertices(const std::vector<CTriMesh*>& meshes, const std::set<const CBase*>& bones,
                              CBound& out) {
  std::vector<CVector3<float>> points;
  try {
    for (CTriMesh* mesh : meshes) {
      CControl* control = mesh->GetControl();
      CBoneSkinControl* skin = nullptr;
      // The first skin control in the mesh's chain is used; a mesh without one is skipped.
      for (CChainedControl* c = control; c && !skin; c = c->GetNextControl()) skin = ObjectCast<CBoneSkinControl>(c);
      if (!skin) continue;
      // World positions are computed on demand, so they may be out of date until this call.
      if (!mesh->IsWorldXYZUpdated()) mesh->UpdateWorldXYZ(false);
      // Weights and positions are indexed together, so the shorter list sets the limit: 100 weight
      // sets and 98 positions give 98 vertices.
      const std::size_t n = std::min<std::size_t>(skin->SkinWeightSet.size(), mesh->WorldXYZ.size());
      for (std::size_t v = 0; v < n; ++v) {
        for (const auto& w : skin->SkinWeightSet[v]) {
          bool hit = false;
          for (std::uint32_t id : w.BoneID) {
            // The id is an index into the skin's own bone list and is checked before use. The
            // weight's value is not looked at, so even a slight influence counts.
            if (id < skin->ReferenceBone.size() && bones.count(skin->ReferenceBone[id].Get())) {
              hit = true;
              break;
            }
          }
          if (hit) {
            points.push_back(mesh->WorldXYZ[v]);
            // One hit is enough; leaving the weight loop keeps the vertex from being added again.
            break;
          }
        }
      }
    }
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  // When no vertex is hit the bound stays a default one and the result is still QV_OK.
  out = CBound();
  if (!points.empty()) out.SetFromPoints(points);
  return QV_OK;
}

// Reads the first avatar profile alone. An entry needs both 0x2 and the given bit: for bit 0x100,
// flags 0x102 pass, while 0x100 or 0x002 alone do not. Names not found below the bone root are
// skipped.
std::vector<CNode*> ProfileBones(CNode* character, CNode* boneRoot, std::uint32_t bit) {
  std::vector<CNode*> bones;
  if (!boneRoot) return bones;
  for (CCustomData* d = character->GetCustomData(); d; d = d->GetNext()) {
    auto* profile = ObjectCast<CAvatarProfile>(d);
    if (!profile) continue;
    for (const CFloorContactBoneData& r : profile->FloorContactData)
      if ((r.ContactFlags & 0x2) && (r.ContactFlags & bit))
        if (CNode* n = FindNamedNode(boneRoot, r.Name)) bones.push_back(n);
    break;
  }
  return bones;
}

// The meshes of a character of type 0x01000400: those of its first shoe
// (glove) object when it has one, then its body mesh; all of its meshes when
// that finds none.
Result AvatarMeshes(CNode* character, std::uint32_t accessoryType, std::vector<CTriMesh*>& out) {
  std::vector<CNode*> accessories;
  QV_TRY(CollectObjectsByCustomId(character, accessories, accessoryType, true));
  if (!accessories.empty()) QV_TRY(CollectTriMeshes(accessories.front(), out));
  if (CTriMesh* body = FindBodyMeshNode(character)) {
    try {
      out.push_back(body);
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
  }
  // This fallback tests the output list, so callers must pass it in empty.
  if (out.empty()) QV_TRY(CollectTriMeshes(character, out));
  return QV_OK;
}

// Measures along the world axes, with z up and the toes towards -y. Ankle y 4, toe y -8 and a
// bound from y -15 to 10 give Back 6, Middle 12 and Front 7. Bottom is the ankle's height above
// the bound's lowest point with subtractFloor, otherwise above z 0.
Result FootFromSkin(CNode* character, CNode* ankle, CNode* toe, const std::vector<CTriMesh*>& meshes,
                    const std::set<const CBase*>& bones, bool subtractFloor) {
  CBound b;
  QV_TRY(BoundOfSkinnedVertices(meshes, bones, b));
  const CVector3<float> a = ankle->WorldMatrix.GetTranslation(), t = toe->WorldMatrix.GetTranslation();
  ContactSizes c;
  c.Bottom = std::fabs(a.z - (subtractFloor ? b.Min.z : 0.0f));
  c.Back = std::fabs(b.Max.y - a.y);
  c.Middle = std::fabs(a.y - t.y);
  c.Front = std::fabs(t.y - b.Min.y);
  c.In = std::fabs(b.Max.x - a.x);
  c.Out = std::fabs(a.x - b.Min.x);
  CIkMan* m = GetCharacterIkSolver(character);
  if (!m) return QV_E_BAD_DATA;
  WriteFoot(*m, c, false);
  return QV_OK;
}

// Here the hand extends along x with the fingers towards -x. Middle is 0, so Front covers the
// whole way: wrist x -50 and a bound from -68 to -47 give Back 3 and Front 18.
Result HandFromSkin(CNode* character, CNode* wrist, const std::vector<CTriMesh*>& meshes,
                    const std::set<const CBase*>& bones) {
  CBound b;
  QV_TRY(BoundOfSkinnedVertices(meshes, bones, b));
  const CVector3<float> w = wrist->WorldMatrix.GetTranslation();
  ContactSizes c;
  c.Bottom = std::fabs(w.z - b.Min.z);
  c.Back = std::fabs(b.Max.x - w.x);
  c.Middle = 0.0;
  c.Front = std::fabs(w.x - b.Min.x);
  c.In = std::fabs(w.y - b.Min.y);
  c.Out = std::fabs(b.Max.y - w.y);
  CIkMan* m = GetCharacterIkSolver(character);
  if (!m) return QV_E_BAD_DATA;
  WriteHand(*m, c);
  return QV_OK;
}

// Slots 0 to 3 hold the dummies 01, 02, 03 and 05, in the order in which the contact setters take
// them.
struct Dummies {
  CNode* D[4] = {};
};

// The four dummies below the bone root; false when any is missing.
bool FindDummies(CNode* character, const char16_t* prefix, Dummies& out) {
  CNode* root = FindCharacterBoneRoot(character);
  if (!root) return false;
  const char16_t* suffix[4] = {u"01", u"02", u"03", u"05"};
  for (int i = 0; i < 4; ++i) {
    out.D[i] = FindNamedNode(root, WString(prefix) + suffix[i]);
    if (!out.D[i]) return false;
  }
  return true;
}

}  // namespace

// Degenerate dummies end in QV_NOTHING before the manager is touched, so its old sizes stay.
Result SetFootContactFromDummies(CNode* ankle, CNode* d1, CNode* d2, CNode* d3, CNode* d5) {
  if (!ankle || !d1 || !d2 || !d3 || !d5) return QV_E_BAD_DATA;
  ContactSizes c;
  if (!SizesFromDummies(ankle, d1, d2, d3, d5, c)) return QV_NOTHING;
  CIkMan* m = ManagerOfBone(ankle);
  if (!m) return QV_E_BAD_DATA;
  WriteFoot(*m, c, true);
  return QV_OK;
}

Result SetHandContactFromDummies(CNode* wrist, CNode* d1, CNode* d2, CNode* d3, CNode* d5) {
  if (!wrist || !d1 || !d2 || !d3 || !d5) return QV_E_BAD_DATA;
  ContactSizes c;
  if (!SizesFromDummies(wrist, d1, d2, d3, d5, c)) return QV_NOTHING;
  CIkMan* m = ManagerOfBone(wrist);
  if (!m) return QV_E_BAD_DATA;
  WriteHand(*m, c);
  return QV_OK;
}

Result SetFootFloorContact(CNode* character, bool subtractFloor, bool updateWorld) {
  if (!character) return QV_E_INVALID_ARG;
  // The sizes are those of the rest pose with every mesh shown, whatever
  // the motion or the solver did to the bones.
  CharacterPoseGuard guard(character, false, false, false);
  const std::uint32_t type = character->GetCustomIdType();
  // This type is measured by its dummies. Without the full set the answer is QV_NOTHING, and
  // subtractFloor has no effect on this path.
  if (type == 0x01000100) {
    if (character->CustomID != 0x01000100) return QV_E_FAIL;
    Dummies d;
    if (!FindDummies(character, u"QV_R_Foot01_Floor", d)) return QV_NOTHING;
    CNode* ankle = GetHikBoneNode(character, 7);
    if (!ankle) return QV_E_BAD_DATA;
    return SetFootContactFromDummies(ankle, d.D[0], d.D[1], d.D[2], d.D[3]);
  }
  if (type != 0x01000200 && type != 0x01000400) return QV_NOTHING;
  if (type == 0x01000400) {
    if (character->CustomID != 0x01000400) return QV_E_FAIL;
    // Runs after the guard has set the pose, because the skin measurement reads world positions.
    if (updateWorld) QV_TRY(character->UpdateWorld(0, 0, 60.0f, false, 0));
  }
  CIkMan* m = GetCharacterIkSolver(character);
  CNode* ankle = m ? m->GetBoneByHikId(7) : nullptr;
  if (!ankle) return QV_E_BAD_DATA;
  CNode* toe = m->GetBoneByHikId(17);
  // Without a toe bone the ankle stands in, which makes Middle 0 and measures Front from the
  // ankle.
  if (!toe) toe = ankle;
  std::set<const CBase*> bones;
  std::vector<CTriMesh*> meshes;
  // One type takes the ankle with its sub-nodes and all of its meshes; the other takes the bones
  // that its profile flags with 0x100 and a narrower choice of meshes.
  if (type == 0x01000200) {
    QV_TRY(CollectBonesBelow(ankle, bones));
    QV_TRY(CollectTriMeshes(character, meshes));
  } else {
    for (CNode* b : ProfileBones(character, FindCharacterBoneRoot(character), 0x100)) bones.insert(b);
    QV_TRY(AvatarMeshes(character, 0x0F000400, meshes));
  }
  return FootFromSkin(character, ankle, toe, meshes, bones, subtractFloor);
}

// The counterpart of SetFootFloorContact, with bone 14 and profile bit 0x200. No pose guard is set
// up here, so the sizes are those of the pose at the time of the call.
Result SetHandFloorContact(CNode* character, bool updateWorld) {
  if (!character) return QV_E_INVALID_ARG;
  const std::uint32_t type = character->GetCustomIdType();
  if (type == 0x01000100) {
    if (character->CustomID != 0x01000100) return QV_NOTHING;
    Dummies d;
    if (!FindDummies(character, u"QV_R_Hand01_Floor", d)) return QV_NOTHING;
    CNode* wrist = GetHikBoneNode(character, 14);
    if (!wrist) return QV_E_BAD_DATA;
    return SetHandContactFromDummies(wrist, d.D[0], d.D[1], d.D[2], d.D[3]);
  }
  if (type != 0x01000200 && type != 0x01000400) return QV_NOTHING;
  if (type == 0x01000400 && updateWorld) QV_TRY(character->UpdateWorld(0, 0, 60.0f, false, 0));
  CIkMan* m = GetCharacterIkSolver(character);
  CNode* wrist = m ? m->GetBoneByHikId(14) : nullptr;
  if (!wrist) return QV_E_BAD_DATA;
  std::set<const CBase*> bones;
  std::vector<CTriMesh*> meshes;
  if (type == 0x01000200) {
    QV_TRY(CollectBonesBelow(wrist, bones));
    QV_TRY(CollectTriMeshes(character, meshes));
  } else {
    for (CNode* b : ProfileBones(character, FindCharacterBoneRoot(character), 0x200)) bones.insert(b);
    QV_TRY(AvatarMeshes(character, 0x0F000500, meshes));
  }
  return HandFromSkin(character, wrist, meshes, bones);
}

}  // namespace QV
