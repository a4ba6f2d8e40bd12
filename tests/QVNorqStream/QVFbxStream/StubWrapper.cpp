// A wrapper library that lacks most of the entries the import binds.
#include "qv/fbxwrapper/FbxWrapperAbi.h"

extern "C" __attribute__((visibility("default"))) int FBXCreate(FbxHandle* h, FbxHandle*, const char*) {
  if (h) h->Object = h;
  return 0;
}
