/*
 * Both MDCT directions run on one DCT-IV kernel: the forward folds 2M samples into M before it,
 * the inverse unfolds M results into 2M after it. Tables for the two block lengths and their
 * windows are built on first use, then shared and only read, while scratch data stays local to
 * each call.
 */
#include "AacDsp.h"

#include <cmath>
#include <numbers>

namespace QV::Aac {

// The bit reversal and radix-2 passes need M/2 to be a power of two, which is stricter than even.
CDct4::CDct4(int length) : M(length) {
  const int half = M / 2;
  const double pi = std::numbers::pi;
  Pre.resize(half);
  Post.resize(half);
  for (int k = 0; k < half; ++k) {
    Pre[k] = std::polar(1.0f, static_cast<float>(-pi * (k + 0.25) / M));
    Post[k] = std::polar(1.0f, static_cast<float>(-pi * k / M));
  }
  Twiddle.resize(half / 2 > 0 ? half / 2 : 1);
  for (int k = 0; k < half / 2; ++k) Twiddle[k] = std::polar(1.0f, static_cast<float>(-2.0 * pi * k / half));
  BitReverse.resize(half);
  int bits = 0;
  while ((1 << bits) < half) ++bits;
  for (int i = 0; i < half; ++i) {
    int r = 0;
    for (int b = 0; b < bits; ++b)
      if (i & (1 << b)) r |= 1 << (bits - 1 - b);
    // With half = 512 there are 9 bits, so index 1 maps to 256.
    BitReverse[i] = r;
  }
}

void CDct4::Run(const float* in, float* out) const {
  const int half = M / 2;
  std::vector<std::complex<float>> t(half);
  // Scattering to bit-reversed places lets the in-place passes end in natural order. All input is
  // read before any output is written, so in and out may be the same buffer.
  for (int k = 0; k < half; ++k) t[BitReverse[k]] = std::complex<float>(in[2 * k], in[M - 1 - 2 * k]) * Pre[k];
  for (int size = 2; size <= half; size *= 2) {
    const int step = half / size;
    for (int start = 0; start < half; start += size) {
      for (int j = 0; j < size / 2; ++j) {
        const std::complex<float> w = Twiddle[j * step] * t[start + j + size / 2];
        t[start + j + size / 2] = t[start + j] - w;
        t[start + j] += w;
      }
    }
  }
  // Real parts fill even outputs upwards, imaginary parts odd ones downwards: n = 0 gives out[0]
  // and out[M-1].
  for (int n = 0; n < half; ++n) {
    const std::complex<float> y = t[n] * Post[n];
    out[2 * n] = y.real();
    out[M - 1 - 2 * n] = -y.imag();
  }
}

// With m = n + M/2, the 2M outputs of the inverse transform are the DCT-IV
// outputs u[m] unfolded: u[m] for m < M, -u[2M-1-m] up to 2M, -u[m-2M] above.
void InverseMdct(const CDct4& dct, const float* coefficients, float* out) {
  const int M = dct.Length();
  std::vector<float> u(M);
  dct.Run(coefficients, u.data());
  const float scale = 1.0f / static_cast<float>(M);
  for (int n = 0; n < 2 * M; ++n) {
    const int m = n + M / 2;
    float v;
    if (m < M)
      v = u[m];
    else if (m < 2 * M)
      v = -u[2 * M - 1 - m];
    else
      v = -u[m - 2 * M];
    out[n] = v * scale;
  }
}

void ForwardMdct(const CDct4& dct, const float* samples, float* coefficients) {
  const int M = dct.Length();
  std::vector<float> folded(M, 0.0f);
  // Two samples land in each folded entry. For M = 1024, n = 511 adds to entry 1023 and n = 512
  // subtracts from it.
  for (int n = 0; n < 2 * M; ++n) {
    const int m = n + M / 2;
    if (m < M)
      folded[m] += samples[n];
    else if (m < 2 * M)
      folded[2 * M - 1 - m] -= samples[n];
    else
      folded[m - 2 * M] -= samples[n];
  }
  dct.Run(folded.data(), coefficients);
  // A DCT-IV applied twice scales by M/2, so this 2 and the inverse's 1/M cancel to unit gain.
  for (int k = 0; k < M; ++k) coefficients[k] *= 2.0f;
}

const CDct4& LongDct() {
  static const CDct4 dct(1024);
  return dct;
}

const CDct4& ShortDct() {
  static const CDct4 dct(128);
  return dct;
}

namespace {

double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 60; ++k) {
    // Each series term follows from the last: x = 2 gives 1, 1, 0.25.
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
    if (term < sum * 1e-15) break;
  }
  return sum;
}

struct Windows {
  std::vector<float> Sine, Kbd;
  Windows(int half, double alpha) : Sine(half), Kbd(half) {
    const double pi = std::numbers::pi;
    const int n = 2 * half;
    for (int i = 0; i < half; ++i) Sine[i] = static_cast<float>(std::sin(pi / n * (i + 0.5)));
    // The kernel is symmetric with half + 1 points, and the total includes the last, which the
    // running sum never reaches. Hence the squares of Kbd[i] and Kbd[half-1-i] add up to 1, as
    // overlap-add needs.
    std::vector<double> kernel(half + 1);
    double total = 0.0;
    for (int j = 0; j <= half; ++j) {
      const double r = (j - half / 2.0) / (half / 2.0);
      kernel[j] = BesselI0(pi * alpha * std::sqrt(std::max(0.0, 1.0 - r * r)));
      total += kernel[j];
    }
    double running = 0.0;
    for (int i = 0; i < half; ++i) {
      running += kernel[i];
      Kbd[i] = static_cast<float>(std::sqrt(running / total));
    }
  }
};

}  // namespace

const float* LongWindow(int shape) {
  // The pointers returned stay valid between calls, since the tables are static.
  static const Windows w(1024, 4.0);
  return shape ? w.Kbd.data() : w.Sine.data();
}

const float* ShortWindow(int shape) {
  static const Windows w(128, 6.0);
  return shape ? w.Kbd.data() : w.Sine.data();
}

}  // namespace QV::Aac
