/*
 * Saves the two avatars held in the global state, the characterized one and the motion offset
 * source, through QV::SaveKZAvatar. Both exports answer QV_E_BAD_DATA unless their avatar and the
 * kernel are already set. Only the characterized avatar gets its diffuse images' gamma set first,
 * and only it is released afterwards.
 */
#include "qv/sdk/ExportAvatar.h"

#include <vector>

#include "qv/kernel/KZAvatarSave.h"
#include "qv/kernel/KZKernel.h"
#include "qv/materials/Materials.h"
#include "qv/progress/Progress.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"
#include "qv/sdk/LoadTime.h"
#include "qv/sdk/SdkGlobalState.h"
#include "qv/shape2d/Image.h"

namespace QVSdk {

namespace {

std::vector<QV::CBase*> ObjectsOf(QV::CNode* node, const QV::CRtti& record) {
  QV::ObjectFilter filter;
  filter.Rtti = &record;
  // Subclasses match too; the filter is what makes the static_cast to CStandardMaterial in the
  // caller valid.
  filter.Derived = true;
  std::vector<QV::CBase*> found;
  node->CollectObjects(found, filter);
  return found;
}

float ExportGamma() {
  const auto& table = Library().textureGamma;
  const auto it = table.find(0);
  return it != table.end() ? it->second : 2.2f;
}

}  // namespace

QV::Result SetExportTextureGamma(QV::CNode* node) {
  if (node == nullptr) return QV::QV_E_BAD_DATA;
  if (ObjectsOf(node, QV::CTriMesh::Rtti()).empty()) return QV::QV_OK;
  const float gamma = ExportGamma();
  for (QV::CBase* object : ObjectsOf(node, QV::CStandardMaterial::Rtti())) {
    auto* material = static_cast<QV::CStandardMaterial*>(object);
    auto* map = QV::ObjectCast<QV::CTextureMap>(material->GetTexture(QV::TC_DIFFUSE));
    auto* image = map ? QV::ObjectCast<QV::CImage>(map->GetSource()) : nullptr;
    // No diffuse map, or a source that is not a CImage: the material is skipped.
    if (image == nullptr) continue;
    image->SetGamma(gamma);
    image->SetModified(true);
  }
  return QV::QV_OK;
}

QV::Result ExportKZAvatarImpl(SdkGlobalState& state, const QV::WString& path) {
  if (!state.characterizedAvatar) return QV::QV_E_BAD_DATA;
  if (!state.kernel) return QV::QV_E_BAD_DATA;
  (void)SetExportTextureGamma(state.characterizedAvatar.Get());
  const QV::Result saved = QV::SaveKZAvatar(*state.kernel, path, state.characterizedAvatar.Get(), 0, nullptr);
  if (QV::Failed(saved)) return saved;
  // Reached only after a successful save, so a failed export keeps the avatar for another try.
  state.characterizedAvatar.Reset();
  return QV::QV_OK;
}

QV::Result ExportMotionOffsetResultImpl(SdkGlobalState& state, const QV::WString& path, QV::CProgress* progress) {
  if (progress) QV_TRY_STOP(progress->BeginRange(1.0f));
  if (!state.motionOffsetSource) return QV::QV_E_BAD_DATA;
  if (!state.kernel) return QV::QV_E_BAD_DATA;
  // The source stays in the state, so it can be exported again.
  QV_TRY(QV::SaveKZAvatar(*state.kernel, path, state.motionOffsetSource.Get(), 0, nullptr));
  if (progress) QV_TRY_STOP(progress->EndRange(true));
  return QV::QV_OK;
}

}  // namespace QVSdk
