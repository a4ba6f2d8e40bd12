/*
 * Turns an assimp scene into the wrapper's own WScene and evaluates node transforms at a given
 * time. Builder::Run first walks the node tree, folding assimp's helper nodes into one WNode per
 * model, then indexes the nodes by name, builds the meshes, which need that index for their bones,
 * and last the takes and the file axes. The result keeps pointers into the assimp scene.
 * EvaluateGlobal later multiplies the chain steps recorded by the walk, sampling an animation
 * channel where a step has one.
 */
#include "WrapperScene.h"

#include <assimp/material.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <unordered_map>

namespace QV::fbx {
namespace {

// Assimp splits an FBX model's transform over helper nodes carrying this marker.
// "Arm_$AssimpFbx$_Rotation" gives Base "Arm" and Component "Rotation".
constexpr const char* kHelperMarker = "_$AssimpFbx$_";
constexpr double kDegrees = 180.0 / 3.14159265358979323846;

struct HelperName {
  bool IsHelper = false;
  std::string Base;
  std::string Component;
};

// A name without the marker returns with IsHelper false and both strings empty, so callers test
// IsHelper before they use Base.
HelperName SplitHelperName(const aiNode& node) {
  HelperName out;
  const std::string name = node.mName.C_Str();
  const std::size_t at = name.find(kHelperMarker);
  if (at == std::string::npos) return out;
  out.IsHelper = true;
  out.Base = name.substr(0, at);
  out.Component = name.substr(at + std::strlen(kHelperMarker));
  return out;
}

bool EndsWith(const std::string& s, const char* tail) {
  const std::size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

Mat4 ToRows(const aiMatrix4x4& m) {
  // assimp keeps column vectors (translation in a4, b4, c4); ours are rows.
  return {m.a1, m.b1, m.c1, m.d1, m.a2, m.b2, m.c2, m.d2, m.a3, m.b3, m.c3, m.d3, m.a4, m.b4, m.c4, m.d4};
}

Vec3 EulerDegrees(const aiMatrix4x4& m) {
  // FBX's XYZ order: the matrix is Rz Ry Rx on column vectors.
  aiVector3D scale, position;
  aiQuaternion rotation;
  m.Decompose(scale, rotation, position);
  const aiMatrix3x3 r = rotation.GetMatrix();
  // For Rz Ry Rx the element c1 is -sin y. Rounding can push it slightly past 1, where asin would
  // return NaN, hence the clamp.
  const double sy = std::clamp(-static_cast<double>(r.c1), -1.0, 1.0);
  const double y = std::asin(sy);
  double x, z;
  // Near y = +-90 degrees cos y vanishes, and with it the four elements that x and z are read
  // from. x and z then turn about the same axis, so z is set to 0 and x takes the whole turn.
  if (std::fabs(sy) < 0.9999999) {
    x = std::atan2(r.c2, r.c3);
    z = std::atan2(r.b1, r.a1);
  } else {
    x = std::atan2(-r.b3, r.b2);
    z = 0;
  }
  return {x * kDegrees, y * kDegrees, z * kDegrees};
}

Vec3 Translation(const aiMatrix4x4& m) { return {m.a4, m.b4, m.c4}; }

Vec3 Scaling(const aiMatrix4x4& m) {
  aiVector3D scale, position;
  aiQuaternion rotation;
  m.Decompose(scale, rotation, position);
  return {scale.x, scale.y, scale.z};
}

// A binary search, so the keys must be sorted by time, and count must be at least 1 for the result
// to be a valid index. With keys at 0, 10 and 20 and ticks 12, lo moves to 1, hi to 2, and the
// answer is 1.
template <class Key>
std::size_t FindKey(const Key* keys, unsigned count, double ticks) {
  // The last key at or before ticks (0 when ticks is before the first).
  std::size_t lo = 0, hi = count;
  while (hi - lo > 1) {
    const std::size_t mid = (lo + hi) / 2;
    if (keys[mid].mTime <= ticks) lo = mid; else hi = mid;
  }
  return lo;
}

// Linear between two keys, held at the first and last key outside their range. With keys at 10 and
// 20 and ticks 12, f is 0.2. Without keys the caller's fallback is returned.
aiVector3D SampleVector(const aiVectorKey* keys, unsigned count, double ticks, const aiVector3D& fallback) {
  if (count == 0) return fallback;
  const std::size_t i = FindKey(keys, count, ticks);
  if (i + 1 >= count || ticks <= keys[i].mTime) return keys[i].mValue;
  // Two keys at the same time give a span of 0; f then stays 0 instead of dividing by it.
  const double span = keys[i + 1].mTime - keys[i].mTime;
  const float f = span > 0 ? static_cast<float>((ticks - keys[i].mTime) / span) : 0.0f;
  return keys[i].mValue + (keys[i + 1].mValue - keys[i].mValue) * f;
}

// Same key choice as SampleVector, but with spherical interpolation. The result is normalized so
// that rounding adds no scale to the matrix built from it.
aiQuaternion SampleQuat(const aiQuatKey* keys, unsigned count, double ticks, const aiQuaternion& fallback) {
  if (count == 0) return fallback;
  const std::size_t i = FindKey(keys, count, ticks);
  if (i + 1 >= count || ticks <= keys[i].mTime) return keys[i].mValue;
  const double span = keys[i + 1].mTime - keys[i].mTime;
  const float f = span > 0 ? static_cast<float>((ticks - keys[i].mTime) / span) : 0.0f;
  aiQuaternion out;
  aiQuaternion::Interpolate(out, keys[i].mValue, keys[i + 1].mValue, f);
  return out.Normalize();
}

class Builder {
 public:
  // Out and Scene are held by reference and must outlive the builder; the folder string and the
  // callback are copied.
  Builder(WScene& out, const aiScene& scene, const std::string& fileFolder,
          const std::function<std::string()>& textureFolder)
      : Out(out), Scene(scene), FileFolder(fileFolder), TextureFolder(textureFolder) {}

  bool Run() {
    if (!Scene.mRootNode) return false;
    // Cameras and lights are gathered before Walk, which looks them up by node name. emplace keeps
    // the first camera of a repeated name.
    for (unsigned i = 0; i < Scene.mNumCameras; ++i) Cameras.emplace(Scene.mCameras[i]->mName.C_Str(), Scene.mCameras[i]);
    for (unsigned i = 0; i < Scene.mNumLights; ++i) Lights.insert(Scene.mLights[i]->mName.C_Str());
    Out.Root = Walk(*Scene.mRootNode, nullptr, 0);
    if (!Out.Root) return false;
    // Nodes lie in walk order, parents before children, so the first node met keeps a repeated
    // name. This runs before BuildMesh, where bones find their nodes through ByName.
    for (auto& node : Out.Nodes)
      if (!ByName.count(node->Name)) ByName[node->Name] = node.get();
    for (auto& node : Out.Nodes)
      if (!node->Chain.empty() && node->Chain.back().Node->mNumMeshes > 0) BuildMesh(*node);
    BuildTakes();
    ReadAxes();
    return true;
  }

 private:
  // Out.Nodes owns the node; Parent and Children are plain pointers. They survive growth of the
  // list because it holds unique_ptrs, not the nodes themselves.
  WNode* NewNode(const std::string& name, WNode* parent) {
    Out.Nodes.push_back(std::make_unique<WNode>());
    WNode* node = Out.Nodes.back().get();
    node->Owner = &Out;
    node->Name = name;
    node->Parent = parent;
    if (parent) parent->Children.push_back(node);
    return node;
  }

  // Folds a run of helpers with one base name, and the model node below it, into one WNode.
  // Arm_$AssimpFbx$_Translation, Arm_$AssimpFbx$_Rotation and Arm become the node "Arm" with a
  // Chain of three steps, in parent-to-child order. A plain node gets a Chain of one step.
  WNode* Walk(const aiNode& start, WNode* parent, int depth) {
    if (depth > 4096) return nullptr;  // deeper trees are refused by the caller's check
    const aiNode* n = &start;
    HelperName helper = SplitHelperName(*n);
    std::vector<std::pair<std::string, const aiNode*>> steps;
    if (helper.IsHelper && !EndsWith(helper.Component, "Inverse")) {
      const std::string base = helper.Base;
      while (true) {
        const HelperName h = SplitHelperName(*n);
        if (!h.IsHelper || h.Base != base || EndsWith(h.Component, "Inverse")) break;
        steps.emplace_back(h.Component, n);
        // With no child or several, the run cannot go on. n then stays on this helper, which is
        // already in steps.
        if (n->mNumChildren != 1) break;
        n = n->mChildren[0];
      }
      // n is appended to Chain after the steps. If it is itself the last helper, it has to leave
      // steps first, or its matrix would be applied twice.
      const HelperName last = SplitHelperName(*n);
      if (last.IsHelper && last.Base == base && !EndsWith(last.Component, "Inverse")) {
        // A chain without its model node: the last helper stands in for it.
        steps.pop_back();
      }
    }
    const std::string name = helper.IsHelper ? helper.Base : std::string(n->mName.C_Str());
    WNode* node = NewNode(name, parent);
    node->Name = helper.IsHelper ? helper.Base : n->mName.C_Str();
    for (const auto& [component, step] : steps) {
      const aiMatrix4x4& m = step->mTransformation;
      // Geometric parts move the mesh but not the node's children. They are collected in Geometric
      // and kept out of Chain, since EvaluateGlobal multiplies the Chain of each ancestor into a
      // child's transform.
      if (component.rfind("Geometric", 0) == 0) {
        node->Geometric = node->Geometric * m;
        if (component == "GeometricTranslation") node->GT = Translation(m);
        else if (component == "GeometricRotation") node->GR = EulerDegrees(m);
        else if (component == "GeometricScaling") node->GS = Scaling(m);
        continue;
      }
      // A step starts without a channel; StepMatrix then uses the node's own matrix.
      node->Chain.push_back({step, nullptr});
      if (component == "Translation") node->T = Translation(m);
      else if (component == "Rotation") node->R = EulerDegrees(m);
      else if (component == "Scaling") node->S = Scaling(m);
      else if (component == "PreRotation") node->Pre = EulerDegrees(m);
      else if (component == "PostRotation") {
        // The helper holds the post-rotation already inverted, so it is inverted back before the
        // angles are read. The copy is needed because Inverse changes the matrix in place.
        aiMatrix4x4 inverse = m;
        node->Post = EulerDegrees(inverse.Inverse());
      }
    }
    // The last step is the node that carries the meshes; Run and BuildMesh rely on finding it at
    // Chain.back().
    node->Chain.push_back({n, nullptr});
    // Without helpers, the three parts have to be split out of the node's single matrix. With
    // helpers, a component that has no helper keeps the WNode default.
    if (steps.empty()) {
      node->T = Translation(n->mTransformation);
      node->R = EulerDegrees(n->mTransformation);
      node->S = Scaling(n->mTransformation);
    }
    if (const aiMetadata* meta = n->mMetaData) {
      bool flag = false;
      std::int32_t value = 0;
      // Get fails when the stored type differs from the requested one, so the flag is tried as a
      // bool first and then as an integer.
      if (meta->Get("RotationActive", flag)) node->RotationActive = flag ? 1 : 0;
      else if (meta->Get("RotationActive", value)) node->RotationActive = value;
      if (meta->Get("InheritType", value)) node->InheritType = value;
    }
    // Assimp ties cameras and lights to nodes by name alone. The folded name is used, so a node
    // split into helpers is matched as well.
    if (auto camera = Cameras.find(node->Name); camera != Cameras.end()) {
      node->Camera = true;
      node->CameraData = camera->second;
    }
    node->Light = Lights.count(node->Name) > 0;
    for (unsigned i = 0; i < n->mNumChildren; ++i) WalkChild(*n->mChildren[i], node, name, depth + 1);
    return node;
  }

  // Children of a model node: its geometric inverse helpers are skipped.
  void WalkChild(const aiNode& child, WNode* parent, const std::string& base, int depth) {
    // An inverse helper exists to cancel the geometric parts for the children. Those parts are not
    // in Chain, so there is nothing to cancel, and the helper's children are hung directly on the
    // parent.
    const HelperName h = SplitHelperName(child);
    if (h.IsHelper && h.Base == base && EndsWith(h.Component, "Inverse")) {
      for (unsigned i = 0; i < child.mNumChildren; ++i) WalkChild(*child.mChildren[i], parent, base, depth + 1);
      return;
    }
    Walk(child, parent, depth);
  }

  // Climbs assimp's own tree, multiplying each parent on the left. Unlike Chain, this takes in
  // geometric helpers above the node.
  static aiMatrix4x4 RestGlobal(const aiNode* n) {
    aiMatrix4x4 m;
    for (const aiNode* p = n; p; p = p->mParent) m = p->mTransformation * m;
    return m;
  }

  // One WMaterial per scene index, owned by Out. The cache makes repeated calls return the same
  // pointer, which BuildMesh needs to recognise a material already listed on the node. An index
  // out of range gives null.
  WMaterial* MaterialOf(unsigned index) {
    if (index >= Scene.mNumMaterials) return nullptr;
    if (auto it = MaterialCache.find(index); it != MaterialCache.end()) return it->second;
    const aiMaterial& m = *Scene.mMaterials[index];
    Out.Materials.push_back(std::make_unique<WMaterial>());
    WMaterial* w = Out.Materials.back().get();
    MaterialCache[index] = w;
    aiString name;
    if (m.Get(AI_MATKEY_NAME, name) == AI_SUCCESS) w->Name = name.C_Str();
    // A failed Get leaves its target alone, so a material without a shading model counts as Phong,
    // class 0.
    int shading = aiShadingMode_Phong;
    m.Get(AI_MATKEY_SHADING_MODEL, shading);
    w->Class = (shading == aiShadingMode_Gouraud || shading == aiShadingMode_Flat) ? 1 : 0;
    // The AI_MATKEY macros expand to a key, a type and an index, which fill the first three
    // parameters. A missing property leaves the WMaterial default in place.
    auto colour = [&](const char* key, unsigned type, unsigned idx, Vec3& out) {
      aiColor3D c;
      if (m.Get(key, type, idx, c) == AI_SUCCESS) out = {c.r, c.g, c.b};
    };
    auto number = [&](const char* key, unsigned type, unsigned idx, double& out) {
      float f;
      if (m.Get(key, type, idx, f) == AI_SUCCESS) out = f;
    };
    colour(AI_MATKEY_COLOR_AMBIENT, w->Ambient);
    colour(AI_MATKEY_COLOR_DIFFUSE, w->Diffuse);
    colour(AI_MATKEY_COLOR_SPECULAR, w->Specular);
    colour(AI_MATKEY_COLOR_EMISSIVE, w->Emissive);
    number(AI_MATKEY_SHININESS, w->Shininess);
    number(AI_MATKEY_SHININESS_STRENGTH, w->SpecularFactor);
    number(AI_MATKEY_REFLECTIVITY, w->ReflectionFactor);
    number(AI_MATKEY_BUMPSCALING, w->BumpFactor);
    // Opacity is turned round: 0.25 becomes a transparency of 0.75, and a material without the
    // property gets 0.
    double opacity = 1;
    number(AI_MATKEY_OPACITY, opacity);
    w->TransparencyFactor = 1 - opacity;
    // The position in this array is the slot in WMaterial::Textures: diffuse is 0, opacity 1, and
    // normals 5. Reordering it would move textures to other slots.
    const aiTextureType types[6] = {aiTextureType_DIFFUSE, aiTextureType_OPACITY, aiTextureType_SPECULAR,
                                    aiTextureType_REFLECTION, aiTextureType_HEIGHT, aiTextureType_NORMALS};
    for (int p = 0; p < 6; ++p) {
      const unsigned count = m.GetTextureCount(types[p]);
      for (unsigned t = 0; t < count; ++t) {
        aiString path;
        if (m.GetTexture(types[p], t, &path) != AI_SUCCESS) continue;
        WTexture texture;
        texture.Path = ResolveTexture(path.C_Str());
        aiUVTransform uv;
        if (m.Get(AI_MATKEY_UVTRANSFORM(types[p], t), uv) == AI_SUCCESS) {
          texture.ScaleU = uv.mScaling.x;
          texture.ScaleV = uv.mScaling.y;
          texture.OffsetU = uv.mTranslation.x;
          texture.OffsetV = uv.mTranslation.y;
          texture.Rotation = uv.mRotation * kDegrees;
        }
        w->Textures[p].push_back(std::move(texture));
      }
    }
    return w;
  }

  // Reduces a path to one plain file name. "..\tex\my wood.png" becomes "my_wood.png", ".png"
  // becomes "_png", and a path ending in a slash becomes "texture". Both slash kinds are split on,
  // whatever the platform.
  static std::string SafeFileName(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (char& c : name)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) c = '_';
    while (!name.empty() && name[0] == '.') name[0] = '_';
    return name.empty() ? std::string("texture") : name;
  }

  static bool IsRegularFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return f.good();
  }

  // Tries in turn the embedded texture, the path relative to the file's folder, and the bare file
  // name in that folder. If none works, the path is returned with forward slashes, whether or not
  // a file is there.
  std::string ResolveTexture(const std::string& path) {
    if (const aiTexture* embedded = Scene.GetEmbeddedTexture(path.c_str())) {
      // A texture used by several materials is written to disk once.
      if (auto it = Extracted.find(embedded); it != Extracted.end()) return it->second;
      std::string folder = TextureFolder ? TextureFolder() : std::string();
      // A height of 0 marks a compressed image file, such as PNG, held as it is, with mWidth its
      // size in bytes. Raw pixels are not extracted and go on to the file search below.
      if (!folder.empty() && embedded->mHeight == 0 && embedded->pcData) {
        std::string name = SafeFileName(path);
        if (name.find('.') == std::string::npos && embedded->achFormatHint[0])
          name += std::string(".") + embedded->achFormatHint;
        std::string target = folder + "/" + name;
        // Different embedded textures may share a file name: the second wood.png is written as
        // 1_wood.png, the third as 2_wood.png.
        for (int k = 1; UsedNames.count(target); ++k) target = folder + "/" + std::to_string(k) + "_" + name;
        UsedNames.insert(target);
        std::ofstream file(target, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(embedded->pcData), embedded->mWidth);
        if (file.good()) {
          Extracted[embedded] = target;
          return target;
        }
      }
    }
    std::string unified = path;
    for (char& c : unified)
      if (c == '\\') c = '/';
    if (!unified.empty() && unified[0] != '/' && !FileFolder.empty()) {
      const std::string beside = FileFolder + "/" + unified;
      if (IsRegularFile(beside)) return beside;
      const std::string byName = FileFolder + "/" + SafeFileName(unified);
      if (IsRegularFile(byName)) return byName;
    }
    return unified;
  }

  // Assimp splits a mesh by material; this joins the parts again into one WMesh. Vertices are
  // welded into control points, while normals, colours and UVs are stored per polygon corner.
  // Morphs and bones are matched across the parts by name.
  void BuildMesh(WNode& node) {
    const aiNode& real = *node.Chain.back().Node;
    Out.Meshes.push_back(std::make_unique<WMesh>());
    WMesh& mesh = *Out.Meshes.back();
    mesh.Owner = &Out;
    mesh.Node = &node;
    node.Mesh = &mesh;
    // The key is the raw bytes of the position, so only bit-identical positions weld; 0.0 and -0.0
    // stay apart.
    std::unordered_map<std::string, std::int32_t> weld;
    std::map<std::string, std::size_t> clusterOf;
    bool allNormals = true, anyColors = false;
    unsigned uvChannels = AI_MAX_NUMBER_OF_TEXTURECOORDS;
    std::vector<const aiMesh*> parts;
    for (unsigned k = 0; k < real.mNumMeshes; ++k) {
      if (real.mMeshes[k] >= Scene.mNumMeshes) continue;
      const aiMesh* part = Scene.mMeshes[real.mMeshes[k]];
      parts.push_back(part);
      // Normals are kept only if all parts have them, colours if at least one has, and UV sets up
      // to the smallest count: parts with 2 and 1 sets give 1. The corner loop below can then read
      // normals and UVs without asking each part.
      if (!part->HasNormals()) allNormals = false;
      if (part->HasVertexColors(0)) anyColors = true;
      unsigned n = 0;
      while (n < AI_MAX_NUMBER_OF_TEXTURECOORDS && part->HasTextureCoords(n)) ++n;
      uvChannels = std::min(uvChannels, n);
    }
    if (parts.empty()) uvChannels = 0;
    if (!parts.empty()) mesh.Name = parts[0]->mName.C_Str();
    // As used here, mapping 2 goes with one entry per corner and 3 with one per polygon. Reference
    // 0 goes with values in Direct alone, 2 with entries in Index.
    auto element = [](std::int32_t kind, std::int32_t mapping, std::int32_t reference) {
      auto e = std::make_unique<WLayerElement>();
      e->Kind = kind;
      e->Mapping = mapping;
      e->Reference = reference;
      return e;
    };
    if (allNormals && !parts.empty()) mesh.Normals = element(kNormalElementKind, 2, 0);
    if (anyColors) mesh.Colors = element(kColorElementKind, 2, 0);
    for (unsigned c = 0; c < uvChannels; ++c) {
      auto uv = element(kUvElementKind, 2, 2);
      uv->Name = parts[0]->GetTextureCoordsName(c) ? parts[0]->GetTextureCoordsName(c)->C_Str()
                                                     : ("UVMap" + (c ? std::to_string(c) : std::string()));
      mesh.UvSets.push_back(std::move(uv));
    }
    mesh.Materials = element(kMaterialElementKind, 3, 2);
    const aiMatrix4x4 meshRest = RestGlobal(&real);
    // Blend shapes: assimp gives one morph mesh per shape, named after its
    // channel (in-between shapes repeat the name); each part of the mesh
    // has its own copy, so the channels are matched by name.
    std::map<std::string, std::size_t> channelOf;
    // Channel and shape number, then control point, to position. The positions wait here because
    // mesh.Points is still growing while the parts are read.
    std::map<std::pair<std::size_t, std::size_t>, std::map<std::int32_t, Vec3>> shapePoints;
    for (const aiMesh* part : parts) {
      // Materials of the node, in the order the parts name them.
      std::int32_t materialIndex = -1;
      if (WMaterial* material = MaterialOf(part->mMaterialIndex)) {
        auto it = std::find(node.Materials.begin(), node.Materials.end(), material);
        // Taken before push_back, which may invalidate the iterator. For a new material it equals
        // the old list size, which is the place the material is about to get.
        materialIndex = static_cast<std::int32_t>(it - node.Materials.begin());
        if (it == node.Materials.end()) node.Materials.push_back(material);
      }
      std::vector<std::int32_t> pointOf(part->mNumVertices);
      for (unsigned v = 0; v < part->mNumVertices; ++v) {
        // A cube stored as 24 vertices, four per side, welds to 8 points; pointOf leads from each
        // vertex of this part to its point.
        const aiVector3D& p = part->mVertices[v];
        std::string key(reinterpret_cast<const char*>(&p), sizeof(p));
        auto [it, inserted] = weld.emplace(key, static_cast<std::int32_t>(mesh.Points.size()));
        if (inserted) mesh.Points.push_back({p.x, p.y, p.z});
        pointOf[v] = it->second;
      }
      mesh.PartNames.push_back(part->mName.C_Str());
      std::map<std::string, std::size_t> shapesInPart;
      for (unsigned a = 0; a < part->mNumAnimMeshes; ++a) {
        const aiAnimMesh* morph = part->mAnimMeshes[a];
        // A morph is read with this part's vertex numbers, so one with another vertex count cannot
        // be matched and is skipped.
        if (!morph || !morph->mVertices || morph->mNumVertices != part->mNumVertices) continue;
        const std::string channelName = morph->mName.C_Str();
        auto [at, added] = channelOf.emplace(channelName, mesh.Channels.size());
        if (added) {
          mesh.Channels.push_back({channelName, {}});
          mesh.ChannelAnimMesh.push_back(a);
        }
        WChannel& channel = mesh.Channels[at->second];
        // The n-th morph of a name within a part is the n-th shape of its channel. The count
        // starts anew for each part, so the second "Smile" of two parts lands in the same shape.
        const std::size_t shape = shapesInPart[channelName]++;
        if (shape >= channel.Shapes.size()) channel.Shapes.push_back({channelName, {}});
        auto& points = shapePoints[{at->second, shape}];
        for (unsigned v = 0; v < part->mNumVertices; ++v) {
          const aiVector3D& p = morph->mVertices[v];
          points[pointOf[v]] = {p.x, p.y, p.z};
        }
      }
      for (unsigned f = 0; f < part->mNumFaces; ++f) {
        const aiFace& face = part->mFaces[f];
        mesh.PolygonStart.push_back(static_cast<std::int32_t>(mesh.Corners.size()));
        mesh.PolygonSize.push_back(static_cast<std::int32_t>(face.mNumIndices));
        mesh.Materials->Index.push_back(std::max(materialIndex, 0));
        for (unsigned c = 0; c < face.mNumIndices; ++c) {
          // An index out of range falls back to vertex 0. In a part without vertices the corner
          // refers to point 0, and no vertex data is read, since assimp then reports no normals,
          // colours or UVs.
          const unsigned v = face.mIndices[c] < part->mNumVertices ? face.mIndices[c] : 0;
          mesh.Corners.push_back(part->mNumVertices ? pointOf[v] : 0);
          if (mesh.Normals) {
            const aiVector3D& n = part->mNormals[v];
            mesh.Normals->Direct.push_back({n.x, n.y, n.z, 0});
          }
          if (mesh.Colors) {
            // Parts without colours are filled with opaque white, keeping one colour per corner
            // over the whole mesh.
            const aiColor4D col = part->HasVertexColors(0) ? part->mColors[0][v] : aiColor4D(1, 1, 1, 1);
            mesh.Colors->Direct.push_back({col.r, col.g, col.b, col.a});
          }
          for (unsigned s = 0; s < uvChannels; ++s) {
            const aiVector3D& t = part->mTextureCoords[s][v];
            WLayerElement& uv = *mesh.UvSets[s];
            uv.Index.push_back(static_cast<std::int32_t>(uv.Direct.size()));
            uv.Direct.push_back({t.x, t.y, 0, 0});
          }
        }
      }
      for (unsigned b = 0; b < part->mNumBones; ++b) {
        const aiBone& bone = *part->mBones[b];
        // Parts sharing a bone name share one cluster. The first part to name the bone sets its
        // link and matrices; later ones add weights.
        auto [it, inserted] = clusterOf.emplace(bone.mName.C_Str(), mesh.Clusters.size());
        if (inserted) {
          WCluster cluster;
          auto link = ByName.find(bone.mName.C_Str());
          cluster.Link = link == ByName.end() ? nullptr : link->second;
          aiMatrix4x4 offset = bone.mOffsetMatrix;
          cluster.Transform = ToRows(meshRest);
          // The offset matrix leads from mesh to bone space at bind time. Its inverse, placed
          // under the mesh's rest transform, gives the bone's global bind matrix.
          cluster.TransformLink = ToRows(meshRest * offset.Inverse());
          mesh.Clusters.push_back(std::move(cluster));
        }
        WCluster& cluster = mesh.Clusters[it->second];
        for (unsigned w = 0; w < bone.mNumWeights; ++w) {
          const aiVertexWeight& vw = bone.mWeights[w];
          // pointOf has one entry per vertex, so a weight for a vertex beyond it must be skipped.
          if (vw.mVertexId >= part->mNumVertices) continue;
          cluster.Indices.push_back(pointOf[vw.mVertexId]);
          cluster.Weights.push_back(vw.mWeight);
        }
        mesh.HasSkin = true;
      }
    }
    for (auto& [which, points] : shapePoints) {
      WShape& shape = mesh.Channels[which.first].Shapes[which.second];
      // Done after the last part, when Points is complete. Each shape starts as a copy of the
      // base, so points that no morph touches stay where they are.
      shape.Points = mesh.Points;
      for (const auto& [point, position] : points)
        if (point >= 0 && static_cast<std::size_t>(point) < shape.Points.size()) shape.Points[point] = position;
    }
    // Each control point once per cluster (its corners carry the same weight).
    for (WCluster& cluster : mesh.Clusters) {
      std::map<std::int32_t, double> unique;
      // emplace keeps the first weight of a point: two corners of point 5 with 0.5 each leave a
      // single 0.5, not 1. The map also sorts the cluster by point.
      for (std::size_t i = 0; i < cluster.Indices.size(); ++i) unique.emplace(cluster.Indices[i], cluster.Weights[i]);
      cluster.Indices.clear();
      cluster.Weights.clear();
      for (const auto& [index, weight] : unique) {
        cluster.Indices.push_back(index);
        cluster.Weights.push_back(weight);
      }
    }
  }

  void BuildTakes() {
    for (unsigned i = 0; i < Scene.mNumAnimations; ++i) {
      const aiAnimation* animation = Scene.mAnimations[i];
      WTake take;
      take.Name = animation->mName.C_Str();
      take.Animation = animation;
      // The fallback of 25 must match the one in EvaluateGlobal, or a take's length and its
      // sampling would disagree. A last key at tick 50 then gives 2 seconds.
      const double tps = animation->mTicksPerSecond > 0 ? animation->mTicksPerSecond : 25.0;
      double last = 0;
      for (unsigned c = 0; c < animation->mNumChannels; ++c) {
        const aiNodeAnim* ch = animation->mChannels[c];
        // The final key is taken as the latest, which holds for keys sorted by time, as FindKey
        // also requires.
        if (ch->mNumPositionKeys) last = std::max(last, ch->mPositionKeys[ch->mNumPositionKeys - 1].mTime);
        if (ch->mNumRotationKeys) last = std::max(last, ch->mRotationKeys[ch->mNumRotationKeys - 1].mTime);
        if (ch->mNumScalingKeys) last = std::max(last, ch->mScalingKeys[ch->mNumScalingKeys - 1].mTime);
      }
      take.Seconds = std::isfinite(last) && last > 0 ? last / tps : 0;
      Out.Takes.push_back(std::move(take));
    }
  }

  void ReadAxes() {
    // The file's up, front and side axes mapped onto the engine's: up +Z,
    // front -Y, side +X. Without a usable record the file is Y up.
    std::int32_t up = 1, upSign = 1, front = 2, frontSign = 1, coord = 0, coordSign = 1;
    if (const aiMetadata* meta = Scene.mMetaData) {
      meta->Get("UpAxis", up);
      meta->Get("UpAxisSign", upSign);
      meta->Get("FrontAxis", front);
      meta->Get("FrontAxisSign", frontSign);
      meta->Get("CoordAxis", coord);
      meta->Get("CoordAxisSign", coordSign);
    }
    const bool distinct = up >= 0 && up < 3 && front >= 0 && front < 3 && coord >= 0 && coord < 3 && up != front &&
                          up != coord && front != coord;
    // One bad or repeated axis resets all six values, since a mix of file values and defaults
    // could map two axes onto one.
    if (!distinct) up = 1, upSign = 1, front = 2, frontSign = 1, coord = 0, coordSign = 1;
    Mat4 c{};
    // Each row says where one file axis lands. With the defaults, x goes to (1, 0, 0), y to (0, 0,
    // 1) and z to (0, -1, 0), so a file point (x, y, z) becomes (x, -z, y).
    auto row = [&](int axis, double x, double y, double z) {
      c[axis * 4 + 0] = x;
      c[axis * 4 + 1] = y;
      c[axis * 4 + 2] = z;
    };
    const double su = upSign < 0 ? -1 : 1, sf = frontSign < 0 ? -1 : 1, sc = coordSign < 0 ? -1 : 1;
    row(coord, sc, 0, 0);
    row(up, 0, 0, su);
    row(front, 0, -sf, 0);
    c[15] = 1;
    Out.FileAxis = c;
  }

  static constexpr std::int32_t kNormalElementKind = 15, kColorElementKind = 18, kUvElementKind = 17,
                                kMaterialElementKind = 24;

  WScene& Out;
  const aiScene& Scene;
  std::string FileFolder;
  std::function<std::string()> TextureFolder;
  std::map<std::string, const aiCamera*> Cameras;
  std::set<std::string> Lights;
  std::map<std::string, WNode*> ByName;
  std::map<unsigned, WMaterial*> MaterialCache;
  std::map<const aiTexture*, std::string> Extracted;
  std::set<std::string> UsedNames;
};

// The rest matrix is split first, so that a channel lacking position, rotation or scaling keys
// keeps the rest value for that part.
aiMatrix4x4 StepMatrix(const WChainStep& step, double seconds, double tps) {
  if (!step.Channel) return step.Node->mTransformation;
  aiVector3D scale, position;
  aiQuaternion rotation;
  step.Node->mTransformation.Decompose(scale, rotation, position);
  const double ticks = seconds * tps;
  const aiNodeAnim& ch = *step.Channel;
  position = SampleVector(ch.mPositionKeys, ch.mNumPositionKeys, ticks, position);
  rotation = SampleQuat(ch.mRotationKeys, ch.mNumRotationKeys, ticks, rotation);
  scale = SampleVector(ch.mScalingKeys, ch.mNumScalingKeys, ticks, scale);
  return aiMatrix4x4(scale, rotation, position);
}

}  // namespace

bool BuildWrapperScene(WScene& out, const aiScene& scene, const std::string& fileFolder,
                       const std::function<std::string()>& textureFolder) {
  Builder builder(out, scene, fileFolder, textureFolder);
  // out keeps this pointer, and its chain steps and takes point into the scene too, so the scene
  // must stay alive as long as out is evaluated.
  out.Source = &scene;
  return builder.Run();
}

Mat4 EvaluateGlobal(const WScene& scene, const WNode& node, double seconds) {
  double tps = 25.0;
  if (scene.CurrentTake >= 0 && scene.CurrentTake < static_cast<std::int32_t>(scene.Takes.size())) {
    const aiAnimation* a = scene.Takes[scene.CurrentTake].Animation;
    if (a && a->mTicksPerSecond > 0) tps = a->mTicksPerSecond;
  }
  // Starts as identity. The path is gathered from the node upwards and then run backwards, so the
  // matrices multiply from the root down.
  aiMatrix4x4 global;
  std::vector<const WNode*> path;
  for (const WNode* n = &node; n; n = n->Parent) path.push_back(n);
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    const WNode* n = *it;
    for (const WChainStep& step : n->Chain) global = global * StepMatrix(step, seconds, tps);
  }
  const Mat4 rows = ToRows(global);
  // Vectors are rows here, so the factor on the right is applied last: the axis change follows the
  // whole node transform. The root node is returned without it.
  return node.Parent ? Multiply(rows, scene.Axis) : rows;
}

// With row vectors, the result applies a first and then b.
Mat4 Multiply(const Mat4& a, const Mat4& b) {
  Mat4 out{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[r * 4 + k] * b[k * 4 + c];
      out[r * 4 + c] = sum;
    }
  return out;
}

}  // namespace QV::fbx
