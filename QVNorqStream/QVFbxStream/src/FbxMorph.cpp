// Blend shapes of an FBX mesh as morphs of the engine mesh, and their
// animated weights as morph-weight keys on the mesh's key morpher.
#include <cmath>
#include <new>

#include "qv/facial/MorphData.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/facial/MorphWeightControls.h"
#include "qv/facial/MorpherControl.h"
#include "qv/fbxstream/FbxStream.h"
#include "qv/foundation/TextCodec.h"

namespace QV {
namespace {

constexpr float kShapeOffsetEpsilon = 0.00001f;
const WString kKeyMorpherName = u"__QV_KEY_MORPHER__";

CMorpherControl* FindMorpher(const CTelra& object, const WString* name) {
  for (CControl* c = object.GetControl(); c; c = c->GetNextControl())
    if (auto* m = ObjectCast<CMorpherControl>(c))
      if (&m->GetRtti() == &CMorpherControl::Rtti() && (!name || m->GetName() == *name)) return m;
  return nullptr;
}

}  // namespace

// One base morph per channel that has exactly one shape; a channel with
// in-between shapes (or none) is not imported.
Result CFBXStream::ImportMorphTarget(FbxHandle& mesh, CTriMesh& engineMesh) {
  FbxHandle deformer{nullptr, fbx::kBlendShape};
  if (FBXGetDeformerFromMesh(&mesh, &deformer, 0, 2) != 0 || !deformer.Object) return QV_OK;
  CGeometryData* data = engineMesh.GetData(0);
  if (!data) return QV_E_BAD_DATA;
  const std::uint64_t vertices = data->XYZ.GetCount();
  CPointer<CMorpherControl> morpher(new (std::nothrow) CMorpherControl);
  if (!morpher) return QV_E_OUT_OF_MEMORY;
  const int channels = FBXGetBlendShapeChannelCount(&deformer);
  for (int c = 0; c < channels; ++c) {
    FbxHandle channel{nullptr, fbx::kBlendShapeChannel};
    if (FBXGetChannelFromBlendShape(&deformer, &channel, c) != 0) return QV_E_FAIL;
    CPointer<CMorphData> morph(new (std::nothrow) CMorphData);
    if (!morph) return QV_E_OUT_OF_MEMORY;
    if (FBXGetShapeCountFromBlendShapeChannel(&channel) != 1) {
      Problems.push_back({3, &engineMesh, u"Multi-Target Shape"});
      continue;
    }
    FbxHandle shape{nullptr, fbx::kShape};
    if (FBXGetShapeFromChannel(&channel, &shape, 0) != 0 || !shape.Object) return QV_E_FAIL;
    TextPointer = TextBuffer.data();
    if (FBXGetName(&shape, &TextPointer) != 0) return QV_E_FAIL;
    morph->SetName(Utf8ToWide(Text()));
    // A shape is matched to the mesh by control point; points beyond the
    // mesh's vertices have no base vertex and are left out.
    const int points = FBXGetControlPointsCount(&shape);
    CBuffer<CVector3<float>> offsets;
    QV_TRY(offsets.Assign(vertices, nullptr));
    for (std::uint64_t i = 0; i < vertices; ++i) offsets[i] = CVector3<float>(0, 0, 0);
    for (int i = 0; i < points && static_cast<std::uint64_t>(i) < vertices; ++i) {
      double p[3];
      if (FBXGetControlPoints(&shape, i, &p[0], &p[1], &p[2]) != 0) return QV_E_FAIL;
      if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return QV_E_BAD_DATA;
      const CVector3<float>& base = data->XYZ[i];
      float d[3] = {static_cast<float>(p[0]) - base.x, static_cast<float>(p[1]) - base.y,
                    static_cast<float>(p[2]) - base.z};
      for (float& v : d)
        if (std::fabs(v) < kShapeOffsetEpsilon) v = 0.0f;
      offsets[i] = CVector3<float>(d[0], d[1], d[2]);
    }
    QV_TRY(morph->SetVertexOffsets(offsets));
    QV_TRY(morpher->AddMorphBase(morph.Get()));
  }
  if (morpher->GetMorphBaseCount() == 0) return QV_OK;
  engineMesh.AddControl(morpher.Get());  // its answer is not looked at
  MorphMeshes[mesh.Object] = mesh;
  return QV_OK;
}

// The weight keys of one animation layer: one channel per usable blend-shape
// channel, numbered in their order; null when the layer keys none.
Result CFBXStream::ImportMorphWeightKeys(FbxHandle& mesh, FbxHandle& layer, CPointer<CMorphWeightKeyControl>& out) {
  out.Reset();
  FbxHandle deformer{nullptr, fbx::kBlendShape};
  if (FBXGetDeformerFromMesh(&mesh, &deformer, 0, 2) != 0 || !deformer.Object) return QV_OK;
  CPointer<CMorphWeightKeyControl> keys(new (std::nothrow) CMorphWeightKeyControl);
  if (!keys) return QV_E_OUT_OF_MEMORY;
  std::uint64_t used = 0;
  bool any = false;
  const int channels = FBXGetBlendShapeChannelCount(&deformer);
  for (int c = 0; c < channels; ++c) {
    FbxHandle channel{nullptr, fbx::kBlendShapeChannel};
    if (FBXGetChannelFromBlendShape(&deformer, &channel, c) != 0) return QV_E_FAIL;
    if (FBXGetShapeCountFromBlendShapeChannel(&channel) != 1) continue;
    const std::uint64_t w = used++;
    QV_TRY(keys->SetChannelCount(used, false));
    FbxHandle curve{nullptr, fbx::kCurveNode};
    if (FBXCurveGetShapeChannel(&curve, &mesh, &layer, c, false) != 0 || !curve.Object) continue;
    const int n = FBXGetCurveKeyCount(&curve);
    for (int k = 0; k < n; ++k) {
      const std::int64_t ms = FBXGetCurveKeySecondFromAniCurve(&curve, k);
      const double weight = FBXGetCurveKeyValueFromAniCurve(&curve, k);
      if (!std::isfinite(weight)) continue;
      QV_TRY(keys->SetWeightKey(w, static_cast<QVTime>(ms * 6000 / 1000), static_cast<float>(weight), 0, 50.0f));
      any = true;
    }
  }
  if (any) out = keys;
  return QV_OK;
}

// Every mesh with a morpher gets the take's weight keys, in a layer control
// on its key morpher: an inactive morpher after the first one whose targets
// are the first's base morphs.
Result CFBXStream::ImportMorphAnimation(FbxHandle& take) {
  const WString takeName = Utf8ToWide(TakeNameUtf8);
  for (auto& [object, record] : MorphMeshes) {
    std::vector<CPointer<CMorphWeightKeyControl>> layers;
    const int count = FBXGetMemberCountFromAnimStack(&take, fbx::kAnimLayer);
    for (int l = 0; l < count; ++l) {
      FbxHandle layer{nullptr, fbx::kAnimLayer};
      if (FBXGetMember(&layer, &take, l) != 0 || !layer.Object) return QV_E_FAIL;
      CPointer<CMorphWeightKeyControl> keys;
      QV_TRY(ImportMorphWeightKeys(record, layer, keys));
      if (keys) layers.push_back(keys);
    }
    if (layers.empty()) continue;
    auto it = ImportedObjects.find(object);
    auto* mesh = it == ImportedObjects.end() ? nullptr : ObjectCast<CTriMesh>(it->second);
    CMorpherControl* first = mesh ? FindMorpher(*mesh, nullptr) : nullptr;
    if (!first) continue;
    CMorpherControl* key = FindMorpher(*mesh, &kKeyMorpherName);
    if (!key) {
      CPointer<CMorpherControl> made(new (std::nothrow) CMorpherControl);
      if (!made) return QV_E_OUT_OF_MEMORY;
      made->SetName(kKeyMorpherName);
      made->Active = false;
      made->SetModified(true);
      for (std::size_t b = 0; b < first->GetMorphBaseCount(); ++b)
        QV_TRY(made->AddMorphTarget(first->GetMorphBase(b).Get()));
      QV_TRY(mesh->InsertControlAfter(first, made.Get()));
      key = made.Get();
    }
    // One layer control named after the take, with a weight control per
    // animation layer, in layer order.
    CPointer<CMorphWeightLayerControl> control(new (std::nothrow) CMorphWeightLayerControl);
    if (!control) return QV_E_OUT_OF_MEMORY;
    for (CPointer<CMorphWeightKeyControl>& keys : layers) QV_TRY(control->InsertLayer(keys.Get()));
    control->SetName(takeName);
    control->SetModified(true);
    QV_TRY(key->AddControl(control.Get()));
  }
  return QV_OK;
}

}  // namespace QV
