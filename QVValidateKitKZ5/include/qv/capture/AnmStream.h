// Reads a motion-capture file into engine nodes: one node per captured
// segment, named after it, each with a keyframe control holding one key per
// captured frame. The reader is chosen by the file's extension; HTR text
// captures are read (the skeleton tree with the base pose comes with them).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qv/foundation/WString.h"
#include "qv/object/Base.h"
#include "qv/scene/Node.h"

namespace QV {

class CAnmStream {
 public:
  using KeywordHandler = std::function<bool(CAnmStream& stream)>;

  CAnmStream() = default;
  // Shares the node trees; the lines are not copied.
  CAnmStream(const CAnmStream& other) : SkeletonRoot(other.SkeletonRoot), MotionRoot(other.MotionRoot) {}
  CAnmStream& operator=(const CAnmStream&) = delete;
  virtual ~CAnmStream() = default;

  // True when a motion tree was built from the file.
  virtual bool Load(const WString& path);
  // Captures are read only: nothing is written.
  virtual bool Save(const std::string& path) { return false; }

  // Keys of the first keyframe control of the motion root; 0 without one.
  int GetMotionKeyCount() const;

  CPointer<CNode> SkeletonRoot;
  CPointer<CNode> MotionRoot;

  // ---- for the text readers
  // The non-empty lines of the file; false when it cannot be read.
  bool LoadTextLines(const WString& path);
  void RegisterKeyword(const std::string& keyword, KeywordHandler handler, bool replace);
  // The current line, or null before the first.
  const std::string* GetCurrentLine() const;
  // Takes the next line and its first token; false after the last line.
  bool TakeLine(std::string& firstToken);
  // The next token of the line taken last; false when there is none.
  bool NextToken(std::string& token);
  // Gives the line taken last back, so that the next TakeLine takes it.
  void PutLineBack() { --CurrentLine; }
  // The handler of a keyword, or null.
  const KeywordHandler* FindKeyword(const std::string& keyword) const;
  void ClearKeywords() { Keywords.clear(); }
  void ClearLines() {
    Lines.clear();
    CurrentLine = -1;
  }

 private:
  std::vector<std::string> Lines;
  std::int32_t CurrentLine = -1;
  std::string TokenLine;
  std::size_t TokenPos = 0;
  std::map<std::string, KeywordHandler> Keywords;
};

class CHTRStream : public CAnmStream {
 public:
  bool Load(const WString& path) override;
  bool Save(const std::string& path) override {
    ClearLines();
    return false;
  }
};

// The CHA text capture: segment lengths, the hierarchy and per frame a
// rotation matrix and a translation for each segment.
class CCHAStream : public CAnmStream {
 public:
  bool Load(const WString& path) override;
};

// The CHB binary capture, the same content in four tagged blocks.
class CCHBStream : public CAnmStream {
 public:
  bool Load(const WString& path) override;
};

// The last failure of a CHB read: 2 short or mismatched data, 4 a version
// above the one read, 6 one below; where it happened and a detail.
struct SChbError {
  std::int32_t Code = 0;
  std::string Location;
  std::string Detail;
};
const SChbError& LastChbError();

// Reads the capture at the path and answers its motion tree (null when the
// file is not a capture that could be read).
CPointer<CNode> ReadMotionCaptureFile(const WString& path);

}  // namespace QV
