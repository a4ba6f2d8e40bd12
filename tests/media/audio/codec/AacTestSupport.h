// Signals, a scratch folder and the ffmpeg command line for the AAC tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "AacSyntax.h"
#include "qvtest/Needs.h"

namespace aactest {

inline constexpr qvtest::Tool kFfmpeg{"/usr/bin/ffmpeg", "-version", "ffmpeg version ", "ffmpeg"};

// Interleaved 16-bit samples of a test signal.
enum class Signal { Tone, Chirp, Transient, Noise, Panned };

inline std::vector<std::int16_t> MakeSignal(Signal kind, int rate, int channels, double seconds) {
  const std::size_t frames = static_cast<std::size_t>(seconds * rate);
  std::vector<std::int16_t> pcm(frames * channels);
  const double pi = std::numbers::pi;
  std::uint32_t seed = 12345;
  for (std::size_t n = 0; n < frames; ++n) {
    const double t = static_cast<double>(n) / rate;
    for (int c = 0; c < channels; ++c) {
      double v = 0.0;
      switch (kind) {
        case Signal::Tone: v = 0.5 * std::sin(2 * pi * (440.0 + 110.0 * c) * t); break;
        case Signal::Chirp: {
          // 100 Hz rising to a third of the rate over the signal.
          const double f0 = 100.0, f1 = rate / 3.0;
          const double k = (f1 - f0) / seconds;
          v = 0.4 * std::sin(2 * pi * (f0 * t + 0.5 * k * t * t) + c * 0.7);
          break;
        }
        case Signal::Transient: {
          // Quiet tone with sharp clicks every 0.25 s (the encoder switches
          // to short windows around them).
          const double phase = std::fmod(t, 0.25);
          v = 0.05 * std::sin(2 * pi * 330.0 * t);
          if (phase < 0.004) v += 0.8 * std::exp(-phase * 900.0) * std::sin(2 * pi * 2500.0 * t + c);
          break;
        }
        case Signal::Panned: {
          // One chirp panned left: the right channel a scaled copy.
          const double f0 = 200.0, f1 = rate / 2.5;
          const double k = (f1 - f0) / seconds;
          v = (c == 0 ? 0.4 : 0.15) * std::sin(2 * pi * (f0 * t + 0.5 * k * t * t));
          break;
        }
        case Signal::Noise: {
          seed = seed * 1664525u + 1013904223u;
          v = 0.2 * (static_cast<double>(seed >> 8) / (1 << 24) - 0.5) + 0.2 * std::sin(2 * pi * 200.0 * t);
          break;
        }
      }
      pcm[n * channels + c] = static_cast<std::int16_t>(std::lround(v * 32767.0));
    }
  }
  return pcm;
}

// A folder of its own under the system temporary folder, removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvaac-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) Path = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!Path.empty()) std::filesystem::remove_all(Path, ec);
  }
  std::string File(const std::string& name) const { return Path + "/" + name; }
  std::string Path;
};

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline std::vector<std::int16_t> ReadPcm(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadBytes(path);
  std::vector<std::int16_t> pcm(bytes.size() / 2);
  for (std::size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return pcm;
}

inline bool RunFfmpeg(const std::string& arguments) {
  const std::string command = std::string(kFfmpeg.Path) + " -nostdin -hide_banner -loglevel error -y " + arguments;
  return std::system(command.c_str()) == 0;
}

// ffmpeg encodes raw samples to an ADTS file with its own AAC encoder.
inline bool FfmpegEncode(const ScratchDir& dir, const std::vector<std::int16_t>& pcm, int rate, int channels,
                         const std::string& options, const std::string& adts) {
  const std::string raw = dir.File("source.raw");
  WriteBytes(raw, pcm.data(), pcm.size() * 2);
  return RunFfmpeg("-f s16le -ar " + std::to_string(rate) + " -ac " + std::to_string(channels) + " -i '" + raw +
                   "' -c:a aac " + options + " -f adts '" + adts + "'");
}

// ffmpeg decodes an AAC file to raw 16-bit samples.
inline bool FfmpegDecode(const ScratchDir& dir, const std::string& aac, std::vector<std::int16_t>& pcm) {
  const std::string raw = dir.File("decoded.raw");
  if (!RunFfmpeg("-i '" + aac + "' -f s16le -c:a pcm_s16le '" + raw + "'")) return false;
  pcm = ReadPcm(raw);
  return true;
}

// Signal to noise ratio in dB of b against a over their common part, b
// shifted left by delay samples (interleaved frames).
inline double SnrDb(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b, std::size_t delay = 0,
                    std::size_t skip = 0, std::size_t limit = SIZE_MAX) {
  double signal = 0.0, noise = 0.0;
  for (std::size_t i = skip; i < a.size() && i + delay < b.size() && i < limit; ++i) {
    const double d = static_cast<double>(a[i]) - b[i + delay];
    signal += static_cast<double>(a[i]) * a[i];
    noise += d * d;
  }
  if (noise == 0.0) return 200.0;
  return 10.0 * std::log10(signal / noise);
}

// Window sequence of each frame of an ADTS stream (read from the first
// element's ics_info).
inline std::vector<int> WindowSequences(const std::vector<std::uint8_t>& adts) {
  std::vector<int> out;
  std::size_t offset = 0;
  QV::Aac::AdtsHeader h;
  while (QV::Aac::ParseAdtsHeader(adts.data() + offset, adts.size() - offset, h) == QV::Aac::Status::Ok &&
         offset + h.FrameLength <= adts.size()) {
    QV::Aac::CBitReader r(adts.data() + offset + h.HeaderLength, h.FrameLength - h.HeaderLength);
    const int id = static_cast<int>(r.Read(3));
    r.Read(4);
    if (id == QV::Aac::kCpe) {
      if (r.Bit()) {
        r.Bit();
        out.push_back(static_cast<int>(r.Read(2)));
      }
    } else if (id == QV::Aac::kSce) {
      r.Read(8);
      r.Bit();
      out.push_back(static_cast<int>(r.Read(2)));
    }
    offset += h.FrameLength;
  }
  return out;
}

}  // namespace aactest
