/*
 * Keeps one shared image per file path, so that linked images naming the same file use one object.
 * Paths are normalised into map keys, and a mutex guards the map. LoadCachedImage looks a path up,
 * loads it on a miss and registers the result.
 */
#include "qv/shape2d/ImageCache.h"

#include <map>
#include <mutex>

#include "qv/foundation/Path.h"

namespace QV {
namespace {

struct Cache {
  std::mutex Lock;
  std::map<WString, CPointer<CImage>> Images;
};

// Never deleted, so it can still be used while other statics are destroyed at exit.
Cache& GetCache() {
  static Cache* c = new Cache();
  return *c;
}

// Folds ASCII letters only: "C:/Art/A.png" becomes "c:\art\a.png".
WString Key(const WString& path) {
  WString k = path;
  for (char16_t& c : k)
    if (c >= u'A' && c <= u'Z')
      c = static_cast<char16_t>(c - u'A' + u'a');
    else if (c == u'/')
      c = u'\\';  // both separators name the same file
  return k;
}

}  // namespace

CPointer<CImage> FindCachedImage(const WString& path) {
  const WString key = Key(path);
  Cache& c = GetCache();
  std::lock_guard<std::mutex> guard(c.Lock);
  auto it = c.Images.find(key);
  return it == c.Images.end() ? CPointer<CImage>() : it->second;
}

bool AddImageToCache(const WString& path, CImage* image) {
  const WString key = Key(path);
  // A linked image is stored by name, so it needs no embedded data.
  if (image && !image->GetLinkName().empty()) {
    image->SetEnableEmbed(false);
    image->DropKeptBytes();
    image->KeyedBuffers().clear();
  }
  CPointer<CImage> old;
  {
    Cache& c = GetCache();
    std::lock_guard<std::mutex> guard(c.Lock);
    CPointer<CImage>& slot = c.Images[key];
    old = std::move(slot);
    slot = image;
  }
  return true;  // the replaced image is released outside the lock
}

Result LoadCachedImage(const WString& given, bool useCache, CPointer<CImage>& image) {
  const WString path = ToBackslashPath(given);
  if (useCache)
    image = FindCachedImage(path);
  else
    image.Reset();
  if (!image) {
    CImage* made = new (std::nothrow) CImage(1);
    if (!made) return QV_E_OUT_OF_MEMORY;
    image = made;
    QV_TRY(image->LoadFromFile(path, nullptr));
    image->SetName(path);
    if (useCache) {
      // Must precede AddImageToCache, which tests the link name.
      image->SetFilePath(path);
      AddImageToCache(path, image.Get());
    }
  }
  return QV_OK;
}

void ClearImageCacheForTests() {
  std::map<WString, CPointer<CImage>> old;
  Cache& c = GetCache();
  // Destroyed before old, so the images are released after unlocking.
  std::lock_guard<std::mutex> guard(c.Lock);
  old.swap(c.Images);
}

}  // namespace QV
