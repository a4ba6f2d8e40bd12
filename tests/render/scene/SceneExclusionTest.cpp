// The scene's exclusion data and the objects it names: a destroyed material
// or light leaves every map and list (both watch sides checked), clones,
// copies, re-pointing after a group clone, relinking by name, and a saved
// scene that takes its materials and lights along.
#include <gtest/gtest.h>

#include <set>

#include "SceneFixtures.h"
#include "qv/cameralight/CameraControls.h"
#include "qv/cameralight/Light.h"
#include "qv/materials/Materials.h"
#include "qv/renderscene/RenderSceneClasses.h"
#include "qv/renderscene/Scene.h"
#include "qv/scene/Node.h"

namespace QV {
namespace {

template <class T>
CPointer<T> Named(const char16_t* name) {
  CPointer<T> o(new T);
  o->SetName(name);
  return o;
}

// Every object the exclusion data names, once.
std::set<CBase*> NamedObjects(const CScene& scene) {
  std::set<CBase*> out;
  for (const CExclusionMap* map : {&scene.LightExclusionMap, &scene.ShadowExclusionMap})
    for (const auto& e : *map) {
      if (e.Key) out.insert(e.Key);
      for (CBase* light : e.Lights)
        if (light) out.insert(light);
    }
  for (const CExclusionList& list : scene.Categories)
    for (CBase* entry : list)
      if (entry) out.insert(entry);
  return out;
}

// Both sides of the watch agree: the scene watches exactly what it names,
// and each of those has the scene among its watchers.
void ExpectWatchConsistent(CScene& scene) {
  const std::set<CBase*> named = NamedObjects(scene);
  EXPECT_EQ(scene.WatchedCount(), named.size());
  for (CBase* o : named) {
    EXPECT_TRUE(scene.IsWatching(o)) << (o ? std::string(o->NameRef().begin(), o->NameRef().end()) : "");
    EXPECT_TRUE(o->HasWatcher(&scene));
  }
}

// Two materials and two lights spread over both maps and three lists.
struct Excluded {
  CPointer<CStandardMaterial> M1 = Named<CStandardMaterial>(u"M1"), M2 = Named<CStandardMaterial>(u"M2");
  CPointer<CPointLight> L1 = Named<CPointLight>(u"L1"), L2 = Named<CPointLight>(u"L2");
  CPointer<CScene> Scene{new CScene};

  Excluded() {
    Scene->LightExclusionMap.Insert(M1.Get(), {L1.Get(), L2.Get()});
    Scene->LightExclusionMap.Insert(M2.Get(), {L1.Get()});
    Scene->ShadowExclusionMap.Insert(M2.Get(), {L2.Get()});
    Scene->Exclusion(CScene::EX_Toon) = {M1.Get(), M1.Get()};
    Scene->Exclusion(CScene::EX_Ibl) = {M2.Get()};
    Scene->Exclusion(CScene::EX_Fog) = {M1.Get(), M2.Get()};
    Scene->RenewWatching();
  }
};

TEST(SceneExclusion, ADestroyedMaterialOrLightLeavesEveryMapAndList) {
  Excluded x;
  ExpectWatchConsistent(*x.Scene);
  EXPECT_EQ(x.Scene->WatchedCount(), 4u);
  CStandardMaterial* m2 = x.M2.Get();

  x.M1.Reset();  // the key of an entry, listed twice for toon shading
  EXPECT_EQ(x.Scene->LightExclusionMap.size(), 1u);
  EXPECT_TRUE(x.Scene->Exclusion(CScene::EX_Toon).empty());
  EXPECT_EQ(x.Scene->Exclusion(CScene::EX_Fog), (CExclusionList{m2}));
  ExpectWatchConsistent(*x.Scene);

  x.L1.Reset();  // the only light of M2's entry: the entry goes
  EXPECT_TRUE(x.Scene->LightExclusionMap.empty());
  ASSERT_EQ(x.Scene->ShadowExclusionMap.size(), 1u);
  ExpectWatchConsistent(*x.Scene);

  // One of two lights: the entry keeps the other.
  CPointer<CPointLight> l3 = Named<CPointLight>(u"L3");
  x.Scene->ShadowExclusionMap.Find(m2)->Lights.push_back(l3.Get());
  x.Scene->RenewWatching();
  x.L2.Reset();
  EXPECT_EQ(x.Scene->ShadowExclusionMap.Find(m2)->Lights, (std::vector<CBase*>{l3.Get()}));
  ExpectWatchConsistent(*x.Scene);

  // A scene that dies first leaves no watcher behind.
  const CDestroyWatcher* watcher = x.Scene.Get();
  x.Scene.Reset();
  EXPECT_FALSE(m2->HasWatcher(const_cast<CDestroyWatcher*>(watcher)));
  EXPECT_FALSE(l3->HasWatcher(const_cast<CDestroyWatcher*>(watcher)));
}

TEST(SceneExclusion, AMaterialThatIsAlsoALightLeavesEveryEntry) {
  // Stored data may name one object in both roles: its own entry and its
  // place among another entry's lights both go.
  Excluded x;
  x.Scene->LightExclusionMap.Insert(x.L1.Get(), {x.L2.Get()});
  x.Scene->LightExclusionMap.Find(x.M2.Get())->Lights.push_back(x.M1.Get());
  x.Scene->RenewWatching();
  CBase* m1 = x.M1.Get();
  x.M1.Reset();
  for (const auto& e : x.Scene->LightExclusionMap) {
    EXPECT_NE(e.Key, m1);
    EXPECT_EQ(std::count(e.Lights.begin(), e.Lights.end(), m1), 0);
  }
  ExpectWatchConsistent(*x.Scene);
}

TEST(SceneExclusion, ClonesShareSlotsAndAreToldOfDestruction) {
  Excluded x;
  CPointer<CNode> held = Named<CNode>(u"Held"), listed = Named<CNode>(u"Listed");
  x.Scene->OwnedSlots[3] = held.Get();
  x.Scene->OwnedList = {listed.Get(), nullptr};
  x.Scene->HDRExposure = 3.0f;
  x.Scene->BlurRadius = 2.0f;
  const std::int32_t before = held->GetRefCount();

  CPointer<CBase> out;
  ASSERT_EQ(x.Scene->Clone(out), QV_OK);
  auto* clone = ObjectCast<CScene>(out.Get());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->OwnedSlots[3].Get(), held.Get());
  EXPECT_EQ(held->GetRefCount(), before + 1);
  EXPECT_TRUE(clone->OwnedList.empty());
  EXPECT_EQ(clone->HDRExposure, 3.0f);
  EXPECT_EQ(clone->BlurRadius, 2.0f);
  EXPECT_TRUE(clone->LightExclusionMap == x.Scene->LightExclusionMap);
  EXPECT_EQ(clone->Exclusion(CScene::EX_Toon), x.Scene->Exclusion(CScene::EX_Toon));
  ExpectWatchConsistent(*clone);
  x.M1.Reset();
  EXPECT_TRUE(clone->Exclusion(CScene::EX_Toon).empty());
  EXPECT_TRUE(x.Scene->Exclusion(CScene::EX_Toon).empty());
  ExpectWatchConsistent(*clone);

  // Through a clone map the owned objects are cloned too; the exclusion
  // data follows the cloned materials once the group is re-pointed.
  CloneMap map;
  CPointer<CBase> grouped;
  ASSERT_EQ(x.Scene->CloneWithMap(grouped, map, nullptr), QV_OK);
  auto* g = ObjectCast<CScene>(grouped.Get());
  ASSERT_NE(g, nullptr);
  ASSERT_TRUE(g->OwnedSlots[3]);
  EXPECT_NE(g->OwnedSlots[3].Get(), held.Get());
  ASSERT_EQ(g->OwnedList.size(), 2u);
  EXPECT_NE(g->OwnedList[0].Get(), listed.Get());
  EXPECT_FALSE(g->OwnedList[1]);
  CPointer<CBase> m2Copy;
  ASSERT_EQ(x.M2->Clone(m2Copy), QV_OK);
  CloneMap group{{x.M2.Get(), m2Copy.Get()}};
  ASSERT_EQ(g->RemapReferences(group), QV_OK);
  EXPECT_EQ(g->Exclusion(CScene::EX_Fog), (CExclusionList{m2Copy.Get()}));
  ASSERT_NE(g->ShadowExclusionMap.Find(m2Copy.Get()), nullptr);
  EXPECT_EQ(g->ShadowExclusionMap.Find(m2Copy.Get())->Lights, (std::vector<CBase*>{x.L2.Get()}));
  EXPECT_EQ(g->ShadowExclusionMap.Find(x.M2.Get()), nullptr);
  ExpectWatchConsistent(*g);
  // A map naming none of them changes nothing.
  const CExclusionMap light = g->LightExclusionMap;
  ASSERT_EQ(g->RemapReferences(CloneMap{}), QV_OK);
  EXPECT_TRUE(g->LightExclusionMap == light);
}

TEST(SceneExclusion, CopyToReportsWhatItDisplaces) {
  Excluded x;
  x.Scene->HDRGlareLength = 4.0f;
  x.Scene->BlurRadius = 2.0f;
  x.Scene->PostEffectActive = false;
  CPointer<CNode> mine = Named<CNode>(u"Mine"), theirs = Named<CNode>(u"Theirs");
  x.Scene->OwnedSlots[0] = mine.Get();
  x.Scene->OwnedList = {nullptr};
  CPointer<CScene> target(new CScene);
  target->OwnedSlots[0] = theirs.Get();
  target->OwnedList = {theirs.Get(), mine.Get()};  // the surplus entry is dropped unreported
  CPointer<CStandardMaterial> old = Named<CStandardMaterial>(u"Old");
  target->Exclusion(CScene::EX_Hdr) = {old.Get()};
  target->RenewWatching();

  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(x.Scene->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(displaced.size(), 2u);
  EXPECT_EQ(displaced[0].Get(), theirs.Get());
  EXPECT_EQ(displaced[1].Get(), theirs.Get());
  EXPECT_EQ(target->OwnedSlots[0].Get(), mine.Get());
  EXPECT_EQ(target->OwnedList.size(), 1u);
  EXPECT_FALSE(target->OwnedList[0]);
  EXPECT_EQ(target->HDRGlareLength, 4.0f);
  EXPECT_EQ(target->BlurRadius, 7.0f) << "not copied";
  EXPECT_TRUE(target->PostEffectActive) << "not copied";
  EXPECT_TRUE(target->Exclusion(CScene::EX_Hdr).empty());
  EXPECT_FALSE(old->HasWatcher(target.Get()));
  ExpectWatchConsistent(*target);
  ExpectWatchConsistent(*x.Scene);

  CPointer<CNode> node(new CNode);
  EXPECT_EQ(x.Scene->CopyTo(node.Get(), displaced), QV_E_BAD_DATA);
}

TEST(SceneExclusion, RelinkFindsMaterialsAndLightsByName) {
  Excluded x;
  CPointer<CStandardMaterial> unnamed(new CStandardMaterial);
  x.Scene->Exclusion(CScene::EX_Ao) = {unnamed.Get(), nullptr};
  x.Scene->RenewWatching();
  // The new tree holds another M1 and L1, no M2 and no L2.
  CPointer<CScene> root(new CScene);
  CPointer<CStandardMaterial> m1 = Named<CStandardMaterial>(u"M1");
  CPointer<CPointLight> l1 = Named<CPointLight>(u"L1");
  root->OwnedList = {m1.Get(), l1.Get()};
  EXPECT_EQ(x.Scene->RelinkByName(nullptr), QV_E_INVALID_ARG);
  ASSERT_EQ(x.Scene->RelinkByName(root.Get()), QV_OK);
  ASSERT_NE(x.Scene->LightExclusionMap.Find(m1.Get()), nullptr);
  EXPECT_EQ(x.Scene->LightExclusionMap.Find(m1.Get())->Lights, (std::vector<CBase*>{l1.Get(), nullptr}));
  ASSERT_NE(x.Scene->LightExclusionMap.Find(x.M2.Get()), nullptr) << "a key not found stays";
  EXPECT_EQ(x.Scene->LightExclusionMap.Find(x.M2.Get())->Lights, (std::vector<CBase*>{x.L1.Get()}));
  EXPECT_EQ(x.Scene->Exclusion(CScene::EX_Toon), (CExclusionList{m1.Get(), m1.Get()}));
  EXPECT_EQ(x.Scene->Exclusion(CScene::EX_Ibl), (CExclusionList{nullptr}));
  EXPECT_EQ(x.Scene->Exclusion(CScene::EX_Ao), (CExclusionList{nullptr, nullptr}));
  ExpectWatchConsistent(*x.Scene);
}

TEST(SceneExclusion, WalksAndHeldData) {
  CPointer<CScene> scene(new CScene);
  scene->OwnedList = {nullptr};
  EXPECT_FALSE(scene->HasCustomData()) << "a null list entry holds nothing";
  CPointer<CStandardMaterial> m = Named<CStandardMaterial>(u"M");
  scene->LightExclusionMap.Insert(m.Get(), {nullptr});
  EXPECT_FALSE(scene->HasCustomData()) << "a key without lights holds nothing";
  CPointer<CNode> held = Named<CNode>(u"Held");
  scene->OwnedSlots[8] = held.Get();
  EXPECT_TRUE(scene->HasCustomData());
  ObjectFilter byName;
  const WString name = u"Held";
  byName.Name = &name;
  EXPECT_EQ(scene->FindObject(byName), held.Get());
  EXPECT_TRUE(scene->MarkByIdSet({held->GetNorqID()}));
  EXPECT_TRUE(scene->IsMarked());
  scene->ClearMarks();
  EXPECT_FALSE(held->IsMarked());
}

TEST(SceneExclusion, ASavedSceneTakesItsMaterialsAndLightsAlong) {
  scene_test::Creators();
  RegisterMaterialClasses();
  RegisterCameraLightClasses();
  RegisterRenderSceneClasses();
  Excluded x;
  // The exclusion data does not hold its objects: in a file something else
  // does (here the scene's own list).
  x.Scene->OwnedList = {x.M1.Get(), x.M2.Get(), x.L1.Get(), x.L2.Get()};
  const auto first = scene_test::SaveRoot(x.Scene.Get());
  ASSERT_FALSE(first.empty());
  CStream loaded;
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  ASSERT_EQ(loaded.GetRootNodeCount(), 1u);
  auto* scene = ObjectCast<CScene>(loaded.GetRootNode(0));
  ASSERT_NE(scene, nullptr);
  ASSERT_EQ(scene->LightExclusionMap.size(), 2u);
  for (const auto& e : scene->LightExclusionMap) {
    ASSERT_NE(e.Key, nullptr);
    EXPECT_TRUE(e.Key->IsKindOf(rtti::CStandardMaterial));
    for (CBase* light : e.Lights) EXPECT_TRUE(light != nullptr && light->IsKindOf(rtti::CLight));
  }
  ASSERT_EQ(scene->Exclusion(CScene::EX_Toon).size(), 2u);
  EXPECT_EQ(scene->Exclusion(CScene::EX_Toon)[0]->NameRef(), u"M1");
  ExpectWatchConsistent(*scene);
  EXPECT_EQ(scene->ShadowExclusionMap.size(), 1u);
  EXPECT_EQ(scene->Exclusion(CScene::EX_Fog).size(), 2u);
}

}  // namespace
}  // namespace QV
