// The retarget tool: loads a motion (a content file whose character's bones
// carry key controls) and a target character, retargets the motion by the
// path that the skeleton comparison chooses, prints the comparison, the
// path and the largest foot and hand path error (against the source's paths
// scaled by the hip scale, in percent of the target's height), and saves the
// target with its new keys.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace QV::RetargetTool {

// retarget SRC TARGET OUT [--rate FPS] [--serial]; answers the exit code.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace QV::RetargetTool
