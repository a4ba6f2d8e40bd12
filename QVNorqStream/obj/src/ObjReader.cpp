// Reading OBJ files and MTL libraries into the stream's collections.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <set>

#include "ObjText.h"
#include "qv/foundation/FileUtil.h"
#include "qv/foundation/NameText.h"
#include "qv/foundation/Path.h"
#include "qv/objstream/ObjStream.h"
#include "qv/progress/Progress.h"

namespace QV {

using namespace objtext;

void ObjMaterialRecord::Reset() {
  WString name = std::move(Name);
  *this = ObjMaterialRecord();
  Name = std::move(name);
}

CObjStream::CObjStream() = default;
CObjStream::~CObjStream() = default;

bool CObjStream::Cancelled() const { return Progress && Progress->IsCancelled(); }

ObjFaceGroup& CObjStream::FindOrCreateGroup(const WString& name) {
  auto it = Groups.find(name);
  if (it == Groups.end()) {
    it = Groups.emplace(name, ObjFaceGroup()).first;
    it->second.Name = name;
  }
  return it->second;
}

namespace {

// One corner index: an optional sign and decimal digits. False when the
// text holds no number; values beyond 32 bits saturate.
bool ParseIndex(const char*& p, const char* end, std::int64_t& value) {
  bool negative = false;
  const char* q = p;
  if (q < end && (*q == '-' || *q == '+')) negative = *q++ == '-';
  if (q >= end || *q < '0' || *q > '9') return false;
  std::int64_t v = 0;
  while (q < end && *q >= '0' && *q <= '9') {
    if (v < (1ll << 40)) v = v * 10 + (*q - '0');
    ++q;
  }
  p = q;
  value = negative ? -v : v;
  return true;
}

// Opens a file for reading, regular files only (after following links): a
// name that leads to a device, a pipe or a folder would block the read or
// never end. The file is opened without blocking, so that a pipe without a
// writer cannot hold the open itself, and files beyond the size any model
// takes are refused.
std::FILE* OpenRegularFile(const WString& path) {
  const int fd = ::open(ToNativePath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > kMaxTextFile ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "r");
  if (!file) ::close(fd);
  return file;
}

// The size of an open file, 0 when unknown.
std::uint64_t FileSizeOf(std::FILE* file) {
  struct stat info;
  if (::fstat(::fileno(file), &info) != 0 || info.st_size < 0) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

std::int32_t Saturate(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN + 2, INT32_MAX));
}

}  // namespace

Result CObjStream::Load(const WString& path) {
  Scene.Reset();
  ObjectName = GetFileTitle(path);
  ObjFolder = AppendBackslash(GetFolderPath(path));
  if (Cancelled()) return QV_CANCELLED;
  Options.clear();
  Records.clear();
  std::FILE* file = OpenRegularFile(path);
  if (!file) return QV_E_IO;
  BeginProgressRange(Progress, 0.5f);
  const Result read = ReadObj(file);
  std::fclose(file);
  if (StopsCaller(read)) return read;
  EndProgressRange(Progress, true);
  if (ReadNormals && Normals.empty()) ReadNormals = false;
  if (RequireTextureCoordinates && TexCoords.empty()) return QV_E_BAD_DATA;
  if (Cancelled()) return QV_CANCELLED;
  QV_TRY_STOP(AssignSmoothingNormals());
  if (Cancelled()) return QV_CANCELLED;
  QV_TRY_STOP(BuildSceneNodes());
  if (Cancelled()) return QV_CANCELLED;
  // Every mesh under the new root was built by this load, which computed
  // its bound and (unless normals were read) its vertex normals as its last
  // change: computing them once more over the finished meshes would give the
  // same values.
  return QV_OK;
}

Result CObjStream::ReadObj(std::FILE* file) {
  CurrentGroup = u"default";
  CurrentGroupRecord = nullptr;
  CurrentMaterial.clear();
  CurrentMaterialIndex = 0;
  CurrentSmoothing = -1;
  SmoothingUsed = false;
  std::set<WString> readLibraries;
  CLineReader reader(file);
  const std::uint64_t size = FileSizeOf(file);
  std::string_view line;
  try {
    while (reader.Next(line)) {
      // The read reports how far it got now and then, and stops when the
      // caller cancels.
      if (Progress != nullptr && reader.Pieces() % 4096 == 0) {
        const std::uint64_t at = reader.Offset();
        const float done = size > 0 && at > 0 ? static_cast<float>(static_cast<double>(at) / static_cast<double>(size)) : 0.0f;
        if (Progress->SetValue(done) == QV_CANCELLED || Cancelled()) return QV_CANCELLED;
      }
      std::string_view rest = line;
      std::string_view keyword = NextToken(rest);
      if (keyword.empty() || keyword[0] == '#' || keyword[0] == '$') continue;
      const char k0 = static_cast<char>(keyword[0] | 0x20);
      if (keyword.size() == 1 && k0 == 'v') {
        CVector3<float> v;
        ReadFloat(rest, v.x) && ReadFloat(rest, v.y) && ReadFloat(rest, v.z);
        // A position that is not a finite float (NaN, infinite, beyond the
        // float range) would poison every bound and joint made from it.
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return QV_E_INVALID_ARG;
        Positions.push_back(v);
      } else if (keyword.size() == 1 && k0 == 'f') {
        QV_TRY(ReadFace(rest));
      } else if (EqualsNoCase(keyword, "vt")) {
        CVector3<float> v;
        ReadFloat(rest, v.x) && ReadFloat(rest, v.y) && ReadFloat(rest, v.z);
        TexCoords.push_back(v);
      } else if (EqualsNoCase(keyword, "vn")) {
        CVector3<float> v;
        ReadFloat(rest, v.x) && ReadFloat(rest, v.y) && ReadFloat(rest, v.z);
        Normals.push_back(v);
      } else if (keyword.size() == 1 && k0 == 'g') {
        CurrentGroup = ReadName(rest, u"default");
        CurrentGroupRecord = nullptr;
      } else if (keyword.size() == 1 && k0 == 'o') {
        ObjectName = ReadName(rest, u"");
      } else if (keyword.size() == 1 && k0 == 's') {
        std::string_view token = NextToken(rest);
        if (token.empty()) continue;
        std::int32_t id = 0;
        if (EqualsNoCase(token, "on")) {
          id = 0;
        } else if (EqualsNoCase(token, "off")) {
          id = -1;
        } else {
          std::string_view t = token;
          if (!ReadInt(t, id)) id = 0;
        }
        CurrentSmoothing = id;
        if (id >= 0) {
          // Collected here and sorted once after the read: inserting each in
          // order would move the whole list for every id in falling order.
          if (SmoothingIds.empty() || SmoothingIds.back() != id) SmoothingIds.push_back(id);
          SmoothingUsed = true;
        }
      } else if (EqualsNoCase(keyword, "usemtl")) {
        CurrentMaterial = UnescapeName(ReadName(rest, u"Default_Material_Name"));
        auto [it, added] = UsedMaterialIndex.emplace(CurrentMaterial, static_cast<std::uint32_t>(UsedMaterialNames.size()));
        if (added) UsedMaterialNames.push_back(CurrentMaterial);
        CurrentMaterialIndex = it->second;
      } else if (EqualsNoCase(keyword, "mtllib")) {
        const WString name = AnsiToWide(TrimBlanks(rest));
        // Each library is read once: a repeated one would only add records
        // that the first ones hide, and a file of many such lines would grow
        // the list by the library's size each time.
        if (!readLibraries.insert(ObjFolder + name).second) continue;
        std::FILE* mtl = OpenRegularFile(ObjFolder + name);
        if (!mtl) continue;
        ReadMtl(mtl);
        std::fclose(mtl);
        BuildMaterials();  // a library that cannot be built leaves the read going on
      }
    }
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  if (reader.TooLong()) return QV_E_BAD_DATA;
  // Smoothing ids become their rank among the ids used; others not in the
  // set become 0, and -1 stays.
  std::sort(SmoothingIds.begin(), SmoothingIds.end());
  SmoothingIds.erase(std::unique(SmoothingIds.begin(), SmoothingIds.end()), SmoothingIds.end());
  SmoothingIdCount = SmoothingIds.size();
  for (CObjFaceData& face : Faces) {
    if (face.SmoothingId < 0) continue;
    auto at = std::lower_bound(SmoothingIds.begin(), SmoothingIds.end(), face.SmoothingId);
    face.SmoothingId =
        (at != SmoothingIds.end() && *at == face.SmoothingId) ? static_cast<std::int32_t>(at - SmoothingIds.begin()) : 0;
  }
  return QV_OK;
}

// The corners of one f line: per blank-delimited token the position, texture
// coordinate and (when normals are read) normal index, each one-based, or
// relative to the end of its list when negative; -1 where the token has none.
Result CObjStream::ReadFace(std::string_view rest) {
  const std::size_t first = CornerPositions.size();
  // The corner lists are indexed by 32 bits, and so are the faces of a group.
  if (first > UINT32_MAX - kMaxLine || Faces.size() >= static_cast<std::size_t>(INT32_MAX)) return QV_E_OUT_OF_MEMORY;
  const int slots = ReadNormals ? 3 : 2;
  const std::int64_t counts[3] = {static_cast<std::int64_t>(Positions.size()),
                                  static_cast<std::int64_t>(TexCoords.size()),
                                  static_cast<std::int64_t>(Normals.size())};
  List<std::int32_t>* lists[3] = {&CornerPositions, &CornerTexCoords, &CornerNormals};
  auto addCorner = [&](const std::int32_t (&index)[3]) {
    const std::size_t at = CornerPositions.size();
    CornerPositions.push_back(index[0]);
    for (int slot = 1; slot < 3; ++slot) {
      List<std::int32_t>& list = *lists[slot];
      if (list.empty() && index[slot] == -1) continue;  // the list keeps meaning "all -1"
      if (list.size() < at) list.resize(at, -1);
      list.push_back(index[slot]);
    }
  };
  const char* p = rest.data();
  const char* const lineEnd = p + rest.size();
  while (true) {
    while (p < lineEnd && IsBlank(*p)) ++p;
    if (p >= lineEnd) break;
    // Most corners are a plain position number.
    const char* q = p;
    std::int64_t plain = 0;
    while (q < lineEnd && static_cast<unsigned>(*q - '0') < 10u) {
      if (plain < (1ll << 40)) plain = plain * 10 + (*q - '0');
      ++q;
    }
    if (q > p && (q == lineEnd || IsBlank(*q))) {
      addCorner({Saturate(plain), -1, -1});
      p = q;
      continue;
    }
    const char* end = p;
    while (end < lineEnd && !IsBlank(*end)) ++end;
    std::int32_t index[3] = {-1, -1, -1};
    for (int slot = 0; slot < slots; ++slot) {
      if (p < end && *p == '/') ++p;
      if (p >= end) break;
      if (*p == '/') continue;
      std::int64_t value = 0;
      if (!ParseIndex(p, end, value)) break;
      if (value < 0) value += counts[slot] + 1;
      index[slot] = Saturate(value);
    }
    p = end;
    addCorner(index);
  }
  // Lists filled so far keep one entry per corner.
  for (int slot = 1; slot < 3; ++slot) {
    List<std::int32_t>& list = *lists[slot];
    if (!list.empty() && list.size() < CornerPositions.size()) list.resize(CornerPositions.size(), -1);
  }
  return AddFace(first);
}

Result CObjStream::AddFace(std::size_t firstCorner) {
  const std::int32_t faceIndex = static_cast<std::int32_t>(Faces.size());
  CObjFaceData face;
  face.FirstCorner = static_cast<std::uint32_t>(firstCorner);
  face.SmoothingId = CurrentSmoothing;
  face.Material = CurrentMaterialIndex;
  Faces.push_back(face);
  if (!CurrentGroupRecord) CurrentGroupRecord = &FindOrCreateGroup(CurrentGroup);
  ObjFaceGroup& group = *CurrentGroupRecord;
  group.Faces.push_back(faceIndex);
  const std::size_t end = CornerPositions.size();
  if (end == firstCorner) {
    if (MaxFacesPerGroup != 0 && group.Faces.size() > MaxFacesPerGroup) return QV_E_RANGE;
    return QV_OK;
  }
  const bool convertUv = !TexCoords.empty() && !CornerTexCoords.empty() && CornerTexCoords[firstCorner] >= 0;
  const bool convertNormals =
      ReadNormals && !Normals.empty() && !CornerNormals.empty() && CornerNormals[firstCorner] >= 0;
  auto convert = [&](std::int32_t* values, ObjIndexRange& range, std::map<std::int32_t, std::int32_t>& map) {
    if (ReindexPerGroup) {
      for (std::size_t c = firstCorner; c < end; ++c) {
        std::int32_t& value = values[c];
        value -= 1;
        if (value < 0) continue;  // names no element; rejected when the mesh is built
        auto [it, added] = map.emplace(value, static_cast<std::int32_t>(map.size()));
        value = it->second;
      }
    } else {
      std::int32_t lo = range.Min, hi = range.Max;
      for (std::size_t c = firstCorner; c < end; ++c) {
        std::int32_t& value = values[c];
        value -= 1;
        if (value < 0) continue;
        if (lo < 0 || value < lo) lo = value;
        if (hi < 0 || value > hi) hi = value;
      }
      range.Min = lo;
      range.Max = hi;
    }
  };
  convert(CornerPositions.data(), group.PositionRange, group.PositionMap);
  if (convertUv) convert(CornerTexCoords.data(), group.TexCoordRange, group.TexCoordMap);
  if (convertNormals) convert(CornerNormals.data(), group.NormalRange, group.NormalMap);
  if (MaxFacesPerGroup != 0 && group.Faces.size() > MaxFacesPerGroup) return QV_E_RANGE;
  return QV_OK;
}

Result CObjStream::ReadMtl(std::FILE* file) {
  // "Resource__NAME" and "Shader__NAME" keywords: the NAME after the prefix,
  // at least one character and no line break.
  auto suffix = [](const std::string& key, std::string_view prefix, std::string& name) {
    if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0) return false;
    if (key.find_first_of("\r\n", prefix.size()) != std::string::npos) return false;
    name = key.substr(prefix.size());
    return true;
  };
  struct MapKeyword {
    const char* Keyword;
    EObjTexturePath Path;
  };
  static const MapKeyword kMaps[] = {
      {"map_Kd", OTP_DIFFUSE},   {"map_Bump", OTP_BUMP},    {"bump", OTP_BUMP},          {"map_D", OTP_OPACITY},
      {"map_refl", OTP_REFLECTION}, {"map_Ks", OTP_SPECULAR}, {"map_Pm", OTP_METALLIC},  {"map_Pr", OTP_ROUGHNESS},
      {"glow", OTP_GLOW},        {"disp", OTP_DISPLACEMENT}, {"blend", OTP_BLEND},       {"refr", OTP_REFRACTION},
      {"ao", OTP_AO},            {"norm", OTP_NORMAL}};
  ObjMaterialRecord current;
  CLineReader reader(file);
  std::string_view line;
  while (reader.Next(line)) {
    std::string_view rest = line;
    std::string_view keyword = NextToken(rest);
    if (keyword.empty() || keyword[0] == '#' || keyword[0] == '$') continue;
    if (EqualsNoCase(keyword, "newmtl")) {
      if (!current.Name.empty()) {
        MaterialRecords.push_back(current);
        current.Reset();
      }
      current.Name = UnescapeName(ReadName(rest, u"Default_Material_Name"));
    } else if (EqualsNoCase(keyword, "Ka") || EqualsNoCase(keyword, "Kd") || EqualsNoCase(keyword, "Ks")) {
      const char c = static_cast<char>(keyword[1] | 0x20);
      CVector3<float>& v = c == 'a' ? current.Ka : c == 'd' ? current.Kd : current.Ks;
      ReadFloat(rest, v.x) && ReadFloat(rest, v.y) && ReadFloat(rest, v.z);
    } else if (EqualsNoCase(keyword, "d")) {
      ReadFloat(rest, current.d);
    } else if (EqualsNoCase(keyword, "Tr")) {
      float t = 1.0f - current.d;
      if (ReadFloat(rest, t)) current.d = 1.0f - t;
    } else if (EqualsNoCase(keyword, "Ns")) {
      ReadFloat(rest, current.Ns);
    } else if (EqualsNoCase(keyword, "illum")) {
      ReadInt(rest, current.illum);
    } else if (EqualsNoCase(keyword, "refl")) {
      NextToken(rest);
      NextToken(rest);
      current.Textures[OTP_REFLECTION] = AnsiToWide(TrimBlanks(rest));
    } else {
      bool matched = false;
      for (const MapKeyword& m : kMaps) {
        if (EqualsNoCase(keyword, m.Keyword)) {
          current.Textures[m.Path] = AnsiToWide(TrimBlanks(rest));
          matched = true;
          break;
        }
      }
      if (matched) continue;
      const std::string key(keyword);
      std::string name;
      if (suffix(key, "Resource__", name)) {
        current.Resources[AnsiToWide(name)] = AnsiToWide(TrimBlanks(rest));
      } else if (suffix(key, "Shader__", name)) {
        current.Shaders[AnsiToWide(name)] = AnsiToWide(TrimBlanks(rest));
      }
    }
  }
  if (reader.TooLong()) return QV_E_BAD_DATA;
  if (!current.Name.empty()) MaterialRecords.push_back(std::move(current));
  return QV_OK;
}

}  // namespace QV
