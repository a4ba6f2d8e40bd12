// The project data in whole files: its tracks and props bind to the objects
// the file holds, a prop the file does not hold is dropped, and a loaded
// scene saves again to the same bytes.
#include <gtest/gtest.h>

#include "../engine/object/RecordTestSupport.h"
#include "qv/project/ProjectData.h"
#include "qv/scene/Node.h"
#include "qv/scene/SceneClasses.h"

namespace QV {
namespace {

void EnsureClasses() {
  RegisterSceneClasses();
  RegisterProjectClasses();
  qvtest::EnsureCreators();
}

CPointer<CNode> Named(const char16_t* name) {
  CPointer<CNode> n(new CNode());
  n->SetName(name);
  return n;
}

// A scene root with two props below it, and project data on the root that
// names both props, and a track of one and of an object outside the scene
// (when there is one).
CPointer<CBase> Scene(CPointer<CNode>& outside) {
  // Made in the order a load makes them, so that a loaded copy takes the
  // same object ids.
  CPointer<CNode> root = Named(u"Scene");
  CPointer<CProjectData> project(new CProjectData());
  CPointer<CNode> chair = Named(u"Chair"), lamp = Named(u"Lamp");
  root->AttachChild(chair.Get());
  root->AttachChild(lamp.Get());
  project->SetName(u"ProjectRawDATA");
  project->Description = u"a scene";
  project->HumanIkVersion = CProjectData::HIK_2013;
  project->Tracks.resize(2);
  project->Tracks[0].Object = lamp.Get();
  project->Tracks[0].TrackName = u"Lamp track";
  project->Tracks[1].Object = outside.Get();
  EXPECT_EQ(project->InsertPropStartEnd(chair.Get(), 60, 120, false), QV_OK);
  EXPECT_EQ(project->InsertPropStartEnd(lamp.Get(), 0, 600, false), QV_OK);
  if (outside) {
    EXPECT_EQ(project->InsertPropStartEnd(outside.Get(), 5, 6, false), QV_OK);
  }
  EXPECT_EQ(root->AddCustomData(project.Get()), QV_OK);
  return CPointer<CBase>(root.Get());
}

TEST(ProjectDataFile, AWholeFileBindsTheObjectsItHolds) {
  EnsureClasses();
  CPointer<CNode> outside = Named(u"Outside");
  CPointer<CBase> scene = Scene(outside);
  const qvtest::Bytes file = qvtest::WriteRoots({scene.Get()});

  CStream s;
  ASSERT_EQ(qvtest::ReadStream(s, file), QV_OK);
  ASSERT_EQ(s.GetRootNodeCount(), 1u);
  auto* root = ObjectCast<CNode>(s.GetRootNode(0));
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->GetChildCount(), 2u);
  CSpatial* chair = root->GetChild(0);
  CSpatial* lamp = root->GetChild(1);
  auto* project = ObjectCast<CProjectData>(root->GetCustomData());
  ASSERT_NE(project, nullptr);
  EXPECT_EQ(project->NameRef(), u"ProjectRawDATA");
  EXPECT_EQ(project->Description, u"a scene");
  EXPECT_EQ(project->HumanIkVersion, CProjectData::HIK_2013);
  ASSERT_EQ(project->Tracks.size(), 2u);
  EXPECT_EQ(project->Tracks[0].Object.Get(), lamp);
  EXPECT_EQ(project->Tracks[0].TrackName, u"Lamp track");
  EXPECT_EQ(project->Tracks[1].Object.Get(), nullptr) << "the file does not hold it";
  ASSERT_EQ(project->PropStartEnd.size(), 2u) << "the outside prop is dropped";
  EXPECT_EQ(project->PropStartEnd.find(chair)->second.End, 120);
  EXPECT_EQ(project->PropStartEnd.find(lamp)->second.End, 600);
}

TEST(ProjectDataFile, ALoadedSceneSavesTheSameBytes) {
  EnsureClasses();
  // Without the outside object, so that nothing is dropped on the way.
  qvtest::ExpectStreamRoundTrip([] {
    CPointer<CNode> none;
    CPointer<CBase> scene = Scene(none);
    return scene;
  });
}

}  // namespace
}  // namespace QV
