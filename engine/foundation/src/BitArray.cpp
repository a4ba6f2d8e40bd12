/*
 * Packs bits 32 to a word in an array the object owns. New storage comes from AllocateWords, which
 * frees the old words first, so resizing and assigning both discard the former contents. While
 * there are no words, Test answers false and CountSetBits 0.
 */
#include "qv/foundation/BitArray.h"

#include <bit>
#include <cstring>
#include <new>

namespace QV {

CBitArray::CBitArray(std::uint32_t bits) { Resize(bits); }

CBitArray::CBitArray(const CBitArray& o) { *this = o; }

CBitArray& CBitArray::operator=(const CBitArray& o) {
  if (this == &o) return *this;
  FreeWords();
  m_bits = o.m_bits;
  if (o.m_words && AllocateWords(WordsFor(m_bits)) >= 0) {
    const std::uint32_t n = m_wordCount < o.m_wordCount ? m_wordCount : o.m_wordCount;
    std::memcpy(m_words, o.m_words, 4u * n);
  }
  return *this;
}

CBitArray::~CBitArray() { FreeWords(); }

Result CBitArray::AllocateWords(std::uint32_t words) {
  FreeWords();
  if (words == 0) return QV_OK;
  // The trailing () zeroes the words, so new bits start clear.
  m_words = new (std::nothrow) std::uint32_t[words]();
  if (!m_words) return QV_E_OUT_OF_MEMORY;
  m_wordCount = words;
  return QV_OK;
}

void CBitArray::FreeWords() {
  delete[] m_words;
  m_words = nullptr;
  m_wordCount = 0;
}

void CBitArray::Resize(std::uint32_t bits) {
  FreeWords();
  m_bits = bits;
  if (AllocateWords(WordsFor(bits)) < 0) m_bits = 0;
}

bool CBitArray::Test(std::uint32_t i) const {
  if (!m_words || i >= m_bits) return false;
  // Bit 37 lies in word 37 >> 5 = 1, at position 37 & 31 = 5.
  return (m_words[i >> 5] >> (i & 31)) & 1u;
}

void CBitArray::SetValue(std::uint32_t i, bool value) {
  if (!m_words || i >= m_bits) return;
  if (value) {
    Set(i);
  } else {
    Clear(i);
  }
}

void CBitArray::SetAll() {
  if (!m_words) return;
  const std::uint32_t full = m_bits / 32;
  for (std::uint32_t w = 0; w < full; ++w) m_words[w] = 0xFFFFFFFFu;
  const std::uint32_t rest = m_bits % 32;
  // With 40 bits, word 1 gets the mask 0xFF. When rest is 0, m_words[full] would lie past the
  // array.
  if (rest) m_words[full] |= (1u << rest) - 1u;
}

std::uint32_t CBitArray::CountSetBits() const {
  if (!m_words) return 0;
  std::uint32_t n = 0;
  const std::uint32_t full = m_bits / 32;
  for (std::uint32_t w = 0; w < full; ++w) n += std::popcount(m_words[w]);
  const std::uint32_t rest = m_bits % 32;
  // Masks off bits beyond m_bits so that they are not counted.
  if (rest) n += std::popcount(m_words[full] & ((1u << rest) - 1u));
  return n;
}

}  // namespace QV
