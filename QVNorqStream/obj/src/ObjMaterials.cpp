// Standard materials from the MTL records, with their texture maps.
#include "qv/foundation/FileUtil.h"
#include "qv/foundation/NameText.h"
#include "qv/foundation/Path.h"
#include "qv/objstream/ObjStream.h"
#include "qv/shape2d/Image.h"

namespace QV {

namespace {

// Channel of each record path, in the order the paths are visited.
constexpr std::uint32_t kChannelOfPath[OTP_COUNT] = {
    TC_DIFFUSE, TC_BUMP,       TC_OPACITY, TC_REFLECTION, TC_SPECULAR,   TC_METALLIC, TC_ROUGHNESS,
    TC_GLOW,    TC_DISPLACEMENT, TC_DIFFUSE_BLEND, TC_REFRACTION, TC_AO, TC_BUMP};

WString FileNameAfterBackslash(const WString& path) {
  const std::size_t at = path.rfind(u'\\');
  return at == WString::npos ? path : path.substr(at + 1);
}

}  // namespace

Result CObjStream::BuildMaterials() {
  for (ObjMaterialRecord& record : MaterialRecords) {
    // Records of libraries read before keep the materials built for them.
    if (record.Material) continue;
    CPointer<CStandardMaterial> material(new (std::nothrow) CStandardMaterial);
    if (!material) return QV_E_OUT_OF_MEMORY;
    material->TwoSided = true;
    material->SetName(MakeValidFileName(record.Name));
    material->Ambient = record.Ka;
    material->Diffuse = record.Kd;
    material->Specular = record.Ks;
    material->Opacity = record.d;
    material->Shininess = record.Ns * 0.01f;
    material->ShineStrength = 0.0f;
    material->SetShaderType(CStandardMaterial::kShaderPbr);
    bool diffuse = false;
    for (std::uint32_t p = 0; p < OTP_COUNT; ++p)
      QV_TRY(SetMaterialTexture(*material, record.Textures[p], kChannelOfPath[p], diffuse));
    if (diffuse && WhiteColorsWithDiffuseMap) {
      material->Ambient = material->Diffuse = material->Specular = CVector3<float>(1.0f, 1.0f, 1.0f);
    }
    // Resource images: files that cannot be found are listed as missing.
    for (const auto& [key, value] : record.Resources) {
      if (value.empty()) continue;
      CPointer<CImage> image;
      WString found;
      if (Failed(LoadTextureImage(value, image, found))) Records.push_back({0, nullptr, value});
    }
    record.Material = material;
  }
  return QV_OK;
}

Result CObjStream::SetMaterialTexture(CStandardMaterial& material, const WString& path, std::uint32_t channel,
                                      bool& diffuse) {
  if (path.empty()) return QV_OK;
  CPointer<CTextureMap> map;
  if (Failed(MakeTextureMap(path, map))) {
    Records.push_back({0, nullptr, path});
    return QV_OK;
  }
  if (channel == TC_BUMP) {
    CPointer<CNormalBumpTex> bump(new (std::nothrow) CNormalBumpTex);
    if (!bump) return QV_E_OUT_OF_MEMORY;
    bump->SetMap(0, map.Get());
    QV_TRY(material.SetTexture(channel, bump.Get()));
  } else {
    QV_TRY(material.SetTexture(channel, map.Get()));
  }
  if (channel == TC_DIFFUSE) {
    diffuse = true;
    // A diffuse image of four bytes per pixel with alpha also serves as the
    // opacity map (an "map_D" texture, read later, replaces it).
    CImage* image = ObjectCast<CImage>(map->GetSource());
    if (image && image->GetRecord().PixelKind == 0) {
      CPointer<CTextureMap> opacity(new (std::nothrow) CTextureMap);
      if (!opacity) return QV_E_OUT_OF_MEMORY;
      opacity->SetSource(image);
      opacity->SourcePath = map->SourcePath;
      opacity->uUvwChannel = 0;
      opacity->SetModified(true);
      QV_TRY(material.SetTexture(TC_OPACITY, opacity.Get()));
    }
  }
  return QV_OK;
}

Result CObjStream::MakeTextureMap(const WString& path, CPointer<CTextureMap>& map) {
  map.Reset(new (std::nothrow) CTextureMap);
  if (!map) return QV_E_OUT_OF_MEMORY;
  CPointer<CImage> image;
  WString found;
  QV_TRY(LoadTextureImage(path, image, found));
  map->SetSource(image.Get());
  map->SourcePath = found;
  map->uUvwChannel = 0;
  map->SetModified(true);
  return QV_OK;
}

// The image for a texture path as written, loaded once per stream from the
// first that decodes of: the OBJ folder with the path's file name, the OBJ
// folder with the path, then the path itself. On failure the result of the
// last attempt is answered.
Result CObjStream::LoadTextureImage(const WString& path, CPointer<CImage>& image, WString& found) {
  if (auto it = ImageCache.find(path); it != ImageCache.end()) {
    image = it->second.Image;
    found = it->second.File;
    return QV_OK;
  }
  image.Reset(new (std::nothrow) CImage(1));
  if (!image) return QV_E_OUT_OF_MEMORY;
  const WString candidates[3] = {ObjFolder + FileNameAfterBackslash(path), ObjFolder + path, path};
  Result result = QV_E_FILE_NOT_FOUND;
  for (const WString& candidate : candidates) {
    result = image->LoadFromFile(candidate, nullptr);
    if (Succeeded(result)) {
      ImageCache.emplace(path, LoadedImage{image, candidate});
      found = candidate;
      return QV_OK;
    }
  }
  return result;
}

}  // namespace QV
