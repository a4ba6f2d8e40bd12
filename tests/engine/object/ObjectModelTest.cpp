// Counting, destroy watching, class records, the catalogue, creation by name
// and the custom-data chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "RecordTestSupport.h"
#include "qv/object/Catalogue.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/InternalSettings.h"
#include "qv/object/RawData.h"

using namespace QV;

namespace {

// Shared by the tests below and filled by each watcher that is told, so a test must clear it
// before it counts events.
std::vector<std::string> g_events;

// Logs its name when a watched object goes. Given a removeFrom object, it also tries to take
// itself off that object's list in the middle of the notification and keeps the answer.
class Watcher : public CDestroyWatcher {
 public:
  explicit Watcher(std::string name, CDestoryWatchableObject* removeFrom = nullptr)
      : Name(std::move(name)), RemoveFrom(removeFrom) {}
  void OnWatchedDestroyed(CDestoryWatchableObject* object) override {
    g_events.push_back(Name);
    if (RemoveFrom) RemoveAnswer = RemoveFrom->RemoveWatcher(this);
  }
  std::string Name;
  CDestoryWatchableObject* RemoveFrom;
  Result RemoveAnswer = 0;
};

// Counts destructions of test records.
int g_destroyed = 0;
class Probe : public CCustomData {
 public:
  // Counting here lets a test see the destruction without touching the object, which is gone by
  // then.
  ~Probe() override { ++g_destroyed; }
};

// An object that is not custom data itself.
class Plain : public CBase {};

}  // namespace

TEST(Handle, CountStartsAtZeroAndLastReleaseDestroys) {
  g_destroyed = 0;
  auto* p = new Probe;
  // A new object starts without an owner, so a raw pointer needs an AddRef before its first
  // Release.
  EXPECT_EQ(p->GetRefCount(), 0);
  p->AddRef();
  p->AddRef();
  EXPECT_EQ(p->Release(), 1);
  EXPECT_EQ(g_destroyed, 0);
  // The pointer dangles from here on; the check below reads the counter and not the object.
  EXPECT_EQ(p->Release(), 0);
  EXPECT_EQ(g_destroyed, 1);
}

TEST(DestroyWatch, WatchersAreToldInPointerOrderAndSetsStayConsistent) {
  g_events.clear();
  Watcher w[3] = {Watcher("a"), Watcher("b"), Watcher("c")};
  std::vector<Watcher*> byAddress = {&w[0], &w[1], &w[2]};
  // Notification follows the addresses of the watchers and not the order of adding. They lie in
  // one array, so the sorted order is a, b, c, although they are added as c, a, b.
  std::sort(byAddress.begin(), byAddress.end());
  auto* o = new Probe;
  o->AddRef();
  for (int i : {2, 0, 1}) o->AddWatcher(&w[i]);
  o->AddWatcher(&w[0]);  // already there: still one entry
  EXPECT_TRUE(w[1].IsWatching(o));
  o->Release();
  std::vector<std::string> expected;
  for (Watcher* x : byAddress) expected.push_back(x->Name);
  EXPECT_EQ(g_events, expected);
  // The dying object must also be struck from the watchers' own lists, or a watcher's later
  // destructor would reach for a dead object.
  for (auto& x : w) EXPECT_EQ(x.WatchedCount(), 0u);
}

TEST(DestroyWatch, RemovalDuringNotificationIsRefusedAndWalkCompletes) {
  g_events.clear();
  auto* o = new Probe;
  o->AddRef();
  // Both watchers try to remove themselves while the object walks its list. If that were allowed,
  // the walk could lose its place and miss the second one.
  Watcher a("a", o), b("b", o);
  o->AddWatcher(&a);
  o->AddWatcher(&b);
  o->Release();
  EXPECT_EQ(g_events.size(), 2u);
  // QV_NOTHING says that the request was refused without being an invalid argument, which is the
  // answer for a watcher that is not on the list.
  EXPECT_EQ(a.RemoveAnswer, QV_NOTHING);
  EXPECT_EQ(b.RemoveAnswer, QV_NOTHING);
}

TEST(DestroyWatch, WatcherWatchingTwoObjectsAndEarlyWatcherDeath) {
  g_events.clear();
  CPointer<Probe> x(new Probe), y(new Probe);
  {
    Watcher w("w");
    x->AddWatcher(&w);
    y->AddWatcher(&w);
    EXPECT_EQ(w.WatchedCount(), 2u);
    Watcher never("n");
    // A watcher that was not added to this object is an invalid argument, and so is null below.
    EXPECT_EQ(x->RemoveWatcher(&never), QV_E_INVALID_ARG);
  }  // the watcher dies first and leaves both objects
  EXPECT_EQ(x->RemoveWatcher(nullptr), QV_E_INVALID_ARG);
  // Had the dead watcher stayed on a list, this would call through a dangling pointer. The empty
  // event log shows that its destructor removed it from both objects.
  x.Reset();
  y.Reset();
  EXPECT_TRUE(g_events.empty());

  Watcher w2("w2");
  CPointer<Probe> p(new Probe), q(new Probe);
  p->AddWatcher(&w2);
  q->AddWatcher(&w2);
  p.Reset();
  q.Reset();
  // One watcher on two objects is told once for each of them.
  EXPECT_EQ(g_events, (std::vector<std::string>{"w2", "w2"}));
  EXPECT_EQ(w2.WatchedCount(), 0u);
}

TEST(DestroyWatch, NotifyDestroyedTellsOnceAndRefusesNewWatchers) {
  g_events.clear();
  Watcher w("w"), late("late");
  auto* o = new Probe;
  o->AddRef();
  o->AddWatcher(&w);
  // Sends the notification while the object is still alive. From then on its list is empty and
  // closed, so the late watcher is not taken and the final Release tells nobody a second time.
  o->NotifyDestroyed();
  o->AddWatcher(&late);
  EXPECT_FALSE(late.IsWatching(o));
  EXPECT_EQ(o->RemoveWatcher(&w), QV_E_INVALID_ARG);  // already emptied
  o->Release();
  EXPECT_EQ(g_events, std::vector<std::string>{"w"});
}

TEST(ClassId, WorkedIdsAndShorteningRules) {
  struct Case {
    const char* name;
    std::uint64_t id;
  } cases[] = {
      {"CNode", 0x0000000011c05050ull},       {"CBase", 0x0000000014229050ull},
      {"CSpatial", 0x00000cac75f50080ull},    {"CTriMesh", 0x000008dc2480d080ull},
      {"CAvatarProfile", 0x239712ecba8bb0e0ull}, {"CKeyframeControl", 0x5cccd7c8ea496100ull},
      {"CKeyframeControlCStickyKey", 0x13a78ca5452961a0ull}, {"CTree6", 0xffffffed5494d060ull},
  };
  // A digit counts like a letter, with its distance from 'a': the 6 in "CTree6" is 54 - 97 = -43.
  // The sum turns negative and wraps, which gives the leading ffffff in that id.
  for (const Case& c : cases) EXPECT_EQ(MakeClassId(c.name), c.id) << c.name;
  EXPECT_EQ(MakeClassId("cnode"), MakeClassId("CNODE"));
  // 12 letters or fewer are never shortened: "CGeometry" counts all 8 letters after the c.
  std::uint64_t p = 0, w = 1;
  // The letters after the C are digits in base 26, the first one weighing least. For "node" that
  // is 13 + 14 * 26 + 3 * 676 + 4 * 17576 = 72709, or 0x11c05.
  for (char ch : std::string("geometry")) { p += std::uint64_t(std::int64_t(ch) - 97) * w; w *= 26; }
  // The sum moves up by 12 bits and the full name length, C included, goes in above the lowest 4
  // bits. For CNode, 0x11c05 with length 5 gives 0x11c05050.
  EXPECT_EQ(MakeClassId("CGeometry"), p * 4096 + 9 * 16);
  static_assert(MakeClassId("CNode") == 0x11c05050ull, "computed at compile time");
}

TEST(ClassRecords, NestedAliasAndRootlessRecords) {
  const CRtti* sticky = FindRttiById(MakeClassId("CKeyframeControlCStickyKey"));
  ASSERT_NE(sticky, nullptr);
  // The id comes from the outer and inner class names run together, while the record's Name holds
  // just the inner one. Hashing Name again would therefore not give back this id.
  EXPECT_STREQ(sticky->Name, "CStickyKey");
  ASSERT_NE(sticky->Base, nullptr);
  EXPECT_STREQ(sticky->Base->Name, "CTransitionKey");
  EXPECT_STREQ(FindRegisteredClassName(MakeClassId("CKeyframeControlCStickyKey")), "CStickyKey");

  const CRtti* alias = FindRttiById(MakeClassId("CCameraPluginRTSControl"));
  ASSERT_NE(alias, nullptr);
  EXPECT_EQ(alias, &rtti::CPluginRTSControl);
  EXPECT_EQ(alias->Version(), 103);
  // Two ids can share one record. The name lookup answers with the name filed under the id asked
  // for, here the alias, which need not be the record's own.
  EXPECT_STREQ(FindRegisteredClassName(MakeClassId("CCameraPluginRTSControl")), "CCameraPluginRTSControl");

  EXPECT_EQ(rtti::CFloorContactBoneData.Base, nullptr);
  // IsA follows the Base links, so a record without a base is not even a kind of CBase.
  EXPECT_FALSE(rtti::CFloorContactBoneData.IsA(rtti::CBase));
  EXPECT_TRUE(rtti::CNode.IsA(rtti::CTelra));
  EXPECT_FALSE(rtti::CTelra.IsA(rtti::CNode));
  EXPECT_EQ(rtti::CTriMesh.Version(), 213);
  EXPECT_EQ(rtti::CKeyframeControl.Version(), 300);
  EXPECT_EQ(rtti::CRTSLayerControl.Version(), 210);
  EXPECT_EQ(rtti::CSubstance.Version(), 114);
  EXPECT_EQ(rtti::CLensFlareSLayerParameters.Version(), 110);
  EXPECT_EQ(rtti::CPluginKey.Version(), 0);
  EXPECT_FALSE(RegisterClassId("X", 0x7FFFFFFFFFFFFFFFull));
  // A taken id is refused and the first name stays, as the next line shows.
  EXPECT_FALSE(RegisterClassId("Again", rtti::CNode.ClassId));
  EXPECT_STREQ(FindRegisteredClassName(rtti::CNode.ClassId), "CNode");
}

TEST(ClassRecords, CatalogueIdsAreDistinctAndMapIsInSignedOrder) {
  const auto catalogue = GetClassCatalogue();
  // A fixed count: adding or removing a catalogue class means changing this number as well.
  EXPECT_EQ(catalogue.size(), 472u);
  std::set<std::uint64_t> ids;
  for (const CatalogueEntry& e : catalogue) ids.insert(e.ClassId);
  // A set drops duplicates, so equal sizes mean that no two classes share an id.
  EXPECT_EQ(ids.size(), catalogue.size());
  const RttiMap& map = GetRttiMap();
  for (const CatalogueEntry& e : catalogue) EXPECT_EQ(map.at(static_cast<std::int64_t>(e.ClassId)), e.Record);
  // The lowest value of the type, so that the first key passes the strict comparison in the loop.
  std::int64_t previous = INT64_MIN;
  bool sawNegative = false;
  for (const auto& [id, record] : map) {
    EXPECT_GT(id, previous);
    previous = id;
    // An id with the top bit set, such as 0xffffffed5494d060, is negative as a key and therefore
    // sorts before small ids such as CNode's.
    sawNegative |= id < 0;
  }
  EXPECT_TRUE(sawNegative) << "ids above 0x7FFFFFFFFFFFFFFF sort first";
  // Three stretches as registered: the first of each stretch.
  EXPECT_STREQ(catalogue[0].Record->Name, "CSpatial");
  EXPECT_STREQ(catalogue[16].Record->Name, "CBoneSkinControl");
}

TEST(ClassRecords, KindTests) {
  CPointer<CRawData> raw(new CRawData);
  // Answers with the object itself when the class matches and with null otherwise.
  EXPECT_EQ(IsKindOf(raw.Get(), rtti::CCustomData), raw.Get());
  EXPECT_EQ(IsKindOf(raw.Get(), rtti::CNode), nullptr);
  EXPECT_EQ(DynamicCastToNode(raw.Get()), nullptr);
  EXPECT_EQ(DynamicCastToNode(nullptr), nullptr);
  EXPECT_EQ(raw->GetClassVersion(), 200);
  EXPECT_EQ(ObjectCast<CRawData>(raw.Get()), raw.Get());
}

TEST(ClassCreators, RegistrationLookupAndContract) {
  // The creators must be registered before the first lookup, or the names below would not be
  // found.
  qvtest::EnsureCreators();
  EXPECT_NE(FindClassCreator("CRawData"), nullptr);
  // Lookup compares the exact text, so case and a trailing space matter. Class ids differ in this,
  // since they ignore case.
  EXPECT_EQ(FindClassCreator("crawdata"), nullptr);
  EXPECT_EQ(FindClassCreator("CRawData "), nullptr);
  // A creator replaces what the handle held.
  CPointer<CBase> handle(new CRawData);
  const CBase* before = handle.Get();
  ASSERT_EQ(FindClassCreator("CXmlRawData")(handle), QV_OK);
  EXPECT_NE(handle.Get(), before);
  EXPECT_EQ(&handle->GetRtti(), &rtti::CXmlRawData);
  // The last registration of a name wins.
  RegisterClassCreator("QvTestName", &CreateObjectOf<CRawData>);
  RegisterClassCreator("QvTestName", &CreateObjectOf<CXmlRawData>);
  ASSERT_EQ(FindClassCreator("QvTestName")(handle), QV_OK);
  EXPECT_EQ(&handle->GetRtti(), &rtti::CXmlRawData);
  // Abstract bases make nothing.
  ASSERT_NE(FindClassCreator("CUvwMapDataControl"), nullptr);
  CPointer<CBase> empty;
  // The name is registered, yet its creator fails and leaves the handle empty. Finding a creator
  // is thus no promise of an object, and its answer must be checked.
  EXPECT_EQ(FindClassCreator("CUvwMapDataControl")(empty), QV_E_INVALID_ARG);
  EXPECT_FALSE(empty);
}

TEST(CustomDataChain, AddRemoveAndModifiedMarks) {
  CPointer<CCustomData> owner(new CCustomData), a(new CCustomData), b(new CCustomData), c(new CCustomData);
  EXPECT_EQ(owner->AddCustomData(nullptr), QV_E_INVALID_ARG);
  // An empty chain gives QV_E_BAD_DATA, in contrast to the invalid argument for null or for a
  // record that is already in the chain.
  EXPECT_EQ(owner->RemoveCustomData(a.Get()), QV_E_BAD_DATA);  // empty chain
  for (auto* r : {a.Get(), b.Get(), c.Get()}) ASSERT_EQ(owner->AddCustomData(r), QV_OK);
  EXPECT_EQ(owner->AddCustomData(b.Get()), QV_E_INVALID_ARG);
  EXPECT_EQ(a->GetNext(), b.Get());
  // Building the chain may have set the marks, so they are cleared to make those seen below come
  // from the removal alone.
  for (auto* o : {owner.Get(), a.Get(), b.Get(), c.Get()}) o->SetModified(false);
  ASSERT_EQ(owner->RemoveCustomData(b.Get()), QV_OK);
  EXPECT_EQ(a->GetNext(), c.Get());
  EXPECT_EQ(b->GetNext(), nullptr);
  // Removing b from a, b, c marks the owner, the predecessor a, whose link now leads to c, and b
  // itself, whose link was cut. Nothing changes in c, so it stays unmarked.
  EXPECT_TRUE(owner->IsModified());
  EXPECT_TRUE(a->IsModified());
  EXPECT_TRUE(b->IsModified());
  EXPECT_FALSE(c->IsModified());
  // The chain held one count on the record and gave it back on removal.
  EXPECT_EQ(b->GetRefCount(), 1);  // only the test's handle remains
  ASSERT_EQ(owner->RemoveCustomData(a.Get()), QV_OK);
  // Taking out the first record makes the owner itself point to the next one.
  EXPECT_EQ(owner->GetCustomData(), c.Get());
}

TEST(CustomDataChain, FindCollectAndMarks) {
  CPointer<Plain> owner(new Plain);
  CPointer<CRawData> raw(new CRawData);
  raw->SetName(u"tag");
  owner->AddCustomData(raw.Get());
  ObjectFilter onlyMarked;
  onlyMarked.OnlyMarked = true;
  // The unmarked owner fails the filter and the search goes on to its chain, where the record is
  // returned although it is unmarked too.
  EXPECT_EQ(owner->FindObject(onlyMarked), raw.Get()) << "records ignore the marked filter";
  owner->SetMarked(true);
  EXPECT_EQ(owner->FindObject(onlyMarked), owner.Get());
  ObjectFilter byClass;
  byClass.Rtti = &rtti::CRawData;
  std::vector<CBase*> found;
  owner->CollectObjects(found, byClass);
  EXPECT_EQ(found, std::vector<CBase*>{raw.Get()});
  EXPECT_TRUE(owner->MarkByIdSet({raw->GetNorqID()}));
  EXPECT_TRUE(owner->IsMarked());
  owner->ClearMarks();
  EXPECT_FALSE(raw->IsMarked());
  // BlockModify keeps the state word as it is.
  owner->SetModified(false);
  owner->SetBlockModify(true);
  owner->SetModified(true);
  EXPECT_FALSE(owner->IsModified());
  owner->SetBlockModify(false);
  WString same = owner->NameRef();
  // Setting the name to what it already was still counts as a change.
  owner->SetName(same);
  EXPECT_TRUE(owner->IsModified());
}

TEST(CustomDataChain, CloneWithMapSharesRecordsOnceAndCopyToShares) {
  CPointer<CRawData> ownerA(new CRawData), ownerB(new CRawData), shared(new CRawData), tail(new CRawData);
  const std::uint8_t bytes[] = {1, 2, 3};
  shared->SetBytes(3, bytes);
  ownerA->AddCustomData(shared.Get());
  ownerB->AddCustomData(shared.Get());
  shared->AddCustomData(tail.Get());  // the record's own chain
  // One map serves all the clone calls here. With a new map for each call, the record shared by
  // both owners would be cloned twice.
  CloneMap map;
  CPointer<CBase> cloneA, cloneB, again;
  ASSERT_EQ(ownerA->CloneWithMap(cloneA, map, nullptr), QV_OK);
  ASSERT_EQ(ownerB->CloneWithMap(cloneB, map, nullptr), QV_OK);
  ASSERT_NE(cloneA->GetCustomData(), nullptr);
  EXPECT_EQ(cloneA->GetCustomData(), cloneB->GetCustomData());
  EXPECT_NE(cloneA->GetCustomData(), shared.Get());
  EXPECT_EQ(static_cast<CRawData*>(cloneA->GetCustomData())->GetBytes(), shared->GetBytes());
  ASSERT_NE(cloneA->GetCustomData()->GetCustomData(), nullptr);
  // The chain of a chained record is cloned along with it, so no part of the copy leads back to
  // tail.
  EXPECT_NE(cloneA->GetCustomData()->GetCustomData(), tail.Get());
  // The owner is already in the map: the handle receives the earlier clone and the answer is
  // QV_NOTHING, which is no failure here.
  EXPECT_EQ(ownerA->CloneWithMap(again, map, nullptr), QV_NOTHING);
  EXPECT_EQ(again.Get(), cloneA.Get());

  CPointer<CRawData> target(new CRawData), old(new CRawData);
  target->AddCustomData(old.Get());
  std::vector<CPointer<CBase>> replaced;
  ASSERT_EQ(ownerA->CopyTo(target.Get(), replaced), QV_OK);
  // Unlike cloning, CopyTo makes the target share the very same record. The record it held before
  // moves to the replaced list and so outlives the copy.
  EXPECT_EQ(target->GetCustomData(), shared.Get());
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_EQ(replaced[0].Get(), old.Get());
  EXPECT_EQ(ownerA->CopyTo(nullptr, replaced), QV_E_INVALID_ARG);
  CPointer<CBase> none;
  // The temporary handle lives until the end of the whole expression, which keeps the object alive
  // during the call.
  EXPECT_EQ(CPointer<CBase>(new CCustomData)->Clone(none), QV_E_INVALID_ARG);
}

TEST(InternalSettings, RegistryHoldsLoadOrderAndForgetsTheDead) {
  (void)GetRttiMap();  // the catalogue run builds the settings objects
  auto& registry = GetInternalSettings();
  const auto& list = registry.GetSettings();
  // Gives the position in the list, or the list's size if the object is not there, which the next
  // check rules out for the first settings object.
  auto at = [&](const CInternalSettingInterface* s) { return std::find(list.begin(), list.end(), s) - list.begin(); };
  ASSERT_LT(at(&GetSaveTelraSettings()), static_cast<long>(list.size()));
  EXPECT_LT(at(&GetSaveTelraSettings()), at(&GetTelraInternalSettings()));
  EXPECT_FALSE(GetSaveTelraSettings().EnableSaveSize);
  EXPECT_TRUE(GetSaveTelraSettings().SaveSizeFile.empty());
  EXPECT_FALSE(GetTelraInternalSettings().DisableTbbUpdate);
  EXPECT_TRUE(GetValidateKitKZ8InternalSettings().ValidateKZ8RootLayerConstraintWeight);

  struct Local : CInternalSettingInterface {
    void ReadSettings(IInternalSettingSource&) override {}
  };
  // The list is held by reference, so later registrations show up in it without fetching it again.
  const std::size_t before = list.size();
  {
    // Constructing a settings object enters it at the end of the registry and destroying it takes
    // it out again. Without that, the registry would keep a pointer into a scope that has ended.
    Local local;
    EXPECT_EQ(list.size(), before + 1);
    EXPECT_EQ(list.back(), &local);
  }
  EXPECT_EQ(list.size(), before);

  // Answers each request with the default passed in, so what a settings object holds after reading
  // shows the defaults that its ReadSettings asks with.
  struct Empty : IInternalSettingSource {
    WString GetString(const WString&, const WString&, const WString& d) override { return d; }
    WString GetPath(const WString&, const WString&, const WString& d) override { return d; }
    float GetFloat(const WString&, const WString&, float d) override { return d; }
    bool GetBool(const WString&, const WString&, bool d) override { return d; }
  } source;
  CSaveTelraSettings copy;
  copy.ReadSettings(source);
  EXPECT_FALSE(copy.EnableSaveSize);
  // The path is empty after construction, as the shared object shows above, and gets this text
  // only through reading, even when the source has no entry for it.
  EXPECT_EQ(copy.SaveSizeFile, u"d:\\SaveSize.txt");
}
