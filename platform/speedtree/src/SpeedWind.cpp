/*
 * Turns the wind parameters into keyword text and back. Load splits the text into words, lets each
 * keyword pull its own values from the stream, and counts keywords until it has enough; the result
 * is assigned to the object only at the end. Save writes the same keywords in a fixed order into a
 * buffer the caller must release.
 */
#include "qv/speedtree/SpeedWind.h"

#include <algorithm>
#include <cstring>
#include <locale>
#include <new>
#include <sstream>
#include <string>

namespace {

template <class T, std::size_t N>
bool ReadValues(std::istringstream& in, std::array<T, N>& out) {
  for (T& v : out)
    if (!(in >> v)) return false;
  return true;
}

template <class... T>
bool ReadEach(std::istringstream& in, T&... values) {
  // The fold runs left to right and stops at the first value that fails to parse, so later ones
  // are not read.
  return (static_cast<bool>(in >> values) && ...);
}

}  // namespace

bool CSpeedWind::Load(const char* text, unsigned int length) {
  if (text == nullptr) return false;
  std::istringstream in(std::string(text, length));
  // Under a global locale with a decimal comma, 0.5 would otherwise be misread.
  in.imbue(std::locale::classic());
  // Values are parsed into a copy, so a failure halfway leaves this object untouched.
  CSpeedWind w = *this;
  int counted = 0;
  std::string word;
  while (counted < 12 && in >> word) {
    bool ok = true;
    if (word == "NumWindMatricesAndLeafAngles")
      ok = ReadEach(in, w.NumWindMatrices, w.NumLeafAngles);
    else if (word == "WindResponseAndLimit")
      ok = ReadEach(in, w.WindResponse, w.WindResponseLimit);
    else if (word == "MaxBendAngle")
      ok = ReadEach(in, w.MaxBendAngle);
    else if (word == "BranchExponent")
      ok = ReadEach(in, w.BranchExponent);
    else if (word == "LeafExponent")
      ok = ReadEach(in, w.LeafExponent);
    else if (word == "GustStrengthMinMax")
      ok = ReadEach(in, w.GustStrengthMin, w.GustStrengthMax);
    else if (word == "GustDurationMinMax")
      ok = ReadEach(in, w.GustDurationMin, w.GustDurationMax);
    else if (word == "GustFrequency")
      ok = ReadEach(in, w.GustFrequency);
    else if (word == "BranchOscillationX_LaLsHaHs")
      ok = ReadValues(in, w.BranchOscillationX);
    else if (word == "BranchOscillationY_LaLsHaHs")
      ok = ReadValues(in, w.BranchOscillationY);
    else if (word == "LeafRocking_LaLsHaHs")
      ok = ReadValues(in, w.LeafRocking);
    else if (word == "LeafRustling_LaLsHaHs")
      ok = ReadValues(in, w.LeafRustling);
    else if (word == "GustStrengthFreqDuration") {
      float s = 0, f = 0, d = 0;
      // For 4 0.5 2 the strength runs from 1 to 5, the frequency is 0.5 and the duration runs from
      // 1 to 3.
      ok = ReadEach(in, s, f, d);
      w.GustStrengthMin = s * 0.25f;
      w.GustStrengthMax = s * 1.25f;
      w.GustFrequency = f;
      w.GustDurationMin = d * 0.5f;
      w.GustDurationMax = d * 1.5f;
      // Two here and one at the loop's end make the three keywords this line replaces.
      counted += 2;
    } else {
      // The values after an unknown word are skipped the same way, as words that match nothing.
      continue;  // not a keyword
    }
    // A known keyword with a missing or malformed value ends the whole load.
    if (!ok) return false;
    ++counted;
  }
  if (counted < 12) return false;
  w.NumWindMatrices = std::max(w.NumWindMatrices, 1);
  w.NumLeafAngles = std::max(w.NumLeafAngles, 1);
  *this = w;
  return true;
}

bool CSpeedWind::Save(char*& text, unsigned int& length) const {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  auto four = [&out](const char* key, const std::array<float, 4>& v) {
    out << key << ' ' << v[0] << ' ' << v[1] << ' ' << v[2] << ' ' << v[3] << '\n';
  };
  out << "NumWindMatricesAndLeafAngles " << NumWindMatrices << ' ' << NumLeafAngles << '\n';
  out << "WindResponseAndLimit " << WindResponse << ' ' << WindResponseLimit << '\n';
  out << "MaxBendAngle " << MaxBendAngle << '\n';
  out << "BranchExponent " << BranchExponent << '\n';
  out << "LeafExponent " << LeafExponent << '\n';
  out << "GustStrengthMinMax " << GustStrengthMin << ' ' << GustStrengthMax << '\n';
  out << "GustDurationMinMax " << GustDurationMin << ' ' << GustDurationMax << '\n';
  out << "GustFrequency " << GustFrequency << '\n';
  four("BranchOscillationX_LaLsHaHs", BranchOscillationX);
  four("BranchOscillationY_LaLsHaHs", BranchOscillationY);
  four("LeafRocking_LaLsHaHs", LeafRocking);
  four("LeafRustling_LaLsHaHs", LeafRustling);
  const std::string s = out.str();
  // No terminating zero is added, so the caller must go by length. On failure text is null and
  // length keeps its old value.
  text = new (std::nothrow) char[s.size()];
  if (text == nullptr) return false;
  std::memcpy(text, s.data(), s.size());
  length = static_cast<unsigned int>(s.size());
  return true;
}

void CSpeedWind::DeleteBuffer(char* text) { delete[] text; }
