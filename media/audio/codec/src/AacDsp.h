// Transforms and windows shared by the AAC decoder and encoder.
#pragma once

#include <complex>
#include <vector>

namespace QV::Aac {

// DCT-IV of a fixed even length M through an M/2-point complex FFT:
// out[n] = sum_k in[k] cos(pi/M (n + 1/2)(k + 1/2)).
class CDct4 {
 public:
  explicit CDct4(int length);
  int Length() const { return M; }
  void Run(const float* in, float* out) const;

 private:
  int M;
  std::vector<std::complex<float>> Pre, Post, Twiddle;
  std::vector<int> BitReverse;
};

// The inverse MDCT with the standard's 2/N scale: M coefficients give 2M
// output samples (before windowing).
void InverseMdct(const CDct4& dct, const float* coefficients, float* out);
// The forward MDCT with the standard's factor 2: 2M windowed samples give M
// coefficients.
void ForwardMdct(const CDct4& dct, const float* samples, float* coefficients);

const CDct4& LongDct();   // M = 1024
const CDct4& ShortDct();  // M = 128

// Rising halves of the two window shapes: shape 0 sine, 1 Kaiser-Bessel
// derived; length 1024 (long) or 128 (short).
const float* LongWindow(int shape);
const float* ShortWindow(int shape);

}  // namespace QV::Aac
