// The wind of the vegetation runtime: its parameters, and the parameter
// text it writes and reads back (8-bit characters, classic locale, one
// keyword line each, values separated by one blank):
//
//   NumWindMatricesAndLeafAngles <matrices> <leaf angles>
//   WindResponseAndLimit <response> <limit>
//   MaxBendAngle <angle>
//   BranchExponent <exponent>
//   LeafExponent <exponent>
//   GustStrengthMinMax <min> <max>
//   GustDurationMinMax <min> <max>
//   GustFrequency <frequency>
//   BranchOscillationX_LaLsHaHs <4 values>
//   BranchOscillationY_LaLsHaHs <4 values>
//   LeafRocking_LaLsHaHs <4 values>
//   LeafRustling_LaLsHaHs <4 values>
//
// The reader takes the keywords in any order until it has counted twelve,
// skips words that are no keyword, and also takes "GustStrengthFreqDuration
// s f d" as three of them (strength s/4 .. 5s/4, frequency f, duration
// d/2 .. 3d/2). Counts below 1 are taken as 1.
#pragma once

#include <array>
#include <cstdint>

class CSpeedWind {
 public:
  CSpeedWind() = default;
  CSpeedWind(const CSpeedWind&) = default;
  CSpeedWind& operator=(const CSpeedWind&) = default;
  ~CSpeedWind() = default;

  int GetNumWindMatrices() const { return NumWindMatrices; }
  int GetNumLeafAngles() const { return NumLeafAngles; }

  // Sets the parameters from the text; false (nothing changed) when the
  // text does not give all twelve.
  bool Load(const char* text, unsigned int length);
  // A new buffer holding the parameter text (released with DeleteBuffer).
  bool Save(char*& text, unsigned int& length) const;
  static void DeleteBuffer(char* text);

  int NumWindMatrices = 1;
  int NumLeafAngles = 1;
  float WindResponse = 1.0f;
  float WindResponseLimit = 1.0f;
  float MaxBendAngle = 30.0f;
  float BranchExponent = 1.0f;
  float LeafExponent = 1.0f;
  float GustStrengthMin = 0.25f;
  float GustStrengthMax = 1.25f;
  float GustDurationMin = 0.5f;
  float GustDurationMax = 1.5f;
  float GustFrequency = 0.0f;
  std::array<float, 4> BranchOscillationX{0.0f, 0.0f, 0.0f, 0.0f};
  std::array<float, 4> BranchOscillationY{0.0f, 0.0f, 0.0f, 0.0f};
  std::array<float, 4> LeafRocking{0.0f, 0.0f, 0.0f, 0.0f};
  std::array<float, 4> LeafRustling{0.0f, 0.0f, 0.0f, 0.0f};
};
