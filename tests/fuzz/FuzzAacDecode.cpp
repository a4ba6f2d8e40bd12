// Feeds arbitrary bytes to the AAC-LC decoder, the reader of the embedded
// sound of content files. The first byte chooses the road: 0 a whole stream
// (ADTS or ADIF), 1 ADTS frames one by one through one decoder, 2 raw
// access units (a length byte and an AudioSpecificConfig, then units each
// behind a 16-bit big-endian length).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qv/aac/AacCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int mode = data[0] % 3;
  ++data;
  --size;
  std::vector<std::int16_t> pcm;
  if (mode == 0) {
    int rate = 0, channels = 0;
    (void)QV::Aac::DecodeStream(data, size, rate, channels, pcm);
  } else if (mode == 1) {
    QV::Aac::CDecoder decoder;
    std::size_t offset = 0;
    while (offset < size) {
      std::size_t consumed = 0;
      const QV::Aac::Status s = decoder.DecodeAdtsFrame(data + offset, size - offset, consumed, pcm);
      if (s == QV::Aac::Status::NeedMoreData) break;
      offset += consumed > 0 ? consumed : 1;
      if (pcm.size() > (1u << 20)) pcm.clear();
    }
  } else {
    if (size < 1) return 0;
    const std::size_t configSize = data[0];
    if (size < 1 + configSize) return 0;
    QV::Aac::CDecoder decoder;
    if (decoder.SetConfig(data + 1, configSize) != QV::Aac::Status::Ok) return 0;
    std::size_t offset = 1 + configSize;
    while (offset + 2 <= size) {
      const std::size_t length = (static_cast<std::size_t>(data[offset]) << 8) | data[offset + 1];
      offset += 2;
      if (length > size - offset) break;
      (void)decoder.DecodeRawFrame(data + offset, length, pcm);
      offset += length;
      if (pcm.size() > (1u << 20)) pcm.clear();
    }
  }
  return 0;
}
