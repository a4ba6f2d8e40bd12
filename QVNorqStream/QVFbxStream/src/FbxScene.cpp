// The FBX scene load: drives one stream from the file to a tidied node tree.
#include <algorithm>
#include <set>

#include "qv/object/Helpers.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/charcreate/MorphTargetData.h"
#include "qv/facial/MorpherControl.h"
#include "qv/fbxstream/FbxStream.h"
#include "qv/foundation/NameText.h"
#include "qv/materials/Materials.h"
#include "qv/object/RawData.h"
#include "qv/progress/Progress.h"
#include "qv/scene/PolyMeshData.h"
#include "qv/scene/UvwMap.h"

namespace QV {
namespace {

constexpr std::uint32_t kFbxCustomId = 0xFD000000u;

Result RemoveUnusedSkinBones(CNode& root) {
  for (CBoneSkinControl* skin : CollectDistinct<CBoneSkinControl>(root)) QV_TRY(skin->RemoveUnusedBones());
  return QV_OK;
}

// Running this twice adds no second tag: a record in the root's custom data chain that matches in
// both class and name ends the call early.
Result TagFbxSource(CNode& root) {
  static const WString kTag = u"ujq_fbx_source";
  for (CCustomData* d = root.GetCustomData(); d; d = d->GetNext())
    if (ObjectCast<CRawData>(d) && d->GetName() == kTag) return QV_OK;
  CPointer<CRawData> tag(new (std::nothrow) CRawData);
  if (!tag) return QV_E_OUT_OF_MEMORY;
  tag->SetName(kTag);
  return root.AddCustomData(tag.Get());
}

// Nodes that only carry blink shapes leave the tree with their subtrees.
Result RemoveBlinkDummyTargets(CNode& root) {
  static const WString kMarker = u"__QV_BLINK_DUMMY_TARGET__";
  // The marker may stand anywhere in the name. A matching root stays in place.
  for (CNode* node : CollectDistinct<CNode>(root)) {
    if (node == &root || node->GetName().find(kMarker) == WString::npos) continue;
    if (auto* parent = ObjectCast<CNode>(node->GetParent())) QV_TRY(parent->DetachChild(node));
  }
  return QV_OK;
}

// Each mesh node moves up two levels, to where its grandparent's parent
// hung, and loses "_" + its grandparent's name from its own name; the
// levels it leaves are dropped. A mesh node whose grandparent is the root
// moves under the root.
Result FlattenMeshNodes(CNode& root) {
  // Levels to drop are only gathered in the loop and detached after it, because meshes visited
  // later may hang below the same levels and still need their parent links and names.
  std::set<CNode*> dropped;
  for (CTriMesh* mesh : CollectDistinct<CTriMesh>(root)) {
    auto* p = ObjectCast<CNode>(mesh->GetParent());
    auto* g = p ? ObjectCast<CNode>(p->GetParent()) : nullptr;
    if (!p || !g) continue;
    // With p named Arm_Body and g named Body, cut is _Body and the name becomes Arm. Every
    // occurrence is erased; the loop ends because cut holds at least the underscore, so each pass
    // shortens the name.
    WString cut(1, u'_');
    cut += g->GetName();
    WString name = p->GetName();
    for (std::size_t at = name.find(cut); at != WString::npos; at = name.find(cut)) name.erase(at, cut.size());
    p->SetName(name);
    p->SetModified(true);
    auto* gg = ObjectCast<CNode>(g->GetParent());
    if (!gg) continue;
    CPointer<CNode> keep(p);
    QV_TRY(g->DetachChild(p));
    // In the chain target, gg, g, p, the node p ends up beside gg, and dropping gg takes g along.
    // When gg is already the top, p goes under gg and only g is dropped.
    if (auto* target = ObjectCast<CNode>(gg->GetParent())) {
      QV_TRY(target->AttachChild(p));
      dropped.insert(gg);
    } else {
      QV_TRY(gg->AttachChild(p));
      dropped.insert(g);
    }
  }
  for (CNode* node : dropped)
    if (auto* parent = ObjectCast<CNode>(node->GetParent())) QV_TRY(parent->DetachChild(node));
  return QV_OK;
}

// Every morpher other than a key morpher is switched off and, when the
// object it deforms has a key morpher, handed over to it: the key morpher
// takes copies of its base morphs and its name, loses its targets and gets
// an empty morph-target record; the morpher leaves the chain.
Result MergeMorphersIntoKeyMorpher(CNode& root) {
  static const WString kKeyMorpher = u"__QV_KEY_MORPHER__";
  std::vector<CMorpherControl*> morphers;
  for (CMorpherControl* m : CollectDistinct<CMorpherControl>(root))
    if (m->GetName() != kKeyMorpher) morphers.push_back(m);
  // The order decides who gets the key morpher, since SetName below hides it from later searches.
  // With ids 5 and 9 on one object that has a single key morpher, 5 is merged and 9 is just
  // switched off.
  std::sort(morphers.begin(), morphers.end(),
            [](const CMorpherControl* a, const CMorpherControl* b) { return a->GetNorqID() < b->GetNorqID(); });
  for (CMorpherControl* morpher : morphers) {
    CPointer<CMorpherControl> keep(morpher);
    morpher->Active = false;
    // A morpher without base morphs fails the whole load, even if no key morpher exists to merge
    // it into.
    if (morpher->GetMorphBaseCount() == 0) return QV_E_BAD_DATA;
    CTelra* owner = morpher->GetControlledObject();
    // The class test is exact: a morpher of a derived class is passed over even under the right
    // name.
    CMorpherControl* key = nullptr;
    if (owner)
      for (CControl* c = owner->GetControl(); c && !key; c = c->GetNextControl())
        if (auto* m = ObjectCast<CMorpherControl>(c))
          if (&m->GetRtti() == &CMorpherControl::Rtti() && m != morpher && m->GetName() == kKeyMorpher) key = m;
    if (!key) continue;
    for (std::size_t b = 0; b < morpher->GetMorphBaseCount(); ++b) {
      CPointer<CBase> copy;
      CPointer<CMorphData> base = morpher->GetMorphBase(b);
      if (base) base->Clone(copy);
      QV_TRY(key->AddMorphBase(ObjectCast<CMorphData>(copy.Get())));
    }
    key->SetName(morpher->GetName());
    key->SetModified(true);
    QV_TRY(key->ClearMorphTargets());
    QV_TRY(owner->RemoveControl(morpher));
    CPointer<CMorphTargetData> record(new (std::nothrow) CMorphTargetData);
    if (!record) return QV_E_OUT_OF_MEMORY;
    QV_TRY(key->AddCustomData(record.Get()));
  }
  return QV_OK;
}

Result FinishFbxImport(CNode& root, const FbxLoadSettings& settings) {
  // Blink nodes go first, so the passes below collect bones, morphers and meshes from the tree
  // that remains.
  QV_TRY(RemoveBlinkDummyTargets(root));
  QV_TRY(RemoveUnusedSkinBones(root));
  QV_TRY(MergeMorphersIntoKeyMorpher(root));
  QV_TRY(TagFbxSource(root));
  if (settings.FlattenMeshNodes) QV_TRY(FlattenMeshNodes(root));
  return QV_OK;
}

// A polygon mesh without UV map gets one whose every corner uses (0, 0, 0).
Result AddDefaultUvMap(CTriMesh& mesh) {
  auto* data = ObjectCast<CTriMeshData>(mesh.GetData(0));
  if (!data) return QV_E_BAD_DATA;
  if (data->GetUvwMapCount() > 0) return QV_NOTHING;
  CPointer<CUvwMap> map(new (std::nothrow) CUvwMap);
  CPointer<CUvwMapData> mapData(new (std::nothrow) CUvwMapData);
  if (!map || !mapData) return QV_E_OUT_OF_MEMORY;
  map->SetMapData(mapData.Get());
  QV_TRY(data->AddUvwMap(map.Get()));
  // One UV entry serves the whole mesh: each polygon gets as many zero indices as it has position
  // corners, so a quad gets {0, 0, 0, 0}, all pointing at UVW[0]. The other sizes follow the
  // mesh's own counts.
  if (auto* poly = ObjectCast<CPolyMeshData>(data)) {
    QV_TRY(mapData->ResizeVertexMap(poly->VertexXYZMap.GetCount()));
    mapData->Polygons.resize(poly->Polygons.size());
    for (std::size_t p = 0; p < poly->Polygons.size(); ++p)
      mapData->Polygons[p].assign(poly->Polygons[p].XYZIndex.size(), 0u);
    QV_TRY(mapData->ResizeTriangleIndices(poly->TriangleQuantity));
    QV_TRY(map->ResizeUvws(1));
    map->UVW[0] = CVector3<float>(0, 0, 0);
  }
  return QV_OK;
}

// Runs after the blink marker search and the name cutting in FlattenMeshNodes, which work on the
// names as imported.
Result MakeNamesSafe(CNode& root) {
  for (CNode* node : CollectDistinct<CNode>(root)) {
    WString name = node->GetName();
    MakeValidIdentifier(name, false);
    node->SetName(name);
    node->SetModified(true);
  }
  for (CStandardMaterial* material : CollectDistinct<CStandardMaterial>(root)) {
    WString name = material->GetName();
    MakeValidIdentifier(name, false);
    material->SetName(name);
    material->SetModified(true);
  }
  return QV_OK;
}

}  // namespace

Result LoadFbxScene(CPointer<CNode>& root, const FbxLoadSettings& settings, bool keepAxes, CProgress* progress,
                    FbxLoadReport* report) {
  CFBXStream stream;
  CFBXStream::SetProgress(progress);
  BeginProgressRange(progress, 0.5f);
  // A lambda, so that an early return from QV_TRY still reaches the closing EndProgressRange and
  // the report below. Exactly one progress range is open whenever it returns; the ranges of 0.5,
  // 0.2 and 0.3 add up to 1.
  auto load = [&]() -> Result {
    QV_TRY(stream.LoadFbxFile(settings.Path, 0xFFFFFFFFu, nullptr, false));
    EndProgressRange(progress, true);
    BeginProgressRange(progress, 0.2f);
    stream.SetSampleRate(static_cast<float>(settings.SampleRate));
    stream.WhiteMaterials = false;
    stream.SpareSwitch = settings.SpareSwitch;
    stream.SpareCount = settings.SpareCount;
    stream.NoImageCache = true;
    stream.ConvertAxes = !keepAxes;
    stream.CameraScale = settings.CameraScale;
    stream.SortByMaterial = settings.SortByMaterial;
    stream.StripNamespace = true;
    stream.CameraSwitch = settings.CameraSwitch;
    QV_TRY(stream.ImportNodeTree(settings.FrameRate, settings.MergeNormals));
    EndProgressRange(progress, true);
    BeginProgressRange(progress, 0.3f);
    // Of several takes only the first is imported.
    if (!settings.KeepSourceTree && !stream.GetFbxTakeNames().empty())
      QV_TRY(stream.ImportTakeAnimation(stream.GetFbxTakeNames()[0], settings.FrameRate));
    CNode* scene = ObjectCast<CNode>(stream.GetScene());
    // The caller's handle is replaced before the check: without a scene it ends up empty, and if a
    // later step fails it holds a partly finished tree.
    root.Reset(scene);
    if (!scene) return QV_E_BAD_DATA;
    QV_TRY(FinishFbxImport(*scene, settings));
    if (!settings.KeepSourceTree)
      for (CTriMesh* mesh : CollectDistinct<CTriMesh>(*scene)) {
        // AddDefaultUvMap answers QV_NOTHING for a mesh that already has a UV map, so the result
        // is put to Failed() and not compared with QV_OK.
        const Result r = AddDefaultUvMap(*mesh);
        if (Failed(r)) return r;
      }
    if (settings.SafeNames) QV_TRY(MakeNamesSafe(*scene));
    // A load with KeepSourceTree has also skipped take animation and default UV maps by now, and
    // gets no baking, custom ids or world update.
    if (settings.KeepSourceTree) return QV_OK;
    if (settings.BakeTopLevels) QV_TRY(BakeTopLevelAnimation(*scene, settings));
    for (CNode* node : CollectDistinct<CNode>(*scene)) node->CustomID = kFbxCustomId;
    return scene->UpdateWorld(0, 0, 60.0f, false, 1);
  };
  const Result result = load();
  EndProgressRange(progress, Succeeded(result));
  // Filled after a failed load too, with whatever the stream had gathered by then.
  if (report) {
    report->HeaderText = stream.HeaderText;
    std::copy(stream.FileVersion, stream.FileVersion + 3, report->FileVersion);
    report->TakeNames = stream.TakeNames;
    report->Problems = *stream.GetRecords();
    report->MessageText = stream.MessageText;
  }
  return result;
}

}  // namespace QV
