// Fixed name tables that member descriptions and writers show values by.
#pragma once

#include <array>
#include <cstdint>

namespace QV {

// Transition types by value (0 to 35).
extern const std::array<const char16_t*, 36> TransitionTypeNames;
// Stereo output types by value (0 to 3).
extern const std::array<const char16_t*, 4> StereoTypeNames;
// Colour channels of an image by index (0 to 3).
extern const std::array<const char16_t*, 4> MaskChannelNames;

// The default expression slots: 64 named expressions, then Custom1 to Custom64.
struct ExpressionSlot {
  const char16_t* Name;
  bool Flag;
};
extern const std::array<ExpressionSlot, 128> DefaultExpressionSlots;

}  // namespace QV
