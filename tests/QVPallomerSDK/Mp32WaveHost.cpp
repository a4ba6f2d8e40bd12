// A C++ host linked against the shared library: the exported shell class can
// be made, copied, assigned and destroyed through its virtual destructor.
#include <cstdio>

#include "QVMp32Wave.h"

namespace {

struct Kept : CQVMp32Wave {
  explicit Kept(bool& gone) : Gone(gone) {}
  ~Kept() override { Gone = true; }
  bool& Gone;
};

}  // namespace

int main() {
  int failures = 0;
  CQVMp32Wave a;
  CQVMp32Wave b(a);
  if (&(b = a) != &b) {
    std::fprintf(stderr, "assignment does not answer the object\n");
    ++failures;
  }
  bool gone = false;
  CQVMp32Wave* held = new Kept(gone);
  delete held;
  if (!gone) {
    std::fprintf(stderr, "the destructor is not virtual\n");
    ++failures;
  }
  return failures == 0 ? 0 : 1;
}
