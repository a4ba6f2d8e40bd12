// The process-wide image path cache: every linked image file loads once per
// process. Keys are paths lower-cased; entries are never removed.
#pragma once

#include "qv/object/Handle.h"
#include "qv/shape2d/Image.h"

namespace QV {

// The image cached under the path, with the caller's own reference taken
// under the cache's lock (so a concurrent replacement cannot free it), or
// null.
CPointer<CImage> FindCachedImage(const WString& path);
// Stores the image under the path (a linked image first stops embedding and
// drops its kept bytes and keyed buffers); replaces an earlier entry.
bool AddImageToCache(const WString& path, CImage* image);
// Loads the file at the path into a new image (or takes the cached one when
// useCache is set) and, with useCache, enters it into the cache.
Result LoadCachedImage(const WString& path, bool useCache, CPointer<CImage>& image);
// Empties the cache (for tests).
void ClearImageCacheForTests();

}  // namespace QV
