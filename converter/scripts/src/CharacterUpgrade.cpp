// The upgrade of a character against the template character of its
// generation: the kernel's template-copy steps, and the once-only re-skin
// that the standard converter settings may switch on.
#include "qv/foundation/FileUtil.h"
#include "qv/kernel/TemplateConversion.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/object/InternalSettings.h"
#include "qv/object/RawData.h"
#include "qv/persistence/ContentFiles.h"
#include "qv/persistence/ContentPackage.h"
#include "qv/persistence/Stream.h"
#include "qv/scene/Node.h"
#include "qv/scripts/ConversionScripts.h"

namespace QV {

namespace {

constexpr char16_t kConvertedMarker[] = u"AlreadyConvertedToKestra3PlusV3";

bool HasConvertedMarker(CNode& character) {
  const WString name = kConvertedMarker;
  ObjectFilter filter;
  filter.Rtti = &CRawData::Rtti();
  filter.Name = &name;
  return character.FindObject(filter) != nullptr;
}

}  // namespace

Result ConvertCharacterToKestra3PlusV3(CNode& character, const WString& folder) {
  if (FindMotionRoot(&character) == nullptr || FindBoneRoot(&character) == nullptr) return QV_OK;
  WString generation;
  QV_TRY(GetCharacterGeneration(character, generation));
  const WString path = folder + u"\\" + generation + u".hxAvatar";
  if (!FileExists(path)) return QV_NOTHING;
  CStream stream;
  QV_TRY(OpenContentFile(stream, path, nullptr, kPackageSaveFlags));
  auto* templ = ObjectCast<CNode>(stream.GetRootNode(0));
  if (templ == nullptr) return QV_E_BAD_DATA;
  // The template-copy steps in order; one that has nothing to do goes on.
  // The collision-shape copy has no classes to copy here.
  QV_TRY(ConvertFacialMorphersFromTemplate(character, *templ, false, false));
  QV_TRY(CopySpringControlsFromTemplate(character, *templ));
  QV_TRY(CopyBodyMeshTopologyFromTemplate(character, *templ));
  QV_TRY(CopyShareRotateModesFromTemplate(character, *templ));
  if (HasConvertedMarker(character) || !GetStandardConverterSettings().ConvertToKestra3PlusV3 ||
      generation != u"QV_HX3_Plus")
    return QV_OK;
  // The once-only re-skin to the template's skinning is not provided.
  return QV_E_NOT_SUPPORTED;
}

}  // namespace QV
