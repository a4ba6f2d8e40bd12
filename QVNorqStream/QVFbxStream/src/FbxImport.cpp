// The FBX import proper: the node tree, meshes with their layer elements,
// materials and textures, skins and the sampled take.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <unordered_map>

#include "qv/object/Helpers.h"
#include "qv/cameralight/Camera.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/RTSControl.h"
#include "qv/fbxstream/FbxStream.h"
#include "qv/foundation/Matrix3.h"
#include "qv/foundation/NameText.h"
#include "qv/foundation/Path.h"
#include "qv/foundation/Quaternion.h"
#include "qv/foundation/TextCodec.h"
#include "qv/materials/Materials.h"
#include "qv/object/SmallRecords.h"
#include "qv/progress/Progress.h"
#include "qv/scene/PolyMeshData.h"
#include "qv/scene/UvwMap.h"
#include "qv/shape2d/Image.h"

namespace QV {
namespace {

constexpr float kDegreesToRadians = 3.14159265358979323846f / 180.0f;
// Bounds the recursion of ImportNode and CollectTakeEndTime, so that a very deep or looping tree
// ends in an error and not in a stack overflow. The root has depth 0; depth 2048 is still accepted
// and 2049 is refused.
constexpr int kMaxTreeDepth = 2048;
// A take is sampled over at most this many frames (an hour at 60 frames per
// second); longer spans read from a file are cut there.
constexpr std::int64_t kMaxTakeFrames = 216000;

// The angles come in degrees and are turned to radians before the matrix is built. The quaternion
// is made from that matrix, so the axis order is settled in one place, by the 0 passed to
// FromEuler.
CQuaternion<float> RotationFromEuler(double x, double y, double z) {
  CMatrix3<float> m;
  CMatrix3<float>::FromEuler(m, 0, static_cast<float>(x) * kDegreesToRadians, static_cast<float>(y) * kDegreesToRadians,
                             static_cast<float>(z) * kDegreesToRadians);
  return CQuaternion<float>::MakeFromMatrix3(m);
}

// The arguments go translation, rotation, scale. The wrapper call in ImportNode hands out
// translation, scale, rotation, so take care which array goes where: all three have the same type
// and the compiler will not notice a swap.
CTransform<float> MakeTransform(const double t[3], const double r[3], const double s[3]) {
  CTransform<float> out = CTransform<float>::Identity();
  out.Scale = CVector3<float>(static_cast<float>(s[0]), static_cast<float>(s[1]), static_cast<float>(s[2]));
  out.Rotate = RotationFromEuler(r[0], r[1], r[2]);
  out.Translate = CVector3<float>(static_cast<float>(t[0]), static_cast<float>(t[1]), static_cast<float>(t[2]));
  return out;
}

// Used on doubles straight from the wrapper, before they are narrowed to float, so that a NaN or
// an infinity in the file ends in QV_E_BAD_DATA and does not spread through matrices and bounds.
bool Finite(const double* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// Finds the control that AddInitialTransformKey attached, so that the sampled take adds its keys
// to the same control as the key at time 0. Null if the object has no keyframe control.
CKeyframeInterface* FirstKeyframeControl(const CTelra& object) {
  for (CControl* c = object.GetControl(); c; c = c->GetNextControl())
    if (auto* k = ObjectCast<CKeyframeInterface>(c)) return k;
  return nullptr;
}

}  // namespace

// ---- naming and transform keys

Result CFBXStream::ImportObjectName(FbxHandle& object, CBase& engineObject, bool child) {
  // Reads the record's name, notes its namespace, decodes it and sets it on the engine object. The
  // prefix is not cut off here: whether the file uses one namespace throughout is known only after
  // the whole tree was read, so ImportNodeTree does the cutting. Callers pass child as true for
  // nodes below the root and false for the root, meshes, materials and skins, whose names do not
  // vote on the prefix.
  TextPointer = TextBuffer.data();
  if (FBXGetName(&object, &TextPointer) != 0) return QV_E_FAIL;
  WString name = Utf8ToWide(Text());
  if (StripNamespace && child) {
    const std::size_t colon = name.find(u':');
    if (colon != WString::npos) {
      const WString ns = MakeValidFileName(WStringView(name).substr(0, colon + 1));
      if (!ns.empty()) {
        if (NamespacePrefix.empty()) {
          NamespacePrefix = ns;
        } else if (NamespacePrefix != ns) {
          // A second, different namespace turns stripping off for the rest of the stream. With
          // hero:arm and then villain:arm, cutting the prefixes would leave two objects called
          // arm. Names without a colon do not count against the prefix.
          NamespacePrefix.clear();
          StripNamespace = false;
        }
      }
    }
  }
  // FBX names escape characters as FBXASC plus a three-digit character code, and 045 is the
  // hyphen: armFBXASC045L becomes arm-L. This is the one code decoded; others stay in the name as
  // they are.
  static const WString kCode = u"FBXASC045";
  WString decoded;
  decoded.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    if (name.compare(at, kCode.size(), kCode) == 0) {
      decoded.push_back(u'-');
      at += kCode.size();
    } else {
      decoded.push_back(name[at++]);
    }
  }
  engineObject.SetName(MakeValidFileName(decoded));
  return QV_OK;
}

// Evaluates the node's global transform at a time in seconds, in the take that is the scene's
// current context. The 16 values are copied row by row, so value 4 * r + c lands at row r, column
// c. On failure out is not written.
Result CFBXStream::EvaluateGlobal(FbxHandle& node, double seconds, CMatrix4<float>& out) {
  FbxHandle time{nullptr, fbx::kTime};
  if (FBXCreate(&time, nullptr, "") != 0 || !time.Object) return QV_E_FAIL;
  double m[16] = {};
  Result result = QV_OK;
  if (FBXSetMilliSeconds(&time, seconds) != 0 || FBXEvaluateGlobalTransform(&node, &time, m) != 0)
    result = QV_E_FAIL;
  // The time object is destroyed before the result is looked at, so a failed evaluation does not
  // leave it behind.
  FBXDestroy(&time);
  QV_TRY(result);
  if (!Finite(m, 16)) return QV_E_BAD_DATA;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out(r, c) = static_cast<float>(m[r * 4 + c]);
  return QV_OK;
}

// Turns the global matrix into a key relative to the parent. QVTime counts 6000 ticks per second,
// so time 9000 is evaluated at 1.5 seconds. RemoveParentWorld takes the parent out as it stands
// now, so the parent must already be updated to the same time; otherwise its motion ends up in the
// child's key. A matrix that does not split into a transform fails the call.
Result CFBXStream::SampleGlobalTransformKey(FbxHandle& node, CSpatial& object, QVTime time,
                                            CKeyframeInterface& control) {
  CMatrix4<float> m;
  QV_TRY(EvaluateGlobal(node, static_cast<double>(time) / 6000.0, m));
  if (CSpatial* parent = object.GetParent()) RemoveParentWorld(m, parent, object.Inherited);
  CTransform<float> t;
  QV_TRY(CTransform<float>::FromMatrix(t, m));
  return control.SetKeyAt(time, t, -1, 50.0f);
}

// Attaches the keyframe control with its key at time 0. With a node record the key is sampled from
// the file. Without one, as for meshes, it is the geometric transform stored for the parent node:
// in FBX that offset moves a node's geometry but not its child nodes, so it belongs on the mesh
// object and not on the node.
Result CFBXStream::AddInitialTransformKey(FbxHandle* node, CSpatial& object) {
  CPointer<CKeyframeControl> control(new (std::nothrow) CKeyframeControl);
  if (!control) return QV_E_OUT_OF_MEMORY;
  if (node && node->Object) {
    // Brings the parent's world transform to time 0 before the child's matrix is made relative to
    // it. ImportNode works from the root down, so the parent has its own key by then.
    if (CSpatial* parent = object.GetParent()) parent->UpdateRts(0);
    QV_TRY(SampleGlobalTransformKey(*node, object, 0, *control));
  } else {
    CTransform<float> geometric = CTransform<float>::Identity();
    // A parent that is no node, or has no entry in the table, leaves the identity, and the mesh
    // then sits exactly at its parent.
    if (auto* parent = ObjectCast<CNode>(object.GetParent()))
      if (auto it = GeometricTransforms.find(parent); it != GeometricTransforms.end()) geometric = it->second;
    QV_TRY(control->SetKeyAt(0, geometric, -1, 50.0f));
    object.Basis = geometric;
    object.SetModified(true);
  }
  object.AddControl(control.Get());
  return QV_OK;
}

// ---- the node tree

Result CFBXStream::ImportNodeTree(float frameRate, bool mergeNormals) {
  // The lists describe one walk and are emptied before the next. PendingSkins in particular holds
  // record addresses, which mean nothing once another scene was read.
  NodeHandles.clear();
  ImportedObjects.clear();
  Problems.clear();
  PendingSkins.clear();
  MorphMeshes.clear();
  MessageText.clear();
  CProgress* progress = GetProgress();
  BeginProgressRange(progress, 0.95f);
  // The work sits in a lambda so that every way out, good or bad, comes back to the one
  // EndProgressRange below. The walk takes 95 percent of the range and the material pass the last
  // 5.
  auto body = [&]() -> Result {
    FrameRate = frameRate > 0 ? frameRate : 60.0f;
    MergeNormals = mergeNormals;
    auto* root = ObjectCast<CNode>(SceneRoot.Get());
    if (!root || !SceneRecord.Object) return QV_E_BAD_DATA;
    // Both conversions change the scene record itself and have to run before the first node is
    // read. Run later, they would leave the points and matrices already taken in the old axes or
    // units. Units are converted only when the comparison asks for it.
    if (ConvertAxes && FBXAxisSystemConvertScene(1, &SceneRecord) != 0) return QV_E_FAIL;
    if (FBXSceneComparaSystemUnit(&SceneRecord) && FBXSystemUnitConvertScene(1, &SceneRecord) != 0) return QV_E_FAIL;
    FbxHandle rootRecord{nullptr, fbx::kNode};
    if (FBXGetRootNode(&rootRecord, &SceneRecord) != 0) return QV_E_FAIL;
    QV_TRY(ImportNode(rootRecord, *root, false, 0));
    // StripNamespace is still set only if the tree showed no second namespace. Everything up to
    // and including the first match is cut, so with a prefix P a name aPb becomes b. The pass
    // covers every object collected below the root, not just nodes, and names without the prefix
    // stay as they are.
    if (StripNamespace && !NamespacePrefix.empty()) {
      for (CBase* object : CollectDistinct<CBase>(*root, true)) {
        const WString& name = object->GetName();
        const std::size_t at = name.find(NamespacePrefix);
        if (at != WString::npos) object->SetName(name.substr(at + NamespacePrefix.size()));
      }
    }
    // ImportNode gave the root a basis from the file's root record like any other node; the scene
    // root is to stand at the origin, so that is undone here.
    root->Basis = CTransform<float>::Identity();
    root->SetModified(true);
    // Bones are bound after the walk because a mesh may come before the nodes that move it, and
    // those have no engine node until the walk reaches them.
    QV_TRY(BindSkinBones());
    if (FBXGetMemberCountFromScene(&SceneRecord) > 0) Problems.push_back({3, nullptr, u"Selection Set"});
    return QV_OK;
  };
  const Result result = body();
  EndProgressRange(progress, Succeeded(result));
  if (Failed(result)) return result;
  BeginProgressRange(progress, 0.05f);
  // Whitens materials that have a diffuse texture, so that the texture shows without a tint. A
  // material without one keeps its colours, as they are the only colour it has.
  if (WhiteMaterials) {
    if (auto* root = ObjectCast<CNode>(SceneRoot.Get()))
      for (CStandardMaterial* m : CollectDistinct<CStandardMaterial>(*root, false))
        if (m->GetTexture(TC_DIFFUSE)) m->Ambient = m->Diffuse = m->Specular = CVector3<float>(1, 1, 1);
  }
  EndProgressRange(progress, true);
  return QV_OK;
}

// Fills one engine node from its record and then recurses into the children. The order matters:
// the basis, inheritance flags and geometric transform must be set before the initial keys are
// made, and the node must be registered before its children. An error anywhere below is passed up
// and ends the walk.
Result CFBXStream::ImportNode(FbxHandle& node, CNode& engineNode, bool child, int depth) {
  if (depth > kMaxTreeDepth) return QV_E_BAD_DATA;
  CProgress* progress = GetProgress();
  BeginProgressRange(progress, 0.1f);
  QV_TRY(ImportObjectName(node, engineNode, child));
  // Note the order of the wrapper's answer: translation, scale, rotation.
  double t[3], s[3], r[3];
  if (FBXNodeGetTypedProperty(&node, &t[0], &t[1], &t[2], &s[0], &s[1], &s[2], &r[0], &r[1], &r[2]) != 0)
    return QV_E_FAIL;
  int active = 0;
  if (FBXNodeGetRotationActive(&node, &active) != 0) return QV_E_FAIL;
  if (active != 0) {
    // Pre- and post-rotation are kept as data on the node; the node's keys
    // (from the global transforms) already carry their effect.
    CPointer<CFbxRawData> record(new (std::nothrow) CFbxRawData);
    if (!record) return QV_E_OUT_OF_MEMORY;
    record->Info = active != 0;
    double pre[3], post[3];
    if (FBXNodeGetPrePostRotation(&node, &pre[0], &pre[1], &pre[2], &post[0], &post[1], &post[2]) != 0)
      return QV_E_FAIL;
    std::copy(pre, pre + 3, record->PreRotation);
    std::copy(post, post + 3, record->PostRotation);
    record->SetModified(true);
    QV_TRY(engineNode.AddCustomData(record.Get()));
  }
  double gt[3], gr[3], gs[3];
  if (FBXNodeGeometricTRS(&node, &gt[0], &gt[1], &gt[2], &gr[0], &gr[1], &gr[2], &gs[0], &gs[1], &gs[2]) != 0)
    return QV_E_FAIL;
  // All six triples are checked before the first is stored, so neither the table nor the node's
  // basis receives a half-good transform.
  if (!Finite(t, 3) || !Finite(s, 3) || !Finite(r, 3) || !Finite(gt, 3) || !Finite(gr, 3) || !Finite(gs, 3))
    return QV_E_BAD_DATA;
  // Kept per engine node for AddInitialTransformKey, which looks it up when the mesh below this
  // node gets its key. The entry must therefore exist before ImportMeshAndDeformers runs.
  GeometricTransforms.emplace(&engineNode, MakeTransform(gt, gr, gs));
  engineNode.Basis = MakeTransform(t, r, s);
  engineNode.SetModified(true);
  int inherit = 0;
  if (FBXGetTransformationInheritType(&node, &inherit) != 0) return QV_E_FAIL;
  // Set before the initial key is made, because SampleGlobalTransformKey passes these flags to
  // RemoveParentWorld. Set afterwards, the first key would follow a different rule than the
  // sampled ones.
  if (inherit == 2) engineNode.Inherited = 0x1C0;
  FbxHandle camera{nullptr, fbx::kCamera};
  if (FBXGetCamera(&node, &camera) != 0) return QV_E_FAIL;
  // A camera node gets a camera object below it; the node keeps its
  // transform keys like any other, so that it follows its parent and the take.
  AddInitialTransformKey(&node, engineNode);  // its result is not looked at
  if (camera.Object) {
    QV_TRY(CreateCameraObject(engineNode));
    // The child nodes of the record are attached further down, so at this point the search meets
    // the camera object just created and cannot pick up one from deeper in the tree.
    for (std::size_t i = 0; i < engineNode.GetChildCount(); ++i)
      if (auto* object = ObjectCast<CCamera>(engineNode.GetChild(i))) {
        ImportCamera(node, camera, *object, engineNode.Basis);  // its result is not looked at
        break;
      }
  }
  FbxHandle mesh{nullptr, fbx::kMesh};
  if (FBXNodeGetMesh(&node, &mesh) != 0) return QV_E_FAIL;
  // A mesh record without control points makes no engine mesh; the node itself is still imported.
  if (mesh.Object && FBXGetControlPointsCount(&mesh) >= 1) {
    CPointer<CTriMesh> engineMesh(new (std::nothrow) CTriMesh);
    if (!engineMesh) return QV_E_OUT_OF_MEMORY;
    QV_TRY(engineNode.AttachChild(engineMesh.Get()));
    TextPointer = TextBuffer.data();
    if (FBXGetName(&mesh, &TextPointer) != 0) return QV_E_FAIL;
    // A mesh without a name of its own takes the node's. Text() still holds the answer of the
    // FBXGetName call just before, so no other wrapper call that writes the buffer may come
    // between them.
    QV_TRY(ImportObjectName(Text()[0] ? mesh : node, *engineMesh, false));
    QV_TRY(ImportMeshAndDeformers(mesh, *engineMesh));
  }
  // Appended before the children are visited, which puts every parent ahead of its children in
  // NodeHandles. SampleTakeAnimation depends on that order. ImportedObjects maps the record's
  // address to the engine node, and BindSkinBones finds its bones through it.
  NodeHandles.emplace_back(node, &engineNode);
  ImportedObjects[node.Object] = &engineNode;
  EndProgressRange(progress, true);
  const int count = FBXGetChildCount(&node);
  BeginProgressRange(progress, 0.9f);
  for (int i = 0; i < count; ++i) {
    BeginProgressRange(progress, 1.0f / static_cast<float>(count));
    FbxHandle childRecord{nullptr, fbx::kNode};
    if (FBXGetChild(&node, &childRecord, i) != 0 || !childRecord.Object) return QV_E_FAIL;
    FbxHandle light{nullptr, fbx::kLight};
    if (FBXGetLight(&childRecord, &light) != 0) return QV_E_FAIL;
    // The record is filed under the parent, as the light gets no engine node. Its whole subtree is
    // skipped with it, so nodes below a light are missing from NodeHandles and ImportedObjects
    // too.
    if (light.Object) Problems.push_back({3, &engineNode, u"Light"});
    if (!light.Object) {
      CPointer<CNode> childNode(new (std::nothrow) CNode);
      if (!childNode) return QV_E_OUT_OF_MEMORY;
      QV_TRY(engineNode.AttachChild(childNode.Get()));
      QV_TRY(ImportNode(childRecord, *childNode, true, depth + 1));
    }
    EndProgressRange(progress, true);
  }
  EndProgressRange(progress, true);
  return QV_OK;
}

// ---- meshes

Result CFBXStream::ImportMeshAndDeformers(FbxHandle& mesh, CTriMesh& engineMesh) {
  ImportedObjects.emplace(mesh.Object, &engineMesh);
  CPointer<CPolyMeshData> data(new (std::nothrow) CPolyMeshData);
  if (!data) return QV_E_OUT_OF_MEMORY;
  QV_TRY(engineMesh.SetGeometryData(data.Get()));
  const int polygons = std::max(0, FBXMeshGetPolygonCount(&mesh));
  const int points = FBXGetControlPointsCount(&mesh);
  // Triangles per polygon, worked out once because the material ids need it again. Polygons with
  // 4, 3 and 2 corners give 2, 1 and 0, three triangles in all.
  std::vector<std::int32_t> trianglesOf(static_cast<std::size_t>(polygons), 0);
  std::uint64_t triangles = 0;
  for (int i = 0; i < polygons; ++i) {
    // Polygons of one or two corners add no triangle.
    trianglesOf[i] = std::max(0, FBXMeshGetPolygonSize(&mesh, i) - 2);
    triangles += static_cast<std::uint64_t>(trianglesOf[i]);
  }
  // Each triangle needs three indices and the count of these must fit in 32 bits, so the limit is
  // 1431655765 triangles. The sum is kept in 64 bits so that it cannot wrap before this test.
  if (triangles > UINT32_MAX / 3) return QV_E_BAD_DATA;
  QV_TRY(data->AllocateXYZ(static_cast<std::uint64_t>(points)));
  QV_TRY(engineMesh.AllocateWorldXYZ(static_cast<std::uint64_t>(points)));
  for (int i = 0; i < points; ++i) {
    double p[3];
    if (FBXGetControlPoints(&mesh, i, &p[0], &p[1], &p[2]) != 0) return QV_E_FAIL;
    if (!Finite(p, 3)) return QV_E_BAD_DATA;
    data->XYZ[i] = CVector3<float>(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
  }
  QV_TRY(data->AllocateNormal(static_cast<std::uint64_t>(points)));
  QV_TRY(engineMesh.AllocateWorldNormal(static_cast<std::uint64_t>(points)));
  // A mesh made only of points or two-cornered polygons is refused. ImportNode passes the error
  // on, so it ends the import of the tree and not just of this mesh.
  if (triangles == 0) return QV_E_INVALID_ARG;
  QV_TRY(data->AllocateTriangles(static_cast<std::uint32_t>(triangles)));
  QV_TRY(data->ResizePolygons(static_cast<std::size_t>(polygons)));
  std::uint64_t t = 0;
  for (int i = 0; i < polygons; ++i) {
    const int n = FBXMeshGetPolygonSize(&mesh, i);
    if (n <= 0) continue;
    const int* v = FBXMeshGetPolygonVertices(&mesh, i);
    if (!v) return QV_E_BAD_DATA;
    PolygonRecord& polygon = data->Polygons[i];
    polygon.XYZIndex.resize(static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c) {
      // Checked here once, because the imports of normals, colours and UVs use these vertex
      // numbers as array positions.
      if (v[c] < 0 || v[c] >= points) return QV_E_BAD_DATA;
      polygon.XYZIndex[c] = static_cast<std::uint32_t>(v[c]);
    }
    // Splits the polygon into a fan around its first corner: corners 4, 5, 6, 7 become (4, 5, 6)
    // and (4, 6, 7). The counter t runs on across polygons. Normals, colours, UVs, smoothing and
    // material ids walk the polygons in the same order, so entry t means the same triangle in
    // every array; a change to the split must be made in all of them.
    for (int k = 0; k + 2 < n; ++k, ++t) {
      data->XYZTriIndex[3 * t] = polygon.XYZIndex[0];
      data->XYZTriIndex[3 * t + 1] = polygon.XYZIndex[k + 1];
      data->XYZTriIndex[3 * t + 2] = polygon.XYZIndex[k + 2];
    }
  }
  // From here on the steps read data->Polygons, so they have to follow the loop that fills it. The
  // UV sets come before the materials, which need the table of set names to choose a texture's
  // channel.
  QV_TRY(ImportNormals(mesh, engineMesh, *data));
  QV_TRY(ImportVertexColors(mesh, *data));
  std::map<std::string, std::uint32_t> uvSets;
  QV_TRY(ImportUvSets(mesh, engineMesh, *data, uvSets));
  QV_TRY(data->TriangleMtlID.Assign(data->TriangleQuantity, nullptr));
  CPointer<CBase> material;
  QV_TRY(ImportMaterialsAndTextures(mesh, material, engineMesh, trianglesOf, uvSets));
  // No material came back, either because the node has none or because none could be used. A plain
  // white, opaque one takes its place, so the mesh does not go without.
  if (!material) {
    CPointer<CStandardMaterial> fallback(new (std::nothrow) CStandardMaterial);
    if (!fallback) return QV_E_OUT_OF_MEMORY;
    fallback->Ambient = fallback->Diffuse = fallback->Specular = CVector3<float>(1, 1, 1);
    fallback->Shininess = fallback->ShineStrength = fallback->Opacity = 1.0f;
    material.Reset(fallback.Get());
  }
  engineMesh.SetMaterial(material.Get());
  QV_TRY(ImportSmoothingGroups(mesh, *data));
  // Sorting reorders polygons and triangles, so it waits until material ids and smoothing groups,
  // which are read by the file's polygon number, are in place. Without sorting, ranges are built
  // over the triangles in file order.
  if (SortByMaterial) {
    QV_TRY(data->SortPolygonsByMaterial());
    QV_TRY(data->SortFacesByMaterial(nullptr));
  } else {
    QV_TRY(data->BuildAttributeRanges());
  }
  data->UpdateBound();
  // No record is passed, so the mesh gets the geometric transform of its node as its key, not a
  // sampled one.
  QV_TRY(AddInitialTransformKey(nullptr, engineMesh));
  // The last argument picks the kind of deformer: 2 for morphs, 1 for skins. One of each kind is
  // imported. With two or more of a kind none of them is, and a problem record tells so.
  const int morphs = FBXGetDeformerCount(&mesh, 2);
  if (morphs == 1) {
    QV_TRY(ImportMorphTarget(mesh, engineMesh));
  } else if (morphs > 1) {
    Problems.push_back({3, &engineMesh, u"Multi-Layer Morph Deform"});
  }
  const int skins = FBXGetDeformerCount(&mesh, 1);
  if (skins == 1) {
    QV_TRY(ImportSkin(mesh, engineMesh));
  } else if (skins > 1) {
    Problems.push_back({3, &engineMesh, u"Multi-Layer Skin Deform"});
  }
  return QV_OK;
}

// Takes the normals from the file if their count and indices fit the polygons, and otherwise
// computes them from the faces. Each layer with a normal element overwrites the one before, so the
// last such layer decides; kept says whether it was usable.
Result CFBXStream::ImportNormals(FbxHandle& mesh, CTriMesh& engineMesh, CPolyMeshData& data) {
  PolygonList& polygons = data.Polygons;
  // These two numbers test the layers. A quad and a triangle have 7 corners, so a list with one
  // normal per corner must have 7 entries; if the largest vertex is 7, a list with one normal per
  // vertex needs at least 8.
  std::uint64_t corners = 0;
  std::uint32_t largestVertex = 0;
  for (const PolygonRecord& p : polygons) {
    corners += p.XYZIndex.size();
    for (std::uint32_t v : p.XYZIndex) largestVertex = std::max(largestVertex, v);
  }
  bool kept = false;
  const int layers = FBXMeshGetLayerCount(&mesh);
  for (int layer = 0; layer < layers; ++layer) {
    FbxHandle normal{nullptr, fbx::kNormalElement};
    if (FBXMeshGetNormals(&mesh, layer, &normal) != 0) return QV_E_FAIL;
    if (!normal.Object) continue;
    const int n = std::max(0, FBXGetDirectCount(&normal));
    QV_TRY(data.AllocateNormal(static_cast<std::uint64_t>(n)));
    QV_TRY(engineMesh.AllocateWorldNormal(static_cast<std::uint64_t>(n)));
    for (int i = 0; i < n; ++i) {
      double v[3];
      if (FBXNormalGetDirectData(&normal, i, &v[0], &v[1], &v[2]) != 0) return QV_E_FAIL;
      data.Normal[i] = CVector3<float>(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
    }
    const int mapping = FBXGetMappingMode(&normal), reference = FBXGetRefernceMode(&normal);
    kept = false;
    if (mapping == fbx::kByPolygonVertex && reference == fbx::kDirect) {
      if (corners == static_cast<std::uint64_t>(n)) {
        // Normals stored corner by corner need no lookup, so the indices simply count on: the quad
        // gets 0 to 3 and the triangle after it 4 to 6.
        std::uint32_t c = 0;
        for (PolygonRecord& p : polygons) {
          p.NormalIndex.resize(p.XYZIndex.size());
          for (std::uint32_t& index : p.NormalIndex) index = c++;
        }
        kept = true;
      }
    } else if (mapping == fbx::kByPolygonVertex && reference == fbx::kIndexToDirect) {
      if (static_cast<std::uint64_t>(FBXGetIndexArrayCount(&normal)) == corners) {
        kept = true;
        int k = 0;
        for (PolygonRecord& p : polygons) {
          p.NormalIndex.resize(p.XYZIndex.size());
          for (std::uint32_t& index : p.NormalIndex) {
            const int value = FBXGetIndexArrayData(&normal, k++);
            // One bad index drops the whole layer, but the loop runs on to its end. Negative
            // values are stored as 0 for the moment; these indices are replaced by a later layer
            // or by the computed normals.
            if (value < 0 || value >= n) kept = false;
            index = value < 0 ? 0u : static_cast<std::uint32_t>(value);
          }
        }
      }
    } else if (mapping == fbx::kByControlPoint) {
      if (static_cast<std::uint64_t>(n) > largestVertex) {
        for (PolygonRecord& p : polygons) p.NormalIndex = p.XYZIndex;
        kept = true;
      }
    }
  }
  // Writes the triangle indices from the polygon indices, in the same fan order as the positions.
  // It must run last in either branch, after merging has renumbered the indices.
  auto fans = [&]() {
    std::uint64_t t = 0;
    for (const PolygonRecord& p : polygons)
      for (std::size_t k = 0; k + 2 < p.NormalIndex.size(); ++k, ++t) {
        data.NormalTriIndex[3 * t] = p.NormalIndex[0];
        data.NormalTriIndex[3 * t + 1] = p.NormalIndex[k + 1];
        data.NormalTriIndex[3 * t + 2] = p.NormalIndex[k + 2];
      }
  };
  if (kept) {
    if (MergeNormals) {
      // Equal normals (all three components; -0 equals +0, NaN equals
      // nothing) become one, numbered in order of their first corner.
      std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> buckets;
      // UINT32_MAX marks a normal that has no group yet. For normals A, B, A, C the groups become
      // 0, 1, 0, 2 and merged holds A, B, C.
      std::vector<std::uint32_t> groupOf(data.Normal.GetCount(), UINT32_MAX);
      std::vector<CVector3<float>> merged;
      for (std::uint32_t i = 0; i < data.Normal.GetCount(); ++i) {
        const CVector3<float>& v = data.Normal[i];
        if (std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z)) {
          groupOf[i] = static_cast<std::uint32_t>(merged.size());
          merged.push_back(v);
          continue;
        }
        // Minus zero and plus zero compare equal but differ in their bits. They are folded to one
        // value first, or equal normals would land in different buckets and not be merged.
        const float x = v.x == 0 ? 0.0f : v.x, y = v.y == 0 ? 0.0f : v.y, z = v.z == 0 ? 0.0f : v.z;
        std::uint32_t bx, by, bz;
        std::memcpy(&bx, &x, 4);
        std::memcpy(&by, &y, 4);
        std::memcpy(&bz, &z, 4);
        // The key mixes the bits of the three components and may be the same for different
        // normals. That costs time but not correctness, as the bucket is searched by comparing the
        // values themselves.
        const std::uint64_t key = (static_cast<std::uint64_t>(bx) * 0x9E3779B97F4A7C15ull) ^
                                  (static_cast<std::uint64_t>(by) * 0xC2B2AE3D27D4EB4Full) ^ bz;
        std::vector<std::uint32_t>& bucket = buckets[key];
        for (std::uint32_t g : bucket)
          if (merged[g].x == v.x && merged[g].y == v.y && merged[g].z == v.z) {
            groupOf[i] = g;
            break;
          }
        if (groupOf[i] == UINT32_MAX) {
          groupOf[i] = static_cast<std::uint32_t>(merged.size());
          bucket.push_back(groupOf[i]);
          merged.push_back(v);
        }
      }
      // If nothing was merged, each normal kept its own number and there is nothing to rewrite.
      // Otherwise the indices, the normals and the size of the world array change together, since
      // the three must agree.
      if (merged.size() != data.Normal.GetCount()) {
        for (PolygonRecord& p : polygons)
          for (std::uint32_t& index : p.NormalIndex) index = groupOf[index];
        QV_TRY(data.Normal.Assign(merged.size(), merged.data()));
        QV_TRY(engineMesh.AllocateWorldNormal(merged.size()));
      }
    }
    fans();
    return QV_OK;
  }
  // Normals computed from the faces: one per vertex.
  QV_TRY(data.AllocateNormal(data.XYZ.GetCount()));
  QV_TRY(engineMesh.AllocateWorldNormal(data.XYZ.GetCount()));
  for (PolygonRecord& p : polygons) p.NormalIndex = p.XYZIndex;
  fans();
  return data.ComputeVertexNormals();
}

// Reads colours per corner or per vertex and ends with one colour per vertex, numbered like the
// positions. An index outside the colours fails the import here, unlike a bad normal index, which
// leads to computed normals.
Result CFBXStream::ImportVertexColors(FbxHandle& mesh, CPolyMeshData& data) {
  PolygonList& polygons = data.Polygons;
  bool byCorner = false, any = false;
  const int layers = FBXMeshGetLayerCount(&mesh);
  for (int layer = 0; layer < layers; ++layer) {
    FbxHandle colour{nullptr, fbx::kColorElement};
    if (FBXMeshGetVertexColors(&mesh, layer, &colour) != 0) return QV_E_FAIL;
    if (!colour.Object) continue;
    const int n = std::max(0, FBXGetDirectCount(&colour));
    QV_TRY(data.AllocateColor(static_cast<std::uint64_t>(n)));
    for (int i = 0; i < n; ++i) {
      double v[3];
      if (FBXVertexColorGetDirectData(&colour, i, &v[0], &v[1], &v[2]) != 0) return QV_E_FAIL;
      data.Color[i] = CVector3<float>(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
    }
    any = n > 0;
    const int mapping = FBXGetMappingMode(&colour), reference = FBXGetRefernceMode(&colour);
    if (mapping == fbx::kByPolygonVertex) {
      byCorner = true;
      int k = 0;
      for (PolygonRecord& p : polygons) {
        p.ColorIndex.resize(p.XYZIndex.size());
        for (std::uint32_t& index : p.ColorIndex) {
          // With an index array, corner k looks up its colour there; otherwise colour k belongs to
          // corner k. k counts on across polygons.
          const int value = reference == fbx::kIndexToDirect ? FBXGetIndexArrayData(&colour, k) : k;
          ++k;
          if (value < 0 || value >= n) return QV_E_BAD_DATA;
          index = static_cast<std::uint32_t>(value);
        }
      }
    } else if (mapping == fbx::kByControlPoint) {
      for (PolygonRecord& p : polygons) {
        for (std::uint32_t v : p.XYZIndex)
          if (v >= static_cast<std::uint32_t>(n)) return QV_E_BAD_DATA;
        p.ColorIndex = p.XYZIndex;
      }
    }
  }
  if (!any) return QV_OK;
  if (byCorner) {
    // One colour per vertex: the last corner that touches a vertex wins.
    const std::vector<CVector3<float>> old(data.Color.begin(), data.Color.end());
    // The colours were copied to old because this call resizes the array they are read from. If
    // vertex 3 has colour 10 at one corner and 12 at a later one, it ends with old colour 12.
    // Afterwards the colour indices equal the vertex indices.
    QV_TRY(data.AllocateColor(data.XYZ.GetCount()));
    for (PolygonRecord& p : polygons) {
      const std::size_t n = std::min(p.XYZIndex.size(), p.ColorIndex.size());
      for (std::size_t c = 0; c < n; ++c) data.Color[p.XYZIndex[c]] = old[p.ColorIndex[c]];
      p.ColorIndex = p.XYZIndex;
    }
  }
  QV_TRY(data.ColorTriIndex.Assign(3ull * data.TriangleQuantity, nullptr));
  std::uint64_t t = 0;
  for (const PolygonRecord& p : polygons) {
    // A polygon without a matching set of colour indices is passed over, but t still moves on by
    // its triangles, 2 for a quad. Without that, all colours after it would shift to the wrong
    // triangles.
    if (p.ColorIndex.size() != p.XYZIndex.size()) {
      t += p.XYZIndex.size() >= 3 ? p.XYZIndex.size() - 2 : 0;
      continue;
    }
    for (std::size_t k = 0; k + 2 < p.ColorIndex.size(); ++k, ++t) {
      data.ColorTriIndex[3 * t] = p.ColorIndex[0];
      data.ColorTriIndex[3 * t + 1] = p.ColorIndex[k + 1];
      data.ColorTriIndex[3 * t + 2] = p.ColorIndex[k + 2];
    }
  }
  return QV_OK;
}

// Builds one UV map per layer, from the first set of that layer, and fills table with set name and
// channel number. CollectTextures uses the table to turn the set name a texture asks for into a
// channel.
Result CFBXStream::ImportUvSets(FbxHandle& mesh, CTriMesh& engineMesh, CPolyMeshData& data,
                                std::map<std::string, std::uint32_t>& table) {
  std::vector<CPointer<CUvwMap>> maps;
  const PolygonList& polygons = data.Polygons;
  const int layers = FBXMeshGetLayerCount(&mesh);
  for (int layer = 0; layer < layers; ++layer) {
    const int sets = FBXMeshGetUVSetCount(&mesh, layer);
    if (sets <= 0) continue;
    std::vector<FbxHandle> records(static_cast<std::size_t>(sets), FbxHandle{nullptr, fbx::kUvElement});
    if (FBXAssingUVData(&mesh, layer, records.data(), sets) != 0) return QV_E_FAIL;
    if (sets > 1) MessageText += engineMesh.GetName() + u" - TriMesh has multi-channel Uv, not support yet.\r\n";
    FbxHandle& uv = records[0];
    if (!uv.Object) continue;
    TextPointer = TextBuffer.data();
    if (FBXGetName(&uv, &TextPointer) != 0) return QV_E_FAIL;
    const std::string name = Text();
    // The name is the key of the lookup, so the first set of a name stays and later ones with the
    // same name are ignored.
    if (table.count(name)) continue;
    CPointer<CUvwMap> map(new (std::nothrow) CUvwMap);
    CPointer<CUvwMapData> mapData(new (std::nothrow) CUvwMapData);
    if (!map || !mapData) return QV_E_OUT_OF_MEMORY;
    map->SetMapData(mapData.Get());
    map->SetName(Utf8ToWide(name));
    const int mapping = FBXGetMappingMode(&uv);
    if (mapping != fbx::kByPolygonVertex && mapping != fbx::kByControlPoint) {
      MessageText += u"Not support Uvw Mapping Method.\r\n";
      Problems.push_back({3, nullptr, u"UvwMap Mapping"});
      continue;
    }
    const int n = std::max(0, FBXGetDirectCount(&uv));
    const int indexCount = FBXGetIndexArrayCount(&uv);
    // Checks both steps of the lookup: position k against the index array, and the value found
    // there against the number of UVs. Either one out of range gives -1, which fails the import.
    auto indexAt = [&](int k) -> std::int64_t {
      const int value = (k >= 0 && k < indexCount) ? FBXGetIndexArrayData(&uv, k) : -1;
      return (value < 0 || value >= n) ? -1 : value;
    };
    QV_TRY(mapData->ResizeTriangleIndices(data.TriangleQuantity));
    mapData->Polygons.resize(polygons.size());
    std::uint64_t t = 0;
    for (std::size_t p = 0; p < polygons.size(); ++p) {
      const CIndexList& corners = polygons[p].XYZIndex;
      CIndexList& list = mapData->Polygons[p];
      list.resize(corners.size());
      const int start = mapping == fbx::kByPolygonVertex ? FBXMeshGetPolygonVerticesIndex(&mesh, static_cast<int>(p)) : 0;
      for (std::size_t c = 0; c < corners.size(); ++c) {
        // The position depends on the mapping. For corner 2 of a polygon whose corners start at 4
        // it is 6; with mapping by control point it is the number of the vertex at that corner.
        const int k = mapping == fbx::kByPolygonVertex ? start + static_cast<int>(c) : static_cast<int>(corners[c]);
        const std::int64_t index = indexAt(k);
        if (index < 0) return QV_E_BAD_DATA;
        list[c] = static_cast<std::uint32_t>(index);
      }
      for (std::size_t k = 0; k + 2 < list.size(); ++k, ++t) {
        mapData->UVWTriIndex[3 * t] = list[0];
        mapData->UVWTriIndex[3 * t + 1] = list[k + 1];
        mapData->UVWTriIndex[3 * t + 2] = list[k + 2];
      }
    }
    QV_TRY(map->ResizeUvws(static_cast<std::uint64_t>(n)));
    for (int i = 0; i < n; ++i) {
      double u = 0, v = 0;
      if (FBXUVGetDirectData(&uv, i, &u, &v) != 0) return QV_E_FAIL;
      map->UVW[i] = CVector3<float>(static_cast<float>(u), static_cast<float>(v), 0.0f);
    }
    // The number is the position in maps, not the layer, so skipped layers leave no gap: if layer
    // 0 has no UVs, the set of layer 1 becomes channel 0. The loop at the end adds the maps in
    // this order to data that has none yet, which makes the number valid as a channel.
    table.emplace(name, static_cast<std::uint32_t>(maps.size()));
    maps.push_back(map);
  }
  for (const CPointer<CUvwMap>& map : maps) QV_TRY(data.AddUvwMap(map.Get()));
  return QV_OK;
}

// Handles smoothing given per polygon; layers with another mapping are passed over, and a later
// usable layer overwrites an earlier one. The id goes on the polygon and on each of its triangles,
// n - 2 of them for n corners, as in the fan split.
Result CFBXStream::ImportSmoothingGroups(FbxHandle& mesh, CPolyMeshData& data) {
  const int layers = FBXMeshGetLayerCount(&mesh);
  for (int layer = 0; layer < layers; ++layer) {
    FbxHandle smooth{nullptr, fbx::kSmoothingElement};
    if (FBXMeshGetSmooth(&mesh, layer, &smooth) != 0) return QV_E_FAIL;
    if (!smooth.Object || FBXGetMappingMode(&smooth) != fbx::kByPolygon) continue;
    QV_TRY(data.AllocateSmooth());
    const bool indexed = FBXGetRefernceMode(&smooth) == fbx::kIndexToDirect;
    std::uint64_t t = 0;
    for (std::size_t p = 0; p < data.Polygons.size(); ++p) {
      const int at = indexed ? FBXGetIndexArrayData(&smooth, static_cast<int>(p)) : static_cast<int>(p);
      const std::uint32_t id = static_cast<std::uint32_t>(FBXSmoothGetDirectData(&smooth, at));
      data.Polygons[p].SmoothID = id;
      for (std::size_t k = 0; k + 2 < data.Polygons[p].XYZIndex.size(); ++k) data.Smooth[t++] = id;
    }
  }
  return QV_OK;
}

// ---- materials and textures

Result CFBXStream::CollectTextures(FbxHandle& material, std::int32_t property,
                                   const std::map<std::string, std::uint32_t>& uvSets,
                                   std::vector<CPointer<CImage>>& images, std::uint32_t& channel, double str[5],
                                   bool& hasStr) {
  // Gathers the images of one material property. A texture that cannot be read is skipped, in some
  // cases with a message, so a missing image file does not stop the import; running out of memory
  // is the one error returned.
  int count = 0;
  if (FBXGetFileTextureQuantityFromMaterial(&material, property, &count) != 0) return QV_OK;
  for (int i = 0; i < count; ++i) {
    FbxHandle texture{nullptr, fbx::kFileTexture};
    if (FBXGetFileTextureFromMaterial(&material, &texture, property, i) != 0 || !texture.Object) continue;
    TextPointer = TextBuffer.data();
    if (FBXGetUVSetBufferFromFileTexture(&texture, &TextPointer) != 0) continue;
    const std::string uvSet = Text();
    // A texture that names an unknown set takes the first entry of the table. The map is sorted by
    // name, so that need not be channel 0: with sets b on channel 0 and a on channel 1, it is
    // channel 1. In a mesh without UVs the texture is dropped.
    if (auto it = uvSets.find(uvSet); it != uvSets.end()) {
      channel = it->second;
    } else if (uvSets.empty()) {
      MessageText += u"Create Texture fail - Reference to a UvwMap not exist.\r\n";
      continue;
    } else {
      channel = uvSets.begin()->second;
    }
    TextPointer = TextBuffer.data();
    if (FBXGetName(&texture, &TextPointer) != 0) continue;
    const WString path = Utf8ToWide(Text());
    const WString fileName = GetFileName(path);
    CPointer<CImage> image;
    if (ImageTable)
      if (auto it = Images.find(path); it != Images.end()) image = it->second;
    if (!image) {
      image.Reset(new (std::nothrow) CImage(1));
      if (!image) return QV_E_OUT_OF_MEMORY;
      Result loaded = image->LoadFromFile(path, nullptr);
      if (Failed(loaded)) {
        // If the stated path fails, the path last recorded for the same file name is tried, which
        // helps when a file refers to one image through several folders.
        if (auto known = TextureFiles.find(fileName); known != TextureFiles.end())
          loaded = image->LoadFromFile(known->second, nullptr);
      }
      if (Failed(loaded)) {
        MessageText += u"Load Texture fail - " + path + u"\r\n";
        Problems.push_back({0, nullptr, path});
        continue;
      }
    }
    if (ImageTable) Images.emplace(path, image);
    image->SetName(GetFileTitle(fileName));
    TextureFiles[fileName] = path;
    double s[5] = {1, 1, 0, 0, 0};
    // The empty test works because the image is pushed after it: only the first image's scale,
    // translation and rotation are kept, and the first image is also the one the caller uses.
    // Values that are not finite leave the defaults.
    if (FBXGetSTRFromFileTexture(&texture, &s[0], &s[1], &s[2], &s[3], &s[4]) == 0 && images.empty() && Finite(s, 5)) {
      std::copy(s, s + 5, str);
      hasStr = true;
    }
    images.push_back(image);
  }
  return QV_OK;
}

// Works in two parts: it first turns the node's material records into engine materials, then
// writes material ids to polygons and triangles. QV_NOTHING with no material tells
// ImportMeshAndDeformers to supply its white one.
Result CFBXStream::ImportMaterialsAndTextures(FbxHandle& mesh, CPointer<CBase>& material, CTriMesh& engineMesh,
                                              const std::vector<std::int32_t>& trianglesPerPolygon,
                                              const std::map<std::string, std::uint32_t>& uvSets) {
  FbxHandle node{nullptr, fbx::kNode};
  if (FBXGeometryGetNode(&mesh, &node) != 0) return QV_E_FAIL;
  const int count = node.Object ? FBXGetMaterialCount(&node) : 0;
  if (count <= 0) {
    material.Reset();
    return QV_NOTHING;
  }
  // Texture channel for each material property the wrapper numbers 0 to 5. Properties 4 and 5 both
  // go to the bump channel; 5 is wrapped in a CNormalBumpTex further down and is set after 4.
  static const std::uint32_t kChannelOf[6] = {TC_DIFFUSE, TC_OPACITY, TC_SPECULAR, TC_REFLECTION, TC_BUMP, TC_BUMP};
  std::vector<CPointer<CBase>> list;
  for (int m = 0; m < count; ++m) {
    FbxHandle record{nullptr, fbx::kSurfaceMaterial};
    if (FBXNodeGetSurfaceMaterial(&node, &record, m) != 0 || !record.Object) continue;
    // A record met before gives the same engine material again, so meshes that share a material in
    // the file share it here as well.
    if (auto it = MaterialTable.find(record.Object); it != MaterialTable.end()) {
      list.push_back(it->second);
      continue;
    }
    CPointer<CStandardMaterial> standard(new (std::nothrow) CStandardMaterial);
    if (!standard) return QV_E_OUT_OF_MEMORY;
    standard->TwoSided = true;
    standard->SetModified(true);
    QV_TRY(ImportObjectName(record, *standard, false));
    for (std::int32_t property = 0; property < 6; ++property) {
      FbxHandle prop{nullptr, fbx::kMaterialProperty};
      if (FBXGetPropertyFromMaterial(&record, &prop, property) != 0 || !FBXPropertyIsValid(&prop, nullptr)) continue;
      std::vector<CPointer<CImage>> images;
      std::uint32_t channel = 0;
      double str[5] = {1, 1, 0, 0, 0};
      bool hasStr = false;
      QV_TRY(CollectTextures(record, property, uvSets, images, channel, str, hasStr));
      if (images.empty()) continue;
      CPointer<CTextureMap> map(new (std::nothrow) CTextureMap);
      if (!map) return QV_E_OUT_OF_MEMORY;
      map->SetSource(images[0].Get());
      map->uUvwChannel = channel;
      map->SetModified(true);
      const std::uint32_t target = kChannelOf[property];
      if (property == 5) {
        CPointer<CNormalBumpTex> bump(new (std::nothrow) CNormalBumpTex);
        if (!bump) return QV_E_OUT_OF_MEMORY;
        bump->SetMap(0, map.Get());
        QV_TRY(standard->SetTexture(target, bump.Get()));
      } else {
        QV_TRY(standard->SetTexture(target, map.Get()));
      }
      if (hasStr) {
        standard->SetTexUvScale(target, static_cast<float>(str[0]), static_cast<float>(str[1]));
        standard->SetTexUvTranslate(target, static_cast<float>(str[2]), static_cast<float>(str[3]));
        standard->SetTexUvRotate(target, static_cast<float>(str[4]));
      }
    }
    const bool phong = FBXSurfaceMaterialIsSameClassID(&record, 0);
    const bool lambert = FBXSurfaceMaterialIsSameClassID(&record, 1);
    // A material of any other kind is left out of the list. Both kinds go on to the Lambert
    // getters below, and Phong adds its specular values.
    if (!phong && !lambert) continue;
    auto colour = [&](int index) {
      // The result of the call is not tested; if it fails, the colour stays black.
      double c[3] = {0, 0, 0};
      FBXGetLambertDataDouble3(&record, index, &c[0], &c[1], &c[2]);
      return CVector3<float>(static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]));
    };
    // Middle of the largest and smallest component, each first clamped to 0..1. An orange of (1,
    // 0.5, 0) gives 0.5, white gives 1 and black 0. It reduces a colour to the single factor that
    // the engine's opacity and self-illumination take.
    auto lightness = [](const CVector3<float>& c) {
      const float r = std::clamp(c.x, 0.0f, 1.0f), g = std::clamp(c.y, 0.0f, 1.0f), b = std::clamp(c.z, 0.0f, 1.0f);
      return (std::max({r, g, b}) + std::min({r, g, b})) / 2.0f;
    };
    if (phong) {
      double sp[3] = {0, 0, 0};
      FBXGetSpecularFromSurFacePhong(&record, &sp[0], &sp[1], &sp[2]);
      standard->Specular = CVector3<float>(static_cast<float>(sp[0]), static_cast<float>(sp[1]), static_cast<float>(sp[2]));
      standard->Shininess = static_cast<float>(FBXGetPhongDataFromSurFacePhong(&record, 0));
      standard->ShineStrength = static_cast<float>(FBXGetPhongDataFromSurFacePhong(&record, 1));
      standard->SetTextureWeight(TC_REFLECTION, static_cast<float>(FBXGetPhongDataFromSurFacePhong(&record, 2)));
    }
    standard->Ambient = colour(0);
    standard->Diffuse = colour(1);
    // The file stores transparency as a factor and a colour, the engine stores opacity, hence the
    // subtraction. Factor 0.5 with white gives 0.5; a black colour gives opacity 1 whatever the
    // factor.
    standard->Opacity = 1.0f - static_cast<float>(FBXGetLambertDataDouble1(&record, 0)) * lightness(colour(2));
    standard->SelfIllum = static_cast<float>(FBXGetLambertDataDouble1(&record, 1)) * lightness(colour(3));
    standard->SetTextureWeight(TC_DIFFUSE, static_cast<float>(FBXGetLambertDataDouble1(&record, 2)));
    standard->SetTextureWeight(TC_BUMP, static_cast<float>(FBXGetLambertDataDouble1(&record, 3)));
    // Entered only once all values are set, so another mesh cannot pick up a half-filled material.
    MaterialTable.emplace(record.Object, CPointer<CBase>(standard.Get()));
    list.emplace_back(standard.Get());
  }
  // Material ids of the polygons and triangles.
  auto* data = static_cast<CPolyMeshData*>(engineMesh.GetData(0));
  const int layers = FBXGetLayerCountFormGeo(&mesh);
  for (int layer = 0; layer < layers && data; ++layer) {
    FbxHandle element{nullptr, fbx::kMaterialElement};
    if (FBXGetElementMaterialFormGeo(&mesh, &element, layer) != 0 || !element.Object) continue;
    if (FBXGetRefernceMode(&element) == 1) continue;
    const int mapping = FBXGetMappingMode(&element);
    if (mapping == fbx::kAllSame) {
      const int id = std::max(0, FBXGetIndexArrayData(&element, 0));
      for (std::uint32_t t = 0; t < data->TriangleQuantity; ++t) data->TriangleMtlID[t] = static_cast<std::uint32_t>(id);
      for (PolygonRecord& p : data->Polygons) p.MaterialID = static_cast<std::uint32_t>(id);
    } else if (mapping == fbx::kByPolygon) {
      std::uint64_t t = 0;
      for (std::size_t p = 0; p < data->Polygons.size(); ++p) {
        const int id = std::max(0, FBXGetIndexArrayData(&element, static_cast<int>(p)));
        data->Polygons[p].MaterialID = static_cast<std::uint32_t>(id);
        // The stored triangle counts keep t in step with the fan split. Polygons with 2, 0 and 1
        // triangles and ids 5, 6 and 7 give the triangles 5, 5, 7.
        for (int k = 0; k < trianglesPerPolygon[p] && t < data->TriangleQuantity; ++k)
          data->TriangleMtlID[t++] = static_cast<std::uint32_t>(id);
      }
    }
    // The first layer read whose ids all lie below the node's material count ends the search. If
    // one does not, the next layer gets its turn and overwrites the ids.
    bool inRange = true;
    for (std::uint32_t t = 0; t < data->TriangleQuantity; ++t)
      if (data->TriangleMtlID[t] >= static_cast<std::uint32_t>(count)) inRange = false;
    if (inRange) break;
  }
  if (list.empty()) return QV_NOTHING;
  // A single material is used directly. Several go into a multi-material in list order, as the ids
  // select by position.
  if (list.size() == 1) {
    material = list[0];
    return QV_OK;
  }
  CPointer<CMultiMaterial> multi(new (std::nothrow) CMultiMaterial);
  if (!multi) return QV_E_OUT_OF_MEMORY;
  for (const CPointer<CBase>& m : list) multi->AddSubMaterial(static_cast<CMaterial*>(m.Get()));
  material.Reset(multi.Get());
  return QV_OK;
}

// ---- skins

Result CFBXStream::ImportSkin(FbxHandle& mesh, CTriMesh& engineMesh) {
  // First half of the skin import: the control is attached to the mesh now, but poses, bone
  // records and weights are only noted in a PendingSkin. BindSkinBones does the rest once every
  // node exists.
  FbxHandle deformer{nullptr, fbx::kSkin};
  if (FBXGetDeformerFromMesh(&mesh, &deformer, 0, 1) != 0 || !deformer.Object) return QV_OK;
  CPointer<CBoneSkinControl> control(new (std::nothrow) CBoneSkinControl);
  if (!control) return QV_E_OUT_OF_MEMORY;
  QV_TRY(engineMesh.AddControl(control.Get()));
  QV_TRY(ImportObjectName(deformer, *control, false));
  PendingSkin skin;
  skin.Control = control.Get();
  skin.VertexCount = static_cast<std::uint32_t>(engineMesh.GetData(0)->GetVertexCount());
  const int clusters = FBXGetClusterCount(&deformer);
  for (int i = 0; i < clusters; ++i) {
    // The flag goes in with its present value and comes back from the wrapper, so what one cluster
    // reports carries over to the next and the last one read decides for the skin.
    std::uint8_t normalize = skin.Normalize ? 1 : 0;
    int n = 0;
    double a[16], b[16];
    if (FBXGetClusterData(&mesh, &deformer, i, &normalize, &n, a, b) != 0) continue;
    skin.Normalize = normalize != 0;
    if (!Finite(a, 16) || !Finite(b, 16)) return QV_E_BAD_DATA;
    PendingCluster cluster;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        cluster.BonePose(r, c) = static_cast<float>(a[r * 4 + c]);
        cluster.SkinPose(r, c) = static_cast<float>(b[r * 4 + c]);
      }
    // The link is the address of the bone's node record, the same key under which ImportNode files
    // its nodes in ImportedObjects. A cluster without a link fails the import.
    if (FBXGetClusterLink(&deformer, &cluster.Link, i) != 0 || !cluster.Link) return QV_E_FAIL;
    const int* indices = nullptr;
    const double* weights = nullptr;
    // A cluster with no weights is allowed; it passes without arrays and still becomes a bone of
    // the skin.
    if (n > 0 && (FBXGetClusterIndexAndWeight(&deformer, i, &indices, &weights) != 0 || !indices || !weights))
      return QV_E_FAIL;
    for (int j = 0; j < n; ++j) {
      // Indices beyond the mesh's vertices are skipped.
      if (indices[j] < 0 || static_cast<std::uint32_t>(indices[j]) >= skin.VertexCount) continue;
      if (!std::isfinite(weights[j])) continue;
      cluster.Weights.emplace_back(static_cast<std::uint32_t>(indices[j]), static_cast<float>(weights[j]));
    }
    skin.Clusters.push_back(std::move(cluster));
  }
  PendingSkins.push_back(std::move(skin));
  return QV_OK;
}

// Binds every skin read during the walk to the engine nodes of its bones; a
// bone whose node was not imported (below a light, say) is left out with its
// weights.
Result CFBXStream::BindSkinBones() {
  for (PendingSkin& skin : PendingSkins) {
    CBoneSkinControl& control = *skin.Control;
    // One weight set with an entry per vertex. ImportSkin already dropped indices at or beyond
    // VertexCount, so each weight below has a place.
    control.SkinWeightSet.assign(1, CBoneSkinControl::WeightSet(skin.VertexCount));
    for (const PendingCluster& cluster : skin.Clusters) {
      auto it = ImportedObjects.find(cluster.Link);
      if (it == ImportedObjects.end() || !it->second) continue;
      CSpatial* bone = it->second;
      // The bone has to be added first, since SetWeight refers to it by its node.
      QV_TRY(control.AddBone(bone, cluster.BonePose, cluster.SkinPose));
      for (const auto& [vertex, weight] : cluster.Weights) QV_TRY(control.SetWeight(0, vertex, bone, weight));
    }
    // Runs after bones without a node were left out, so the weights that remain add up to 1: 0.5
    // and 0.3 have the sum 0.8 and become 0.625 and 0.375. A sum of 0 is left alone, as it cannot
    // be divided by. The work is done on a copy and handed back through SetVertexWeights.
    if (skin.Normalize) {
      CBoneSkinControl::WeightSet table = control.SkinWeightSet[0];
      for (CBoneSkinControl::CSkinWeight& w : table) {
        float sum = 0;
        for (float f : w.PureWeight) sum += f;
        if (sum != 0)
          for (float& f : w.PureWeight) f /= sum;
      }
      QV_TRY(control.SetVertexWeights(0, table));
    }
    control.SetModified(true);
  }
  PendingSkins.clear();
  return QV_OK;
}

// ---- takes

Result CFBXStream::CollectTakeEndTime(FbxHandle& layer, FbxHandle& node, int depth) {
  // Raises LastKeyTime to the time of the latest key found in this layer, for this node and those
  // below it. It does not reset the value, so the caller can run it layer by layer and get the end
  // of the whole take.
  if (depth > kMaxTreeDepth) return QV_E_BAD_DATA;
  FbxHandle curves[9];
  for (FbxHandle& c : curves) c = {nullptr, fbx::kCurveNode};
  if (FBXNodeGetCurve(&node, &layer, curves, false) == 0) {
    for (FbxHandle& curveNode : curves) {
      if (!curveNode.Object) continue;
      FbxHandle curve = curveNode;
      // With wrapper version 0 the handles are curve nodes, and the curve has to be fetched from
      // each. Otherwise the handle is used as the curve itself. The entry is tested because it may
      // be null; without it these curves are passed over.
      if (WrapperVersion == 0) {
        curve = {nullptr, fbx::kCurve};
        if (!FBXGetCurveFromAnimCurve || FBXGetCurveFromAnimCurve(&curve, &curveNode) != 0 || !curve.Object) continue;
      }
      const int n = FBXGetCurveKeyCount(&curve);
      if (n <= 0) continue;
      // The last key is key n - 1.
      const double end = FBXGetCurveSecons(&curve, n - 1);
      // LastKeyTime starts at 0, so keys before time 0 do not count, and times that are not finite
      // are ignored.
      if (std::isfinite(end) && end > LastKeyTime) LastKeyTime = end;
    }
  }
  const int count = FBXGetChildCount(&node);
  for (int i = 0; i < count; ++i) {
    FbxHandle child{nullptr, fbx::kNode};
    if (FBXGetChild(&node, &child, i) != 0 || !child.Object) continue;
    QV_TRY(CollectTakeEndTime(layer, child, depth + 1));
  }
  return QV_OK;
}

// Finds the take by its UTF-8 name, makes it current, measures its length, and then samples the
// nodes and the morph weights. It needs the node list from ImportNodeTree; with an empty list no
// node gets a key. An empty or unknown name gives QV_E_INVALID_ARG.
Result CFBXStream::ImportTakeAnimation(const WString& takeName, float frameRate) {
  CProgress* progress = GetProgress();
  BeginProgressRange(progress, 0.3f);
  FrameRate = frameRate > 0 ? frameRate : 60.0f;
  TakeNameUtf8 = WideToUtf8(takeName);
  FbxHandle take{nullptr, fbx::kTake};
  auto findTake = [&]() -> Result {
    if (TakeNameUtf8.empty()) return QV_E_INVALID_ARG;
    if (FBXFindMember(&take, &SceneRecord, TakeNameUtf8.c_str()) != 0 || !take.Object) return QV_E_INVALID_ARG;
    // The take must be the scene's context before anything is sampled, because EvaluateGlobal asks
    // for a time and not for a take.
    if (FBXSetContext(&SceneRecord, &take) != 0) return QV_E_FAIL;
    // Reset once per take, not per layer, so that the longest layer sets the length.
    LastKeyTime = 0;
    const int layers = FBXGetMemberCountFromAnimStack(&take, fbx::kAnimLayer);
    for (int l = 0; l < layers; ++l) {
      FbxHandle layer{nullptr, fbx::kAnimLayer};
      if (FBXGetMember(&layer, &take, l) != 0 || !layer.Object) return QV_E_FAIL;
      FbxHandle root{nullptr, fbx::kNode};
      if (FBXGetRootNode(&root, &SceneRecord) != 0) return QV_E_FAIL;
      QV_TRY(CollectTakeEndTime(layer, root, 0));
    }
    return QV_OK;
  };
  Result result = findTake();
  EndProgressRange(progress, Succeeded(result));
  QV_TRY(result);
  BeginProgressRange(progress, 0.5f);
  result = SampleTakeAnimation();
  if (Succeeded(result)) result = ImportMorphAnimation(take);
  EndProgressRange(progress, Succeeded(result));
  return result;
}

// Every imported node gets one key per frame of the take, at the stream's
// sample rate, from the wrapper's global transform made local.
Result CFBXStream::SampleTakeAnimation() {
  if (!ObjectCast<CTelra>(SceneRoot.Get())) return QV_E_BAD_DATA;
  // Runs over every node before the first frame is sampled, since a filtered parent curve also
  // changes the global transforms of its children. A wrapper without this entry skips the step.
  if (FbxFilterNodeRotationCurve)
    for (auto& [record, node] : NodeHandles) FbxFilterNodeRotationCurve(&record);
  const float rate = SampleRate > 0 ? SampleRate : 60.0f;
  // Rounding to whole ticks first keeps a last key at 0.99999999 seconds from losing a frame: it
  // becomes tick 6000, frame 30 at 30 frames per second. The frame count is then rounded down, so
  // 1.02 seconds, tick 6120, also ends at frame 30.
  const double lastTick = std::round(LastKeyTime * 6000.0);
  std::int64_t frames = static_cast<std::int64_t>(std::floor(lastTick * rate / 6000.0));
  if (frames > kMaxTakeFrames) {
    frames = kMaxTakeFrames;
    Problems.push_back({3, nullptr, u"Take Length"});
  }
  if (frames < 0) frames = 0;
  CProgress* progress = GetProgress();
  // Both ends are included: 30 frames give 31 keys, and a take without keys still gives one at
  // time 0.
  for (std::int64_t f = 0; f <= frames; ++f) {
    BeginProgressRange(progress, 1.0f / static_cast<float>(frames + 1));
    // Each time is worked out from the frame number, so rounding does not add up. At 29.97 frames
    // per second a frame lasts about 200.2 ticks: frame 1 falls on 200 and frame 5 on 1001, where
    // adding 200 each time would give 1000.
    const QVTime t = static_cast<QVTime>(std::llround(static_cast<double>(f) * 6000.0 / rate));
    // Frames are the outer loop and nodes the inner one for a reason: NodeHandles lists parents
    // first, and UpdateRts brings each node to time t right after its key is set. A child's key is
    // therefore made relative to its parent at the same time. With the loops swapped, parents
    // would stand at the last frame.
    for (auto& [record, node] : NodeHandles) {
      CKeyframeInterface* control = FirstKeyframeControl(*node);
      if (!control) continue;
      QV_TRY(SampleGlobalTransformKey(record, *node, t, *control));
      node->UpdateRts(t);
    }
    EndProgressRange(progress, true);
  }
  return QV_OK;
}

}  // namespace QV
