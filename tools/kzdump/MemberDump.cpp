/*
 * Prints the objects of a content file as an indented tree of their members, for the command line
 * or as a string. RunMembers registers the classes and loads the file through LoadContentFile,
 * then hands each root to PrintMembers. There a printer acts as visitor: an object describes its
 * members to it, then lists its references, which are printed one level deeper. Objects are
 * numbered when first met, so shared and circular references end in a short back reference.
 */
#include "MemberDump.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <sstream>
#include <system_error>

#include "qv/audio/AudioClasses.h"
#include "qv/cameralight/CameraControls.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/charcreate/CharCreateClasses.h"
#include "qv/converter/MeshOriginData.h"
#include "qv/control/ControlClasses.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/datacontrols/DataClipControl.h"
#include "qv/effects/EffectsClasses.h"
#include "qv/foundation/TextCodec.h"
#include "qv/ik/IkMan.h"
#include "qv/materials/Materials.h"
#include "qv/object/Base.h"
#include "qv/object/ClassCreator.h"
#include "qv/persistence/ContentPackage.h"
#include "qv/persistence/QVLzma.h"
#include "qv/persistence/Stream.h"
#include "qv/plugin/PluginRTSControl.h"
#include "qv/project/ProjectData.h"
#include "qv/scene/SceneClasses.h"
#include "qv/scenecontrols/MeshSelControl.h"
#include "qv/shape2d/Thumbnail.h"
#include "qv/vector2d/Styles.h"

namespace QV::KzDump {

namespace {


// The shortest text that reads back as the same float.
std::string Number(float v) {
  char buf[32];
  // to_chars writes no terminator, so the string is cut at the pointer it returns. 0.1f comes out
  // as 0.1, not 0.100000001.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}
std::string Number(double v) {
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string Floats(const float* v, int n) {
  std::string s = "(";
  for (int i = 0; i < n; ++i) s += (i ? ", " : "") + Number(v[i]);
  return s + ")";
}

std::string Label(CBase* object) {
  if (object == nullptr) return "null";
  return std::string(object->GetRtti().Name) + " " + QuoteText(object->NameRef());
}

// Keeps its state in single fields that the visitor callbacks read and write: the current indent,
// the list collecting references, and the group being left out. The numbering lasts as long as the
// printer, so several roots given to one printer share it.
class CPrinter final : public IMemberVisitor, public IReferenceVisitor {
 public:
  explicit CPrinter(std::ostream& out) : out_(out) {}

  // Prints an object in full the first time and as "-> #n" afterwards. Numbers start at 0, being
  // the map's size before the insertion.
  void Object(CBase* object, int depth) {
    if (object == nullptr) return;
    const auto seen = numbers_.find(object);
    if (seen != numbers_.end()) {
      Line(depth, "-> #" + std::to_string(seen->second) + " " + Label(object));
      return;
    }
    const int number = static_cast<int>(numbers_.size());
    // Entered before the members and references are followed; otherwise a cycle such as parent to
    // child and back would recurse without end.
    numbers_.emplace(object, number);
    Line(depth, "#" + std::to_string(number) + " " + Label(object));
    indent_ = depth + 1;
    object->DescribeMembers(*this);
    // References are collected first and printed afterwards, because the nested calls reuse
    // indent_ and references_. By the time they run, this object has no more lines of its own to
    // print.
    std::vector<CBase*> references;
    references_ = &references;
    object->EnumReferences(*this);
    references_ = nullptr;
    for (CBase* r : references) Object(r, depth + 1);
  }

  // IReferenceVisitor
  void Visit(CBase* object, bool) override {
    if (references_ != nullptr && object != nullptr) references_->push_back(object);
  }

  // IMemberVisitor
  void EnterGroup() override {
    // A left-out group is tracked by its level. With indent_ at 1, a "Debug" title sets skipNext_,
    // and this call raises the indent to 2 and stores 2 as skipLevel_. Deeper groups move the
    // indent but not that level.
    ++indent_;
    if (skipNext_) {
      skipLevel_ = indent_;
      skipNext_ = false;
    }
  }
  void LeaveGroup() override {
    // Compared before the indent drops, so only the end of the group that began the skipping ends
    // it, not that of a group nested inside.
    if (skipLevel_ == indent_) skipLevel_ = -1;
    if (indent_ > 0) --indent_;
  }
  void BeginListItem(std::int32_t index) override { Line(indent_, "[" + std::to_string(index) + "]"); }
  void BeginList(const WString& title, std::int32_t count) override {
    Line(indent_, WideToUtf8(title) + " [" + std::to_string(count) + "]");
  }
  void BeginGroup(const WString& title) override {
    // Inside a group already left out, a second "Debug" is ignored. Taking its deeper level would
    // end the skipping when the inner group closes, with the rest of the outer one still to come.
    if (title == u"Debug" && skipLevel_ < 0) {
      skipNext_ = true;
      return;
    }
    Line(indent_, WideToUtf8(title) + ":");
  }
  // Here and in the other pointer members a null value prints as "?"; a null string list prints as
  // "[]", just like an empty one.
  void MemberBool(const WString& n, bool* v, bool) override { Value(n, v ? (*v ? "true" : "false") : "?"); }
  void MemberStringList(const WString& n, std::vector<WString>* v, bool) override {
    std::string s = "[";
    if (v)
      for (std::size_t i = 0; i < v->size(); ++i) s += (i ? ", " : "") + QuoteText((*v)[i]);
    Value(n, s + "]");
  }
  void MemberString(const WString& n, WString* v, bool) override { Value(n, v ? QuoteText(*v) : "?"); }
  void MemberByte(const WString& n, std::uint8_t* v, bool) override { Value(n, v ? std::to_string(*v) : "?"); }
  void MemberInt(const WString& n, std::int32_t* v, bool) override { Value(n, v ? std::to_string(*v) : "?"); }
  void MemberUInt(const WString& n, std::uint32_t* v, bool) override { Value(n, v ? std::to_string(*v) : "?"); }
  void MemberUShort(const WString& n, std::uint16_t* v, bool) override { Value(n, v ? std::to_string(*v) : "?"); }
  void MemberUInt64Value(const WString& n, std::uint64_t v) override { Value(n, std::to_string(v)); }
  void MemberUInt64(const WString& n, std::uint64_t* v, bool) override { Value(n, v ? std::to_string(*v) : "?"); }
  void MemberFloat(const WString& n, float* v, bool) override { Value(n, v ? Number(*v) : "?"); }
  void MemberDouble(const WString& n, double* v, bool) override { Value(n, v ? Number(*v) : "?"); }
  void MemberEnum(const WString& n, std::int32_t* v, const WString* names, std::int32_t count, bool) override {
    if (!v) return Value(n, "?");
    std::string s = std::to_string(*v);
    // The number is printed in any case, and the name is added only when the value lies inside the
    // name table.
    if (names != nullptr && *v >= 0 && *v < count) s += " " + QuoteText(names[*v]);
    Value(n, s);
  }
  void MemberQuaternion(const WString& n, float* v, bool) override { Value(n, v ? Floats(v, 4) : "?"); }
  void MemberVector3(const WString& n, float* v, bool) override { Value(n, v ? Floats(v, 3) : "?"); }
  void MemberFlags(const WString& n, std::uint32_t* v, const WString* names, std::int32_t count, bool) override {
    if (!v) return Value(n, "?");
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", *v);
    std::string s = hex;
    // Stops at 32 names, since shifting further would be undefined for a 32-bit value. Set bits
    // beyond the name table still show in the hex number.
    for (std::int32_t i = 0; names != nullptr && i < count && i < 32; ++i)
      if (*v & (1u << i)) s += " " + QuoteText(names[i]);
    Value(n, s);
  }
  // Gives only the object's class and name. Its members are printed only if EnumReferences reports
  // it as well.
  void MemberObject(const WString& title, CBase* object) override { Value(title, "-> " + Label(object)); }
  void MemberText(const WString& title, const WString& text) override { Value(title, QuoteText(text)); }

 private:
  void Line(int depth, const std::string& text) {
    // Lines and values alike come through here, so this one test silences a whole left-out group.
    if (skipLevel_ >= 0) return;
    out_ << std::string(static_cast<std::size_t>(depth) * 2, ' ') << text << '\n';
  }
  // The session's view of an object (its id in this process, its state
  // flags, its address, whether a cache waits for recomputing) is left out:
  // it is not what the object holds.
  void Value(const WString& name, const std::string& value) {
    if (name == u"NorqID" || name == u"BaseState" || name == u"ReCalculateNormal") return;
    Line(indent_, WideToUtf8(name) + " = " + value);
  }

  std::ostream& out_;
  // Objects are told apart by address, so they must stay alive while the printer is in use.
  std::map<const CBase*, int> numbers_;
  std::vector<CBase*>* references_ = nullptr;
  int indent_ = 0;
  int skipLevel_ = -1;  // the group level being left out, -1 for none
  bool skipNext_ = false;
};

}  // namespace

// Escapes quotes, backslashes and control bytes, so each text stays on one line: a line feed
// becomes \x0a. The cast to unsigned keeps UTF-8 bytes from 0x80 up from counting as negative, and
// so as control bytes, where char is signed.
std::string QuoteText(const WString& s) {
  std::string out = "\"";
  for (char c : WideToUtf8(s)) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", static_cast<unsigned char>(c));
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void RegisterContentClasses() {
  // The static initializer runs the registrations on the first call only, so each load can call
  // this freely.
  static const bool once = [] {
    RegisterSceneClasses();
    RegisterControlClasses();
    RegisterSceneControlClasses();
    RegisterPluginControlClasses();
    RegisterCharacterClasses();
    RegisterCharCreateClasses();  // the morph and facial classes too
    RegisterIkClassCreators();
    RegisterConverterClasses();
    RegisterShape2dClasses();
    RegisterAudioClasses();
    RegisterDataControlClasses();
    RegisterMaterialClasses();
    RegisterVectorShapeClasses();
    RegisterCameraLightClasses();
    RegisterEffectsClasses();
    RegisterProjectClasses();
    RegisterCreatorLists();
    RegisterCurvePlugin();
    return true;
  }();
  (void)once;
}

void PrintMembers(std::ostream& out, const std::vector<CBase*>& roots) {
  CPrinter printer(out);
  for (CBase* root : roots) printer.Object(root, 0);
}

std::string DescribeMembers(CBase* root) {
  std::ostringstream out;
  PrintMembers(out, {root});
  return out.str();
}

Result LoadContentFile(CStream& stream, const WString& path) {
  RegisterContentClasses();
  TIoRef<CQVLzma> codec = TIoRef<CQVLzma>::Adopt(new (std::nothrow) CQVLzma);
  if (!codec) return QV_E_OUT_OF_MEMORY;
  // The codec is handed over before the load, so it is in place while the package is read.
  stream.SetLzma(codec.Get());
  return LoadFilePackage(stream, path, nullptr, kPackageSaveFlags);
}

// Returns 1 when the path is no regular file, 2 when the file does not load and 0 otherwise. The
// error_code form makes a failed file query count as "cannot open" instead of throwing.
int RunMembers(const std::string& path, std::ostream& out, std::ostream& err) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    err << "kzdump: cannot open " << path << "\n";
    return 1;
  }
  CStream stream;
  const Result r = LoadContentFile(stream, Utf8ToWide(path));
  if (Failed(r)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(r));
    err << "kzdump: " << path << " does not load: " << code << "\n";
    return 2;
  }
  for (std::size_t i = 0; i < stream.GetRootNodeCount(); ++i) {
    out << "root " << i << "\n";
    // Each root gets its own printer, so numbering restarts at #0 and an object shared by two
    // roots is printed in full under both.
    PrintMembers(out, {stream.GetRootNode(i)});
  }
  return 0;
}

}  // namespace QV::KzDump
