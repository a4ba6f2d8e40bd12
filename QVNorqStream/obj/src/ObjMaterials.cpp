// Standard materials from the MTL records, with their texture maps.
#include "qv/foundation/FileUtil.h"
#include "qv/foundation/NameText.h"
#include "qv/foundation/Path.h"
#include "qv/objstream/ObjStream.h"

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
      WString found;
      if (Failed(FindTextureFile(value, found))) Records.push_back({0, nullptr, value});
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
    // IMAGE CONNECTION: once the map's source is a decoded image, a diffuse
    // image of four bytes per pixel with alpha also gets a second texture map
    // of the same image (UV channel 0) on the opacity channel.
  }
  return QV_OK;
}

Result CObjStream::MakeTextureMap(const WString& path, CPointer<CTextureMap>& map) {
  map.Reset(new (std::nothrow) CTextureMap);
  if (!map) return QV_E_OUT_OF_MEMORY;
  WString found;
  QV_TRY(FindTextureFile(path, found));
  // IMAGE CONNECTION: the image decoded from `found` becomes the map's source
  // (map->SetSource); until images are decoded the map records the file.
  map->SourcePath = found;
  map->uUvwChannel = 0;
  map->SetModified(true);
  return QV_OK;
}

// The file for a texture path as written: the OBJ folder with the path's
// file name, the OBJ folder with the path, then the path itself.
Result CObjStream::FindTextureFile(const WString& path, WString& found) {
  if (auto it = ImageCache.find(path); it != ImageCache.end()) {
    found = it->second;
    return QV_OK;
  }
  const WString candidates[3] = {ObjFolder + FileNameAfterBackslash(path), ObjFolder + path, path};
  for (const WString& candidate : candidates) {
    if (FileExists(candidate)) {
      ImageCache.emplace(path, candidate);
      found = candidate;
      return QV_OK;
    }
  }
  return QV_E_FILE_NOT_FOUND;
}

}  // namespace QV
