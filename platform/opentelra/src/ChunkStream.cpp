#include "qv/opentelra/ChunkStream.h"

#include <cstring>

namespace QV {

using ZT::RStatus;

void QVSave::Init() {
  Bytes.clear();
  Open.clear();
}

void QVSave::Put(const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  Bytes.insert(Bytes.end(), b, b + n);
}

RStatus QVSave::BeginChunk(const WString& name) {
  const auto n = static_cast<std::uint32_t>(name.size());
  Put(&n, 4);
  Put(name.data(), 2 * name.size());
  Open.push_back(Bytes.size());
  const std::uint32_t size = 0;
  Put(&size, 4);
  return RStatus::Ok();
}

RStatus QVSave::EndChunk() {
  if (Open.empty()) return RStatus::Fail();
  const std::size_t at = Open.back();
  Open.pop_back();
  const auto size = static_cast<std::uint32_t>(Bytes.size() - at - 4);
  std::memcpy(Bytes.data() + at, &size, 4);
  return RStatus::Ok();
}

RStatus QVSave::Write(float value) { Put(&value, 4); return RStatus::Ok(); }
RStatus QVSave::Write(std::uint32_t value) { Put(&value, 4); return RStatus::Ok(); }
RStatus QVSave::Write(std::int32_t value) { Put(&value, 4); return RStatus::Ok(); }

void QVSave::GetRawData(std::vector<std::uint8_t>& out) const {
  out = Bytes;
  for (std::size_t at : Open) {
    const auto size = static_cast<std::uint32_t>(out.size() - at - 4);
    std::memcpy(out.data() + at, &size, 4);
  }
}

QVLoad::QVLoad(std::vector<std::uint8_t> bytes) : Bytes(std::move(bytes)) {}

bool QVLoad::Take(void* p, std::size_t n) {
  if (Limit() - At < n) return false;
  std::memcpy(p, Bytes.data() + At, n);
  At += n;
  return true;
}

bool QVLoad::Peek(WString& name, std::size_t& payload, std::size_t& size) const {
  const std::size_t limit = Limit();
  std::size_t at = At;
  std::uint32_t n = 0;
  if (limit - at < 4) return false;
  std::memcpy(&n, Bytes.data() + at, 4);
  at += 4;
  if ((limit - at) / 2 < n) return false;
  name.resize(n);
  if (n != 0) std::memcpy(name.data(), Bytes.data() + at, 2 * std::size_t(n));
  at += 2 * std::size_t(n);
  std::uint32_t s = 0;
  if (limit - at < 4) return false;
  std::memcpy(&s, Bytes.data() + at, 4);
  at += 4;
  if (limit - at < s) return false;
  payload = at;
  size = s;
  return true;
}

RStatus QVLoad::BeginChunk(const WString& name) {
  WString found;
  std::size_t payload = 0, size = 0;
  if (!Peek(found, payload, size) || found != name) return RStatus::Fail();
  At = payload;
  Ends.push_back(payload + size);
  return RStatus::Ok();
}

RStatus QVLoad::EndChunk() {
  if (Ends.empty()) return RStatus::Fail();
  At = Ends.back();
  Ends.pop_back();
  return RStatus::Ok();
}

RStatus QVLoad::IsChunk(const WString& name, bool& is) {
  WString found;
  std::size_t payload = 0, size = 0;
  is = Peek(found, payload, size) && found == name;
  return RStatus::Ok();
}

RStatus QVLoad::Read(float& value) { return Take(&value, 4) ? RStatus::Ok() : RStatus::Fail(); }
RStatus QVLoad::Read(std::uint32_t& value) { return Take(&value, 4) ? RStatus::Ok() : RStatus::Fail(); }
RStatus QVLoad::Read(std::int32_t& value) { return Take(&value, 4) ? RStatus::Ok() : RStatus::Fail(); }

}  // namespace QV
