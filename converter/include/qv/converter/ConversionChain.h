// The content converter's frame: the fixed chain of conversion steps that a
// character load runs on the root node of older content, in two stages gated
// by the content version, and the steps that the end of a character load,
// the check of older motion content and characterization run.
//
// The kernel owns the context: it fills in its frame rate, material template
// list and the callbacks of the steps that live above the converter, hands
// the context to the stages and reads the trace afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qv/foundation/Buffer.h"
#include "qv/foundation/FrameTime.h"
#include "qv/foundation/Matrix3.h"
#include "qv/foundation/Matrix4.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/Transform.h"
#include "qv/foundation/Vector3.h"
#include "qv/foundation/WString.h"

namespace QV {

class CNode;
class CTriMesh;

namespace Convert {

// Content versions that select the stages.
inline constexpr std::uint32_t kVersionWithoutInfoBlock = 3000000;  // a stream without its file-information block
inline constexpr std::uint32_t kLastFullChainVersion = 7999999;     // last version that gets both stages
inline constexpr std::uint32_t kFirstStage2OnlyVersion = 8000000;
inline constexpr std::uint32_t kFirstCurrentVersion = 8000100;      // first version that gets no conversion
inline constexpr std::uint32_t kCharacterizeVersion = 7990000;      // what characterization stamps

inline bool RunsStage1(std::uint32_t version) { return version < kFirstStage2OnlyVersion; }
inline bool RunsStage2(std::uint32_t version) { return version < kFirstCurrentVersion; }

// Bit of the apply option of a character load that skips the type-4 final
// steps (conversion scripts, auto-hide update, IK bone refresh).
inline constexpr std::uint32_t kApplySkipFinalCharacterSteps = 0x2000;

// A tick range of the sample cache.
struct TimeRange {
  QVTime Start = 0;
  QVTime End = 0;
};

// One frame of a sampled bone (160 bytes): world matrix, world rotation and
// local transform as the bone held them at that frame.
struct BoneSampleRow {
  CMatrix4f WorldMatrix;
  CMatrix3f WorldRotate;
  CTransformf Local;
};

using VertexBuffer = CBuffer<CVector3<float>>;

// The motion sample cache of one load: filled by the motion sampling step of
// stage 1 and read by the motion channel pass.
struct KernelLoadMaps {
  QVTime StartTime = 0;
  QVTime EndTime = 0;
  std::map<CNode*, TimeRange> CharacterRanges;
  std::map<CTriMesh*, TimeRange> SoftBodyRanges;
  // Rows indexed by absolute frame number (row k is frame k from the zero time).
  std::map<CNode*, std::vector<BoneSampleRow>> BoneRows;
  // World-space vertices per absolute frame; entries before the first
  // sampled frame stay empty.
  std::map<CTriMesh*, std::vector<std::shared_ptr<VertexBuffer>>> MeshFrames;
};

// Every mesh's world-space vertices at the zero time, taken before the
// conversion and written back at the end of stage 1.
struct MeshWorldSnapshot {
  std::map<CTriMesh*, std::vector<CVector3<float>>> Vertices;
};

// A shader variable of a material template: type, 16-byte value, name.
struct MaterialTemplateVariable {
  std::int32_t Type = 0;
  std::uint8_t Value[16] = {};
  WString Name;
};

struct MaterialTemplateTexture {
  std::uint8_t Slot = 0;
  std::int32_t Value = 0;
  WString Text;
  WString File;
};

// One record of the kernel's material template list.
struct MaterialTemplate {
  WString Name;
  std::vector<MaterialTemplateVariable> Variables;
  std::vector<WString> Others;  // kept by the kernel, not read by the converter
  std::vector<MaterialTemplateTexture> Textures;
};

using MaterialConversionTable = std::vector<MaterialTemplate>;

// One call of the chain: the step's name, the node it ran on (empty for the
// root) and what it answered.
struct TraceEntry {
  std::string Step;
  Result Code = QV_OK;
  WString Node;

  bool operator==(const TraceEntry&) const = default;
};

// What the frame hands to the steps, and the trace every step call appends to.
struct ConversionContext {
  // The kernel's frame rate; 0 or below means the engine's 60.
  float FrameRate = 0.0f;
  // The kernel's material template list (null: an empty list).
  const MaterialConversionTable* MaterialTable = nullptr;
  // The sample cache and snapshot of stage 1 (reset at the start of stage 1
  // and emptied at its end).
  KernelLoadMaps LoadMaps;
  MeshWorldSnapshot Snapshot;

  // Steps the kernel supplies (they live above the converter). Unset: the
  // step answers 1.
  std::function<Result(CNode*)> RunConversionScripts;
  std::function<Result(CNode*)> UpdateAutoHide;

  std::vector<TraceEntry> Trace;

  float EffectiveFrameRate() const { return FrameRate > 0.0f ? FrameRate : 60.0f; }
  const MaterialConversionTable& Materials() const;
};

// Stage 1, for content below version 8000000 (it ends by running nothing of
// stage 2; the caller runs stage 2 next). A null root answers 0x80000005.
Result RunStage1(CNode* root, ConversionContext& context);
// Stage 2, for content below version 8000100.
Result RunStage2(CNode* root, ConversionContext& context);
// The stages a content version gets: both below 8000000, stage 2 alone up to
// 8000099, none from 8000100 (answers 1 then).
Result RunStagesForVersion(CNode* root, std::uint32_t version, ConversionContext& context);

// The steps at the end of a character load: for a root of type 0x010004xx
// whose apply option leaves bit 13 clear, the conversion scripts, the
// auto-hide update and the IK bone refresh; for every root the unsharing of
// repeated sub-materials, last.
Result RunFinalSteps(CNode* root, std::uint32_t applyOption, ConversionContext& context);

// The steps of the check of older motion content (version at most 7999999;
// the caller answers 0 above it). `motionFileRoot` is the stream's second
// root node. A null root answers 0x80000005.
Result RunValidateOlderCharacterSteps(CNode* root, CNode* motionFileRoot, ConversionContext& context);

// The top nodes of one category below the root (the root itself is not one
// of them): each node without a parent
// or whose parent's kind differs from its own, in collection order, without
// repeats. Roots of categories 0x01, 0x02, 0x03, 0x0C or without a category
// are accepted; others answer 0x80000003.
Result CollectTopNodesOfCategory(CNode* root, std::vector<CNode*>& list, bool clear, std::uint32_t category);

// Whether the node has a direct child node named exactly "QV_MotionRoot".
bool HasMotionRootChild(const CNode* node);
// Kind without its low byte is 0x01000100, 0x01000200 or 0x01000400.
bool IsSupportedCharacterType(const CNode* node);
// Kind without its low byte is 0x02000000, 0x03000000 or 0x05000100.
bool IsMeshRestoreKind(const CNode* node);

// The trace as text, one "Step = 0xXXXXXXXX" line per call ("Step(node)" for
// per-node calls).
std::string FormatTrace(const std::vector<TraceEntry>& trace);

}  // namespace Convert
}  // namespace QV
