// The library's chunk streams over a byte buffer: named chunks holding
// plain values, nested to any depth. A chunk is a u32 name length, the
// UTF-16 name, a u32 payload size and the payload; floats and integers are
// 4 little-endian bytes, a variant is a kind byte (0 empty, 1 float,
// 2 int32) and, when not empty, its 4 bytes. A reader skips what it did not
// read of a chunk when it leaves it, so unknown chunks pass unseen.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/opentelra/PluginControl.h"

namespace QV {

class QVSave final : public ZT::RISave {
 public:
  // Empties the buffer; call before use.
  void Init();
  ZT::RStatus BeginChunk(const WString& name) override;
  ZT::RStatus EndChunk() override;
  ZT::RStatus Write(const ZT::RVariant& value) override;
  ZT::RStatus Write(float value) override;
  ZT::RStatus Write(std::uint32_t value) override;
  ZT::RStatus Write(std::int32_t value) override;
  // The bytes written; chunks still open are closed in the copy.
  void GetRawData(std::vector<std::uint8_t>& out) const;

 private:
  // False when the buffer cannot grow (or past 4 GiB, where the sizes end).
  bool Put(const void* p, std::size_t n);
  std::vector<std::uint8_t> Bytes;
  std::vector<std::size_t> Open;  // offsets of the size fields of open chunks
};

class QVLoad final : public ZT::RILoad {
 public:
  explicit QVLoad(std::vector<std::uint8_t> bytes);
  ZT::RStatus BeginChunk(const WString& name) override;
  ZT::RStatus BeginChunk() override;
  ZT::RStatus EndChunk() override;
  ZT::RStatus IsChunk(const WString& name, bool& is) override;
  ZT::RStatus Read(ZT::RVariant& value) override;
  ZT::RStatus Read(float& value) override;
  ZT::RStatus Read(std::uint32_t& value) override;
  ZT::RStatus Read(std::int32_t& value) override;
  std::uint64_t BytesLeft() const override { return Limit() - At; }

 private:
  std::size_t Limit() const { return Ends.empty() ? Bytes.size() : Ends.back(); }
  bool Peek(WString& name, std::size_t& payload, std::size_t& size) const;
  bool Take(void* p, std::size_t n);
  std::vector<std::uint8_t> Bytes;
  std::size_t At = 0;
  std::vector<std::size_t> Ends;
  std::vector<WString> Names;  // of the open chunks
};

}  // namespace QV
