// datafolder OUT: writes the data folder that the library reads (template
// character, preset facial profile, default motion, INI files) under OUT.
#include <cstdio>

#include "qv/datafolder/DataFolder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: datafolder OUT\n");
    return 2;
  }
  const QV::Result r = QVData::WriteDataFolder(argv[1]);
  if (r != QV::QV_OK) {
    std::fprintf(stderr, "datafolder: writing %s failed: 0x%08X\n", argv[1], static_cast<unsigned>(r));
    return 1;
  }
  return 0;
}
