// Running digest of saved object-graph streams: MD5 with its result also kept
// as text. It starts from MD5's standard initial words, so the text equals the
// md5sum of the covered bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QV {

class StreamDigest {
 public:
  StreamDigest() { Reset(); }

  void Reset();
  // Takes in bytes and clears the finished state.
  void Update(const void* data, std::size_t length);
  // Pads, stores the digest and its text; does nothing when already finished.
  void Finish();
  // The 32 hexadecimal characters of the last Finish (NUL-terminated).
  const char* GetText() const { return m_text; }
  const std::uint8_t* GetDigest() const { return m_digest; }
  bool IsFinished() const { return m_finished; }

 private:
  void Transform(const std::uint8_t* block);

  std::uint32_t m_state[4];
  std::uint8_t m_block[64];
  std::int32_t m_fill;
  std::uint64_t m_bits;
  std::uint8_t m_digest[16];
  char m_text[33];
  bool m_finished;
};

}  // namespace QV
