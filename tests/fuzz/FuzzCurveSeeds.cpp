// Writes the seed corpus of the curve-chunk target into the given folder:
// Bezier float controls saved by our writer (every tangent kind and
// transition type, flags, empty), the older key chunks, and curve transform
// control blocks in the object-graph stream form. Each seed starts with the
// target's reader byte.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "qv/curve/BezierFloatControl.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/curve/CurveRTSControl.h"
#include "qv/foundation/Quaternion.h"
#include "qv/foundation/Vector3.h"
#include "qv/opentelra/ChunkStream.h"
#include "qv/opentelra/DataBlock.h"
#include "qv/persistence/IoBuffer.h"
#include "qv/persistence/Stream.h"

namespace {

// Builds controls in memory, turns them into bytes and stores each behind the byte that selects
// the reader: 0 for float curve chunks, 1 for the transform block. Current curves go through the
// control's own Save, older chunks are written field by field, and the transform seed is saved
// from the data block behind its control. Results are chained through one flag in main, so after
// the first failure no later seed is written and the exit code is 1.
bool WriteSeed(const std::string& folder, const std::string& name, std::uint8_t reader,
               const std::vector<std::uint8_t>& bytes) {
  const std::string path = folder + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fputc(reader, f) != EOF;
  // An empty vector may have a null data pointer, so the write is skipped and the file holds just
  // the reader byte.
  ok = ok && (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
  // fclose stands first so that the file is closed even after a failed write; it also reports
  // errors that appear when buffered bytes are flushed.
  return std::fclose(f) == 0 && ok;
}

std::vector<std::uint8_t> Chunks(const CBezierFloatControl& c) {
  QV::QVSave save;
  save.Init();
  c.Save(&save);
  std::vector<std::uint8_t> bytes;
  save.GetRawData(bytes);
  return bytes;
}

// An older key chunk: times in milliseconds, slopes stored six times larger.
std::vector<std::uint8_t> Legacy(const char16_t* name, bool typed) {
  QV::QVSave save;
  save.Init();
  save.BeginChunk(name);
  save.Write(std::uint32_t{3});
  for (int i = 0; i < 3; ++i) {
    // The three keys lie at 0, 250 and 500 ms with the values 0, 1 and 4.
    save.Write(250.0f * static_cast<float>(i));
    save.Write(static_cast<float>(i * i));
    save.Write(std::uint32_t{9});
    // The typed form has two more fields in each key, an integer and a float, so the flag must
    // agree with the chunk name the caller passes.
    if (typed) {
      save.Write(std::int32_t{0});
      save.Write(50.0f);
    }
    save.Write(std::uint32_t{1});
    for (float f : {0.6f, -0.3f, 0.6f, 0.3f}) save.Write(f);
  }
  save.EndChunk();
  std::vector<std::uint8_t> bytes;
  save.GetRawData(bytes);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  QV::RegisterCurvePlugin();
  bool ok = true;
  int n = 0;

  CBezierFloatControl empty;
  ok = ok && WriteSeed(folder, "curve-empty", 0, Chunks(empty));
  CBezierFloatControl kinds;
  // Eleven keys cover the tangent kinds 0 to 10 on both sides. The outgoing kind is shifted by
  // three and wraps, so key 8 gets 0, and each key pairs two different kinds.
  for (int k = 0; k <= 10; ++k) {
    CBezierFloatKey key;
    key.Time = 600 * k;
    key.Value = static_cast<float>((k * 7) % 5);
    key.TangentInType() = k;
    key.TangentOutType() = (k + 3) % 11;
    kinds.SetKey(key);
  }
  kinds.SetFlags(1, true);
  ok = ok && WriteSeed(folder, "curve-tangents", 0, Chunks(kinds));
  CBezierFloatControl types;
  // The range starts at -1, and t + 1 keeps the first key at time 0. The weights run from 8 to 80,
  // and the remainder for -1 is -1, so one value is negative.
  for (int t = -1; t <= 35; ++t) {
    CBezierFloatKey key;
    key.Time = 100 * (t + 1);
    key.Value = static_cast<float>(t % 3);
    key.Type = t;
    key.Weight = static_cast<float>(10 + t * 2);
    types.SetKey(key);
  }
  ok = ok && WriteSeed(folder, "curve-transitions", 0, Chunks(types));
  ok = ok && WriteSeed(folder, "curve-legacy", 0, Legacy(u"CurveFloatKeys", false));
  // The 01 and 02 chunks get the same typed fields and differ in name alone.
  ok = ok && WriteSeed(folder, "curve-legacy01", 0, Legacy(u"CurveFloatKeys01", true));
  ok = ok && WriteSeed(folder, "curve-legacy02", 0, Legacy(u"CurveFloatKeys02", true));

  const QV::CClassDesc* desc = QV::CClassFactory::Instance().GetClassDescByIDString(u"QVCurve/CurveRTSControl");
  if (desc == nullptr) return 1;
  std::shared_ptr<ZT::RTransformControl> control(dynamic_cast<ZT::RTransformControl*>(desc->Create()));
  auto block = std::make_shared<QV::CCompoundData>(0, desc->GetAttributes());
  // The seed is saved from the block and not from the control, so the block must be attached
  // before any key is set.
  control->SetAttribute(block);
  for (int i = 0; i < 4; ++i) {
    ZT::RTransformKey key;
    key.Time = 1500 * i;
    key.Transform.Translate = QV::CVector3<float>(static_cast<float>(i), 0.5f, -1.0f);
    key.Transform.Rotate = QV::CQuaternion<float>::MakeFromAxisAngle(QV::CVector3<float>(0, 1, 0), 1.1f * i);
    control->SetKey(key);
  }
  QV::CMemoryIoBuffer buffer;
  buffer.Allocate(1 << 16);
  QV::CStream stream;
  // The same version the target sets on its stream before it reads the block back.
  stream.SetVersion(306);
  stream.SetIoBuffer(&buffer);
  ok = ok && block->SaveData(stream, nullptr) == QV::QV_OK;
  stream.SetIoBuffer(nullptr);
  // Takes the bytes written and not the whole 65536 allocated.
  ok = ok && WriteSeed(folder, "rts-block", 1,
                       std::vector<std::uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetWritten()));
  // Counted by hand: three current curves, three older chunks and one transform block. Adding a
  // seed means changing this number.
  n = 7;
  if (!ok) return 1;
  std::printf("fuzz seeds: %d curve inputs\n", n);
  return 0;
}
