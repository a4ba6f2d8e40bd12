/*
 * Generates a mannequin, builds an assimp scene from it, exports that as ASCII FBX, repairs the
 * text and writes it as it is or converted to binary. The scene is built in the file's Y-up frame,
 * while the manifest is filled along the way from the same numbers turned back to the engine's
 * Z-up frame. A change to the geometry, weights, blend shape or take must therefore reach both the
 * scene and the manifest. The scene owns the nodes, meshes and animation hung into it, so their
 * arrays are made with new[].
 */
#include "fbxmannequin/FbxMannequin.h"

#include <assimp/CreateAnimMesh.h>
#include <assimp/Exporter.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "AsciiToBinary.h"
#include "autorig/mannequin/Mannequin.h"

namespace fbxmannequin {
namespace {

namespace core = autorig::core;

// The mannequin is Z up; the file is Y up, front +Z: (x, y, z) -> (x, z, -y).
aiVector3D ToFile(const core::Vec3& v) {
  return aiVector3D(static_cast<float>(v.x), static_cast<float>(v.z), static_cast<float>(-v.y));
}
// The inverse of ToFile: the engine's (1, 2, 3) is (1, 3, -2) in the file and comes back as (1, 2,
// 3).
std::array<double, 3> ToEngine(const aiVector3D& v) { return {v.x, -static_cast<double>(v.z), v.y}; }

// Turns the same way as the quaternion keys of the take: 90 degrees carry +Z to +X. The expected
// samples rely on this match.
aiVector3D TurnAboutY(const aiVector3D& v, double degrees) {
  const double a = degrees * 3.14159265358979323846 / 180.0;
  return aiVector3D(static_cast<float>(v.x * std::cos(a) + v.z * std::sin(a)), v.y,
                    static_cast<float>(-v.x * std::sin(a) + v.z * std::cos(a)));
}

template <class T>
T* CopyArray(const std::vector<T>& items) {
  // assimp's destructors release these arrays with delete[], so the scene cannot point into a
  // vector's storage.
  T* out = new T[items.size()];
  std::copy(items.begin(), items.end(), out);
  return out;
}

// assimp 5.2's writer gives a blend shape's Shape geometry no Normals,
// which its reader requires: zero normals are added after the Vertices.
std::string AddShapeNormals(const std::string& text) {
  std::string out;
  std::size_t from = 0;
  while (true) {
    const std::size_t shape = text.find("\"Shape\" {", from);
    if (shape == std::string::npos) break;
    const std::size_t vertices = text.find("Vertices: *", shape);
    if (vertices == std::string::npos) break;
    // 11 is the length of "Vertices: *". The number after it counts coordinates, three per vertex,
    // so the normals need exactly as many zeros.
    const long count = std::strtol(text.c_str() + vertices + 11, nullptr, 10);
    const std::size_t close = text.find('}', text.find('{', vertices));
    if (close == std::string::npos || count <= 0) break;
    // Copies up to and including the brace that closes Vertices, so the normals follow it as a
    // sibling; the search then goes on behind that brace and cannot find the same shape twice.
    out.append(text, from, close + 1 - from);
    out += "\n\t\tNormals: *" + std::to_string(count) + " {\n\t\t\ta: ";
    for (long i = 0; i < count; ++i) out += i ? ",0" : "0";
    out += "\n\t\t} ";
    from = close + 1;
  }
  out.append(text, from, std::string::npos);
  return out;
}

}  // namespace

bool Write(const std::string& path, const Options& options, Manifest& manifest, std::string& error) {
  autorig::mannequin::Params params;
  params.targetVertices = options.targetVertices;
  params.eyes = false;
  params.seed = options.seed;
  const autorig::mannequin::Mannequin figure = autorig::mannequin::Generate(params);
  // The code below reads the first mesh and falls back to joint 0, so neither list may be empty.
  if (figure.model.meshes.empty() || figure.skeleton.joints.empty()) {
    error = "the mannequin generator made no mesh";
    return false;
  }
  const core::Mesh& body = figure.model.meshes[0];
  const core::Skeleton& skeleton = figure.skeleton;
  // The lists below are appended to, so a manifest used before must be emptied first.
  manifest = Manifest();
  manifest.meshName = "Body";
  manifest.height = figure.height;
  manifest.triangles = static_cast<int>(body.triangles.size());

  auto scene = std::make_unique<aiScene>();
  scene->mRootNode = new aiNode("RootNode");
  scene->mNumMaterials = 1;
  scene->mMaterials = new aiMaterial*[1];
  scene->mMaterials[0] = new aiMaterial();
  {
    aiString name("Skin");
    scene->mMaterials[0]->AddProperty(&name, AI_MATKEY_NAME);
    const aiColor3D diffuse(0.8f, 0.6f, 0.5f);
    scene->mMaterials[0]->AddProperty(&diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
  }

  // The armature: one node per joint, each translated from its parent.
  const std::size_t jointCount = skeleton.joints.size();
  std::vector<aiNode*> nodes(jointCount, nullptr);
  // Children are gathered by index before any node exists, so a joint may come before its parent
  // in the list.
  std::vector<std::vector<unsigned>> children(jointCount);
  std::vector<unsigned> roots;
  for (std::size_t j = 0; j < jointCount; ++j) {
    const int parent = skeleton.joints[j].parent;
    if (parent >= 0 && static_cast<std::size_t>(parent) < jointCount) children[parent].push_back(static_cast<unsigned>(j));
    else roots.push_back(static_cast<unsigned>(j));
  }
  for (std::size_t j = 0; j < jointCount; ++j) {
    const core::Joint& joint = skeleton.joints[j];
    nodes[j] = new aiNode(joint.name);
    aiVector3D local = ToFile(joint.position);
    // Joint positions are absolute and the nodes carry no rotation, so the local translation is a
    // plain difference: a parent at height 1.0 and a child at 1.4 give 0.4 along the file's Y.
    if (joint.parent >= 0) local -= ToFile(skeleton.joints[joint.parent].position);
    aiMatrix4x4::Translation(local, nodes[j]->mTransformation);
    manifest.bones.push_back(joint.name);
  }
  auto attach = [](aiNode* parent, const std::vector<aiNode*>& kids) {
    if (kids.empty()) return;
    parent->mNumChildren = static_cast<unsigned>(kids.size());
    parent->mChildren = CopyArray(kids);
    for (aiNode* k : kids) k->mParent = parent;
  };
  for (std::size_t j = 0; j < jointCount; ++j) {
    std::vector<aiNode*> kids;
    for (unsigned c : children[j]) kids.push_back(nodes[c]);
    attach(nodes[j], kids);
  }
  aiNode* meshNode = new aiNode("Body");
  meshNode->mNumMeshes = 1;
  meshNode->mMeshes = new unsigned[1]{0};
  std::vector<aiNode*> top{meshNode};
  for (unsigned r : roots) top.push_back(nodes[r]);
  attach(scene->mRootNode, top);

  // The mesh, with two-bone weights from the nearest joints.
  aiMesh* mesh = new aiMesh();
  mesh->mName = aiString("Body");
  mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
  mesh->mMaterialIndex = 0;
  mesh->mNumVertices = static_cast<unsigned>(body.positions.size());
  mesh->mVertices = new aiVector3D[mesh->mNumVertices];
  // Vertices that share a position count once here, so manifest.vertices can be smaller than the
  // size of manifest.positions.
  std::set<std::array<float, 3>> distinct;
  for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
    mesh->mVertices[v] = ToFile(body.positions[v]);
    distinct.insert({mesh->mVertices[v].x, mesh->mVertices[v].y, mesh->mVertices[v].z});
    manifest.positions.push_back(ToEngine(mesh->mVertices[v]));
  }
  manifest.vertices = static_cast<int>(distinct.size());
  mesh->mNumFaces = static_cast<unsigned>(body.triangles.size());
  mesh->mFaces = new aiFace[mesh->mNumFaces];
  for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
    mesh->mFaces[f].mNumIndices = 3;
    mesh->mFaces[f].mIndices = new unsigned[3];
    for (int c = 0; c < 3; ++c) mesh->mFaces[f].mIndices[c] = body.triangles[f][c];
  }
  std::vector<std::vector<aiVertexWeight>> perBone(jointCount);
  for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
    const core::Vec3& p = body.positions[v];
    // -1 means no joint found; with a single joint the second entry keeps it, and its huge
    // distance makes the first weight 1.
    int best[2] = {-1, -1};
    double dist[2] = {1e300, 1e300};
    for (std::size_t j = 0; j < jointCount; ++j) {
      const core::Vec3& q = skeleton.joints[j].position;
      const double d = std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z));
      if (d < dist[0]) {
        // The old nearest joint moves to second place before it is overwritten.
        dist[1] = dist[0], best[1] = best[0];
        dist[0] = d, best[0] = static_cast<int>(j);
      } else if (d < dist[1]) {
        dist[1] = d, best[1] = static_cast<int>(j);
      }
    }
    std::array<std::pair<int, double>, 2> w{};
    const double sum = dist[0] + dist[1];
    // Each joint is weighted by the distance to the other one, so the nearer gets more: distances
    // 1 and 3 give 0.75 and 0.25. If both distances are 0, the first joint takes all.
    const float w0 = sum > 0 ? static_cast<float>(dist[1] / sum) : 1.0f;
    const float w1 = 1.0f - w0;
    w[0] = {best[0], w0};
    w[1] = {best[1], w1};
    perBone[best[0]].push_back(aiVertexWeight(v, w0));
    // A vertex that lies on its nearest joint has a second weight of 0, which is not exported. The
    // influence count below must use the same condition.
    if (best[1] >= 0 && w1 > 0) perBone[best[1]].push_back(aiVertexWeight(v, w1));
    manifest.weights.push_back(w);
    ++manifest.weightedVertices;
    manifest.influences += (best[1] >= 0 && w1 > 0) ? 2 : 1;
  }
  std::vector<aiBone*> bones;
  for (std::size_t j = 0; j < jointCount; ++j) {
    // A joint without weights gets no skin bone but stays in the node tree and in manifest.bones.
    if (perBone[j].empty()) continue;
    aiBone* bone = new aiBone();
    bone->mName = aiString(skeleton.joints[j].name);
    // The offset matrix takes a vertex from mesh space to the bone's space; with no rotation at
    // rest, that is a move by the negated joint position.
    aiMatrix4x4::Translation(-ToFile(skeleton.joints[j].position), bone->mOffsetMatrix);
    bone->mNumWeights = static_cast<unsigned>(perBone[j].size());
    bone->mWeights = CopyArray(perBone[j]);
    bones.push_back(bone);
  }
  if (options.blendShape) {
    // The head (everything above 85 % of the height) rises by 2 % of it.
    manifest.shapeName = "HeadLift";
    manifest.shapeLift = 0.02 * figure.height;
    // Heights are measured from the lowest vertex, so the figure need not stand at zero. With a
    // height of 1.8, vertices more than 1.53 above it rise by 0.036.
    double lowest = 1e300;
    for (const core::Vec3& p : body.positions) lowest = std::min(lowest, static_cast<double>(p.z));
    // This copies the mesh's vertices, so it must run after they are filled in; the shape then
    // holds full positions, not differences.
    aiAnimMesh* shape = Assimp::aiCreateAnimMesh(mesh);
    shape->mName = aiString(manifest.shapeName);
    std::set<std::array<float, 3>> moved;
    for (unsigned v = 0; v < mesh->mNumVertices; ++v)
      if (body.positions[v].z - lowest > 0.85 * figure.height) {
        moved.insert({mesh->mVertices[v].x, mesh->mVertices[v].y, mesh->mVertices[v].z});
        // Up is Y here, though the test above reads the mannequin's own Z.
        shape->mVertices[v].y += static_cast<float>(manifest.shapeLift);
      }
    manifest.shapeMovedVertices = static_cast<int>(moved.size());
    mesh->mNumAnimMeshes = 1;
    mesh->mAnimMeshes = new aiAnimMesh*[1]{shape};
  }
  mesh->mNumBones = static_cast<unsigned>(bones.size());
  mesh->mBones = CopyArray(bones);
  scene->mNumMeshes = 1;
  scene->mMeshes = new aiMesh*[1]{mesh};

  // The take: the first joint with a child turns about the up axis.
  std::size_t animated = 0;
  // If no joint has both a parent and a child, joint 0 is turned.
  for (std::size_t j = 0; j < jointCount; ++j)
    if (skeleton.joints[j].parent >= 0 && !children[j].empty()) {
      animated = j;
      break;
    }
  manifest.animatedBone = skeleton.joints[animated].name;
  manifest.takeName = "Take 001";
  manifest.takeSeconds = options.animate ? options.seconds : 0;
  const double times[3] = {0, options.seconds / 2, options.seconds};
  const aiVector3D pivot = ToFile(skeleton.joints[animated].position);
  // A joint without a child stands in for its own child; its offset from the pivot is then zero
  // and both samples give the pivot.
  const std::size_t child = children[animated].empty() ? animated : children[animated][0];
  const aiVector3D childRest = ToFile(skeleton.joints[child].position);
  for (int k = 0; k < 3; ++k) {
    // For a turn of 90 degrees the three samples are at 0, 45 and 90. The rotation keys below use
    // the same steps, in radians.
    const double turn = options.animate ? options.turnDeg * k / 2.0 : 0.0;
    // The turned joint stays in place, because nothing above it moves; the child's position is
    // what shows the turn.
    manifest.samples.push_back({times[k], skeleton.joints[animated].name, ToEngine(pivot)});
    manifest.samples.push_back({times[k], skeleton.joints[child].name, ToEngine(pivot + TurnAboutY(childRest - pivot, turn))});
  }
  if (options.animate) {
    aiAnimation* animation = new aiAnimation();
    animation->mName = aiString(manifest.takeName);
    // assimp's writer takes key times as seconds whatever the tick rate.
    animation->mTicksPerSecond = 1.0;
    animation->mDuration = options.seconds;
    aiNodeAnim* channel = new aiNodeAnim();
    channel->mNodeName = aiString(skeleton.joints[animated].name);
    // A channel replaces the node's whole transform, so the position keys repeat the rest offset
    // from the parent; without it the joint would jump onto its parent.
    aiVector3D local = pivot;
    if (skeleton.joints[animated].parent >= 0) local -= ToFile(skeleton.joints[skeleton.joints[animated].parent].position);
    channel->mNumPositionKeys = 3;
    channel->mPositionKeys = new aiVectorKey[3];
    channel->mNumRotationKeys = 3;
    channel->mRotationKeys = new aiQuatKey[3];
    channel->mNumScalingKeys = 3;
    channel->mScalingKeys = new aiVectorKey[3];
    for (int k = 0; k < 3; ++k) {
      const double ticks = times[k];
      const double turn = options.turnDeg * k / 2.0 * 3.14159265358979323846 / 180.0;
      channel->mPositionKeys[k] = aiVectorKey(ticks, local);
      channel->mRotationKeys[k] = aiQuatKey(ticks, aiQuaternion(aiVector3D(0, 1, 0), static_cast<float>(turn)));
      channel->mScalingKeys[k] = aiVectorKey(ticks, aiVector3D(1, 1, 1));
    }
    animation->mNumChannels = 1;
    animation->mChannels = new aiNodeAnim*[1]{channel};
    scene->mNumAnimations = 1;
    scene->mAnimations = new aiAnimation*[1]{animation};
  }

  // assimp 5.2's binary writer leaves out the end-of-list records, so the
  // binary file is made from its ASCII text by our own converter.
  Assimp::Exporter exporter;
  // The blob belongs to the exporter, so its text is copied into a string while the exporter is
  // alive.
  const aiExportDataBlob* blob = exporter.ExportToBlob(scene.get(), "fbxa");
  if (!blob) {
    error = exporter.GetErrorString();
    return false;
  }
  std::string text = AddShapeNormals(std::string(static_cast<const char*>(blob->data), blob->size));
  std::string bytes;
  if (options.ascii) {
    bytes = std::move(text);
  } else if (!AsciiToBinary(text, bytes, error)) {
    return false;
  }
  // Opened only after export and conversion have succeeded, so a failure there leaves an existing
  // file as it was.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A path that cannot be opened also ends here, since writing to an unopened stream fails.
  if (!file.good()) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace fbxmannequin
