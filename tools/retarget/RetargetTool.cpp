/*
 * Puts the motion of one character file onto the character of another, reports how closely feet
 * and hands follow, and saves the target. Run loads both characters, applies the motion up to the
 * source's last key, then samples both skeletons at the same frame times and compares bone paths.
 * Measuring has to follow the transfer, since it reads the motion the target has just received.
 * Both streams stay in scope until Run returns, because the two characters are nodes taken from
 * them.
 */
#include "RetargetTool.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "MemberDump.h"
#include "qv/control/KeyframeControl.h"
#include "qv/foundation/TextCodec.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/persistence/ContentPackage.h"
#include "qv/persistence/QVLzma.h"
#include "qv/persistence/Stream.h"
#include "qv/retarget/Retarget.h"
#include "qv/retarget/SkeletonTable.h"
#include "qv/scene/Node.h"

namespace QV::RetargetTool {

namespace {

// The text needs eleven bytes with its terminator: "0x", eight digits and the null.
std::string Hex(Result r) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(r));
  return text;
}

// Takes the first root node that has a bone root and ignores later ones. On failure character is
// null. The error_code overload keeps a failed file query from throwing, so it counts as file not
// found.
Result Load(CStream& stream, const std::string& path, CNode*& character) {
  character = nullptr;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return QV_E_FILE_NOT_FOUND;
  QV_TRY(KzDump::LoadContentFile(stream, Utf8ToWide(path)));
  for (std::size_t i = 0; i < stream.GetRootNodeCount() && character == nullptr; ++i) {
    auto* node = ObjectCast<CNode>(stream.GetRootNode(i));
    if (node != nullptr && FindBoneRoot(node) != nullptr) character = node;
  }
  return character != nullptr ? QV_OK : QV_E_BAD_DATA;
}

// Gives 0 when no skeleton table can be built or no bone has a controller; table slots may be null
// and are skipped.
QVTime LastKeyTime(CNode* character) {
  CSkeletonTable table;
  if (Failed(BuildSkeletonTable(character, table))) return 0;
  QVTime last = 0;
  for (CKeyframeInterface* c : table.Controls)
    if (c != nullptr) last = std::max(last, c->GetLastKeyTime());
  return last;
}

// World positions per frame of the bones of the given humanoid ids.
std::vector<std::vector<CVector3<float>>> Paths(CNode* character, const std::vector<QVTime>& times,
                                                const std::vector<std::int32_t>& ids) {
  // The result has one entry per id, in the order of ids. An entry stays empty when the skeleton
  // lacks that bone or the table fails, so callers must test before indexing.
  CSkeletonTable table;
  std::vector<std::vector<CVector3<float>>> out(ids.size());
  if (Failed(BuildSkeletonTable(character, table))) return out;
  CTransformTable locals;
  CMatrixTable world;
  SampleLocalTransforms(table, times, locals, true);
  ComposeWorldMatrices(table, times.size(), locals, world, true);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::int32_t k = table.IndexOfHikId(ids[i]);
    if (k < 0) continue;
    // The matrices lie frame after frame in one flat array: with 50 bones, bone 7 of frame 2 is at
    // 2 * 50 + 7 = 107.
    for (std::size_t f = 0; f < times.size(); ++f)
      out[i].push_back(world[f * table.Size() + static_cast<std::size_t>(k)].GetTranslation());
  }
  return out;
}

// Largest gap between the target's offset from its root and the scaled source offset, over the
// frames both have. With scale 0.9, a source foot 100 below its root should be matched at 90; a
// target foot at 88 gives an error of 2. The roots are fixed points, so travel through the scene
// counts too. Empty paths give 0.
float WorstError(const std::vector<CVector3<float>>& target, const std::vector<CVector3<float>>& source,
                 const CVector3<float>& targetRoot, const CVector3<float>& sourceRoot, float scale) {
  float worst = 0.0f;
  for (std::size_t f = 0; f < target.size() && f < source.size(); ++f)
    worst = std::max(worst, ((target[f] - targetRoot) - (source[f] - sourceRoot) * scale).Length());
  return worst;
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> files;
  float rate = 60.0f;
  bool serial = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--serial") {
      serial = true;
    } else if (args[i] == "--rate" && i + 1 < args.size()) {
      rate = std::strtof(args[++i].c_str(), nullptr);
    } else {
      files.push_back(args[i]);
    }
  }
  // Options may stand between the names, but the three files must come in the order source,
  // target, output. Wrong usage returns 1, later failures 2.
  if (files.size() != 3) {
    err << "usage: retarget SRC TARGET OUT [--rate FPS] [--serial]\n";
    return 1;
  }
  CStream sourceStream, targetStream;
  CNode* source = nullptr;
  CNode* target = nullptr;
  if (const Result r = Load(sourceStream, files[0], source); Failed(r)) {
    err << "retarget: " << files[0] << " holds no character that loads: " << Hex(r) << "\n";
    return 2;
  }
  if (const Result r = Load(targetStream, files[1], target); Failed(r)) {
    err << "retarget: " << files[1] << " holds no character that loads: " << Hex(r) << "\n";
    return 2;
  }
  SRetargetOptions options;
  options.MotionName = u"Motion";
  options.EndTime = LastKeyTime(source);
  options.FrameRate = rate;
  options.MultiThread = !serial;
  SRetargetReport report;
  const Result applied = ApplyMotionToSkeleton(source, target, options, &report);
  // Printed before the result is tested, so the report is visible even when the transfer fails.
  out << "comparison: " << report.Comparison << "\n";
  out << "path: " << report.Path << "\n";
  if (Failed(applied)) {
    err << "retarget: the motion does not go onto the target: " << Hex(applied) << "\n";
    return 2;
  }
  char line[96];
  std::snprintf(line, sizeof line, "hip scale: %.4f\nframes: %zu\n", report.HipScale, report.Frames);
  out << line;
  const std::vector<QVTime> times = FrameTimes(options.EndTime, rate);
  // The code below picks bones by position in this list, not by id: 0 is the root, 1 and 2 the
  // feet, 3 and 4 the hands, and 5 the upper end of the height. Reordering it means changing those
  // indices.
  const std::vector<std::int32_t> ids = {kHikBoneRootId, 4, 7, 11, 14, 15};
  const auto s = Paths(source, times, ids), t = Paths(target, times, ids);
  // Measured on the target's first frame. If either bone is missing, 1 is used so that the
  // percentages can still be computed.
  const float height = !t[5].empty() && !t[0].empty() ? (t[5][0] - t[0][0]).Length() : 1.0f;
  float foot = 0.0f, hand = 0.0f;
  // The first-frame root positions serve as the origins, so both must exist. Otherwise both errors
  // remain 0.
  if (!s[0].empty() && !t[0].empty()) {
    for (std::size_t i : {1u, 2u}) foot = std::max(foot, WorstError(t[i], s[i], t[0][0], s[0][0], report.HipScale));
    for (std::size_t i : {3u, 4u}) hand = std::max(hand, WorstError(t[i], s[i], t[0][0], s[0][0], report.HipScale));
  }
  std::snprintf(line, sizeof line, "foot error: %.3f %% of height\nhand error: %.3f %% of height\n",
                100.0f * foot / height, 100.0f * hand / height);
  out << line;
  // Saving comes last, so the measurements are already printed if the file cannot be written.
  if (const Result r = SaveContentFile(Utf8ToWide(files[2]), target, false, nullptr, nullptr, nullptr, nullptr, nullptr);
      Failed(r)) {
    err << "retarget: cannot save " << files[2] << ": " << Hex(r) << "\n";
    return 2;
  }
  return 0;
}

}  // namespace QV::RetargetTool
