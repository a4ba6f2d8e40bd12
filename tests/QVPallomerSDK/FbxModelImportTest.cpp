// ImportModel and ExportFbxToObj on FBX files through the C interface, and a
// rigged FBX through the rigging exports like its OBJ copy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "QVPallomerSDK.h"
#include "autorig/AutoRig.h"
#include "autorig/mannequin/Mannequin.h"
#include "fbxmannequin/FbxMannequin.h"
#include "qv/control/KeyframeControl.h"
#include "qv/fbxstream/FbxStream.h"
#include "qv/foundation/TextCodec.h"
#include "qv/objstream/ObjStream.h"
#include "qv/scene/PolyMeshData.h"
#include "qv/sdk/LoadTime.h"
#include "qv/sdk/SdkGlobalState.h"
#include "qv/shape2d/ImageCodecLib.h"
#include "qvtest/Needs.h"

// assimp leaks parts of a scene whose reading it gives up on.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  // LeakSanitizer calls this hook by name at run time. It drops a reported leak when the pattern
  // matches a function, source file or module name in the allocation's stack, so leaks allocated
  // elsewhere still fail the run.
  return "leak:libassimp\n";
}

namespace {

using namespace QV;

// Gathers the meshes below root in the order they are collected. A mesh collected twice is kept
// once, so that size checks and triangle sums count it a single time. The static_cast relies on
// the filter, which asks for CTriMesh objects.
std::vector<CTriMesh*> Meshes(CNode& root) {
  std::vector<CBase*> found;
  ObjectFilter filter;
  filter.Rtti = &CTriMesh::Rtti();
  root.CollectObjects(found, filter);
  std::vector<CTriMesh*> out;
  for (CBase* b : found)
    if (std::find(out.begin(), out.end(), b) == out.end()) out.push_back(static_cast<CTriMesh*>(b));
  return out;
}

std::uint64_t Triangles(CNode& root) {
  std::uint64_t n = 0;
  // Mesh data that does not cast to CTriMeshData adds nothing to the sum.
  for (CTriMesh* m : Meshes(root))
    if (auto* d = ObjectCast<CTriMeshData>(m->GetData(0))) n += d->TriangleQuantity;
  return n;
}

class FbxModelImport : public ::testing::Test {
 protected:
  // The SDK state is global to the process, so it is reset both before and after a test; otherwise
  // a model imported by one test would show up in the next. The process id in the folder name
  // keeps test processes that run at the same time out of each other's files.
  void SetUp() override {
    ImageLibSetLibraryFolder(QV_IMAGECODEC_DIR);
    FbxWrapperSetLibraryFolder(QV_FBXWRAPPER_DIR);
    QVSdk::State().ResetToLoadState();
    folder = std::filesystem::temp_directory_path() / ("qv-fbx-sdk-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    QVSdk::State().ResetToLoadState();
    std::filesystem::remove_all(folder);
  }
  // Writes a generated figure into the test folder and returns its path. Each call passes the same
  // manifest to the writer, so expected values must be read from it before the next call. The
  // check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
  // value; the path comes back even when writing failed.
  std::string Mannequin(const std::string& name, bool ascii, int vertices = 1500) {
    fbxmannequin::Options options;
    options.ascii = ascii;
    options.targetVertices = vertices;
    std::string error;
    const std::string path = (folder / name).string();
    EXPECT_TRUE(fbxmannequin::Write(path, options, manifest, error)) << error;
    return path;
  }
  fbxmannequin::Manifest manifest;
  std::filesystem::path folder;
};

// Meshes under nested, translated groups end up with their parent right
// under the new root, where the file places them.
TEST_F(FbxModelImport, NestedGroupsImportFlatUnderOneRoot) {
  // One quad under two nested groups. In the polygon list a negative index closes the polygon and
  // stands for -i - 1, so -4 is vertex 3. Each connection names the child first: 200 hangs under
  // the root 0, 210 under 200, the panel 220 under 210, and geometry 100 belongs to 220.
  const std::string text = std::string("; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXVersion: 7400\n}\n") +
                           "Objects:  {\n\tGeometry: 100, \"Geometry::Quad\", \"Mesh\" {\n"
                           "\t\tVertices: *12 { a: 0,0,0,1,0,0,1,1,0,0,1,0 }\n"
                           "\t\tPolygonVertexIndex: *4 { a: 0,1,2,-4 }\n\t\tGeometryVersion: 124\n\t}\n"
                           "\tModel: 200, \"Model::Outer\", \"Null\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n"
                           "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",10,0,0\n\t\t}\n\t}\n"
                           "\tModel: 210, \"Model::Inner\", \"Null\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n"
                           "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",0,20,0\n\t\t}\n\t}\n"
                           "\tModel: 220, \"Model::Panel\", \"Mesh\" {\n\t\tVersion: 232\n\t}\n}\n"
                           "Connections:  {\n\tC: \"OO\",200,0\n\tC: \"OO\",210,200\n\tC: \"OO\",220,210\n"
                           "\tC: \"OO\",100,220\n}\n";
  const std::string path = (folder / "nested.FBX").string();
  // The temporary stream closes at the end of this statement, so the whole file is on disk before
  // ImportModel opens it.
  std::ofstream(path, std::ios::binary) << text;
  ASSERT_EQ(ImportModel(path.c_str(), nullptr), 1);
  CNode* model = QVSdk::State().importedModel.Get();
  ASSERT_NE(model, nullptr);
  const std::vector<CTriMesh*> meshes = Meshes(*model);
  ASSERT_EQ(meshes.size(), 1u);
  EXPECT_EQ(meshes[0]->GetParent()->GetParent(), model);
  // The file's point (1, 1, 0) under (10, 20, 0), Y up: (11, 0, 21) in the engine.
  bool found = false;
  // The stored vertices are compared as they are, with no node transform applied, so the group
  // translations must already be part of the mesh data.
  for (const CVector3<float>& v : meshes[0]->GetData(0)->XYZ)
    found = found || (std::fabs(v.x - 11) < 1e-4 && std::fabs(v.y) < 1e-4 && std::fabs(v.z - 21) < 1e-4);
  EXPECT_TRUE(found);
  for (CTelra* object : {static_cast<CTelra*>(model), static_cast<CTelra*>(meshes[0]),
                         static_cast<CTelra*>(meshes[0]->GetParent())}) {
    bool keyframed = false;
    // An object can carry a chain of controls; one keyframe control anywhere in the chain is
    // enough.
    for (CControl* c = object->GetControl(); c; c = c->GetNextControl())
      keyframed |= ObjectCast<CKeyframeControl>(c) != nullptr;
    EXPECT_TRUE(keyframed) << WideToUtf8(object->GetName());
  }
}

TEST_F(FbxModelImport, FailuresAnswerTheirCodes) {
  EXPECT_EQ(ImportModel((folder / "absent.fbx").string().c_str(), nullptr), -4);
  EXPECT_EQ(ExportFbxToObj((folder / "absent.fbx").string().c_str(), (folder / "out.obj").string().c_str(), nullptr),
            -4);
  const std::string noise = (folder / "noise.fbx").string();
  std::ofstream(noise, std::ios::binary) << "this is not an FBX file at all";
  // The FBX import's own codes (0x800E0001: not an FBX file) have no answer
  // of their own in the result table: 0.
  EXPECT_EQ(ImportModel(noise.c_str(), nullptr), 0);
  EXPECT_EQ(ExportFbxToObj(noise.c_str(), (folder / "out.obj").string().c_str(), nullptr), 0);
  // SetUp left no model, so this shows that neither failed import stored one.
  EXPECT_EQ(QVSdk::State().importedModel.Get(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(folder / "out.obj"));
}

// The OBJ that ExportFbxToObj writes reads back with the FBX's triangles.
TEST_F(FbxModelImport, ExportFbxToObjWritesAnObjWithTheSameTriangles) {
  for (bool ascii : {false, true}) {
    const std::string fbx = Mannequin(ascii ? "m-ascii.fbx" : "m.fbx", ascii);
    const std::string obj = (folder / (ascii ? "m-ascii.obj" : "m.obj")).string();
    ASSERT_EQ(ExportFbxToObj(fbx.c_str(), obj.c_str(), nullptr), 1);
    CPointer<CNode> read;
    ASSERT_EQ(LoadObjScene(read, Utf8ToWide(obj), KZ::CImportObjOption(), nullptr), QV_OK);
    EXPECT_EQ(Triangles(*read), static_cast<std::uint64_t>(manifest.triangles));
  }
  // This stands after the loop, so the generated figures are checked first, whether or not the
  // shared model is there.
  QV_NEED(qvtest::MissingShared("models/realworld/kk-barbarian/model.fbx"));
  const std::string real = qvtest::SharedPath("models/realworld/kk-barbarian/model.fbx");
  const std::string obj = (folder / "barbarian.obj").string();
  ASSERT_EQ(ExportFbxToObj(real.c_str(), obj.c_str(), nullptr), 1);
  FbxLoadSettings settings;
  settings.Path = Utf8ToWide(real);
  CPointer<CNode> fbx, read;
  // No manifest describes this model, so the expected triangle count comes from loading the FBX
  // directly.
  ASSERT_EQ(LoadFbxScene(fbx, settings, false, nullptr), QV_OK);
  ASSERT_EQ(LoadObjScene(read, Utf8ToWide(obj), KZ::CImportObjOption(), nullptr), QV_OK);
  EXPECT_EQ(Triangles(*read), Triangles(*fbx));
}

// A rigged FBX goes through the rigging road like its OBJ copy, and the
// joints land where they do for the OBJ.
TEST_F(FbxModelImport, RiggedFbxRigsLikeItsObj) {
  const std::string fbx = Mannequin("rig.fbx", false);
  const std::string obj = (folder / "rig.obj").string();
  ASSERT_EQ(ExportFbxToObj(fbx.c_str(), obj.c_str(), nullptr), 1);
  // Index 0 holds the joints from the FBX, index 1 those from the OBJ.
  std::map<std::string, std::array<double, 3>> joints[2];
  const std::string* inputs[2] = {&fbx, &obj};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(*inputs[k]);
    // Without this reset the second pass would start with the model and rig of the first.
    QVSdk::State().ResetToLoadState();
    ASSERT_EQ(ImportModel(inputs[k]->c_str(), nullptr), 1);
    ASSERT_EQ(SetCheckedModelToAutoRigModule(nullptr), 1);
    ASSERT_EQ(EvaluateBodyJoint(nullptr), 1);
    ASSERT_EQ(AutoRigAll(nullptr), 1);
    ASSERT_NE(QVSdk::State().riggedCopy.Get(), nullptr);
    for (const char* name : {"HX_Base_Hip", "HX_Base_Head", "HX_Base_L_Forearm", "HX_Base_R_Calf"}) {
      const std::string info = GetJointInfo(name, false);
      const std::size_t at = info.find("\"Position\": [ ");
      ASSERT_NE(at, std::string::npos) << name << ": " << info;
      std::array<double, 3> p{};
      // The offset 14 is the length of the searched text, so scanning starts at the first number
      // after the bracket.
      std::sscanf(info.c_str() + at + 14, "%lf , %lf , %lf", &p[0], &p[1], &p[2]);
      joints[k][name] = p;
    }
  }
  // The tolerance grows with the figure: at a height of 2 a coordinate may differ by 0.002. Both
  // passes fill the same four names, so the lookup in joints[1] finds an entry for each.
  for (const auto& [name, p] : joints[0])
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], joints[1][name][c], 1e-3 * manifest.height) << name;
}

}  // namespace
