// ImportModel and MoveAndRotateModel through the C interface, on the
// library's own work.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "QVPallomerSDK.h"
#include "qv/control/KeyframeControl.h"
#include "qv/foundation/TextCodec.h"
#include "qv/scene/TriMesh.h"
#include "qv/sdk/LoadTime.h"
#include "qv/sdk/SdkGlobalState.h"
#include "qvtest/Needs.h"

namespace {

// Writes small OBJ files to a temporary folder, imports them through the C functions and inspects
// the model kept in QVSdk::State(). That state is shared by the whole process, so the fixture
// resets it before and after each test; the process id in the folder name keeps parallel runs
// apart. Meshes and Vertex read the imported model, so a successful import has to come first.
class ModelImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QVSdk::State().ResetToLoadState();
    folder = std::filesystem::temp_directory_path() / ("qv-import-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    QVSdk::State().ResetToLoadState();
    std::filesystem::remove_all(folder);
  }
  std::string Write(const std::string& name, const std::string& text) {
    const auto path = folder / name;
    // Binary mode keeps the bytes as given, zero bytes included. The temporary stream closes at
    // the end of the statement, so the file is complete when its path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  // The filter asks for CTriMesh objects, which the static_cast below relies on. The pointers do
  // not own the meshes; collect them again after another import.
  static std::vector<QV::CTriMesh*> Meshes() {
    std::vector<QV::CBase*> found;
    QV::ObjectFilter filter;
    filter.Rtti = &QV::CTriMesh::Rtti();
    QVSdk::State().importedModel->CollectObjects(found, filter);
    std::vector<QV::CTriMesh*> meshes;
    for (QV::CBase* b : found) meshes.push_back(static_cast<QV::CTriMesh*>(b));
    return meshes;
  }
  // Collects the meshes on each call, so it sees the latest import; at(0) throws if there is no
  // mesh.
  static QV::CVector3<float> Vertex(std::size_t i) { return Meshes().at(0)->GetData(0)->XYZ[i]; }

  std::filesystem::path folder;
};

TEST_F(ModelImportTest, TheBodyImportsAsOneZUpMesh) {
  QV_NEED(qvtest::MissingShared("models/humanoid-cc0/body.obj"));
  const std::string body = qvtest::SharedPath("models/humanoid-cc0/body.obj");
  ASSERT_EQ(ImportModel(body.c_str(), nullptr), 1);
  const auto meshes = Meshes();
  ASSERT_EQ(meshes.size(), 1u);
  for (QV::CTelra* object : {static_cast<QV::CTelra*>(QVSdk::State().importedModel.Get()),
                             static_cast<QV::CTelra*>(meshes[0]), static_cast<QV::CTelra*>(meshes[0]->GetParent())}) {
    bool keyframed = false;
    // Controls form a linked list, and the keyframe control may stand anywhere in it.
    for (QV::CControl* c = object->GetControl(); c; c = c->GetNextControl())
      keyframed |= QV::ObjectCast<QV::CKeyframeControl>(c) != nullptr;
    EXPECT_TRUE(keyframed) << QV::WideToUtf8(object->GetName());
  }
  QV::CGeometryData* data = meshes[0]->GetData(0);
  ASSERT_EQ(data->XYZ.GetCount(), 13380u);
  // The file is Y up: its tall extent becomes the engine's Z.
  data->UpdateBound();
  // The limits start inverted, so the first vertex replaces both.
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
  for (const auto& v : data->XYZ) {
    const float c[3] = {v.x, v.y, v.z};
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
  }
  EXPECT_GT(hi[2] - lo[2], 15.0f);  // 1.7 m in decimetres, along Z
  EXPECT_LT(hi[1] - lo[1], 5.0f);
  // The file's first vertex (-0.3492, 7.3299, 1.4076) stored as (x, -z, y).
  EXPECT_FLOAT_EQ(data->XYZ[0].x, -0.3492f);
  EXPECT_FLOAT_EQ(data->XYZ[0].y, -1.4076f);
  EXPECT_FLOAT_EQ(data->XYZ[0].z, 7.3299f);
}

TEST_F(ModelImportTest, PathsThatAreNotModelsAnswerMinusOne) {
  const std::string tri = Write("t.OBJ", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  EXPECT_EQ(ImportModel(tri.c_str(), nullptr), 1);  // capitals read as OBJ
  // The last ending decides: t.OBJ.txt is no OBJ and m.fbx.bak no FBX. These files do not exist
  // either, yet the answer is -1 and not the -4 of a missing model file, so the name is judged
  // first.
  for (const std::string& bad : {folder.string() + "/model", tri + ".txt", folder.string() + "/m.fbx.bak"})
    EXPECT_EQ(ImportModel(bad.c_str(), nullptr), -1) << bad;
}

TEST_F(ModelImportTest, AFailedImportKeepsThePreviousModel) {
  const std::string good = Write("good.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  ASSERT_EQ(ImportModel(good.c_str(), nullptr), 1);
  QV::CNode* model = QVSdk::State().importedModel.Get();
  // In turn: a face naming vertex 7 of 1, a file without geometry, binary bytes and a missing
  // file. The length 6 is passed because the zero byte would otherwise end the string after four.
  for (const std::string& bad : {Write("bad.obj", "v 0 0 0\nf 1 2 7\n"), Write("none.obj", "# nothing\n"),
                                 Write("bin.obj", std::string("\x7f\x45\x4c\x46\x00\x01", 6)),
                                 folder.string() + "/absent.obj"}) {
    EXPECT_LT(ImportModel(bad.c_str(), nullptr), 0) << bad;
    EXPECT_EQ(QVSdk::State().importedModel.Get(), model) << bad;
  }
}

TEST_F(ModelImportTest, MoveAndRotateAddsTheTranslationBeforeTurning) {
  EXPECT_EQ(MoveAndRotateModel(0, 0, 1, 0, 0, 0, 1, false, nullptr), -1);  // nothing imported
  // Stored Z up as (0, 0, 0), (1, 0, 0), (0, 0, 1).
  const std::string tri = Write("m.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  struct Case {
    // A translation, a quaternion in the order x, y, z, w, and whether both are given Y up. In the
    // second case the host's (0, 0, 1) becomes the engine's (0, -1, 0). In the third, vertex (1,
    // 0, 0) moves to (2, 0, 0) and the half turn about Z takes it to (-2, 0, 0); turning first
    // would end at (0, 0, 0).
    double t[3], q[4];
    bool yUp;
    QV::CVector3<float> first, second;
  } cases[] = {
      {{0, 0, 1}, {0, 0, 0, 1}, false, {0, 0, 1}, {1, 0, 1}},
      {{0, 0, 1}, {0, 0, 0, 1}, true, {0, -1, 0}, {1, -1, 0}},
      {{1, 0, 0}, {0, 0, 1, 0}, false, {-1, 0, 0}, {-2, 0, 0}},
      // A quarter turn about the host's Y (+X to -Z) is one about the
      // engine's Z (+X to +Y, the host's -Z).
      {{0, 0, 0}, {0, 0.70710678, 0, 0.70710678}, true, {0, 0, 0}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    // Moving changes the stored vertices, so each case imports afresh; otherwise the moves would
    // add up.
    ASSERT_EQ(ImportModel(tri.c_str(), nullptr), 1);
    ASSERT_EQ(MoveAndRotateModel(c.t[0], c.t[1], c.t[2], c.q[0], c.q[1], c.q[2], c.q[3], c.yUp, nullptr), 1)
        << c.t[0] << c.t[1] << c.t[2] << c.yUp;
    const QV::CVector3<float> got[2] = {Vertex(0), Vertex(1)};
    const QV::CVector3<float> want[2] = {c.first, c.second};
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(got[i].x, want[i].x, 1e-5) << i;
      EXPECT_NEAR(got[i].y, want[i].y, 1e-5) << i;
      EXPECT_NEAR(got[i].z, want[i].z, 1e-5) << i;
    }
  }
}

}  // namespace
