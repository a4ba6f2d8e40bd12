// Scene entry points of the OBJ stream.
#include "qv/objstream/ObjStream.h"
#include "qv/progress/Progress.h"

namespace QV {

Result LoadObjScene(CPointer<CNode>& root, WString path, const KZ::CImportObjOption& options, CProgress* progress) {
  if (progress) {
    progress->SetStepId(2000);
    progress->BeginRange(1.0f);
  }
  Result result = QV_OK;
  {
    CObjStream stream;
    const std::uint32_t flags = options.ImportFlags;
    stream.ConvertUpAxis = (flags & 1u) != 0;
    stream.ReindexPerGroup = (flags & 2u) != 0;
    stream.KeepWholeVertexList = (flags & 4u) != 0;
    stream.ReadNormals = (flags & 8u) != 0;
    result = stream.Load(path);
    if (result == QV_OK) root.Reset(ObjectCast<CNode>(stream.GetScene()));
  }
  if (progress) progress->EndRange(true);
  return result;
}

Result SaveObjScene(const WString& path, CNode* root, bool convertUpAxis) {
  if (!root) return QV_E_BAD_DATA;
  CObjStream stream;
  stream.ConvertUpAxis = convertUpAxis;
  QV_TRY(stream.SetScene(root));
  return stream.Save(path);
}

}  // namespace QV
