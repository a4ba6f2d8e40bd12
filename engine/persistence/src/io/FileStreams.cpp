#include "qv/persistence/FileStreams.h"

#include "qv/foundation/FileUtil.h"
#include "qv/persistence/FileIo.h"
#include "qv/persistence/SafeSave.h"
#include "qv/persistence/Stream.h"

namespace QV {

namespace {

// Hands a buffer and a progress object to a stream for the length of one
// pass and takes them back on every way out.
class StreamBinding {
public:
  StreamBinding(CStream& stream, CIoBuffer& buffer, CProgress* progress) : stream_(stream) {
    stream_.SetIoBuffer(&buffer);
    stream_.SetProgress(progress);
  }
  ~StreamBinding() {
    stream_.SetIoBuffer(nullptr);
    stream_.SetProgress(nullptr);
  }
  StreamBinding(const StreamBinding&) = delete;
  StreamBinding& operator=(const StreamBinding&) = delete;

private:
  CStream& stream_;
};

}  // namespace

Result ReadStreamFromFile(CStream& stream, const WString* path, std::uint32_t lenientMask, std::uint32_t loadFlags,
                          CProgress* progress) {
  CFileIo file;
  StreamBinding binding(stream, file, progress);
  if (!path) return QV_E_INVALID_ARG;
  QV_TRY(file.Open(path));
  const Result result = stream.ReadAll(lenientMask, loadFlags);
  file.Close();
  stream.SetUserContext(static_cast<std::uint64_t>(GetFileModifiedTime(*path)));
  return result;
}

Result WriteStreamToFile(CStream& stream, const WString& target, std::uint32_t saveFlags, CProgress* progress) {
  CSafeSave save;
  QV_TRY(save.Begin(target));
  Result result;
  {
    StreamBinding binding(stream, save.File(), progress);
    result = stream.WriteAll(saveFlags);
  }
  if (Failed(result)) return result;  // the temporary file goes, the target stays
  QV_TRY(save.Commit());
  return result;
}

}  // namespace QV
