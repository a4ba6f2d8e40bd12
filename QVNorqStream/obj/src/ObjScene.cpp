// Scene entry points of the OBJ stream: the load of an OBJ file into a new
// root, and the save of a scene with its preparation.
#include <cstring>
#include <set>

#include "qv/objstream/ObjStream.h"
#include "qv/subdivision/MeshSubdivision.h"
#include "qv/progress/Progress.h"
#include "qv/shape2d/ImageRecordOps.h"

namespace QV {

// Loads an OBJ file into a new scene root and saves a scene tree back to one, each through a
// short-lived CObjStream that holds the settings and does the file work. The load translates
// option bits into stream fields before calling Load, and replaces the caller's root only on
// QV_OK, so a failed or cancelled load leaves it as it was. The save first edits the caller's own
// tree: opacity textures found fully opaque are removed, and meshes are subdivided on request.
// World state is then updated, and only after that does the stream receive the root.
Result LoadObjScene(CPointer<CNode>& root, WString path, const KZ::CImportObjOption& options, CProgress* progress) {
  if (progress) {
    progress->SetStepId(2000);
    progress->BeginRange(1.0f);
  }
  Result result = QV_OK;
  {
    CObjStream stream;
    const std::uint32_t flags = options.ImportFlags;
    stream.ConvertUpAxis = (flags & 1u) != 0;
    // With this bit, each group numbers its elements by first use: in a new group, position
    // corners 7 9 7 become 0 1 0. Without it, the group records just the lowest and highest index.
    stream.ReindexPerGroup = (flags & 2u) != 0;
    stream.KeepWholeVertexList = (flags & 4u) != 0;
    stream.ReadNormals = (flags & 8u) != 0;
    stream.ReleaseReadLists = true;  // only the scene outlives the stream
    stream.SetProgress(progress);
    result = stream.Load(path);
    // The root is taken inside this block because the stream, and its hold on the scene, ends with
    // it.
    if (result == QV_OK) root.Reset(ObjectCast<CNode>(stream.GetScene()));
  }
  if (progress) progress->EndRange(true);
  return result;
}

namespace {

// Whether every pixel of a locked image is fully opaque, by its pixel kind.
Result IsFullyOpaque(const ImageRecord& r, bool& opaque) {
  // An image without pixels keeps this value and so counts as opaque, but only if its kind passes
  // the check below.
  opaque = true;
  const std::int32_t bpp = r.BytesPerPixel;
  auto pixel = [&](std::int32_t x, std::int32_t y) {
    return r.Pixels + static_cast<std::int64_t>(y) * r.Stride + static_cast<std::int64_t>(x) * bpp;
  };
  auto floatAt = [](const std::uint8_t* p) {
    float f;
    std::memcpy(&f, p, sizeof f);
    return f;
  };
  std::int32_t kind = r.PixelKind;
  if (kind != 0 && kind != 1 && kind != 5 && kind != 6 && kind != 13 && kind != 14) return QV_E_NOT_SUPPORTED;
  if (!r.Pixels || r.Width <= 0 || r.Height <= 0) return QV_OK;
  // Records whose pixel size disagrees with their kind are not read past.
  if (bpp < PixelKindBytes(kind) || r.Stride < static_cast<std::int64_t>(r.Width) * bpp) return QV_E_BAD_DATA;
  for (std::int32_t y = 0; y < r.Height && opaque; ++y) {
    for (std::int32_t x = 0; x < r.Width && opaque; ++x) {
      const std::uint8_t* p = pixel(x, y);
      switch (kind) {
        case 0: opaque = p[3] == 255; break;
        case 1:
        case 5:
          for (std::int32_t b = 0; b < bpp && opaque; ++b) opaque = p[b] == 255;
          break;
        case 6:
        case 13:
          // One component below 1.0 settles the answer, and so does a NaN, since it fails the
          // comparison.
          for (std::int32_t f = 0; f < bpp / 4 && opaque; ++f) opaque = floatAt(p + 4 * f) >= 1.0f;
          break;
        case 14: opaque = floatAt(p + 12) >= 1.0f; break;
      }
    }
  }
  return QV_OK;
}

CImage* FirstImageIn(CTexture* texture) {
  // A texture that is itself a map answers alone, even with null; the search below serves other
  // textures.
  if (auto* map = ObjectCast<CTextureMap>(texture)) return ObjectCast<CImage>(map->GetSource());
  std::vector<CBase*> maps;
  ObjectFilter filter;
  filter.Rtti = &CTextureMap::Rtti();
  texture->CollectObjects(maps, filter);
  for (CBase* b : maps)
    if (CImage* image = ObjectCast<CImage>(static_cast<CTextureMap*>(b)->GetSource())) return image;
  return nullptr;
}

}  // namespace

Result DropOpaqueOpacityTextures(CNode* root) {
  if (!root) return QV_E_BAD_DATA;
  std::vector<CBase*> found;
  ObjectFilter filter;
  filter.Rtti = &CStandardMaterial::Rtti();
  root->CollectObjects(found, filter);
  std::set<CStandardMaterial*> seen;
  for (CBase* b : found) {
    auto* material = static_cast<CStandardMaterial*>(b);
    // Materials shared by several meshes are examined once.
    if (!seen.insert(material).second) continue;
    CTexture* texture = material->GetTexture(TC_OPACITY);
    if (!texture) continue;
    CImage* image = FirstImageIn(texture);
    if (!image) continue;
    const Result locked = image->LockPixels();
    if (Failed(locked)) return locked;
    bool opaque = false;
    const Result scanned = IsFullyOpaque(image->GetRecord(), opaque);
    // Unlocking comes before either result is checked, so a failed scan does not leave the image
    // locked.
    const Result unlocked = image->UnlockPixels();
    if (Failed(scanned)) return scanned;
    if (Failed(unlocked)) return unlocked;
    if (opaque) QV_TRY(material->SetTexture(TC_OPACITY, nullptr));
  }
  return QV_OK;
}

Result SaveObjScene(const WString& path, CNode* root, const ObjSaveSettings& settings) {
  if (!root) return QV_E_BAD_DATA;
  QV_TRY(DropOpaqueOpacityTextures(root));
  // Smooth meshes are baked into their data before anything is written.
  if (settings.Subdivide) QV_TRY(SubdivideMeshesInTree(root, false));
  root->UpdateWorld(settings.Time, 0, 0.0f, true, 0);  // its result does not stop the save
  CObjStream stream;
  QV_TRY(stream.SetScene(root));
  stream.ConvertUpAxis = settings.ConvertAxes;
  stream.KeptFacesOnly = settings.KeptFacesOnly;
  stream.WriteMaterials = settings.WriteMaterials;
  stream.WriteExtraChannels = settings.WriteExtraChannels;
  if (settings.UseMeshFilter) stream.MeshFilter = settings.MeshFilter;
  if (!settings.TextureNamePattern.empty()) {
    stream.TextureNamePattern = settings.TextureNamePattern;
    // This block must follow the assignments above, as it overrides the WriteExtraChannels value
    // taken from the settings.
    stream.WriteExtraChannels = false;
    stream.WriteShaderTextures = false;
    stream.WriteResourceTextures = false;
  }
  return stream.Save(path);
}

}  // namespace QV
