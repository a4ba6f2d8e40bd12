/*
 * Implements two records: a map from key objects to value objects, and a packer that stores named
 * files as byte buffers. The map reads its ids in Load, remembers how many pairs they make, and
 * builds the pairs in ResolveReferences. It is saved in order of the keys' ids and not in order of
 * insertion. The packer keeps names and buffers in two parallel lists, so entry i of one belongs
 * to entry i of the other, and each method that changes them must keep their lengths equal. Buffer
 * contents are reached only between Map and UnMap.
 */
#include "qv/charcreate/DeformDataMap.h"

#include <algorithm>
#include <new>

#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/MemberLink.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

// The largest length that fits the 32-bit field in the stream: 4294967295 bytes, one short of 4
// GiB.
constexpr std::uint64_t kLargestPackedFile = 0xFFFFFFFFull;

}  // namespace

// ---------------------------------------------------------------- deform-data map

Result CDeformDataMapCustomData::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CDeformDataMapCustomData>(out);
}

// Keys are compared by address with a search through all pairs, so the cost grows with the size of
// the map. A key already present keeps its value and the call returns QV_NOTHING, which is not a
// failure. Null is treated as a key like any other and can therefore occur once.
Result CDeformDataMapCustomData::Insert(CBase* key, CBase* value) {
  for (const CPair& p : Pairs)
    if (p.Key.Get() == key) return QV_NOTHING;
  try {
    Pairs.push_back(CPair{key, value});
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

std::vector<std::pair<CBase*, CBase*>> CDeformDataMapCustomData::GetPairs() const {
  std::vector<std::pair<CBase*, CBase*>> out;
  for (const CPair& p : Pairs) out.emplace_back(p.Key.Get(), p.Value.Get());
  // A null key sorts as id 0. Keys with the ids 9, null and 4 come out as null, 4, 9, and the
  // stable sort keeps the insertion order among equal ids.
  auto id = [](const CBase* b) { return b != nullptr ? b->GetNorqID() : 0; };
  std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) { return id(a.first) < id(b.first); });
  return out;
}

Result CDeformDataMapCustomData::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CDeformDataMapCustomData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CCustomData::CopyTo(target, displaced));
  auto* t = ObjectCast<CDeformDataMapCustomData>(target);
  // The copy refers to the same key and value objects; none of them is cloned.
  if (t != nullptr && t != this) t->Pairs = Pairs;
  return QV_OK;
}

Result CDeformDataMapCustomData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CCustomData::Load(stream, link, progress));
  Pairs.clear();
  std::uint32_t n = 0;
  QV_TRY(ReadU32(stream, n));
  // A pair takes two 64-bit ids, so three pairs need 48 bytes. The count is checked before the
  // loop relies on it.
  QV_TRY(CheckStreamCount(stream, n, 16));
  for (std::uint32_t i = 0; i < n; ++i) {
    QV_TRY(StreamReadObjectReference64(stream, link));
    QV_TRY(StreamReadObjectReference64(stream, link));
  }
  // The pairs cannot be built yet, since only ids are known. ResolveReferences needs this number
  // to take exactly as many ids as were read here.
  PendingPairs = n;
  return QV_OK;
}

Result CDeformDataMapCustomData::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CCustomData::ResolveReferences(stream, link));
  const std::size_t n = PendingPairs;
  PendingPairs = 0;
  Pairs.clear();
  for (std::size_t i = 0; i < n; ++i) {
    // Key and value are fetched in two statements because the order in which function arguments
    // are evaluated is not fixed. Written inside the Insert call, the two could be swapped. Both
    // are taken even for a repeated key, which keeps the later ids in step.
    CBase* key = ResolveNextReference(stream, link, nullptr);
    CBase* value = ResolveNextReference(stream, link, nullptr);
    const Result r = Insert(key, value);  // a key met again keeps its first value
    if (Failed(r)) return r;
  }
  return QV_OK;
}

Result CDeformDataMapCustomData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  // Writing the sorted pairs makes the output independent of the order in which keys with
  // different ids were inserted.
  const auto pairs = GetPairs();
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(pairs.size())));
  for (const auto& [key, value] : pairs) {
    QV_TRY(WriteObjectReference(stream, key));
    QV_TRY(WriteObjectReference(stream, value));
  }
  return QV_OK;
}

std::uint64_t CDeformDataMapCustomData::GetMemorySize() const {
  return CCustomData::GetMemorySize() + 48 + Pairs.size() * sizeof(CPair);
}

// ---------------------------------------------------------------- file packer

Result CMorphingFilePacker::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CMorphingFilePacker>(out); }

Result CMorphingFilePacker::AddFile(const WString& name, const std::uint8_t* bytes, std::uint64_t size) {
  // Refusing the size here keeps out a file that Save could not write.
  if (size > kLargestPackedFile) return QV_E_RANGE;
  CMmfBuffer<std::uint8_t> buffer;
  // An empty file skips the copy, so bytes may be null when size is 0.
  if (size > 0) QV_TRY(buffer.Assign(size, bytes));
  try {
    FileNames.push_back(name);
    FileBuffers.push_back(std::move(buffer));
  } catch (const std::bad_alloc&) {
    // If the name was added but the buffer was not, this drops the name again. With 3 buffers and
    // 4 names the lists go back to 3 each.
    FileNames.resize(FileBuffers.size());
    return QV_E_OUT_OF_MEMORY;
  }
  SetModified(true);
  return QV_OK;
}

// Returns a copy, so the result stays valid after the buffer is unmapped. An index out of range,
// an empty file and a failed mapping all give an empty vector, and the caller cannot tell them
// apart.
std::vector<std::uint8_t> CMorphingFilePacker::GetFile(std::size_t i) const {
  if (i >= FileBuffers.size() || FileBuffers[i].IsEmpty()) return {};
  auto& b = const_cast<CMmfBuffer<std::uint8_t>&>(FileBuffers[i]);
  const std::uint8_t* p = b.Map();
  std::vector<std::uint8_t> out;
  if (p != nullptr) out.assign(p, p + b.GetCount());
  b.UnMap();
  return out;
}

Result CMorphingFilePacker::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CMorphingFilePacker::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CCustomData::CopyTo(target, displaced));
  auto* t = ObjectCast<CMorphingFilePacker>(target);
  if (t == nullptr || t == this) return QV_OK;
  t->FileNames = FileNames;
  t->FileBuffers = FileBuffers;
  // Assigning the buffers reports no error, so a copy that failed is recognised by its count
  // differing from the source.
  for (std::size_t i = 0; i < FileBuffers.size(); ++i)
    if (t->FileBuffers[i].GetCount() != FileBuffers[i].GetCount()) return QV_E_OUT_OF_MEMORY;
  return QV_OK;
}

Result CMorphingFilePacker::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CCustomData::Load(stream, link, progress));
  std::uint64_t n = 0;
  QV_TRY(ReadU64(stream, n));
  // Every file takes at least its name count and its length.
  QV_TRY(CheckStreamCount(stream, n, 8));
  FileBuffers.clear();
  FileNames.clear();
  // Both lists get their final length before any file is read. A file of length 0 then simply
  // keeps its empty buffer.
  FileBuffers.resize(static_cast<std::size_t>(n));
  FileNames.resize(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < FileNames.size(); ++i) {
    QV_TRY(ReadWString(stream, FileNames[i]));
    std::uint32_t length = 0;
    QV_TRY(ReadU32(stream, length));
    if (length == 0) continue;
    // The length is checked against the stream before memory is requested for it, so a damaged
    // length does not lead to a huge allocation.
    QV_TRY(CheckStreamCount(stream, length, 1));
    CMmfBuffer<std::uint8_t>& b = FileBuffers[i];
    // With no source bytes this only makes room; the read below fills it.
    QV_TRY(b.Assign(length, nullptr));
    std::uint8_t* p = b.Map();
    if (p == nullptr) return QV_E_OUT_OF_MEMORY;
    const Result r = stream.Read(p, length, length);
    // The buffer is unmapped before the result is tested, otherwise a failed read would return
    // with it still mapped.
    b.UnMap();
    QV_TRY(r);
  }
  return QV_OK;
}

Result CMorphingFilePacker::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint64_t>(FileNames.size())));
  for (std::size_t i = 0; i < FileNames.size(); ++i) {
    QV_TRY(WriteWString(stream, FileNames[i]));
    auto& b = const_cast<CMmfBuffer<std::uint8_t>&>(FileBuffers[i]);
    // The stored length has 32 bits: a larger file is refused rather than
    // written with a cut length.
    if (b.GetCount() > kLargestPackedFile) return QV_E_RANGE;
    QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(b.GetCount())));
    // For an empty file the length 0 is the whole entry after the name, matching the point where
    // Load moves on.
    if (b.IsEmpty()) continue;
    const std::uint8_t* p = b.Map();
    if (p == nullptr) return QV_E_OUT_OF_MEMORY;
    const Result r = stream.Write(p, b.GetCount());
    b.UnMap();
    QV_TRY(r);
  }
  return QV_OK;
}

void CMorphingFilePacker::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CMorphingFilePacker Member");
  visitor.EnterGroup();
  visitor.BeginGroup(u"FileBuffer");
  visitor.LeaveGroup();
  CCustomData::DescribeMembers(visitor);
}

std::uint64_t CMorphingFilePacker::GetMemorySize() const {
  std::uint64_t names = 0;
  // Each name counts 32 bytes plus 2 per character, so a name of five characters adds 42. The
  // buffers count with their object size only, not with the bytes they hold.
  for (const WString& n : FileNames) names += 32 + n.size() * 2;
  return CCustomData::GetMemorySize() + 56 + names + FileBuffers.size() * sizeof(CMmfBuffer<std::uint8_t>);
}

}  // namespace QV
