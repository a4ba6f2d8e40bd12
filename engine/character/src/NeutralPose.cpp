// The per-generation neutral-pose files: "NeutralBindPose" (a 16-number bind
// matrix per bone) and "NeutralBasis" (a 15-number basis transform per bone),
// read through the INI reader and cached by generation name.
#include <cstdio>
#include <string>

#include "qv/character/AvatarProfile.h"
#include "qv/foundation/NumberText.h"
#include "qv/foundation/Profile.h"
#include "qv/foundation/TextCodec.h"

namespace QV {
namespace {

// Loads two bone maps per generation on first request and hands out references to the cached
// copies. Each getter looks up the generation's entry and returns its own map if that is already
// filled; otherwise it opens the ini file, which checks the name and joins it to the configured
// folder, and reads one section bone by bone. The folder, the log sink and the cache are shared by
// the whole process, so the folder has to be set before the first successful request.
struct NeutralPoseEntry {
  std::map<WString, CTransform<float>> BasisMap;
  std::map<WString, CMatrix4<float>> BindPoseMap;
};

// One caller thread at a time, as the pose readers are used.
std::map<WString, NeutralPoseEntry>& NeutralPoseCache() {
  // A std::map keeps its elements in place when others are inserted, so references returned for
  // one generation stay valid while more are loaded.
  static std::map<WString, NeutralPoseEntry> cache;
  return cache;
}

WString& NeutralPoseFolder() {
  static WString folder;
  return folder;
}

void (*g_logSink)(const WString&) = nullptr;

void Log(const WString& line) {
  if (g_logSink) {
    g_logSink(line);
    return;
  }
  const std::string text = WideToUtf8(line);
  std::fprintf(stderr, "%s\n", text.c_str());
}

// A value is split on a copy of at most 1023 units.
constexpr std::size_t kValueUnits = 1023;

std::vector<float> Numbers(const WString& value, std::size_t wanted) {
  const WStringView text = WStringView(value).substr(0, kValueUnits);
  std::vector<float> numbers;
  std::size_t i = 0;
  auto separator = [](char16_t c) { return c == u',' || c == u' ' || c == u'\t'; };
  // A run of separators counts as one, so "1,, 2" yields two numbers and no empty field; reading
  // stops once the wanted count is reached.
  while (i < text.size() && numbers.size() < wanted) {
    while (i < text.size() && separator(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !separator(text[i])) ++i;
    // Trailing separators leave an empty token at the end, which is skipped here.
    if (i > start) numbers.push_back(WStringToFloat(text.substr(start, i - start)));
  }
  return numbers;
}

bool OpenGenerationFile(const WString& generation, CProfile& profile) {
  return OpenNeutralPoseFile(generation, profile) >= 0;
}

// The entry count, bounded by the keys the section holds (two per entry).
std::uint64_t EntryCount(const CProfile& profile, const WString& section, const WString& countKey) {
  std::uint64_t count = 0;
  profile.GetUInt64(section, countKey, count, 0);
  CProfile::Entries entries;
  if (profile.GetSectionEntries(section, entries) < 0) return 0;
  // The count key is itself an entry and the integer division drops it: three bones give 7
  // entries, and 7 / 2 = 3. A stated count of 1000 would also be cut to 3.
  return std::min<std::uint64_t>(count, entries.size() / 2);
}

template <class Value, class Parse>
void ReadSection(const CProfile& profile, const WString& section, const WString& countKey,
                 std::map<WString, Value>& map, Parse parse) {
  const std::uint64_t n = EntryCount(profile, section, countKey);
  // Keys are numbered from 1: Bone1 goes with BoneTransform1.
  for (std::uint64_t i = 1; i <= n; ++i) {
    const WString index = UInt64ToWString(i);
    WString name, text;
    profile.GetString(section, u"Bone" + index, name);
    profile.GetString(section, u"BoneTransform" + index, text);
    // When a bone name occurs twice, the later entry replaces the earlier one.
    map[name] = parse(text);
  }
}

}  // namespace

Result OpenNeutralPoseFile(const WString& generation, CProfile& profile) {
  // The name becomes part of a path, so it is checked before anything is built from it.
  if (!IsPlainGenerationName(generation)) {
    Log(u"Neutral pose: refused generation name \"" + generation + u"\"");
    return QV_E_INVALID_ARG;
  }
  const WString& folder = NeutralPoseFolder();
  if (folder.empty()) {
    Log(u"Neutral pose: no folder for \"" + generation + u".ini\"");
    return QV_E_FILE_NOT_FOUND;
  }
  WString path = folder;
  // Calling back() needs a non-empty string, which the folder check above ensures.
  if (path.back() != u'/' && path.back() != u'\\') path += u'/';
  path += generation + u".ini";
  const Result r = profile.Open(path);
  // The cast keeps a negative code at its 32 bits instead of sign-extending it to 64.
  if (r < 0) Log(u"Neutral pose: cannot read \"" + path + u"\" (" + UInt64ToWString(static_cast<std::uint32_t>(r)) + u")");
  return r;
}

// Maps already loaded stay cached; a new folder affects only later opens.
void SetNeutralPoseFolder(const WString& folder) { NeutralPoseFolder() = folder; }
void SetCharacterLogSink(void (*sink)(const WString&)) { g_logSink = sink; }

bool IsPlainGenerationName(const WString& generation) {
  if (generation.empty() || generation == u"." || generation == u"..") return false;
  // Two dots are refused anywhere, so "a..b" fails while "a.b" passes.
  if (generation.find(u"..") != WString::npos) return false;
  for (char16_t c : generation)
    if (c == u'/' || c == u'\\' || c == u':' || c < 0x20) return false;
  return true;
}

void ParseBasisTransform(const WString& text, CTransform<float>& t) {
  // The order of this table is the order of the numbers in the file: rotation 4, translation 3,
  // scale 3, stretch 4, sign 1.
  float* fields[15] = {&t.Rotate.x,  &t.Rotate.y,  &t.Rotate.z,  &t.Rotate.w,  &t.Translate.x,
                       &t.Translate.y, &t.Translate.z, &t.Scale.x,  &t.Scale.y,   &t.Scale.z,
                       &t.Stretch.x, &t.Stretch.y, &t.Stretch.z, &t.Stretch.w, &t.Sign};
  const std::vector<float> numbers = Numbers(text, 15);
  // A short text sets only the leading fields: 7 numbers fill rotation and translation and leave
  // the rest as the caller had them.
  for (std::size_t i = 0; i < numbers.size(); ++i) *fields[i] = numbers[i];
}

const std::map<WString, CMatrix4<float>>& CAvatarProfile::GetNeutralBindPose(const WString& generation) {
  NeutralPoseEntry& entry = NeutralPoseCache()[generation];
  // An empty map means not loaded, so a failed open is tried again, and logged again, on the next
  // call.
  if (!entry.BindPoseMap.empty()) return entry.BindPoseMap;
  CProfile profile;
  if (!OpenGenerationFile(generation, profile)) return entry.BindPoseMap;
  ReadSection(profile, u"NeutralBindPose", u"BindBoneCount", entry.BindPoseMap, [](const WString& text) {
    CMatrix4<float> m = CMatrix4<float>::Identity();
    const std::vector<float> numbers = Numbers(text, 16);
    // Numbers fill the matrix row by row, so number 7, counted from 0, lands in m[1][3]; cells
    // without a number keep their identity value.
    for (std::size_t i = 0; i < numbers.size(); ++i) m.m[i / 4][i % 4] = numbers[i];
    return m;
  });
  return entry.BindPoseMap;
}

const std::map<WString, CTransform<float>>& CAvatarProfile::GetNeutralBasis(const WString& generation) {
  NeutralPoseEntry& entry = NeutralPoseCache()[generation];
  // This map fills independently of the bind poses, so asking for both opens the file twice.
  if (!entry.BasisMap.empty()) return entry.BasisMap;
  CProfile profile;
  if (!OpenGenerationFile(generation, profile)) return entry.BasisMap;
  ReadSection(profile, u"NeutralBasis", u"BoneCount", entry.BasisMap, [](const WString& text) {
    // Fields the text leaves out keep a new transform's: zero scale and
    // translation, identity quaternions, factor 1.
    CTransform<float> t;
    ParseBasisTransform(text, t);
    return t;
  });
  return entry.BasisMap;
}

}  // namespace QV
