// Fixed-size set of flags packed into 32-bit words (flag i: word i / 32, bit
// i % 32), with its own stream form: u32 bit count, u32 word count, u32 "has
// words", then the words.
#pragma once

#include <cstdint>

#include "qv/foundation/Result.h"

namespace QV {

class CBitArray {
 public:
  CBitArray() = default;
  explicit CBitArray(std::uint32_t bits);
  CBitArray(const CBitArray& o);
  CBitArray& operator=(const CBitArray& o);
  ~CBitArray();

  void Resize(std::uint32_t bits);  // n clear flags
  bool Test(std::uint32_t i) const;
  void SetValue(std::uint32_t i, bool value);  // ignored out of range
  // Unchecked: the caller passes an index below the bit count.
  void Set(std::uint32_t i) { m_words[i >> 5] |= 1u << (i & 31); }
  void Clear(std::uint32_t i) { m_words[i >> 5] &= ~(1u << (i & 31)); }
  void SetAll();
  std::uint32_t CountSetBits() const;

  std::uint32_t GetBitCount() const { return m_bits; }
  std::uint32_t GetWordCount() const { return m_wordCount; }
  const std::uint32_t* GetWords() const { return m_words; }

  std::uint64_t GetMemorySize() const { return sizeof(*this) + 4ull * m_wordCount; }
  std::uint64_t GetDiskSize() const { return 12ull + 4ull * m_wordCount; }

  // Stream is any sink with Result Write(const void*, uint32_t count).
  template <class Stream>
  Result Save(Stream& s) const {
    const std::uint32_t has = m_words ? 1u : 0u;
    QV_TRY(s.Write(&m_bits, 4));
    QV_TRY(s.Write(&m_wordCount, 4));
    QV_TRY(s.Write(&has, 4));
    if (has && m_wordCount) QV_TRY(s.Write(m_words, 4u * m_wordCount));
    return QV_OK;
  }

  // Stream is any source with Result Read(void*, uint32_t room, uint32_t count).
  // A stored word count that is not the one the bit count needs is refused
  // with QV_E_BAD_DATA, as is a word count beyond the bytes the caller says
  // are left (bytesLeft, when given).
  template <class Stream>
  Result Load(Stream& s, std::uint64_t bytesLeft = UINT64_MAX) {
    FreeWords();
    std::uint32_t bits = 0, words = 0, has = 0;
    QV_TRY(s.Read(&bits, 4, 4));
    QV_TRY(s.Read(&words, 4, 4));
    QV_TRY(s.Read(&has, 4, 4));
    if (has == 0) {  // owns no words: every flag reads clear
      m_bits = bits;
      return QV_OK;
    }
    if (words != WordsFor(bits)) return QV_E_BAD_DATA;
    if (bytesLeft != UINT64_MAX && (bytesLeft < 12 || 4ull * words > bytesLeft - 12)) return QV_E_BAD_DATA;
    Result r = AllocateWords(words);
    if (r < 0) return r;
    m_bits = bits;
    m_wordCount = words;
    if (words) {
      r = s.Read(m_words, 4u * words, 4u * words);
      if (r < 0) {
        FreeWords();
        return r;
      }
    }
    return QV_OK;
  }

 private:
  static std::uint32_t WordsFor(std::uint32_t bits) { return (bits + 31u) / 32u; }
  Result AllocateWords(std::uint32_t words);
  void FreeWords();

  std::uint32_t* m_words = nullptr;
  std::uint32_t m_bits = 0;
  std::uint32_t m_wordCount = 0;
};

}  // namespace QV
