// The four passes that hide body and garment faces under the clothes worn
// over them, and the triangle masks they share.
#include "qv/charcreate/AutoHide.h"

#include <algorithm>
#include <array>
#include <string>
#include <new>
#include <set>

#include "qv/character/AvatarProfile.h"
#include "qv/character/CharacterData.h"
#include "qv/charcreate/AutoHideMeshData.h"
#include "qv/facial/FacialSetup.h"
#include "qv/foundation/Profile.h"
#include "qv/object/Helpers.h"
#include "qv/object/RawData.h"
#include "qv/persistence/IoBuffer.h"
#include "qv/persistence/Stream.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"
#include "qv/scene/TriMeshData.h"
#include "qv/scenecontrols/MeshSelControl.h"

namespace QV::AutoHide {
namespace {

// Computes which triangles of a character's meshes stay visible and writes them to each mesh as an
// active index list with attribute ranges. UpdateAutoHide drives the work: it resets the lists,
// hides by cloth layer, applies hide data stored on the meshes, then applies the custom show and
// hide groups. Selection controls, matched by name, supply the triangles, and bit masks with one
// bit per triangle carry them between steps. The last pass reads back the list that earlier passes
// left on the mesh, so the order of the passes matters.
const WString kAutoHideWord = u"QVKZAvatar_";
const WString kStoredDataName = u"CalculateAutoHideMeshData";

// Objects of exactly the class found from the object (itself, its data and
// controls, its subtree), each once, in the order first met.
template <class T>
std::vector<T*> CollectExact(CBase* from) {
  return from ? CollectDistinct<T>(*from) : std::vector<T*>{};
}

// The word may stand anywhere in the control's name, not just at its start.
std::vector<CMeshSelControl*> AutoHideControls(CBase* from) {
  std::vector<CMeshSelControl*> out;
  for (CMeshSelControl* control : CollectExact<CMeshSelControl>(from))
    if (control->NameRef().find(kAutoHideWord) != WString::npos) out.push_back(control);
  return out;
}

CTriMesh* ControlledMesh(const CMeshSelControl* control) {
  return ObjectCast<CTriMesh>(control->GetControlledObject());
}

// An empty index list without ranges means that everything is visible; GetVisibleTriangleMask
// reads it that way.
void ClearVisibleList(CTriMesh& mesh) {
  mesh.SetActiveIndexBuffer(CBuffer<std::uint32_t>());
  mesh.SetActiveAttributeRanges({});
}

CBitArray FullMask(std::uint32_t bits) {
  CBitArray mask(bits);
  mask.SetAll();
  return mask;
}

std::uint32_t TriangleCount(CTriMesh& mesh) {
  const CTriMeshData* data = mesh.GetMeshData(0);
  return data ? data->TriangleQuantity : 0;
}

// The triangles of the mesh that a selection picks: the set bits of a face
// selection, or the triangles whose three corners a vertex selection holds.
// 0x80000005 for another selection type.
Result SelectedTriangles(const CMeshSelControl& control, CTriMesh& mesh, CBitArray& out) {
  // Without mesh data the count is 0, so a face or vertex selection then picks nothing and still
  // succeeds.
  const std::uint32_t triangles = TriangleCount(mesh);
  out.Resize(triangles);
  const CBitArray& list = control.MeshSelectionList;
  if (control.SelectionType == CMeshSelControl::SELECT_BY_FACE) {
    for (std::uint32_t t = 0; t < triangles; ++t)
      if (list.Test(t)) out.Set(t);
    return QV_OK;
  }
  if (control.SelectionType != CMeshSelControl::SELECT_BY_VERTEX) return QV_E_BAD_DATA;
  const CTriMeshData* data = mesh.GetMeshData(0);
  if (!data) return QV_OK;
  const std::uint64_t corners = data->XYZTriIndex.GetCount();
  // The bound is computed in 64 bits and stops at the last complete corner triple, should the
  // index buffer be shorter than the triangle count claims.
  for (std::uint32_t t = 0; t < triangles && 3ull * t + 2 < corners; ++t)
    if (list.Test(data->XYZTriIndex[3 * t]) && list.Test(data->XYZTriIndex[3 * t + 1]) &&
        list.Test(data->XYZTriIndex[3 * t + 2]))
      out.Set(t);
  return QV_OK;
}

// Clears in the mask every triangle the selection picks.
Result HideSelected(const CMeshSelControl& control, CTriMesh& mesh, CBitArray& mask) {
  // The picks go to a separate mask first, so an unsupported selection type returns before the
  // caller's mask is touched.
  CBitArray picked;
  QV_TRY(SelectedTriangles(control, mesh, picked));
  for (std::uint32_t t = 0; t < picked.GetBitCount(); ++t)
    if (picked.Test(t)) mask.SetValue(t, false);
  return QV_OK;
}

// The generation text of a series character's avatar profile.
Result GetCharacterGeneration(CNode* root, WString& generation) {
  if (!root) return QV_E_INVALID_ARG;
  if (root->IsCustomIdType(0x01000400u)) {
    for (CCustomData* d = root->GetCustomData(); d; d = d->GetNext())
      if (auto* profile = ObjectCast<CAvatarProfile>(d)) {
        generation = profile->Generation;
        return QV_OK;
      }
    return QV_E_BAD_DATA;
  }
  return QV_E_INVALID_ARG;
}

// The 24 cloth slots: section name and CustomID, in ascending name order.
struct ClothSlot {
  const char16_t* Section;
  std::uint32_t CustomId;
};
// An id is 0x0F000000 with the kind in bits 8 and up and the slot number below: UPPER with number
// 3 gives 0x0F000203. Numbers run from 1 and must stay below 10, because the name appends a single
// digit character.
std::vector<ClothSlot> ClothSlots() {
  std::vector<ClothSlot> slots;
  const struct {
    const char16_t* Word;
    std::uint32_t Kind;
    std::uint32_t Count;
  } kinds[] = {{u"GLOVES", 5, 2}, {u"UPPER", 2, 9}, {u"SHOES", 4, 2}, {u"LOWER", 3, 7}, {u"ACCESSORY", 9, 4}};
  static std::vector<WString> names;  // keeps the section texts alive
  // All names are stored before the first c_str() is taken below; a vector that grew afterwards
  // could move its strings and leave the slots with dangling pointers.
  if (names.empty())
    for (const auto& k : kinds)
      for (std::uint32_t i = 1; i <= k.Count; ++i) names.push_back(WString(k.Word) + char16_t(u'0' + i));
  std::size_t n = 0;
  for (const auto& k : kinds)
    for (std::uint32_t i = 1; i <= k.Count; ++i) slots.push_back({names[n++].c_str(), 0x0F000000u | (k.Kind << 8) | i});
  // The sections are raw pointers, so they are wrapped to compare text instead of addresses.
  std::sort(slots.begin(), slots.end(),
            [](const ClothSlot& a, const ClothSlot& b) { return WString(a.Section) < WString(b.Section); });
  return slots;
}

// Changes a to z only; other characters, accented letters included, pass through.
WString Upper(WString text) {
  for (char16_t& c : text)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return text;
}

WString Decimal(std::int32_t value) {
  const std::string digits = std::to_string(value);
  return WString(digits.begin(), digits.end());
}

}  // namespace

// A null mesh counts as id 0. The address decides only between equal ids, so two different meshes
// never compare as equal and cannot share one map entry.
bool MeshIdLess::operator()(const CTriMesh* a, const CTriMesh* b) const {
  const std::uint64_t x = a ? a->GetNorqID() : 0, y = b ? b->GetNorqID() : 0;
  return x != y ? x < y : a < b;
}

// ---------------------------------------------------------------- visible-triangle lists

Result ResetAutoHideMeshes(CNode* root) {
  for (CTriMesh* mesh : CollectExact<CTriMesh>(root)) ClearVisibleList(*mesh);
  return QV_OK;
}

Result GetVisibleTriangleMask(CTriMesh* mesh, CBitArray& mask) {
  const CTriMeshData* data = mesh ? mesh->GetMeshData(0) : nullptr;
  if (!data) return QV_E_BAD_DATA;
  const std::uint32_t triangles = data->TriangleQuantity;
  mask.Resize(triangles);
  const CBuffer<std::uint32_t>& list = mesh->ActiveIndexBuffer;
  // An empty list has two meanings, told apart by the ranges: exactly one range is the mark
  // WriteVisibleTriangleList leaves when nothing is visible, anything else means no restriction.
  if (list.IsEmpty()) {
    if (mesh->ActiveAttributeRanges.size() != 1) mask.SetAll();
    return QV_OK;
  }
  // The list holds corner indices, not triangle numbers, so triangles are recognised by their
  // three corners in the same order. Triangles with identical corners are therefore all marked
  // when one of them is listed.
  std::set<std::array<std::uint32_t, 3>> listed;
  for (std::uint64_t i = 0; i + 2 < list.GetCount(); i += 3) listed.insert({list[i], list[i + 1], list[i + 2]});
  const CBuffer<std::uint32_t>& corners = data->VertexTriIndex;
  for (std::uint32_t t = 0; t < triangles && 3ull * t + 2 < corners.GetCount(); ++t)
    if (listed.count({corners[3 * t], corners[3 * t + 1], corners[3 * t + 2]})) mask.Set(t);
  return QV_OK;
}

// Packs the visible triangles range by range and renumbers the ranges to match. With ranges of
// faces 0-3 and 4-7 and bits 1, 5 and 6 set, the list gets 9 indices, and the new ranges start at
// 0 with 1 face and at 1 with 2 faces.
Result WriteVisibleTriangleList(CTriMesh& mesh, const CBitArray& mask) {
  const CTriMeshData* data = mesh.GetMeshData(0);
  if (!data) return QV_E_BAD_DATA;
  CBuffer<std::uint32_t> list;
  QV_TRY(list.Assign(3ull * mask.CountSetBits(), nullptr));
  std::fill(list.begin(), list.end(), 0u);
  std::vector<AttributeRange> ranges;
  std::uint32_t j = 0;
  const CBuffer<std::uint32_t>& corners = data->VertexTriIndex;
  for (const AttributeRange& range : data->AttributeRanges) {
    const std::uint32_t start = j;
    std::uint32_t n = 0;
    for (std::uint64_t k = range.FaceStart; k < std::uint64_t(range.FaceStart) + range.FaceCount; ++k) {
      if (!mask.Test(static_cast<std::uint32_t>(k)) || 3 * k + 2 >= corners.GetCount() ||
          3ull * j + 2 >= list.GetCount())
        continue;
      for (std::uint32_t c = 0; c < 3; ++c) list[3 * j + c] = corners[3 * k + c];
      ++j;
      ++n;
    }
    // A range left without visible faces is dropped, while the others keep their ID.
    if (n > 0) ranges.push_back({range.ID, start, n});
  }
  // This single empty range distinguishes a fully hidden mesh from one whose list was cleared.
  if (ranges.empty()) ranges.push_back({0, 0, 0});
  QV_TRY(mesh.SetActiveIndexBuffer(list));
  return mesh.SetActiveAttributeRanges(ranges);
}

Result WriteVisibleTriangleLists(const MeshMasks& masks) {
  for (const auto& [mesh, mask] : masks) QV_TRY(WriteVisibleTriangleList(*mesh, mask));
  return QV_OK;
}

// ---------------------------------------------------------------- cloth layers

Result ReadCollisionOrderFile(const WString& path, CollisionOrders& orders) {
  const std::vector<ClothSlot> slots = ClothSlots();
  CProfile profile;
  // Opened before the clear, so a file that cannot be opened leaves the caller's orders as they
  // were.
  QV_TRY(profile.Open(path));
  orders.clear();
  for (const ClothSlot& slot : slots) {
    std::int32_t count = 0;
    profile.GetInt(slot.Section, u"Count", count, 0);
    // Indexing creates the entry even when Count is 0, so each of the slots ends up in the map and
    // later receives a layer.
    std::vector<std::uint32_t>& inside = orders[slot.CustomId];
    for (std::int32_t i = 0; i < count; ++i) {
      WString value;
      // A missing key is skipped and the numbering goes on. Values are compared in upper case, and
      // a value that names no slot adds nothing.
      if (Failed(profile.GetString(slot.Section, u"Order" + Decimal(i), value))) continue;
      value = Upper(value);
      for (const ClothSlot& named : slots)
        if (value == named.Section) inside.push_back(named.CustomId);
    }
  }
  return QV_OK;
}

Result GetClothLayerOrders(CNode* root, const WString& path, ClothLayers& layers) {
  const CCharacterData* data = nullptr;
  for (CCustomData* d = root ? root->GetCustomData() : nullptr; d && !data; d = d->GetNext())
    if (d->GetRtti().ClassId == rtti::CCharacterData.ClassId) data = static_cast<const CCharacterData*>(d);
  if (!data) return QV_E_BAD_DATA;
  // Orders kept on the character take precedence; the file is read only when there are none.
  // Working on a copy keeps the file's orders out of the character's record.
  CollisionOrders orders = data->CustomCollisionOrders;
  if (orders.empty()) QV_TRY(ReadCollisionOrderFile(path, orders));
  layers.clear();
  layers[0x01000400u] = 0;
  // A cloth lies one above the number of entries in its order list, so a slot with two entries
  // gets layer 3 and one with none gets 1. That keeps every listed cloth above the 0 set for the
  // character itself.
  for (const auto& [cloth, inside] : orders) layers[cloth] = static_cast<std::int32_t>(inside.size()) + 1;
  return QV_OK;
}

// ---------------------------------------------------------------- layered hiding

Result CollectAutoHideLayers(CNode* root, const WString& collisionOrderPath, AutoHideGroups& groups) {
  // Entries are added to the caller's groups without emptying them first.
  ClothLayers layers;
  QV_TRY(GetClothLayerOrders(root, collisionOrderPath, layers));
  WString token;
  for (CMeshSelControl* control : AutoHideControls(root)) {
    CTriMesh* mesh = ControlledMesh(control);
    // An inactive control takes no part in the layering, and its name is not parsed; its mesh goes
    // back to showing everything.
    if (!control->Active) {
      if (mesh) ClearVisibleList(*mesh);
      continue;
    }
    const WString& name = control->NameRef();
    // For QVKZAvatar_A1_Upper_Arm_Semi the text from position 11 to the next underscore gives the
    // token A1. Removing _Semi and taking what follows the last underscore gives the group Arm,
    // marked as semi.
    const std::size_t from = name.find(kAutoHideWord) + kAutoHideWord.size();
    const std::size_t to = name.find(u'_', from);
    const WString own = name.substr(from, to == WString::npos ? WString::npos : to - from);
    // Active controls must all carry the same token; a second one fails the pass.
    if (!token.empty() && token != own) return QV_E_BAD_DATA;
    token = own;
    auto* parent = mesh ? ObjectCast<CNode>(mesh->GetParent()) : nullptr;
    if (!parent) return QV_E_BAD_DATA;
    auto layer = layers.find(parent->CustomID);
    // A parent whose CustomID has no layer is left out without an error, unlike a control without
    // a mesh or a mesh without a parent node.
    if (layer == layers.end()) continue;
    const std::size_t semiAt = name.find(u"_Semi");
    const WString cut = name.substr(0, semiAt);
    const std::size_t last = cut.rfind(u'_');
    const WString group = last == WString::npos ? cut : cut.substr(last + 1);
    // A group holds one entry per layer; a later control with the same group and layer replaces
    // the earlier one.
    groups[group][layer->second] = GroupEntry{control, semiAt != WString::npos};
  }
  return QV_OK;
}

// Finding nothing is a success with a null control, so callers must check the pointer. A character
// without a generation text is an error.
Result FindCustomHideBodyControl(CNode* root, CTriMesh* mesh, CMeshSelControl*& control) {
  control = nullptr;
  WString generation;
  QV_TRY(GetCharacterGeneration(root, generation));
  const WString wanted = u"QVCustomHideBody_" + generation;
  auto* parent = mesh ? ObjectCast<CNode>(mesh->GetParent()) : nullptr;
  if (!parent) return QV_OK;
  // The search covers the parent's whole subtree, so meshes under one parent can yield the same
  // control.
  for (CMeshSelControl* candidate : CollectExact<CMeshSelControl>(parent))
    if (candidate->NameRef() == wanted) {
      control = candidate;
      break;
    }
  return QV_OK;
}

Result ComputeLayeredHideMasks(CNode* root, const AutoHideGroups& groups, MeshMasks& masks) {
  for (const auto& [word, entries] : groups) {
    bool covering = false;
    // Walks from the outermost layer inwards. With layers 3 (semi), 2 (not semi) and 0, layer 3
    // hides nothing beneath it, layer 2 keeps its own faces and starts the covering, and layer 0
    // loses its selected triangles. Below a covering layer, semi entries are hidden too.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      const GroupEntry& entry = it->second;
      CTriMesh* mesh = ControlledMesh(entry.Control);
      if (!mesh) return QV_E_BAD_DATA;
      // One mask serves a mesh across all groups, so what each group hides adds up.
      auto mask = masks.find(mesh);
      if (mask == masks.end()) mask = masks.emplace(mesh, FullMask(TriangleCount(*mesh))).first;
      if (covering)
        QV_TRY(HideSelected(*entry.Control, *mesh, mask->second));
      else if (!entry.Semi)
        covering = true;
    }
  }
  CTriMesh* body = FindBodyMeshNode(root);
  if (!body) return QV_E_BAD_DATA;
  for (CTriMesh* mesh : CollectExact<CTriMesh>(root)) {
    CMeshSelControl* control = nullptr;
    QV_TRY(FindCustomHideBodyControl(root, mesh, control));
    if (!control) continue;
    // The body may not have appeared in any group, in which case its mask starts with everything
    // visible.
    auto mask = masks.find(body);
    if (mask == masks.end()) mask = masks.emplace(body, FullMask(TriangleCount(*body))).first;
    // Whatever the control's flags say, its bits are body triangles.
    const std::uint32_t triangles = mask->second.GetBitCount();
    for (std::uint32_t i = 0; i < control->MeshSelectionList.GetBitCount() && i < triangles; ++i)
      if (control->MeshSelectionList.Test(i)) mask->second.Clear(i);
  }
  return QV_OK;
}

// All masks are finished before the first list is written, so an error while computing them leaves
// no half-applied layering.
Result ApplyLayeredAutoHide(CNode* root, const WString& collisionOrderPath) {
  AutoHideGroups groups;
  QV_TRY(CollectAutoHideLayers(root, collisionOrderPath, groups));
  MeshMasks masks;
  QV_TRY(ComputeLayeredHideMasks(root, groups, masks));
  return WriteVisibleTriangleLists(masks);
}

// ---------------------------------------------------------------- stored hide data

bool OptsOutOfAutoHide(CTriMesh* mesh) {
  // Only the first matching control decides; a mesh without one takes part.
  const std::vector<CMeshSelControl*> controls = AutoHideControls(mesh);
  return !controls.empty() && !controls.front()->Active;
}

// Answers QV_NOTHING and leaves data alone when the object carries no such record. After a
// successful read data may still be null, if the first root object is of another class.
Result LoadAutoHideMeshData(CBase* object, CPointer<CCharacterAutoHideMeshData>& data, bool remove) {
  CRawData* record = nullptr;
  for (CCustomData* d = object ? object->GetCustomData() : nullptr; d && !record; d = d->GetNext())
    if (d->GetRtti().ClassId == rtti::CRawData.ClassId && d->NameRef() == kStoredDataName)
      record = static_cast<CRawData*>(d);
  if (!record) return QV_NOTHING;
  // Holds a count on the record, because its bytes are still read after it may have been removed
  // from the object.
  CPointer<CRawData> keep(record);
  if (remove) QV_TRY(object->RemoveCustomData(record));
  const std::vector<std::uint8_t>& bytes = record->GetBytes();
  CMemoryIoBuffer buffer;
  QV_TRY(buffer.Attach(bytes.size(), bytes.data()));
  CStream stream;
  stream.SetIoBuffer(&buffer);
  const Result read = stream.ReadAll(0, 0x5B);
  // Detached before the result is checked, so neither path leaves the stream pointing at the local
  // buffer.
  stream.SetIoBuffer(nullptr);
  if (Failed(read)) return read;
  CBase* first = stream.GetRootNodeCount() ? stream.GetRootNode(0) : nullptr;
  data = ObjectCast<CCharacterAutoHideMeshData>(first);
  return QV_OK;
}

Result ApplyStoredAutoHideData(CNode* root) {
  std::vector<CTriMesh*> meshes;
  // Filled for all meshes before any hide data is applied, since the data of one mesh refers to
  // others by name and parent CustomID. Meshes that opted out are not entered and so hide nothing.
  std::set<std::pair<WString, std::uint32_t>> present;
  for (CTriMesh* mesh : CollectExact<CTriMesh>(root)) {
    if (OptsOutOfAutoHide(mesh)) continue;
    meshes.push_back(mesh);
    auto* parent = ObjectCast<CNode>(mesh->GetParent());
    present.emplace(mesh->NameRef(), parent ? parent->CustomID : 0u);
  }
  for (CTriMesh* mesh : meshes) {
    CPointer<CCharacterAutoHideMeshData> data;
    QV_TRY(LoadAutoHideMeshData(mesh, data, false));
    if (!data) continue;
    // Starts from a full mask, so for a mesh with stored data the result replaces the list of the
    // layer pass instead of adding to it.
    CBitArray mask = FullMask(TriangleCount(*mesh));
    for (const auto& [id, hide] : data->GetHideMeshMap()) {
      if (!present.count({id.MeshName, id.CustomId})) continue;
      // A negative index would turn into a huge bit number in the cast, so it is skipped.
      for (std::int32_t t : hide.Indices)
        if (t >= 0) mask.SetValue(static_cast<std::uint32_t>(t), false);
    }
    QV_TRY(WriteVisibleTriangleList(*mesh, mask));
  }
  return QV_OK;
}

// ---------------------------------------------------------------- custom groups

namespace {

CMeshSelControl* FindNamedSelection(CTriMesh* mesh, const char16_t* suffix) {
  if (!mesh) return nullptr;
  const WString wanted = mesh->NameRef() + u"_" + suffix;
  for (CMeshSelControl* control : CollectExact<CMeshSelControl>(mesh))
    if (control->NameRef() == wanted) return control;
  return nullptr;
}

// A missing or inactive control selects nothing, and an unsupported selection type yields an empty
// mask instead of an error. A face selection is copied with its own length, which need not equal
// the triangle count.
void GroupMask(CMeshSelControl* control, CTriMesh& mesh, CBitArray& mask) {
  mask.Resize(TriangleCount(mesh));
  if (!control || !control->Active) return;
  if (control->SelectionType == CMeshSelControl::SELECT_BY_FACE) {
    mask = control->MeshSelectionList;
    return;
  }
  if (Failed(SelectedTriangles(*control, mesh, mask))) mask = CBitArray();
}

}  // namespace

CMeshSelControl* FindCustomShowGroupControl(CTriMesh* mesh) { return FindNamedSelection(mesh, u"Custom_Show_Group"); }
CMeshSelControl* FindCustomHideGroupControl(CTriMesh* mesh) { return FindNamedSelection(mesh, u"Custom_Hide_Group"); }

Result GetCustomGroupMasks(CTriMesh* mesh, CBitArray& show, CBitArray& hide) {
  if (!mesh) return QV_E_BAD_DATA;
  GroupMask(FindCustomShowGroupControl(mesh), *mesh, show);
  GroupMask(FindCustomHideGroupControl(mesh), *mesh, hide);
  return QV_OK;
}

Result ApplyCustomGroupMasks(CTriMesh* mesh, const CBitArray& show, const CBitArray& hide) {
  if (!mesh || OptsOutOfAutoHide(mesh)) return QV_NOTHING;
  // Without any group bits the mesh keeps its present list, and nothing is rewritten.
  if (show.CountSetBits() == 0 && hide.CountSetBits() == 0) return QV_NOTHING;
  CBitArray mask;
  QV_TRY(GetVisibleTriangleMask(mesh, mask));
  for (std::uint32_t t = 0; t < mask.GetBitCount(); ++t) {
    // Hide comes after show and wins where both are set: with 0 and 1 visible, show 2 and hide 1
    // and 2, only 0 remains.
    if (show.Test(t)) mask.Set(t);
    if (hide.Test(t)) mask.Clear(t);
  }
  return WriteVisibleTriangleList(*mesh, mask);
}

Result ApplyCustomHideShowGroups(CNode* root) {
  for (CTriMesh* mesh : CollectExact<CTriMesh>(root)) {
    CBitArray show, hide;
    // The result can be ignored here, as the call fails only for a null mesh.
    GetCustomGroupMasks(mesh, show, hide);
    QV_TRY(ApplyCustomGroupMasks(mesh, show, hide));
  }
  return QV_OK;
}

// Anything but a character root is left untouched. The first failing pass ends the update, and
// lists already written by earlier passes stay in place.
Result UpdateAutoHide(CNode* root, const WString& collisionOrderPath) {
  if (!root || !root->IsCustomIdType(0x01000400u)) return QV_NOTHING;
  QV_TRY(ResetAutoHideMeshes(root));
  QV_TRY(ApplyLayeredAutoHide(root, collisionOrderPath));
  QV_TRY(ApplyStoredAutoHideData(root));
  return ApplyCustomHideShowGroups(root);
}

}  // namespace QV::AutoHide
