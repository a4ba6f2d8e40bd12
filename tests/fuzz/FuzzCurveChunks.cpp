// Feeds arbitrary bytes to the object library's chunk reader as the curve
// plug-in uses it. The first byte chooses the reader: even, a Bezier float
// control's chunks (then evaluated, edited and saved again); odd, a curve
// transform control's data block in the object-graph stream form.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "qv/curve/BezierFloatControl.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/curve/CurveRTSControl.h"
#include "qv/opentelra/ChunkStream.h"
#include "qv/opentelra/DataBlock.h"
#include "qv/persistence/IoBuffer.h"
#include "qv/persistence/MemberLink.h"
#include "qv/persistence/Stream.h"

namespace {

// Drives each control past the mere reading of its data, since damage from a bad chunk may show
// only when keys are used. A float curve is evaluated, refitted and saved; a transform control has
// its keys read and is evaluated once. Neither road stops on the outcome of the load, so a partly
// read control goes through the same calls. The transform road finds its class through the
// factory, which is why the plug-in is registered before the first input.
void FuzzFloatChunks(const std::uint8_t* data, std::size_t size) {
  QV::QVLoad load(std::vector<std::uint8_t>(data, data + size));
  CBezierFloatControl curve;
  curve.Load(&load);
  float v = 0.0f;
  const ZT::RTime last = curve.GetLastKeyTime();
  // The last key time comes from the input, so adding 7 could overflow: 2147483645 is clamped to
  // 2147483647 instead.
  const ZT::RTime after = last < INT32_MAX - 7 ? last + 7 : INT32_MAX;
  for (ZT::RTime t : {ZT::RTime{-5}, ZT::RTime{0}, last / 3, last / 2, last, after}) curve.Evaluate(t, v, 0.0f);
  // Fitting needs a span between two keys, and with no keys the index count - 1 would wrap.
  if (curve.GetKeyCount() > 1) {
    ZT::RTime t0 = 0, t1 = 0;
    curve.GetKeyTime(0, t0);
    curve.GetKeyTime(static_cast<std::uint32_t>(curve.GetKeyCount() - 1), t1);
    curve.FitKeys(t0, t1, 60.0f, 0.0001f);
  }
  QV::QVSave save;
  save.Init();
  curve.Save(&save);
}

void FuzzCurveBlock(const std::uint8_t* data, std::size_t size) {
  const QV::CClassDesc* desc = QV::CClassFactory::Instance().GetClassDescByIDString(u"QVCurve/CurveRTSControl");
  if (desc == nullptr) return;
  std::shared_ptr<ZT::RTransformControl> control(dynamic_cast<ZT::RTransformControl*>(desc->Create()));
  if (!control) return;
  // The block is built from the class's own attribute list and must be in place before LoadData.
  control->SetAttribute(std::make_shared<QV::CCompoundData>(0, desc->GetAttributes()));
  QV::CMemoryIoBuffer buffer;
  buffer.Attach(size, data);
  QV::CStream stream;
  stream.SetVersion(306);
  stream.SetIoBuffer(&buffer);
  auto* link = new QV::CLoadContext;
  // Holds a reference of our own across LoadData; the Release below gives it back.
  link->AddRef();
  control->LoadData(stream, link, nullptr);
  stream.SetIoBuffer(nullptr);
  link->Release();
  QV::CTransform<float> value;
  // The key count comes from the input, so the cap of 64 bounds the time spent on one run.
  for (std::uint32_t i = 0; i < control->GetKeyCount() && i < 64; ++i) {
    ZT::RTransformKey key;
    control->GetTransformKey(i, &key);
  }
  control->Evaluate(control->GetLastKeyTime() / 2, value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A static initialiser runs once per process, so later inputs skip the registration.
  static const bool registered = [] {
    QV::RegisterCurvePlugin();
    return true;
  }();
  (void)registered;
  // Without this, data[0] would be read from an empty input and size - 1 would wrap.
  if (size == 0) return 0;
  if ((data[0] & 1) == 0) FuzzFloatChunks(data + 1, size - 1);
  else FuzzCurveBlock(data + 1, size - 1);
  return 0;
}
