// Feeds arbitrary bytes to the layered motion loader as the motion kit does:
// the first byte picks the writer's application version (one that stores
// milliseconds or one that stores ticks), the rest becomes the raw data
// root of a content file in a private folder, which the loader opens and
// builds; the IK and layer steps then run over what it built.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "FuzzFolder.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/foundation/Path.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/RawData.h"
#include "qv/persistence/ContentPackage.h"
#include "qv/persistence/Stream.h"
#include "qv/protobufmotion/LayeredMotionLoad.h"
#include "qv/protobufmotion/ProtobufMotionCore.h"
#include "qv/scene/SceneClasses.h"

namespace {

bool Setup() {
  QV::RegisterCreatorLists();
  QV::RegisterSceneClasses();
  (void)QV::RegisterCurvePlugin();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = Setup();
  (void)ready;
  if (size < 2) return 0;
  const QV::WString path = QV::FromNativePath((qvfuzz::FuzzFolder("pbmotion") / "motion.qvMotion").string());
  QV::CPointer<QV::CRawData> raw(new QV::CRawData);
  if (QV::Failed(raw->SetBytes(size - 1, data + 1))) return 0;
  const std::int32_t app = (data[0] & 1) ? 7000100 : 8000000;
  if (QV::Failed(QV::SaveFilePackage(path, nullptr, raw.Get(), u"Fuzz", app, nullptr, false, nullptr, nullptr,
                                     nullptr)))
    return 0;
  QV::CProtobufMotionCore core;
  QV::CStream output;
  if (QV::Succeeded(core.Load(path, &output, 0, nullptr, 0))) {
    (void)QV::LoadMotionWithIk(core, output);
    (void)QV::LoadLayeredMotion(core, output);
  }
  return 0;
}
