// The wrapper's own model of an FBX scene, rebuilt from what assimp reads:
// one node per FBX model (assimp's pivot helper nodes folded back into it),
// one mesh per FBX geometry (assimp's per-material meshes joined again, the
// control points restored by welding corners of equal position), skin
// clusters per mesh, materials with their file textures, and the takes.
#pragma once

#include <assimp/scene.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QV::fbx {

using Vec3 = std::array<double, 3>;
using Mat4 = std::array<double, 16>;  // row by row, row vectors

struct WNode;
struct WScene;

struct WCluster {
  WNode* Link = nullptr;
  std::vector<std::int32_t> Indices;
  std::vector<double> Weights;
  Mat4 TransformLink{};  // the bone's world matrix at bind time
  Mat4 Transform{};      // the mesh's world matrix at bind time
};

struct WLayerElement {
  std::int32_t Kind = 0;
  std::int32_t Mapping = 0;
  std::int32_t Reference = 0;
  std::string Name;
  std::vector<std::array<double, 4>> Direct;
  std::vector<std::int32_t> Index;
};

// One shape of a blend-shape channel: the position of every control point
// with the shape at full strength.
struct WShape {
  std::string Name;
  std::vector<Vec3> Points;
};

struct WChannel {
  std::string Name;
  std::vector<WShape> Shapes;  // more than one: in-between shapes
};

struct WMesh {
  const WScene* Owner = nullptr;
  std::string Name;
  WNode* Node = nullptr;
  std::vector<Vec3> Points;
  std::vector<std::int32_t> PolygonStart;  // first corner of each polygon
  std::vector<std::int32_t> PolygonSize;
  std::vector<std::int32_t> Corners;  // control point of each corner
  std::unique_ptr<WLayerElement> Normals;
  std::unique_ptr<WLayerElement> Colors;
  std::vector<std::unique_ptr<WLayerElement>> UvSets;
  std::unique_ptr<WLayerElement> Materials;  // by polygon, index to the node's materials
  std::vector<WCluster> Clusters;
  bool HasSkin = false;
  std::vector<WChannel> Channels;  // the blend shape (none: no blend-shape deformer)
  // assimp's morph-mesh index of each channel (the first shape of each),
  // for finding the channels' weight curves in a take.
  std::vector<unsigned> ChannelAnimMesh;
  std::vector<std::string> PartNames;  // names of the assimp meshes joined here
};

struct WTexture {
  std::string Path;
  std::string UvSet;
  double ScaleU = 1, ScaleV = 1, OffsetU = 0, OffsetV = 0, Rotation = 0;
};

struct WMaterial {
  std::string Name;
  std::int32_t Class = 0;  // 0 Phong, 1 Lambert
  Vec3 Ambient{}, Diffuse{}, Specular{}, Emissive{}, TransparentColor{1, 1, 1};
  double Shininess = 0, SpecularFactor = 1, ReflectionFactor = 0;
  double TransparencyFactor = 0, EmissiveFactor = 1, DiffuseFactor = 1, BumpFactor = 1;
  std::vector<WTexture> Textures[6];
};

// One step of the transform chain of a node: an assimp node whose matrix
// (or animation channel) is one factor of the node's local transform.
struct WChainStep {
  const aiNode* Node = nullptr;
  const aiNodeAnim* Channel = nullptr;  // of the current take
};

struct WNode {
  const WScene* Owner = nullptr;
  std::string Name;
  WNode* Parent = nullptr;
  std::vector<WNode*> Children;
  std::vector<WChainStep> Chain;  // local = product of the steps, outermost first
  aiMatrix4x4 Geometric;          // the geometric offset (column vectors)
  Vec3 T{}, R{}, S{1, 1, 1}, Pre{}, Post{}, GT{}, GR{}, GS{1, 1, 1};
  std::int32_t RotationActive = 0;
  std::int32_t InheritType = 1;
  WMesh* Mesh = nullptr;
  bool Camera = false, Light = false;
  const aiCamera* CameraData = nullptr;
  std::vector<WMaterial*> Materials;
};

struct WCurve {
  const aiNodeAnim* Channel = nullptr;
  std::int32_t Which = 0;  // 0 translation, 1 rotation, 2 scaling
  double TicksPerSecond = 25;
  // A blend-shape weight curve (Channel null): key times in seconds and
  // weights as fractions of the full shape.
  std::vector<std::pair<double, double>> WeightKeys;
};

struct WTake {
  std::string Name;
  std::vector<std::unique_ptr<WCurve>> Curves;  // handed out by FBXNodeGetCurve
  const aiAnimation* Animation = nullptr;
  double Seconds = 0;  // time of the last key
};

struct WScene {
  std::vector<std::unique_ptr<WNode>> Nodes;
  std::vector<std::unique_ptr<WMesh>> Meshes;
  std::vector<std::unique_ptr<WMaterial>> Materials;
  std::vector<WTake> Takes;
  WNode* Root = nullptr;
  std::int32_t CurrentTake = -1;
  Mat4 Axis{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // applied after every world matrix
  Mat4 FileAxis{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // file axes to the engine's
  std::shared_ptr<const void> Owner;  // keeps the assimp scene alive
  const aiScene* Source = nullptr;
};

// Builds the wrapper scene from an assimp scene. textureFolder receives the
// embedded textures (created on first need by makeFolder); fileFolder is the
// folder of the FBX file, against which relative texture paths are looked up.
bool BuildWrapperScene(WScene& out, const aiScene& scene, const std::string& fileFolder,
                       const std::function<std::string()>& textureFolder);

// The node's global matrix at the given time (seconds) in the current take.
Mat4 EvaluateGlobal(const WScene& scene, const WNode& node, double seconds);

// a x b, row by row.
Mat4 Multiply(const Mat4& a, const Mat4& b);

}  // namespace QV::fbx
