/*
 * Tests reading and writing OBJ files and standing a model on the ground. The file tests share a
 * fixture that gives them a scratch directory: text is written there, ReadObj parses it, and the
 * model, the map from mesh vertices back to file vertices, or the error text is checked. One test
 * sends a generated mannequin through WriteObj and back. The ground test works on models built in
 * memory and needs no files.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "autorig/mannequin/Mannequin.h"
#include "autorig/mannequin/Obj.h"

namespace {

using namespace autorig::mannequin;

class ObjFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's directory;
    // TearDown empties it between tests of one process.
    dir_ = std::filesystem::temp_directory_path() / ("obj_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = (dir_ / name).string();
    // Binary mode keeps "\n" and "\r\n" as given. The temporary stream closes at the end of the
    // statement, so the text is on disk before the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::filesystem::path dir_;
};

TEST_F(ObjFiles, GroupsPolygonsAndIndexForms) {
  // Two groups; the second uses negative indices, texture/normal forms, a quad
  // and CRLF line ends. Vertex 0 is shared, vertex 5 is unused.
  std::string path = Write("a.obj",
                           "# test\nv 0 0 0\nv 1 0 0\nv 0 1 0\ng first\nf 1 2 3\n"
                           "v 0 0 1\r\nv 1 1 1\r\nv 9 9 9\r\no second\r\nvt 0 0\r\n"
                           "f -6/1 -5/1/1 -2//1 -3\r\n");
  ObjData d;
  std::string err;
  ASSERT_TRUE(ReadObj(path, false, d, err)) << err;
  EXPECT_EQ(d.fileVertexCount, 6u);
  ASSERT_EQ(d.model.meshes.size(), 2u);
  EXPECT_EQ(d.model.meshes[0].name, "first");
  EXPECT_EQ(d.model.meshes[1].name, "second");
  EXPECT_EQ(d.model.meshes[0].triangles.size(), 1u);
  ASSERT_EQ(d.model.meshes[1].triangles.size(), 2u);  // the quad as a fan
  // Six vertices are read when the face comes, so -6, -5, -2 and -3 mean file indices 0, 1, 4 and
  // 3. The mesh lists the ones it uses in ascending order, not in face order.
  EXPECT_EQ(d.fileIndex[1], (std::vector<std::uint32_t>{0, 1, 3, 4}));
  // Fan (0 1 4 3): triangles (0 1 4) and (0 4 3) in file indices.
  const auto& m = d.model.meshes[1];
  auto file = [&](std::uint32_t local) { return d.fileIndex[1][local]; };
  EXPECT_EQ(file(m.triangles[0][2]), 4u);
  EXPECT_EQ(file(m.triangles[1][2]), 3u);
  // Local vertex 2 is file vertex 3, the "0 0 1" line.
  EXPECT_FLOAT_EQ(m.positions[2].z, 1.0f);
}

TEST_F(ObjFiles, MalformedFilesAreRefused) {
  // OBJ indices start at 1, so 0 is refused like 3 of 2 vertices, and -4 with three vertices
  // points before the first.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"v 0 0 0\nv 1 0 0\nf 1 2 3\n", "out of range"},
      {"v 0 0 0\nf 0 1 1\n", "out of range"},
      {"v 0 0 0\nv 1 1 1\nv 2 2 2\nf -4 1 2\n", "out of range"},
      {"v 0 0\n", "bad vertex"},
      {"v 0 nan 0\n", "bad vertex"},
      {"v 0 0 0\nv 1 0 0\nf 1 2\n", "fewer than three"},
      {"v 0 0 0\nf 99999999999999999999 1 1\n", "bad face index"},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so an earlier message cannot satisfy the searches below.
    ObjData d;
    std::string err;
    EXPECT_FALSE(ReadObj(Write("bad.obj", c.text), false, d, err)) << c.text;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_NE(err.find("bad.obj:"), std::string::npos) << err;
  }
  ObjData d;
  std::string err;
  EXPECT_FALSE(ReadObj((dir_ / "none.obj").string(), false, d, err));
  EXPECT_NE(err.find("cannot open"), std::string::npos);
}

TEST_F(ObjFiles, WriterAndReaderAgreeInBothAxisConventions) {
  Params p;
  p.targetVertices = 3000;
  p.separateHead = true;
  Mannequin m = Generate(p);
  for (bool yUp : {false, true}) {
    std::string path = (dir_ / "m.obj").string();
    // The same flag goes to writer and reader, so the points must come back in the model's own
    // axes either way.
    ASSERT_TRUE(WriteObj(path, m.model, yUp));
    ObjData d;
    std::string err;
    ASSERT_TRUE(ReadObj(path, yUp, d, err)) << err;
    ASSERT_EQ(d.model.meshes.size(), m.model.meshes.size());
    for (std::size_t i = 0; i < d.model.meshes.size(); ++i) {
      const auto &a = m.model.meshes[i], &b = d.model.meshes[i];
      EXPECT_EQ(a.name, b.name);
      ASSERT_EQ(a.positions.size(), b.positions.size());
      EXPECT_EQ(a.triangles, b.triangles);
      // Every 97th vertex is compared, with a tolerance for coordinates passing through text;
      // names, counts and triangles must match exactly.
      for (std::size_t v = 0; v < a.positions.size(); v += 97) {
        EXPECT_NEAR(a.positions[v].x, b.positions[v].x, 1e-5);
        EXPECT_NEAR(a.positions[v].y, b.positions[v].y, 1e-5);
        EXPECT_NEAR(a.positions[v].z, b.positions[v].z, 1e-5);
      }
    }
  }
}

TEST(PlaceOnGround, LowestVertexGoesToZero) {
  autorig::core::Model model;
  model.meshes.resize(2);
  model.meshes[0].positions = {{0, 0, -4.5f}, {0, 0, 2}};
  model.meshes[1].positions = {{1, 1, -3}};
  // The lowest point over all meshes is -4.5, so everything rises by 4.5 and the second mesh keeps
  // its offset: -3 becomes 1.5. A model without vertices gives 0.
  EXPECT_DOUBLE_EQ(PlaceOnGround(model), 4.5);
  EXPECT_EQ(model.meshes[0].positions[0].z, 0.0f);
  EXPECT_EQ(model.meshes[1].positions[0].z, 1.5f);
  autorig::core::Model empty;
  EXPECT_EQ(PlaceOnGround(empty), 0.0);
}

}  // namespace
