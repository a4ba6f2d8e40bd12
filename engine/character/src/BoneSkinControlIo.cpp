// Loading and saving of the bone skin control: the current layout, the
// older layouts still accepted, and the binding of the bones after a load.
#include <algorithm>
#include "qv/object/Protocol.h"
#include <cmath>
#include <new>

#include "qv/character/BoneSkinControl.h"
#include "qv/persistence/MemberLink.h"
#include "qv/persistence/Stream.h"
#include "qv/persistence/StreamIo.h"
#include "qv/scene/Geometry.h"
#include "qv/scene/Spatial.h"

namespace QV {

namespace {

const CSpatial* TopOf(const CSpatial* s) {
  while (s != nullptr && s->GetParent() != nullptr) s = s->GetParent();
  return s;
}

}  // namespace

// The bones are not counted: a bone stays alive only while a tree the load
// keeps holds it. A bone id that names a node outside every tree of the
// stream's roots (and outside the skinned mesh's own tree) would point at
// a freed node once the load ends, so such a bone is unbound.
void CBoneSkinControl::UnbindBonesOutsideKeptTrees(CIoStream& stream) {
  const auto* whole = dynamic_cast<const CStream*>(&stream);
  if (whole == nullptr) return;
  const CSpatial* meshTop = TopOf(GetMesh());
  for (auto& bone : ReferenceBone) {
    if (bone == nullptr) continue;
    const CSpatial* top = TopOf(bone);
    if (top != meshTop && !whole->HasRootNode(top)) bone = nullptr;
  }
}

Result CBoneSkinControl::ReadWeightSets(CIoStream& stream, std::uint32_t setCount, bool wideIds, bool clearNaN) {
  QV_TRY(CheckStreamCount(stream, setCount, 4));
  SkinWeightSet.resize(setCount);
  const std::uint64_t idSize = wideIds ? 4 : 1;
  for (WeightSet& set : SkinWeightSet) {
    std::uint32_t records = 0;
    QV_TRY(ReadU32(stream, records));
    QV_TRY(CheckStreamCount(stream, records, 4));
    set.resize(records);
    for (CSkinWeight& w : set) {
      std::uint32_t n = 0;
      QV_TRY(ReadU32(stream, n));
      QV_TRY(CheckStreamCount(stream, n, 4 + idSize));
      w.PureWeight.assign(n, 0.0f);
      w.BoneID.assign(n, 0);
      if (n == 0) continue;
      QV_TRY(stream.Read(w.PureWeight.data(), n * 4u, n * 4u));
      if (wideIds) {
        QV_TRY(stream.Read(w.BoneID.data(), n * 4u, n * 4u));
      } else {
        std::vector<std::uint8_t> ids;
        QV_TRY(ReadArray(stream, ids, n));
        std::copy(ids.begin(), ids.end(), w.BoneID.begin());
      }
      if (clearNaN)
        for (float& f : w.PureWeight)
          if (std::isnan(f)) f = 0.0f;
    }
  }
  return QV_OK;
}

// Skinning skips influences of bones it does not have, but a stored index
// past the bone list means the record is damaged.
Result CBoneSkinControl::CheckBoneIds() const {
  for (const WeightSet& set : SkinWeightSet)
    for (const CSkinWeight& w : set)
      for (std::uint32_t id : w.BoneID)
        if (id >= ReferenceBone.size()) return QV_E_BAD_DATA;
  return QV_OK;
}

QV_LOAD_PARTS(CBoneSkinControl, CDataControl)

Result CBoneSkinControl::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t v, bool legacy) {
  LoadedVersion = v;
  PendingLegacyWeights.reset();
  if (legacy && v <= 200) return LoadPerBoneWeights(stream, link);
  if (legacy && v < 203) {
    QV_TRY(ReadCountedArrayOrKeep(stream, BoneXForm));
  } else {
    QV_TRY(ReadCountedArrayOrKeep(stream, BonePose));
    QV_TRY(ReadCountedArrayOrKeep(stream, SkinPose));
  }
  std::uint32_t sets = 1;
  if (!legacy || v >= 202) QV_TRY(ReadU32(stream, sets));
  QV_TRY(ReadWeightSets(stream, sets, !legacy && v >= 205, !legacy));
  QV_TRY(StreamReadObjectReferenceList(stream, link, ReferenceBone));
  QV_TRY(CheckBoneIds());
  if (!legacy && v >= 204) {
    std::uint32_t count = 0;
    QV_TRY(ReadU32(stream, count));
    QV_TRY(CheckStreamCount(stream, count, 4 + 64));
    for (std::uint32_t i = 0; i < count; ++i) {
      WString name;
      CMatrix4<float> m;
      QV_TRY(ReadWString(stream, name));
      QV_TRY(ReadValue(stream, m));
      BindPose.emplace(std::move(name), m);  // a repeated name keeps the first
    }
  }
  if (!legacy && v >= 206) QV_TRY(ReadWString(stream, ExtraText));
  const Result prepared = PrepareWeights();
  if (Failed(prepared) || legacy) return prepared;
  return QV_OK;
}

// The layout of 2.00 and older: per bone its saved id, its transform and
// its (vertex, weight) pairs, bound to the bones after loading.
Result CBoneSkinControl::LoadPerBoneWeights(CIoStream& stream, CMemberLink& link) {
  auto pending = std::unique_ptr<std::vector<CLegacyBoneWeights>>(new (std::nothrow) std::vector<CLegacyBoneWeights>);
  if (!pending) return QV_E_OUT_OF_MEMORY;
  std::uint32_t bones = 0;
  QV_TRY(ReadU32(stream, bones));
  QV_TRY(CheckStreamCount(stream, bones, 4 + 64 + 4));
  for (std::uint32_t i = 0; i < bones; ++i) {
    std::uint32_t id = 0, pairs = 0;
    CLegacyBoneWeights entry;
    QV_TRY(ReadU32(stream, id));
    QV_TRY(ReadValue(stream, entry.XForm));
    QV_TRY(ReadU32(stream, pairs));
    QV_TRY(CheckStreamCount(stream, pairs, 8));
    entry.Pairs.resize(pairs);
    for (auto& [vertex, weight] : entry.Pairs) {
      QV_TRY(ReadU32(stream, vertex));
      QV_TRY(ReadValue(stream, weight));
    }
    entry.SavedId = id;
    // A repeated id keeps the entry read first.
    auto at = std::lower_bound(pending->begin(), pending->end(), entry.SavedId,
                               [](const CLegacyBoneWeights& e, std::uint64_t key) { return e.SavedId < key; });
    if (at != pending->end() && at->SavedId == entry.SavedId) continue;
    pending->insert(at, std::move(entry));
  }
  for (const CLegacyBoneWeights& e : *pending) link.AppendReference(e.SavedId);
  PendingLegacyWeights = std::move(pending);
  SkinWeightSet.resize(1);
  return QV_OK;
}

Result CBoneSkinControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CDataControl::ResolveReferences(stream, link));
  // A skin deforms a mesh: any other controlled object refuses the load.
  if (Object != nullptr && ObjectCast<CGeometry>(Object.Get()) == nullptr) {
    Object.Reset();
    RefuseReference();
  }
  if (!PendingLegacyWeights) {
    for (auto& bone : ReferenceBone) bone = ResolveNextReferenceAs<CSpatial>(stream, link);
    return QV_OK;
  }
  // Bind the per-bone entries in saved-id order; a bone reached twice (or a
  // second entry that binds to nothing) keeps only its first entry.
  std::vector<CLegacyBoneWeights> entries = std::move(*PendingLegacyWeights);
  PendingLegacyWeights->clear();
  bool unboundKept = false;
  for (CLegacyBoneWeights& e : entries) {
    e.Bone = ResolveNextReferenceAs<CSpatial>(stream, link);
    if (e.Bone == nullptr) {
      if (unboundKept) continue;
      unboundKept = true;
    } else if (std::any_of(PendingLegacyWeights->begin(), PendingLegacyWeights->end(),
                           [&](const CLegacyBoneWeights& k) { return k.Bone == e.Bone; })) {
      continue;
    }
    PendingLegacyWeights->push_back(std::move(e));
  }
  ConvertLegacyWeights();
  PendingLegacyWeights.reset();
  return PrepareWeights();
}

void CBoneSkinControl::ConvertLegacyWeights() {
  if (SkinWeightSet.empty()) SkinWeightSet.resize(1);
  SkinWeightSet[0].clear();
  ReferenceBone.clear();
  BoneXForm.clear();
  CGeometry* mesh = GetMesh();
  const CGeometryData* data = mesh ? mesh->GetData(0) : nullptr;
  const std::uint64_t n = data ? data->GetVertexCount() : 0;
  std::vector<CSkinWeight> perVertex(n);
  const auto& entries = *PendingLegacyWeights;
  ReferenceBone.resize(entries.size());
  BoneXForm.resize(entries.size());
  BoneMatrix.resize(entries.size());
  for (std::size_t k = 0; k < entries.size(); ++k) {
    ReferenceBone[k] = entries[k].Bone;
    BoneXForm[k] = entries[k].XForm;
    for (const auto& [vertex, weight] : entries[k].Pairs) {
      // Pairs of vertices the mesh does not have are dropped.
      if (weight == 0.0f || vertex >= n) continue;
      perVertex[vertex].PureWeight.push_back(weight);
      perVertex[vertex].BoneID.push_back(static_cast<std::uint32_t>(k));
    }
  }
  SkinWeightSet[0] = std::move(perVertex);
}

Result CBoneSkinControl::PostLoad(CIoStream& stream) {
  QV_TRY(CDataControl::PostLoad(stream));
  UnbindBonesOutsideKeptTrees(stream);
  CGeometry* mesh = GetMesh();
  if (LoadedVersion < 203) {
    // No poses were stored: the skin pose is the mesh's frame at load time
    // and the bone pose follows from the stored offsets.
    CMatrix4<float> s;
    if (mesh != nullptr) {
      s = mesh->Basis.GetMatrix();
      if (const CSpatial* parent = mesh->GetParent()) s = s * parent->Basis.GetMatrix();
    }
    const std::size_t bones = ReferenceBone.size();
    if (SkinPose.size() < bones) SkinPose.resize(bones, s);
    SkinPose.resize(bones);
    BonePose.resize(bones);
    for (std::size_t i = 0; i < bones; ++i) {
      CMatrix4<float> inverse;
      if (i >= BoneXForm.size() || !BoneXForm[i].Inverse(inverse)) inverse = CMatrix4<float>();
      BonePose[i] = inverse * s;
    }
  }
  if (LoadedVersion <= 206 && mesh != nullptr && !SkinWeightSet.empty() &&
      SkinWeightSet[0].size() > mesh->WorldXYZ.GetCount())
    SkinWeightSet[0].resize(mesh->WorldXYZ.GetCount());
  return QV_OK;
}

Result CBoneSkinControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  QV_TRY(WriteCountedArray(stream, BonePose));
  QV_TRY(WriteCountedArray(stream, SkinPose));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(SkinWeightSet.size())));
  for (const WeightSet& set : SkinWeightSet) {
    QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(set.size())));
    for (const CSkinWeight& w : set) {
      const std::size_t n = w.PureWeight.size();
      QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(n)));
      if (n == 0) continue;
      QV_TRY(stream.Write(w.PureWeight.data(), n * 4));
      for (std::size_t k = 0; k < n; ++k)
        QV_TRY(WriteValue<std::uint32_t>(stream, k < w.BoneID.size() ? w.BoneID[k] : 0));
    }
  }
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(ReferenceBone.size())));
  for (const CSpatial* bone : ReferenceBone) QV_TRY(WriteObjectReference(stream, bone));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(BindPose.size())));
  for (const auto& [name, m] : BindPose) {
    QV_TRY(WriteWString(stream, name));
    QV_TRY(WriteValue(stream, m));
  }
  return WriteWString(stream, ExtraText);
}

}  // namespace QV
