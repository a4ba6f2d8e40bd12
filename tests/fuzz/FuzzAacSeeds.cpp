// Writes the seed corpus of the AAC decoder's fuzz target into the folder
// named on the command line: streams of our encoder for each road of the
// target (a mode byte first), mono and stereo.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "qv/aac/AacCodec.h"

namespace {

// Synthesises three short sounds as PCM, encodes each of them once to ADTS, and stores the result
// for the three roads of the target. Modes 0 and 1 get the same ADTS bytes; for mode 2 main strips
// the ADTS headers and repacks the frames behind length fields. The mode byte is put in front
// here, so callers pass the bytes without it. A kind that fails to encode ends main with 1,
// leaving the seeds of the kinds before it in the folder.
void Write(const std::string& path, int mode, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  const char m = static_cast<char>(mode);
  out.write(&m, 1);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_aac_seeds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  struct Kind {
    const char* Name;
    int Rate, Channels, BitRate;
  };
  for (const Kind& k : {Kind{"mono22", 22050, 1, 32000}, Kind{"stereo44", 44100, 2, 96000},
                        Kind{"stereo8", 8000, 2, 16000}}) {
    // A fifth of a second, counted in samples per channel: 4410 at 22050 Hz, 8820 at 44100 Hz,
    // 1600 at 8000 Hz.
    const int frames = k.Rate / 5;
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(frames) * k.Channels);
    // The peak is 8000 + 12000 = 20000, which fits 16 bits. The 20-sample pulse at every 2000th
    // sample adds sharp attacks to the tone, and the second channel's step of 0.07 against 0.05
    // keeps the channels different.
    for (int n = 0; n < frames; ++n)
      for (int c = 0; c < k.Channels; ++c)
        pcm[static_cast<std::size_t>(n) * k.Channels + c] = static_cast<std::int16_t>(
            8000.0 * std::sin(n * (0.05 + 0.02 * c)) + ((n % 2000) < 20 ? 12000 : 0));
    std::vector<std::uint8_t> adts;
    if (QV::Aac::EncodeStream(pcm.data(), static_cast<std::size_t>(frames), k.Rate, k.Channels, k.BitRate, adts) !=
        QV::Aac::Status::Ok)
      return 1;
    Write(folder + "/aac-" + k.Name + "-stream", 0, adts);
    Write(folder + "/aac-" + k.Name + "-frames", 1, adts);
    // The same frames as raw access units behind an AudioSpecificConfig.
    QV::Aac::AdtsHeader h;
    if (QV::Aac::ParseAdtsHeader(adts.data(), adts.size(), h) != QV::Aac::Status::Ok) return 1;
    // The leading 2 is the config length the target reads first. The config packs 5 bits of object
    // type (2, AAC-LC), 4 bits of rate index split over both bytes, and 4 bits of channels: 44100
    // Hz stereo has index 4 and gives 0x12 0x10.
    std::vector<std::uint8_t> raw{2, static_cast<std::uint8_t>((2 << 3) | (h.RateIndex >> 1)),
                                  static_cast<std::uint8_t>(((h.RateIndex & 1) << 7) | (k.Channels << 3))};
    std::size_t offset = 0;
    while (offset < adts.size() && QV::Aac::ParseAdtsHeader(adts.data() + offset, adts.size() - offset, h) ==
                                       QV::Aac::Status::Ok) {
      // ADTS holds the frame length in 13 bits, so a unit fits the 16-bit big-endian length
      // written before it.
      const std::size_t unit = h.FrameLength - h.HeaderLength;
      raw.push_back(static_cast<std::uint8_t>(unit >> 8));
      raw.push_back(static_cast<std::uint8_t>(unit));
      raw.insert(raw.end(), adts.begin() + static_cast<std::ptrdiff_t>(offset + h.HeaderLength),
                 adts.begin() + static_cast<std::ptrdiff_t>(offset + h.FrameLength));
      offset += h.FrameLength;
    }
    Write(folder + "/aac-" + k.Name + "-raw", 2, raw);
  }
  return 0;
}
