// The data folder that a installation ships and characterization reads,
// made by us: the template character "QV_HX3_Plus.hxAvatar" on the auto-rig
// module's skeleton (twist and share bones with share controls, look-at data),
// the preset facial profile, "DefaultMotion.kzMotion" on the same skeleton,
// "CollisionOrder.ini" and the characterization bone map. Every file is the
// same byte for byte from run to run.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "qv/foundation/Result.h"
#include "qv/object/Handle.h"
#include "qv/scene/Node.h"

namespace QVData {

// Files below the data folder, with '/' separators.
inline constexpr const char* kTemplateFile = "QV_HX3_Plus.hxAvatar";
inline constexpr const char* kFacialPresetFile = "Asset/Share/FacialSystem/HX4 Standard/QV_HX3_Plus.hxfacialprofile";
inline constexpr const char* kDefaultMotionFile = "Default/DefaultMotion.kzMotion";
inline constexpr const char* kCollisionOrderFile = "Default/CollisionOrder.ini";
inline constexpr const char* kBoneMapFile = "Default/Characterize_HumanMotionToKestra5.ini";

// The root node name of the preset facial profile and of the default motion.
inline constexpr char16_t kFacialPresetRoot[] = u"AvatarPresetFacialMorph";
inline constexpr char16_t kMotionFileRoot[] = u"QV_MotionFileRoot";

// Bones of the template that a share control drives, each with the bone it
// follows: twist bones take part of their neighbour's twist, share bones
// half of the joint's rotation.
struct SharedBone {
  const char* bone;
  const char* source;
  bool twistOnly;
  float weight;
};
const std::vector<SharedBone>& TemplateSharedBones();

// The template character: a node of type 0x01000200 over "QV_BoneRoot" and
// the skeleton, with its avatar profile (HikMap, LookAtMap, eye bones).
QV::Result BuildTemplateCharacter(QV::CPointer<QV::CNode>& out);

// Writes every file under `folder` (created as needed). Ids restart at 1
// before each content file so that the bytes do not depend on what ran
// before.
QV::Result WriteDataFolder(const std::filesystem::path& folder);

// The relative paths WriteDataFolder writes, in writing order.
std::vector<std::string> DataFolderFiles();

}  // namespace QVData
