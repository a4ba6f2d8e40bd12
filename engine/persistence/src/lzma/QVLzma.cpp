/*
 * Packs and unpacks byte blocks with the LZMA SDK in a container of its own: five bytes of encoder
 * properties, the unpacked size in eight bytes, then the compressed data. Encode takes its
 * settings from a property file or the SDK defaults, allocates the container and hands it to the
 * caller. Decode checks the stored size before it lets the SDK write, then checks that the stream
 * really ended. Both turn SDK result codes into Result values.
 */
#include "qv/persistence/QVLzma.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include <lzma/LzmaDec.h>
#include <lzma/LzmaEnc.h>

#include "qv/progress/Progress.h"

namespace QV {

namespace {

void* SdkAlloc(void*, size_t size) { return std::malloc(size); }
void SdkFree(void*, void* address) { std::free(address); }
ISzAlloc g_sdkAlloc = {SdkAlloc, SdkFree};

// The property record and the SDK's record name their members alike; the
// values go across as the target's types.
template <class From, class To>
void CopyEncoderProps(const From& f, To& t) {
  const auto set = [](auto& to, auto from) { to = static_cast<std::remove_reference_t<decltype(to)>>(from); };
  set(t.level, f.level);
  set(t.dictSize, f.dictSize);
  set(t.lc, f.lc);
  set(t.lp, f.lp);
  set(t.pb, f.pb);
  set(t.algo, f.algo);
  set(t.fb, f.fb);
  set(t.btMode, f.btMode);
  set(t.numHashBytes, f.numHashBytes);
  set(t.mc, f.mc);
  set(t.writeEndMark, f.writeEndMark);
  set(t.numThreads, f.numThreads);
}

CLzmaEncProps ToSdkProps(const SLzmaEncoderProps& p) {
  CLzmaEncProps sdk;
  LzmaEncProps_Init(&sdk);  // also the size hint, which the property record does not carry
  CopyEncoderProps(p, sdk);
  return sdk;
}

// Reports the encoder's progress as ranges that together span the whole
// source, each the share of the source taken in since the last report. It
// never stops the encoder.
struct ProgressAdapter {
  // Must stay the first member: the SDK hands Report the address of this record, which is cast
  // back to the adapter.
  ICompressProgress vtable;
  CProgress* progress;
  std::uint64_t total;
  std::uint64_t reported = 0;

  static SRes Report(void* self, UInt64 inSize, UInt64) {
    auto* a = static_cast<ProgressAdapter*>(self);
    // The SDK passes all ones for an unknown size. Counts that do not advance are dropped, and a
    // total of zero would divide by zero below.
    if (inSize == static_cast<UInt64>(-1) || inSize <= a->reported || a->total == 0) return SZ_OK;
    const std::uint64_t in = inSize > a->total ? a->total : inSize;
    // With a total of 1000 and 250 already reported, an inSize of 400 gives a range of 0.15.
    a->progress->BeginRange(static_cast<float>(in - a->reported) / static_cast<float>(a->total));
    a->progress->EndRange(true);
    a->reported = in;
    return SZ_OK;
  }
};

}  // namespace

SLzmaEncoderProps DefaultLzmaEncoderProps() {
  CLzmaEncProps sdk;
  LzmaEncProps_Init(&sdk);
  SLzmaEncoderProps p;
  CopyEncoderProps(sdk, p);
  return p;
}

std::uint64_t CQVLzma::StoredUnpackSize(const void* header) {
  const auto* h = static_cast<const std::uint8_t*>(header);
  std::uint64_t size = 0;
  // The size is little-endian, so the loop starts at the highest byte: bytes 5 and 6 holding 0x10
  // and 0x02, the rest zero, give 0x0210, or 528.
  for (int i = 7; i >= 0; --i) size = (size << 8) | h[5 + i];
  return size;
}

Result CQVLzma::Encode(const void* source, std::uint64_t sourceLength, std::uint8_t*& out,
                       std::uint64_t& outLength, CProgress* progress, const WString* propertyFile) {
  if (sourceLength > kMaxSourceLength) return QV_E_RANGE;
  if (!source && sourceLength) return QV_E_INVALID_ARG;
  const std::uint64_t capacity = EncodeCapacity(sourceLength);
  auto* buffer = new (std::nothrow) std::uint8_t[capacity]();
  if (!buffer) return QV_E_OUT_OF_MEMORY;
  // The caller owns the block from here on, even when encoding fails later, and frees it with
  // delete[]. The returns above leave out untouched.
  out = buffer;
  outLength = capacity;

  SLzmaEncoderProps props;  // all zero until read
  if (propertyFile) {
    // progress is this call's own copy, so the file can switch reports off without changing the
    // caller's pointer.
    const Result read = ReadLzmaEncoderProps(props, progress, *propertyFile);
    if (read == QV_E_FILE_NOT_FOUND) props = DefaultLzmaEncoderProps();
  } else {
    props = DefaultLzmaEncoderProps();
  }

  for (int i = 0; i < 8; ++i) buffer[5 + i] = static_cast<std::uint8_t>(sourceLength >> (8 * i));

  const CLzmaEncProps sdkProps = ToSdkProps(props);
  SizeT destLen = static_cast<SizeT>(capacity - kHeaderSize);
  SizeT propsSize = LZMA_PROPS_SIZE;
  static const Byte kEmpty = 0;
  ProgressAdapter adapter{{&ProgressAdapter::Report}, progress, sourceLength};
  // The SDK writes the property bytes to the head of the container, in front of the size stored
  // above. destLen goes in as the room left and comes back as the length used.
  const SRes res = LzmaEncode(buffer + kHeaderSize, &destLen, source ? static_cast<const Byte*>(source) : &kEmpty,
                              static_cast<SizeT>(sourceLength), &sdkProps, buffer, &propsSize, 0,
                              progress ? &adapter.vtable : nullptr, &g_sdkAlloc, &g_sdkAlloc);
  switch (res) {
    case SZ_OK:
      outLength = destLen + kHeaderSize;
      return QV_OK;
    case SZ_ERROR_MEM:
      return QV_E_OUT_OF_MEMORY;
    case SZ_ERROR_PARAM:
      return QV_E_INVALID_ARG;
    case SZ_ERROR_OUTPUT_EOF:
      return QV_E_RANGE;
    default:
      return QV_E_IO;
  }
}

Result CQVLzma::Decode(const void* container, std::uint64_t containerLength, void* dest, std::uint64_t destLength,
                       CProgress*) {
  if (!container || containerLength < kHeaderSize) return QV_E_INVALID_ARG;
  const auto* bytes = static_cast<const std::uint8_t*>(container);
  // The stored size must be one we could have written and must fill the
  // destination exactly; a shorter result would leave bytes that were never
  // decoded.
  const std::uint64_t stored = StoredUnpackSize(bytes);
  if (stored > kMaxSourceLength || stored != destLength) return QV_E_BAD_DATA;
  if (!dest && destLength) return QV_E_INVALID_ARG;

  static Byte empty = 0;
  SizeT destLen = static_cast<SizeT>(destLength);
  SizeT srcLen = static_cast<SizeT>(containerLength - kHeaderSize);
  ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
  const SRes res = LzmaDecode(dest ? static_cast<Byte*>(dest) : &empty, &destLen, bytes + kHeaderSize, &srcLen,
                              bytes, LZMA_PROPS_SIZE, LZMA_FINISH_ANY, &status, &g_sdkAlloc);
  switch (res) {
    case SZ_OK:
      break;
    case SZ_ERROR_DATA:
    case SZ_ERROR_INPUT_EOF:
      return QV_E_BAD_DATA;
    case SZ_ERROR_MEM:
      return QV_E_OUT_OF_MEMORY;
    case SZ_ERROR_UNSUPPORTED:
      return QV_E_INVALID_ARG;
    default:
      return QV_E_IO;
  }
  if (destLen != destLength) return QV_E_BAD_DATA;
  // SZ_OK can also mean that the destination is full while the stream goes on; such a container is
  // refused.
  if (status != LZMA_STATUS_FINISHED_WITH_MARK && status != LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK)
    return QV_E_BAD_DATA;
  return QV_OK;
}

// ORs the low 32 bits into value, so the caller passes zero in. A larger stored size is cut here
// and then fails in Decode, which compares all 64 bits.
Result CQVLzma::ReadUnpackSize(const void* header, std::uint32_t& value) {
  if (!header) return QV_E_INVALID_ARG;
  value |= static_cast<std::uint32_t>(StoredUnpackSize(header));
  return QV_OK;
}

}  // namespace QV
