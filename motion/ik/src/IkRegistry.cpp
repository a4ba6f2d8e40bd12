// The process-wide side of the IK managers: the registry of live managers,
// the core mutexes, the core reload; the manager's custom-data record and
// the creators of the IK classes.
#include <map>
#include <memory>
#include <set>

#include "IkInternal.h"
#include "qv/ik/EffectorControls.h"
#include "qv/ik/EffectorClipControl.h"
#include "qv/ik/EffectorKeyControl.h"
#include "qv/ik/EffectorLayerControl.h"
#include "qv/ik/IkMan.h"
#include "qv/ik/IkSolverControl.h"
#include "qv/ik/ReachControls.h"
#include "qv/ik/RetargetControls.h"
#include "qv/ik/TargetControl.h"
#include "qv/object/Catalogue.h"
#include "qv/object/ClassCreator.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

// Managers sort by id and, when two share one, by address, so both stay in the set. An id must not
// change while its manager is registered, or the set's order breaks.
struct ById {
  bool operator()(const CIkMan* a, const CIkMan* b) const {
    return a->GetNorqID() != b->GetNorqID() ? a->GetNorqID() < b->GetNorqID() : a < b;
  }
};

struct Registry {
  std::mutex Lock;  // guards the set against managers made on other threads
  std::set<CIkMan*, ById> Live;
  // Guarded by Lock too. GetCoreMutex hands out the raw address of an entry, which stays good
  // until ReloadHumanCore clears the map.
  std::map<const CHumanCore*, std::unique_ptr<std::recursive_mutex>> CoreMutexes;
};

// The local static is set up once, even when several threads race for the first call.
Registry& TheRegistry() {
  static Registry* r = new Registry;  // outlives every static manager
  return *r;
}

}  // namespace

void RegisterLiveManager(CIkMan* manager) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.Lock);
  r.Live.insert(manager);
}

// The erase compares ids, so call this while the manager can still answer with the id it was
// inserted under.
void UnregisterLiveManager(CIkMan* manager) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.Lock);
  r.Live.erase(manager);
}

// Null when Core has no entry, as before the first ReloadHumanCore. Lock covers just the lookup;
// the caller locks the returned mutex after Lock is released.
std::recursive_mutex* CIkMan::GetCoreMutex() const {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.Lock);
  auto it = r.CoreMutexes.find(Core);
  return it == r.CoreMutexes.end() ? nullptr : it->second.get();
}

// The cores are in-process objects, so no library copies are made; each
// index still gets a core of its own. Run on the scene's thread between
// updates: the mutexes that a solve holds are rebuilt here.
void ReloadHumanCore(const WString& path, std::int32_t count) {
  Registry& r = TheRegistry();
  std::vector<CIkMan*> managers;
  std::set<CIkMan*, ById> hadCharacter;
  {
    // The snapshot lets the loops below call into the managers without Lock. Lock is not
    // recursive, so a manager that reached GetCoreMutex while it was held here would hang.
    std::lock_guard<std::mutex> lock(r.Lock);
    managers.assign(r.Live.begin(), r.Live.end());
  }
  // Solver characters are released before the cores are unloaded; hadCharacter notes which
  // managers need a new one afterwards.
  for (CIkMan* m : managers) {
    if (m->HasSolverCharacter()) {
      m->ReleaseSolverCharacter();
      hadCharacter.insert(m);
    }
  }
  bool loaded = true;
  CHumanServer::Unload();
  // All or nothing: the first failure ends the loop and the cores loaded so far are unloaded. With
  // count 3 and a failure at index 1, index 2 is not tried and index 0 is dropped again.
  for (std::int32_t i = 0; i < count; ++i)
    if (Failed(CHumanServer::Initialize(path, i))) {
      loaded = false;
      break;
    }
  if (!loaded) CHumanServer::Unload();
  std::vector<CHumanCore*> cores;
  CHumanServer::GetServerList(cores);
  {
    std::lock_guard<std::mutex> lock(r.Lock);
    // This destroys the old mutexes, so a pointer that GetCoreMutex returned earlier must not be
    // used past this point.
    r.CoreMutexes.clear();
    for (CHumanCore* core : cores)
      if (!r.CoreMutexes.count(core)) r.CoreMutexes.emplace(core, std::make_unique<std::recursive_mutex>());
  }
  // Every manager moves to a loaded core (or to none), so that no manager
  // keeps a core that the reload replaced; those that had a solver
  // character get it back there.
  for (CIkMan* m : managers) {
    m->AttachSolverCore(CHumanServer::GetServer());
    // A failed load leaves no core to attach, hence the second test before a character is made.
    if (hadCharacter.count(m) && m->HasSolverCore()) m->CreateSolverCharacter();
  }
}

// ---- CIkManData

CBase* CIkManData::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CCustomData::FindObject(filter)) return found;
  return IkMan ? IkMan->FindObject(filter) : nullptr;
}

void CIkManData::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CCustomData::CollectObjects(out, filter);
  if (IkMan) IkMan->CollectObjects(out, filter);
}

// The manager's call stands left of the ||, so it runs even when the base has already marked
// something. The record ends up marked when either side was.
bool CIkManData::MarkByIdSet(const ObjectIdSet& ids) {
  bool marked = CCustomData::MarkByIdSet(ids);
  if (IkMan) marked = IkMan->MarkByIdSet(ids) || marked;
  SetMarked(marked);
  return marked;
}

void CIkManData::ClearMarks() {
  CCustomData::ClearMarks();
  if (IkMan) IkMan->ClearMarks();
}

Result CIkManData::Clone(CPointer<CBase>& out) const {
  CPointer<CIkManData> copy(new (std::nothrow) CIkManData(*this));
  if (!copy) {
    out.Reset();
    return QV_E_OUT_OF_MEMORY;
  }
  // The copy gets its own clone of the manager, so later changes to one do not reach the other.
  if (IkMan) {
    CPointer<CBase> manager;
    QV_TRY(IkMan->Clone(manager));
    copy->IkMan = ObjectCast<CIkMan>(manager.Get());
  }
  out = copy.Get();
  return QV_OK;
}

Result CIkManData::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CCustomData::CloneWithMap(out, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* copy = ObjectCast<CIkManData>(out.Get());
  if (!copy) return QV_E_BAD_DATA;
  // Drops any manager that the base's copy brought along, so that a failed clone below cannot
  // leave the copy holding the source's manager.
  copy->IkMan.Reset();
  if (IkMan) {
    CPointer<CBase> manager;
    QV_TRY(IkMan->CloneWithMap(manager, map, context));
    copy->IkMan = ObjectCast<CIkMan>(manager.Get());
  }
  return QV_OK;
}

Result CIkManData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CCustomData::CopyTo(target, replaced));
  auto* t = ObjectCast<CIkManData>(target);
  if (!t) return QV_E_INVALID_ARG;
  // With a manager on one side only there is nothing to copy between.
  if (IkMan && t->IkMan && t->IkMan != IkMan) IkMan->CopyTo(t->IkMan.Get(), replaced);
  return QV_OK;
}

Result CIkManData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(LoadCustomDataPart(stream, link, progress));
  return StreamReadObjectReference64(stream, link);
}

// References must be resolved in the order in which Load read them: the base's first, then the
// manager. A null manager is accepted; an object of another class is refused before the
// static_cast relies on its type.
Result CIkManData::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CCustomData::ResolveReferences(stream, link));
  CBase* found = ::QV::ResolveNextReference(stream, link, nullptr);
  if (found && !ObjectCast<CIkMan>(found)) return QV_E_BAD_DATA;
  IkMan = static_cast<CIkMan*>(found);
  return QV_OK;
}

Result CIkManData::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CCustomData::CollectForSave(stream, context);
  // QV_NOTHING from the base ends the call as well, and the manager is then not collected by it.
  if (Failed(r) || r == QV_NOTHING) return r;
  if (IkMan) QV_TRY(IkMan->CollectForSave(stream, context));
  return QV_OK;
}

// The manager's reference follows the base's data, which is the order Load expects.
Result CIkManData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  return WriteObjectReference(stream, IkMan.Get());
}

void CIkManData::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"CIkManData Member");
  v.EnterGroup();
  v.MemberObject(u"IkMan", IkMan.Get());
  v.LeaveGroup();
  CCustomData::DescribeMembers(v);
}

void CIkManData::EnumReferences(IReferenceVisitor& visitor) {
  if (IkMan) visitor.Visit(IkMan.Get(), true);
  CCustomData::EnumReferences(visitor);
}

// The 8 bytes stand for the reference; the manager's own size is not added.
std::uint64_t CIkManData::GetMemorySize() const { return CCustomData::GetMemorySize() + 8; }

// With a manager present its answer alone counts; the base is asked just when there is none.
bool CIkManData::HasCustomData() const { return IkMan ? IkMan->HasCustomData() : CCustomData::HasCustomData(); }

// ---- creators

void RegisterIkClassCreators() {
  static std::once_flag once;
  // Later calls do nothing, and a thread that arrives during the first one waits until the
  // creators are registered.
  std::call_once(once, [] {
    const struct {
      const char* Name;
      ClassCreator Creator;
    } creators[] = {
        {"CRetargetControl", &CreateObjectOf<CRetargetControl>},
        {"CRetargetData", &CreateObjectOf<CRetargetData>},
        {"CTargetControl", &CreateObjectOf<CTargetControl>},
        {"CIkMan", &CIkMan::CreateInstance},
        {"CReachControl", &CreateObjectOf<CReachControl>},
        {"CReachClipControl", &CreateObjectOf<CReachClipControl>},
        {"CIkManData", &CreateObjectOf<CIkManData>},
        {"CEffectorKeyControl", &CreateObjectOf<CEffectorKeyControl>},
        {"CEffectorClipControl", &CreateObjectOf<CEffectorClipControl>},
        {"CEffectorLayerControl", &CreateObjectOf<CEffectorLayerControl>},
        {"CEffectorControl", &CEffectorControl::CreateInstance},
        {"CReachOffsetsControl", &CReachOffsetsControl::CreateInstance},
        {"CIKSolverControl", &CreateObjectOf<CIKSolverControl>},
    };
    for (const auto& c : creators) {
      ProvideClassCreator(c.Name, c.Creator);
      RegisterClassCreator(c.Name, c.Creator);
    }
  });
}

}  // namespace QV
