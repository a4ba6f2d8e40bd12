// The scene's exclusion data and the objects it names: the exclusion maps,
// the watching of every named material and light, and the clone, copy,
// re-pointing, relinking and walks of the scene and its owned objects.
#include <algorithm>

#include "qv/object/ClassCreator.h"
#include "qv/persistence/StreamIo.h"
#include "qv/renderscene/Scene.h"
#include "HeldWalks.h"

namespace QV {
namespace {

// Null gets 0, the smallest key, so an entry without a key sorts to the front of an exclusion map.
std::uint64_t IdOf(const CBase* object) { return object ? object->GetNorqID() : 0; }

bool IsDying(const CBase* object) { return object->IsDestroying(); }

// Adds the object once, skipping nulls.
void AddOnce(std::vector<CBase*>& list, CBase* object) {
  if (object != nullptr && std::find(list.begin(), list.end(), object) == list.end()) list.push_back(object);
}

// Removes every occurrence; whether there was one.
template <class P>
bool RemoveAll(std::vector<P>& list, const CDestoryWatchableObject* object) {
  // Both sides are compared as CDestoryWatchableObject addresses, because a CBase pointer to the
  // same object need not have the same address. Null entries never match and stay in the list.
  const auto at = std::remove_if(list.begin(), list.end(), [&](const P& p) {
    return p != nullptr && static_cast<const CDestoryWatchableObject*>(p) == object;
  });
  if (at == list.end()) return false;
  list.erase(at, list.end());
  return true;
}

// An object that the clone map does not know is returned unchanged: it was not cloned, so the
// reference goes on pointing at the original.
CBase* Mapped(CBase* object, const CloneMap& map) {
  if (object == nullptr) return nullptr;
  const auto it = map.find(object);
  return it == map.end() ? object : it->second;
}

// The object under `root` named like `object`, of the class or a derived one;
// null for a null object or when none is found.
CBase* FindNamedLike(CBase* root, const CBase* object, const CRtti& record) {
  if (object == nullptr) return nullptr;
  ObjectFilter filter;
  // The filter points at the object's own name and makes no copy, so the object must outlive the
  // search.
  filter.Name = &object->NameRef();
  filter.Rtti = &record;
  filter.Derived = true;
  return root->FindObject(filter);
}

// Re-keys the entries of a map: each (old key, new key, new lights) triple
// replaces the old key's entry unless the new key is already there.
struct Rekey {
  CBase* From;
  CBase* To;
  std::vector<CBase*> Lights;
};
// Callers gather the triples first and apply them here, since erasing and inserting while walking
// the map would invalidate their iterators.
void ApplyRekeys(CExclusionMap& map, std::vector<Rekey>& rekeys) {
  for (Rekey& r : rekeys) {
    // Erasing first lets a key that maps to itself come back with its new lights instead of being
    // turned down as a duplicate. If the new key has another entry already, that entry stays and
    // these lights are dropped.
    map.Erase(r.From);
    map.Insert(r.To, std::move(r.Lights));
  }
}

}  // namespace

// ---------------------------------------------------------------- exclusion map

Result CExclusionMap::Insert(CBase* key, std::vector<CBase*> lights) {
  // Keeps the list ordered by key id: with ids 3, 7 and 9 present, a key with id 5 goes in front
  // of 7. A key found at its place already gives QV_NOTHING, and its old lights stay.
  const std::uint64_t id = IdOf(key);
  const auto at = std::lower_bound(List.begin(), List.end(), id,
                                   [](const SEntry& e, std::uint64_t k) { return e.KeyId < k; });
  if (at != List.end() && at->Key == key) return QV_NOTHING;
  try {
    List.insert(at, SEntry{key, id, std::move(lights)});
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// Searches by address and not by id, so the key itself is never read and null can be looked up
// too. The returned pointer is good until the next insertion or removal.
CExclusionMap::SEntry* CExclusionMap::Find(const CBase* key) {
  for (SEntry& e : List)
    if (e.Key == key) return &e;
  return nullptr;
}

void CExclusionMap::Erase(const CBase* key) {
  for (auto it = List.begin(); it != List.end(); ++it)
    if (it->Key == key) {
      // Returns at once, as the erase has made the loop's iterator invalid. A key that is not
      // there changes nothing.
      List.erase(it);
      return;
    }
}

// Order counts within the lights too: {A, B} and {B, A} compare as different.
bool CExclusionMap::operator==(const CExclusionMap& other) const {
  if (List.size() != other.List.size()) return false;
  for (std::size_t i = 0; i < List.size(); ++i)
    if (List[i].Key != other.List[i].Key || List[i].Lights != other.List[i].Lights) return false;
  return true;
}

// Stored as a u32 entry count, then for each entry the key id, a u32 light count and the light
// ids. The 12 in the check is the least an entry can take: eight bytes of key id and four of light
// count.
Result CExclusionMap::Read(CIoStream& stream, CMemberLink& link) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  QV_TRY(CheckStreamCount(stream, count, 12));
  List.clear();
  PendingLightCounts.clear();
  for (std::uint32_t i = 0; i < count; ++i) {
    QV_TRY(StreamReadObjectReference64(stream, link));
    std::uint32_t lights = 0;
    QV_TRY(ReadU32(stream, lights));
    QV_TRY(CheckStreamCount(stream, lights, 8));
    for (std::uint32_t j = 0; j < lights; ++j) QV_TRY(StreamReadObjectReference64(stream, link));
    // The ids have gone to the link as one flat run, so the light counts are kept to split it
    // again. Two entries with three and no lights leave {3, 0}, and Resolve then takes 1 + 3 + 1 +
    // 0 = 5 references.
    PendingLightCounts.push_back(lights);
  }
  return QV_OK;
}

Result CExclusionMap::Resolve(CIoStream& stream, CMemberLink& link) {
  List.clear();
  for (const std::uint32_t n : PendingLightCounts) {
    CBase* key = ResolveNextReference(stream, link, nullptr);
    std::vector<CBase*> lights(n, nullptr);
    for (CBase*& light : lights) light = ResolveNextReference(stream, link, nullptr);
    // A key met twice gives QV_NOTHING, which is not a failure: the first entry stays and loading
    // goes on. The lights of the second were still taken from the link, which keeps later
    // references in step.
    const Result r = Insert(key, std::move(lights));
    if (Failed(r)) return r;
  }
  PendingLightCounts.clear();
  return QV_OK;
}

Result CExclusionMap::Write(CIoStream& stream) const {
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(List.size())));
  for (const SEntry& e : List) {
    QV_TRY(WriteObjectReference(stream, e.Key));
    QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(e.Lights.size())));
    for (const CBase* light : e.Lights) QV_TRY(WriteObjectReference(stream, light));
  }
  return QV_OK;
}

// ---------------------------------------------------------------- life

CScene::CScene(const CScene& other) : CTelra(other), CDestroyWatcher(), ISceneAttributes() {
  // The watcher base starts afresh, because the watches belong to the other scene. The new scene
  // watches nothing until RenewWatching runs, which Clone sees to. Owned slots are shared with the
  // original, and OwnedList is not copied here.
  Fields().Copy(other, *this, kCopyByClone);
}

// Without this a material or light that outlives the scene would later report its end to a scene
// that no longer exists.
CScene::~CScene() { StopWatchingExclusions(); }

// ---------------------------------------------------------------- watching

namespace {

// The keys and lights of both maps, then the category entries (with the
// keys), each once and without nulls.
void Gather(const CScene& scene, std::vector<CBase*>& keys, std::vector<CBase*>& lights) {
  for (const CExclusionMap* map : {&scene.LightExclusionMap, &scene.ShadowExclusionMap})
    for (const auto& e : *map) {
      AddOnce(keys, e.Key);
      for (CBase* light : e.Lights) AddOnce(lights, light);
    }
  for (const CExclusionList& list : scene.Categories)
    for (CBase* entry : list) AddOnce(keys, entry);
}

}  // namespace

// Watching holds plain pointers, so this depends on OnWatchedDestroyed having removed every object
// that is gone.
void CScene::StopWatchingExclusions() {
  // Whatever the scene watches is let go, also what a change of the
  // exclusion data no longer names.
  for (CDestoryWatchableObject* object : Watching)
    if (!object->IsDestroying() && object->HasWatcher(this)) object->RemoveWatcher(this);
  Watching.clear();
}

void CScene::StartWatchingExclusions() {
  std::vector<CBase*> keys, lights;
  Gather(*this, keys, lights);
  for (const std::vector<CBase*>* list : {&keys, &lights})
    for (CBase* object : *list) {
      // An object that already has this scene as watcher is skipped, so one that is both key and
      // light enters Watching once, and StopWatchingExclusions removes only watches set here.
      if (IsDying(object) || object->HasWatcher(this)) continue;
      object->AddWatcher(this);
      if (object->HasWatcher(this)) Watching.push_back(object);
    }
}

void CScene::RenewWatching() {
  StopWatchingExclusions();
  StartWatchingExclusions();
}

void CScene::OnWatchedDestroyed(CDestoryWatchableObject* object) {
  // The dying object leaves the list first, so the renewal at the end does not call it again.
  Watching.erase(std::remove(Watching.begin(), Watching.end(), object), Watching.end());
  bool changed = false;
  for (CExclusionMap* map : {&LightExclusionMap, &ShadowExclusionMap}) {
    // The dying object can no longer answer for itself: entries are matched
    // by address. An entry keyed by it goes; so does every occurrence of it
    // among the lights, and every entry left without lights.
    // After the entry of its key, only entries that lose their last light
    // to it go.
    bool keyFound = false;
    for (auto it = map->begin(); it != map->end();) {
      if (it->Key != nullptr && static_cast<CDestoryWatchableObject*>(it->Key) == object) {
        it = map->erase(it);
        changed = keyFound = true;
        continue;
      }
      const bool removed = RemoveAll(it->Lights, object);
      changed = changed || removed;
      // For the entries X without lights, K, and Y without lights, the death of K removes X,
      // because K has not been met yet, then K itself, and keeps Y.
      it = it->Lights.empty() && (removed || !keyFound) ? map->erase(it) : it + 1;
    }
  }
  // RemoveAll stands before the "or" on purpose: the other way round, the first hit would keep the
  // remaining lists from being searched.
  for (CExclusionList& list : Categories) changed = RemoveAll(list, object) || changed;
  if (changed) RenewWatching();
}

// ---------------------------------------------------------------- clone and copy

Result CScene::Clone(CPointer<CBase>& out) const {
  const Result r = CloneByCopy(*this, out);
  if (auto* clone = ObjectCast<CScene>(out.Get())) clone->RenewWatching();
  return r;
}

// Clones the owned objects too, so that the clone does not share them. Materials and lights in the
// exclusion data are not re-pointed here; RemapReferences does that with the map.
Result CScene::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CTelra::CloneWithMap(out, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CScene>(out.Get());
  if (clone == nullptr) return QV_E_BAD_DATA;
  for (std::size_t i = 0; i < kOwnedSlotCount; ++i) {
    if (!OwnedSlots[i]) continue;
    CPointer<CBase> sub;
    QV_TRY(OwnedSlots[i]->CloneWithMap(sub, map, context));
    clone->OwnedSlots[i] = sub;
  }
  // Filled with nulls up front, so an empty entry stays null and every clone keeps its original's
  // index.
  clone->OwnedList.assign(OwnedList.size(), nullptr);
  for (std::size_t i = 0; i < OwnedList.size(); ++i) {
    if (!OwnedList[i]) continue;
    CPointer<CBase> sub;
    QV_TRY(OwnedList[i]->CloneWithMap(sub, map, context));
    clone->OwnedList[i] = sub;
  }
  return QV_OK;
}

Result CScene::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CTelra::CopyTo(target, displaced));
  auto* t = ObjectCast<CScene>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t == this) return QV_OK;
  // Comes before the target's data is replaced and after the test for copying onto itself, which
  // must leave the watches in place.
  t->StopWatchingExclusions();
  Fields().Copy(*this, *t, kCopyByCopyTo);
  for (std::size_t i = 0; i < kOwnedSlotCount; ++i) {
    // The old object is handed to the caller before the slot is overwritten, so the slot is not
    // its last holder. The new sub-object is shared with this scene, not cloned.
    if (t->OwnedSlots[i]) displaced.emplace_back(t->OwnedSlots[i].Get());
    t->OwnedSlots[i] = OwnedSlots[i];
  }
  t->OwnedList.resize(OwnedList.size());
  for (std::size_t i = 0; i < OwnedList.size(); ++i) {
    if (t->OwnedList[i]) displaced.emplace_back(t->OwnedList[i].Get());
    t->OwnedList[i] = OwnedList[i];
  }
  t->StartWatchingExclusions();
  return QV_OK;
}

Result CScene::RemapReferences(const CloneMap& map) {
  QV_TRY(CTelra::RemapReferences(map));
  StopWatchingExclusions();
  for (CExclusionMap* exclusion : {&LightExclusionMap, &ShadowExclusionMap}) {
    std::vector<Rekey> rekeys;
    for (const auto& e : *exclusion) {
      // An entry whose key was not cloned is left whole, its lights included; otherwise key and
      // lights are both mapped.
      if (e.Key == nullptr || map.find(e.Key) == map.end()) continue;
      Rekey r{e.Key, map.find(e.Key)->second, {}};
      for (CBase* light : e.Lights) r.Lights.push_back(Mapped(light, map));
      rekeys.push_back(std::move(r));
    }
    ApplyRekeys(*exclusion, rekeys);
  }
  for (CExclusionList& list : Categories) {
    std::vector<CBase*> held;
    for (CBase* entry : list)
      if (entry != nullptr && map.count(entry) != 0) held.push_back(entry);
    for (CBase* entry : held) {
      // Re-pointed entries move to the end: with A mapped to D, the list A, B, C becomes B, C, D.
      list.erase(std::find(list.begin(), list.end(), entry));
      list.push_back(map.find(entry)->second);
    }
  }
  StartWatchingExclusions();
  return QV_OK;
}

Result CScene::RelinkByName(CBase* root) {
  // Both early returns come before watching stops, so a failure here leaves the watches as they
  // were.
  if (root == nullptr) return QV_E_INVALID_ARG;
  QV_TRY(held_walks::Relink(OwnedObjects(), root));
  StopWatchingExclusions();
  for (CExclusionMap* exclusion : {&LightExclusionMap, &ShadowExclusionMap}) {
    std::vector<Rekey> rekeys;
    for (const auto& e : *exclusion) {
      CBase* key = FindNamedLike(root, e.Key, rtti::CStandardMaterial);
      // A key without a namesake under root keeps its entry unchanged. A light without one becomes
      // null in the new entry, as does a category entry further down.
      if (key == nullptr) continue;
      Rekey r{e.Key, key, {}};
      for (CBase* light : e.Lights) r.Lights.push_back(FindNamedLike(root, light, rtti::CLight));
      rekeys.push_back(std::move(r));
    }
    ApplyRekeys(*exclusion, rekeys);
  }
  for (CExclusionList& list : Categories)
    for (CBase*& entry : list) entry = FindNamedLike(root, entry, rtti::CStandardMaterial);
  StartWatchingExclusions();
  return CTelra::RelinkByName(root);
}

// ---------------------------------------------------------------- walks

std::vector<CBase*> CScene::OwnedObjects() const {
  // Slots first, then the list, with null for each empty place, so users of the result must expect
  // nulls.
  std::vector<CBase*> out;
  out.reserve(kOwnedSlotCount + OwnedList.size());
  for (const CPointer<CBase>& slot : OwnedSlots) out.push_back(slot.Get());
  for (const CPointer<CBase>& entry : OwnedList) out.push_back(entry.Get());
  return out;
}

CBase* CScene::FindObject(const ObjectFilter& filter) {
  // The scene's own objects are searched only when the base class finds nothing.
  if (CBase* found = CTelra::FindObject(filter)) return found;
  return held_walks::Find(OwnedObjects(), filter);
}

void CScene::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CTelra::CollectObjects(out, filter);
  held_walks::Collect(OwnedObjects(), out, filter);
}

bool CScene::MarkByIdSet(const ObjectIdSet& ids) {
  // The base class answers first and its result goes into the walk over the owned objects;
  // SetMarked then records the combined answer on the scene.
  const bool found = held_walks::Mark(OwnedObjects(), ids, CTelra::MarkByIdSet(ids));
  SetMarked(found);
  return found;
}

void CScene::ClearMarks() {
  CTelra::ClearMarks();
  held_walks::ClearMarks(OwnedObjects());
}

void CScene::EnumReferences(IReferenceVisitor& visitor) {
  // Nulls are passed on unfiltered, and a material named in several lists is visited once for each
  // mention.
  for (CBase* owned : OwnedObjects()) visitor.Visit(owned, true);
  for (const CExclusionMap* map : {&LightExclusionMap, &ShadowExclusionMap})
    for (const auto& e : *map) {
      visitor.Visit(e.Key, true);
      for (CBase* light : e.Lights) visitor.Visit(light, true);
    }
  for (const CExclusionList& list : Categories)
    for (CBase* entry : list) visitor.Visit(entry, true);
  CTelra::EnumReferences(visitor);
}

// Map entries count through their lights only: a key with no lights does not make the scene
// custom.
bool CScene::HasCustomData() const {
  for (CBase* owned : OwnedObjects())
    if (owned != nullptr) return true;
  for (const CExclusionMap* map : {&LightExclusionMap, &ShadowExclusionMap})
    for (const auto& e : *map)
      for (const CBase* light : e.Lights)
        if (light != nullptr) return true;
  for (const CExclusionList& list : Categories)
    for (const CBase* entry : list)
      if (entry != nullptr) return true;
  return CTelra::HasCustomData();
}

// Saving a scene takes along its owned objects and the materials and lights
// its exclusion data names.
Result CScene::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CTelra::CollectForSave(stream, context);
  // QV_NOTHING from the base class also ends the collection here, before any owned or named object
  // is reached.
  if (Failed(r) || r == QV_NOTHING) return r;
  const auto collect = [&](CBase* object) { return object != nullptr ? object->CollectForSave(stream, context) : QV_OK; };
  QV_TRY(held_walks::CollectForSave(OwnedObjects(), stream, context));
  for (const CExclusionMap* map : {&LightExclusionMap, &ShadowExclusionMap})
    for (const auto& e : *map) {
      QV_TRY(collect(e.Key));
      for (CBase* light : e.Lights) QV_TRY(collect(light));
    }
  for (const CExclusionList& list : Categories)
    for (CBase* entry : list) QV_TRY(collect(entry));
  return QV_OK;
}

}  // namespace QV
