/*
 * Writes and reads nested chunks in one flat byte vector. The writer puts 0 where a chunk's size
 * belongs, keeps that offset on a stack and fills in the size when the chunk ends, so begins and
 * ends must pair up. The reader keeps a stack of end offsets, and the innermost one bounds every
 * read. A value read or chunk entry that fails leaves the reading position where it was, so the
 * caller can try something else.
 */
#include "qv/opentelra/ChunkStream.h"

#include <cstring>
#include <limits>
#include <new>

namespace QV {

using ZT::RStatus;

void QVSave::Init() {
  Bytes.clear();
  Open.clear();
}

bool QVSave::Put(const void* p, std::size_t n) {
  // Sizes are stored as u32, so a buffer held to that range keeps each chunk size representable.
  if (Bytes.size() + n > std::numeric_limits<std::uint32_t>::max()) return false;
  const auto* b = static_cast<const std::uint8_t*>(p);
  try {
    Bytes.insert(Bytes.end(), b, b + n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

RStatus QVSave::BeginChunk(const WString& name) {
  const auto n = static_cast<std::uint32_t>(name.size());
  const std::size_t start = Bytes.size();
  const std::uint32_t size = 0;
  bool ok = Put(&n, 4) && Put(name.data(), 2 * name.size());
  // Kept as an offset because a growing vector may move its bytes.
  const std::size_t at = Bytes.size();
  ok = ok && Put(&size, 4);
  if (ok) {
    try {
      Open.push_back(at);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  if (!ok) {
    Bytes.resize(start);  // nothing of a chunk that could not begin stays
    return RStatus::Fail();
  }
  return RStatus::Ok();
}

RStatus QVSave::EndChunk() {
  if (Open.empty()) return RStatus::Fail();
  const std::size_t at = Open.back();
  Open.pop_back();
  // For a chunk "AB" at offset 0 the size field is at 8 and the payload starts at 12; after one
  // float the buffer holds 16 bytes, and 16 - 8 - 4 gives 4. Nested chunks count with their
  // headers.
  const auto size = static_cast<std::uint32_t>(Bytes.size() - at - 4);
  std::memcpy(Bytes.data() + at, &size, 4);
  return RStatus::Ok();
}

RStatus QVSave::Write(const ZT::RVariant& value) {
  const std::uint8_t kind = value.GetKind();
  const std::size_t start = Bytes.size();
  bool ok = Put(&kind, 1);
  if (ok && kind == ZT::RVariant::VK_FLOAT) {
    const float f = value.ToFloat();
    ok = Put(&f, 4);
  } else if (ok && kind == ZT::RVariant::VK_INT32) {
    const std::int32_t i = value.ToInt32();
    ok = Put(&i, 4);
  }
  // A kind byte without its value would shift everything read after it.
  if (!ok) Bytes.resize(start);
  return ok ? RStatus::Ok() : RStatus::Fail();
}

RStatus QVSave::Write(float value) { return Put(&value, 4) ? RStatus::Ok() : RStatus::Fail(); }
RStatus QVSave::Write(std::uint32_t value) { return Put(&value, 4) ? RStatus::Ok() : RStatus::Fail(); }
RStatus QVSave::Write(std::int32_t value) { return Put(&value, 4) ? RStatus::Ok() : RStatus::Fail(); }

void QVSave::GetRawData(std::vector<std::uint8_t>& out) const {
  out = Bytes;
  for (std::size_t at : Open) {
    // Each open chunk is taken to reach the end of the buffer. Only the copy is patched, so
    // writing can go on afterwards.
    const auto size = static_cast<std::uint32_t>(out.size() - at - 4);
    std::memcpy(out.data() + at, &size, 4);
  }
}

QVLoad::QVLoad(std::vector<std::uint8_t> bytes) : Bytes(std::move(bytes)) {}

bool QVLoad::Take(void* p, std::size_t n) {
  // At never passes Limit(), so the subtraction cannot wrap.
  if (Limit() - At < n) return false;
  std::memcpy(p, Bytes.data() + At, n);
  At += n;
  return true;
}

// Decodes the next chunk's header without moving At. The outputs count only when it returns true,
// as name may already be overwritten on failure.
bool QVLoad::Peek(WString& name, std::size_t& payload, std::size_t& size) const {
  const std::size_t limit = Limit();
  std::size_t at = At;
  std::uint32_t n = 0;
  if (limit - at < 4) return false;
  std::memcpy(&n, Bytes.data() + at, 4);
  at += 4;
  // Counted in UTF-16 units before the resize, so a damaged length cannot ask for a huge string:
  // with 10 bytes left, 5 units pass and 6 fail.
  if ((limit - at) / 2 < n) return false;
  name.resize(n);
  if (n != 0) std::memcpy(name.data(), Bytes.data() + at, 2 * std::size_t(n));
  at += 2 * std::size_t(n);
  std::uint32_t s = 0;
  if (limit - at < 4) return false;
  std::memcpy(&s, Bytes.data() + at, 4);
  at += 4;
  // A chunk must fit inside the one around it, which keeps inner ends from passing outer ones.
  if (limit - at < s) return false;
  payload = at;
  size = s;
  return true;
}

RStatus QVLoad::BeginChunk(const WString& name) {
  WString found;
  std::size_t payload = 0, size = 0;
  if (!Peek(found, payload, size) || found != name) return RStatus::Fail();
  // Names and Ends grow and shrink together; EndChunk tests only Ends before popping both.
  Names.push_back(std::move(found));
  At = payload;
  Ends.push_back(payload + size);
  return RStatus::Ok();
}

RStatus QVLoad::BeginChunk() {
  WString found;
  std::size_t payload = 0, size = 0;
  if (!Peek(found, payload, size)) return RStatus::Fail();
  Names.push_back(std::move(found));
  At = payload;
  Ends.push_back(payload + size);
  return RStatus::Ok();
}

RStatus QVLoad::EndChunk() {
  if (Ends.empty()) return RStatus::Fail();
  At = Ends.back();
  Ends.pop_back();
  Names.pop_back();
  return RStatus::Ok();
}

RStatus QVLoad::IsChunk(const WString& name, bool& is) {
  // Inside a chunk the question is about that chunk, not its next child, so a caller can enter
  // with the unnamed BeginChunk and then choose by name.
  if (!Names.empty()) {
    is = Names.back() == name;
    return RStatus::Ok();
  }
  WString found;
  std::size_t payload = 0, size = 0;
  is = Peek(found, payload, size) && found == name;
  return RStatus::Ok();
}

RStatus QVLoad::Read(ZT::RVariant& value) {
  std::uint8_t kind = 0;
  const std::size_t start = At;
  if (!Take(&kind, 1)) return RStatus::Fail();
  switch (kind) {
    case ZT::RVariant::VK_EMPTY: value = ZT::RVariant(); return RStatus::Ok();
    case ZT::RVariant::VK_FLOAT: {
      float f = 0;
      if (Take(&f, 4)) { value = ZT::RVariant(f); return RStatus::Ok(); }
      break;
    }
    case ZT::RVariant::VK_INT32: {
      std::int32_t i = 0;
      if (Take(&i, 4)) { value = ZT::RVariant(i); return RStatus::Ok(); }
      break;
    }
    default: break;
  }
  // Reached for an unknown kind or a cut-off value; the kind byte is given back and value stays
  // unchanged.
  At = start;
  return RStatus::Fail();
}

RStatus QVLoad::Read(float& value) { return Take(&value, 4) ? RStatus::Ok() : RStatus::Fail(); }
RStatus QVLoad::Read(std::uint32_t& value) { return Take(&value, 4) ? RStatus::Ok() : RStatus::Fail(); }
RStatus QVLoad::Read(std::int32_t& value) { return Take(&value, 4) ? RStatus::Ok() : RStatus::Fail(); }

}  // namespace QV
