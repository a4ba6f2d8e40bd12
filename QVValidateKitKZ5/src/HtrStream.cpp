// The HTR text capture: a header, the segment hierarchy, the base pose and
// one section of frame rows per segment.
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>

#include "qv/capture/AnmStream.h"
#include "qv/control/KeyframeControl.h"
#include "qv/foundation/Matrix3.h"
#include "qv/foundation/Quaternion.h"
#include "qv/foundation/TextCodec.h"
#include "qv/foundation/Transform.h"
#include "qv/scene/BoneMesh.h"

namespace QV {

namespace {

constexpr std::size_t kMaxName = 255;

// FrameT, FrameR and FrameS gain one element for each frame row, so index i means the same frame
// in all three. T and R hold the base pose, with R in degrees.
struct HtrSegment {
  std::string Parent, Name;
  float T[3] = {0, 0, 0};
  float R[3] = {0, 0, 0};
  float Length = 0.0f;
  std::vector<HtrSegment*> Children;  // owned by the reader's arena
  std::vector<std::array<float, 3>> FrameT, FrameR;
  std::vector<float> FrameS;
};

struct HtrHeader {
  std::string FileType, DataType, EulerOrder, CalibrationUnits, RotationUnits;
  char GravityAxis = 0, BoneLengthAxis = 0;
  std::int32_t FileVersion = 0, NumSegments = 0, NumFrames = 0, DataFrameRate = 0;
  float ScaleFactor = 0.0f;
};

float ToFloat(const std::string& s) {
  if (s.empty()) return 0.0f;
  char* end = nullptr;
  const float v = std::strtof(s.c_str(), &end);
  return end == s.c_str() || !std::isfinite(v) ? 0.0f : v;
}

std::int32_t ToInt(const std::string& s) {
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (end == s.c_str()) return 0;
  return static_cast<std::int32_t>(std::max<long>(INT32_MIN, std::min<long>(INT32_MAX, v)));
}

// Read as rows applied to row vectors, a positive angle turns y towards z: at 90 degrees the
// second row is (0, 0, 1). AxisY and AxisZ follow the same pattern, z towards x and x towards y.
CMatrix3<float> AxisX(float a) {
  const float c = std::cos(a), s = std::sin(a);
  return CMatrix3<float>(1, 0, 0, 0, c, s, 0, -s, c);
}
CMatrix3<float> AxisY(float a) {
  const float c = std::cos(a), s = std::sin(a);
  return CMatrix3<float>(c, 0, -s, 0, 1, 0, s, 0, c);
}
CMatrix3<float> AxisZ(float a) {
  const float c = std::cos(a), s = std::sin(a);
  return CMatrix3<float>(c, s, 0, -s, c, 0, 0, 0, 1);
}

// The rotation of three angles in degrees in the file's order: for an order
// A, B, C the rotation about C applies first. An order the file does not
// name leaves every rotation out.
CMatrix3<float> EulerMatrix(const std::string& order, const float degrees[3]) {
  const float k = 0.017453292f;
  const CMatrix3<float> x = AxisX(degrees[0] * k), y = AxisY(degrees[1] * k), z = AxisZ(degrees[2] * k);
  // The product spells the name backwards, with the leftmost factor applied first: "ZYX" gives x *
  // y * z, so the turn about x comes first. The comparison is exact, so lower-case names match
  // nothing.
  if (order == "ZYX") return x * y * z;
  if (order == "YZX") return x * z * y;
  if (order == "ZXY") return y * x * z;
  if (order == "XZY") return y * z * x;
  if (order == "XYZ") return z * y * x;
  if (order == "YXZ") return z * x * y;
  return CMatrix3<float>();
}

// Section rows run up to the next line that begins with "[".
bool StartsSection(const std::string* line) { return line != nullptr && !line->empty() && (*line)[0] == '['; }

class HtrReader {
 public:
  explicit HtrReader(CAnmStream& s) : S(s) {}

  bool Read();
  bool Build(CPointer<CNode>& skeleton, CPointer<CNode>& motion);

 private:
  // A "%s" field of the given size keeps a token that fits, else nothing.
  void TextField(std::string& field, std::size_t size) {
    std::string token;
    if (!S.NextToken(token)) return;
    // A token must be shorter than size: with 4, "XYZ" is kept and a token of four letters empties
    // the field. A missing token leaves the field as it was.
    field = token.size() < size ? token : std::string();
  }
  // The rows of a section (up to the next line that begins with "["),
  // comments passed over; `row` takes each row's first token.
  template <class Row>
  void Rows(Row row) {
    std::string token;
    // TakeLine leaves the token cursor just after the first token, so row can go on with NextToken
    // or ReadFloats. The line that ends the section is given back for the caller to take.
    while (S.TakeLine(token)) {
      if (StartsSection(S.GetCurrentLine())) {
        S.PutLineBack();
        return;
      }
      if (!token.empty() && token[0] != '#') row(token);
    }
  }
  // The row's next tokens as numbers; values that are not there keep theirs.
  void ReadFloats(float* v, int n) {
    std::string t;
    // A token that is there but is not a number still overwrites the default, with 0.
    for (int i = 0; i < n; ++i)
      if (S.NextToken(t)) v[i] = ToFloat(t);
  }
  void Register();
  bool HeaderSection();
  bool HierarchySection();
  bool BasePositionSection();
  bool FrameSection();
  HtrSegment* Find(HtrSegment* from, const std::string& name) const;
  // One node per segment reachable from the first top-level segment, the
  // tree walked without recursion; `fill` gives each node its contents.
  template <class Fill>
  bool BuildTree(CPointer<CNode>& root, Fill fill) const;
  bool FillSkeleton(const HtrSegment& seg, CNode& node) const;
  bool FillMotion(const HtrSegment& seg, CNode& node) const;

  CAnmStream& S;
  HtrHeader H;
  std::vector<std::unique_ptr<HtrSegment>> Arena;
  HtrSegment* Root = nullptr;
};

void HtrReader::Register() {
  // Handlers capture the reader that registered them, so those of an earlier reader are removed
  // before any lookup can reach them.
  S.ClearKeywords();
  S.RegisterKeyword("[Header]", [this](CAnmStream&) { return HeaderSection(); }, true);
  S.RegisterKeyword("[SegmentNames&Hierarchy]", [this](CAnmStream&) { return HierarchySection(); }, true);
  S.RegisterKeyword("[BasePosition]", [this](CAnmStream&) { return BasePositionSection(); }, true);
  auto text = [this](std::string HtrHeader::*field, std::size_t size) {
    return [this, field, size](CAnmStream&) {
      TextField(H.*field, size);
      return true;
    };
  };
  auto integer = [this](std::int32_t HtrHeader::*field) {
    return [this, field](CAnmStream&) {
      std::string t;
      if (S.NextToken(t)) H.*field = ToInt(t);
      return true;
    };
  };
  auto character = [this](char HtrHeader::*field) {
    return [this, field](CAnmStream&) {
      std::string t;
      if (S.NextToken(t)) H.*field = t[0];
      return true;
    };
  };
  S.RegisterKeyword("FileType", text(&HtrHeader::FileType, 4), true);
  S.RegisterKeyword("DataType", text(&HtrHeader::DataType, 8), true);
  S.RegisterKeyword("FileVersion", integer(&HtrHeader::FileVersion), true);
  S.RegisterKeyword("NumSegments", integer(&HtrHeader::NumSegments), true);
  S.RegisterKeyword("NumFrames", integer(&HtrHeader::NumFrames), true);
  S.RegisterKeyword("DataFrameRate", integer(&HtrHeader::DataFrameRate), true);
  S.RegisterKeyword("EulerRotationOrder", text(&HtrHeader::EulerOrder, 4), true);
  S.RegisterKeyword("CalibrationUnits", text(&HtrHeader::CalibrationUnits, 4), true);
  S.RegisterKeyword("RotationUnits", text(&HtrHeader::RotationUnits, 8), true);
  S.RegisterKeyword("GlobalAxisofGravity", character(&HtrHeader::GravityAxis), true);
  S.RegisterKeyword("BoneLengthAxis", character(&HtrHeader::BoneLengthAxis), true);
  S.RegisterKeyword("ScaleFactor", [this](CAnmStream&) {
    std::string t;
    if (S.NextToken(t)) H.ScaleFactor = ToFloat(t);
    return true;
  }, true);
}

bool HtrReader::HeaderSection() {
  std::string token;
  while (S.TakeLine(token)) {
    if (token.empty()) continue;
    if (token[0] == '[') {
      S.PutLineBack();
      return true;
    }
    if (const auto* handler = S.FindKeyword(token))
      if (!(*handler)(S)) return false;
  }
  return true;
}

bool HtrReader::HierarchySection() {
  // A second hierarchy section starts afresh: the earlier segments are freed together with their
  // base pose and frames. The root is known as "GLOBAL" in capitals here, and a record naming it
  // as parent becomes top-level.
  Arena.clear();
  Arena.push_back(std::make_unique<HtrSegment>());
  Root = Arena.front().get();
  std::map<std::string, HtrSegment*> names{{"GLOBAL", Root}};
  std::vector<HtrSegment*> listed;
  Rows([&](const std::string& token) {
    std::string parent;
    S.NextToken(parent);
    auto seg = std::make_unique<HtrSegment>();
    seg->Name = token.substr(0, kMaxName);
    seg->Parent = parent.substr(0, kMaxName);
    names.emplace(seg->Name, seg.get());
    listed.push_back(seg.get());
    Arena.push_back(std::move(seg));
  });
  // The header has to come first: while NumSegments is still 0 no record is attached, and without
  // a top-level segment Read answers false.
  const std::size_t attach = static_cast<std::size_t>(std::max<std::int32_t>(0, H.NumSegments));
  for (std::size_t i = 0; i < listed.size() && i < attach; ++i) {
    // Looked up once all rows are in, so a child may stand before its parent. A record whose
    // parent is unknown adds no keyword for its frames, and Read passes over sections that have no
    // keyword.
    auto it = names.find(listed[i]->Parent);
    if (it == names.end()) continue;
    it->second->Children.push_back(listed[i]);
    // Its frame section; a name that is a keyword already keeps that one.
    S.RegisterKeyword("[" + listed[i]->Name + "]", [this](CAnmStream&) { return FrameSection(); }, false);
  }
  return true;
}

HtrSegment* HtrReader::Find(HtrSegment* from, const std::string& name) const {
  if (from == nullptr) return nullptr;
  // Depth first, in pre-order, without recursion.
  std::vector<HtrSegment*> pending{from};
  // Children are pushed in reverse so that the first in the list is visited first; among equal
  // names the earliest in tree order is answered. Root itself is never an answer.
  while (!pending.empty()) {
    HtrSegment* s = pending.back();
    pending.pop_back();
    if (s != Root && s->Name == name) return s;
    for (auto it = s->Children.rbegin(); it != s->Children.rend(); ++it) pending.push_back(*it);
  }
  return nullptr;
}

bool HtrReader::BasePositionSection() {
  Rows([this](const std::string& token) {
    float v[7] = {0, 0, 0, 0, 0, 0, 0};
    // The order is translation, rotation, length: "Hips 0 90 0 0 0 0 12.5" sets T to (0, 90, 0)
    // and Length to 12.5. Missing values count as 0, and a name outside the tree is ignored.
    ReadFloats(v, 7);
    HtrSegment* seg = Find(Root, token);
    if (seg == nullptr) return;
    for (int i = 0; i < 3; ++i) {
      seg->T[i] = v[i];
      seg->R[i] = v[3 + i];
    }
    seg->Length = v[6];
  });
  return true;
}

bool HtrReader::FrameSection() {
  // One handler serves all segments, so the name comes from the current line, which is still the
  // section's own line until Rows takes the next.
  const std::string* line = S.GetCurrentLine();
  if (line == nullptr) return false;
  const std::size_t open = line->find('['), close = line->find(']', open + 1);
  if (open == std::string::npos || close == std::string::npos) return false;
  HtrSegment* seg = Find(Root, line->substr(open + 1, close - open - 1));
  // Also the case for a segment whose parent is itself outside the tree: it has a keyword but Find
  // cannot reach it, and the false answer ends the whole read.
  if (seg == nullptr) return false;
  Rows([this, seg](const std::string&) {
    float v[7] = {0, 0, 0, 0, 0, 0, 1};  // a row without a scale factor keeps the size
    // The row's first token, the one passed to the callback, is not used: rows count in file
    // order. "1 10 0 0 0 90 0" gives translation (10, 0, 0), rotation (0, 90, 0) and scale 1.
    ReadFloats(v, 7);
    seg->FrameT.push_back({v[0], v[1], v[2]});
    seg->FrameR.push_back({v[3], v[4], v[5]});
    seg->FrameS.push_back(v[6]);
  });
  return true;
}

bool HtrReader::Read() {
  Register();
  std::string token;
  while (S.TakeLine(token)) {
    if (token.empty() || token[0] != '[') continue;
    if (const auto* handler = S.FindKeyword(token)) {
      const CAnmStream::KeywordHandler copy = *handler;  // handlers add keywords
      if (!copy(S)) return false;
    }
  }
  return Root != nullptr && !Root->Children.empty();
}

template <class Fill>
bool HtrReader::BuildTree(CPointer<CNode>& root, Fill fill) const {
  if (Root == nullptr || Root->Children.empty()) return false;
  CPointer<CNode> top(new (std::nothrow) CNode);
  if (!top) return false;
  std::vector<std::pair<const HtrSegment*, CNode*>> pending{{Root->Children.front(), top.Get()}};
  while (!pending.empty()) {
    auto [seg, node] = pending.back();
    pending.pop_back();
    // The node is filled before any child segment is attached, which is what makes the mesh added
    // by FillSkeleton the first child.
    if (!fill(*seg, *node)) return false;
    // Children are attached in list order and filled after their parent.
    std::vector<std::pair<const HtrSegment*, CNode*>> children;
    for (const HtrSegment* c : seg->Children) {
      CPointer<CNode> child(new (std::nothrow) CNode);
      if (!child || Failed(node->AttachChild(child.Get()))) return false;
      children.emplace_back(c, child.Get());
    }
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  root = top;
  return true;
}

bool HtrReader::FillSkeleton(const HtrSegment& seg, CNode& node) const {
  node.SetName(AnsiToWide(seg.Name));
  CTransform<float> basis;
  basis.Rotate = CQuaternion<float>::MakeFromMatrix3(EulerMatrix(H.EulerOrder, seg.R));
  basis.Translate = CVector3<float>(seg.T[0], seg.T[1], seg.T[2]);
  node.Basis = basis;
  node.SetModified(true);
  // The bone display mesh, the node's first child: a joint ball where the
  // segment branches, a bone shape elsewhere, turned onto the bone axis.
  CPointer<CBoneMesh> mesh;
  if (seg.Children.size() >= 2)
    mesh.Reset(new (std::nothrow) CBoneNodeMesh);
  else
    mesh.Reset(new (std::nothrow) CBoneShapeMesh);
  if (!mesh) return false;
  mesh->SetName(node.GetName());
  mesh->BuildBoneGeometry(seg.Length);  // a length of 0 or less leaves it without geometry
  CTransform<float> turn;
  const float quarter = 1.5707964f;
  // The turn takes y to the bone axis: AxisZ(-quarter) has (1, 0, 0) as its second row,
  // AxisX(quarter) has (0, 0, 1). Any other letter, or none in the header, gets no turn.
  if (H.BoneLengthAxis == 'X')
    turn.Rotate = CQuaternion<float>::MakeFromMatrix3(AxisZ(-quarter));
  else if (H.BoneLengthAxis == 'Z')
    turn.Rotate = CQuaternion<float>::MakeFromMatrix3(AxisX(quarter));
  mesh->Basis = turn;
  mesh->SetModified(true);
  return !Failed(node.AttachChild(mesh.Get()));
}

bool HtrReader::FillMotion(const HtrSegment& seg, CNode& node) const {
  node.SetName(AnsiToWide(seg.Name));
  CPointer<CKeyframeControl> keys(new (std::nothrow) CKeyframeControl);
  if (!keys || Failed(node.AddControl(keys.Get()))) return false;
  // A rate the file does not give counts as 60 frames per second.
  const float rate = H.DataFrameRate > 0 ? static_cast<float>(H.DataFrameRate) : 60.0f;
  const CMatrix3<float> base = EulerMatrix(H.EulerOrder, seg.R);
  // The smaller count decides: NumFrames 100 with 80 rows gives 80 keys, and a header without
  // NumFrames gives none. FrameT can speak for all three lists, as FrameSection fills them
  // together.
  const std::size_t frames = std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int32_t>(0, H.NumFrames)),
                                                   seg.FrameT.size());
  for (std::size_t i = 0; i < frames; ++i) {
    CTransform<float> key;
    // By the convention of EulerMatrix the left factor applies first: the frame's rotation, then
    // the base pose.
    key.Rotate = CQuaternion<float>::MakeFromMatrix3(EulerMatrix(H.EulerOrder, seg.FrameR[i].data()) * base);
    // Frame translations are offsets from the base pose: (0, 90, 0) with (1, -2, 0) gives (1, 88,
    // 0).
    key.Translate = CVector3<float>(seg.T[0] + seg.FrameT[i][0], seg.T[1] + seg.FrameT[i][1], seg.T[2] + seg.FrameT[i][2]);
    key.Scale = CVector3<float>(seg.FrameS[i], seg.FrameS[i], seg.FrameS[i]);
    // i / rate is in seconds, with 6000 units to the second: frame 3 at 120 frames per second lies
    // at 150.
    const QVTime time = static_cast<QVTime>(std::lround(static_cast<float>(i) / rate * 6000.0f));
    if (Failed(keys->AddRtsKeyAt(time, key))) return false;
  }
  return true;
}

bool HtrReader::Build(CPointer<CNode>& skeleton, CPointer<CNode>& motion) {
  if (!BuildTree(skeleton, [this](const HtrSegment& seg, CNode& node) { return FillSkeleton(seg, node); }))
    return false;
  return BuildTree(motion, [this](const HtrSegment& seg, CNode& node) { return FillMotion(seg, node); });
}

}  // namespace

bool CHTRStream::Load(const WString& path) {
  if (!LoadTextLines(path)) return false;
  HtrReader reader(*this);
  CPointer<CNode> skeleton, motion;
  if (!reader.Read() || !reader.Build(skeleton, motion)) return false;
  // Build can set the skeleton and still fail on the motion, so the members change only when both
  // trees are complete.
  SkeletonRoot = skeleton;
  MotionRoot = motion;
  return true;
}

}  // namespace QV
