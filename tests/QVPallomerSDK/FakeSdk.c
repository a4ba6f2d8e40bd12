/* A stand-in for libQVPallomerSDK.so that the host's tests put beside a copy of
 * the host. Each export appends its name to the file named by FAKE_SDK_LOG and
 * answers 1, except:
 *   FAKE_SDK_FAIL=<export>:<answer>  that export answers <answer>;
 *   FAKE_SDK_INTERRUPT=<export>      that export raises SIGINT in its own
 *                                    process, then reports progress until the
 *                                    callback asks to cancel, and answers 2. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "QVPallomerSDK.h"

static int Answer(const char* name, ProgressCallback callback) {
  const char* log = getenv("FAKE_SDK_LOG");
  if (log) {
    FILE* f = fopen(log, "a");
    if (f) {
      fprintf(f, "%s\n", name);
      fclose(f);
    }
  }
  const char* interrupt = getenv("FAKE_SDK_INTERRUPT");
  if (interrupt && strcmp(interrupt, name) == 0) {
    if (!callback) return -1;
    raise(SIGINT);
    for (int i = 1; i <= 10; ++i)
      if (callback(i / 10.0, 1, 0)) return 2;
    return 1;
  }
  const char* fail = getenv("FAKE_SDK_FAIL");
  size_t length = strlen(name);
  if (fail && strncmp(fail, name, length) == 0 && fail[length] == ':') return atoi(fail + length + 1);
  if (callback) {
    if (callback(0.5, 1, 0)) return 2;
    callback(0.0, 0, 1);
  }
  return 1;
}

int Initialize(void) { return Answer("Initialize", NULL); }
int SetDataFolder(const char* folder) { return folder ? Answer("SetDataFolder", NULL) : -1; }
int SetTempFolder(const char* folder) { return folder ? Answer("SetTempFolder", NULL) : -1; }
int ImportModel(const char* path, ProgressCallback cb) { return path ? Answer("ImportModel", cb) : -1; }
int SetCheckedModelToAutoRigModule(ProgressCallback cb) { return Answer("SetCheckedModelToAutoRigModule", cb); }
int EvaluateBodyJoint(ProgressCallback cb) { return Answer("EvaluateBodyJoint", cb); }
int EvaluateFingerJoint(ProgressCallback cb) { return Answer("EvaluateFingerJoint", cb); }
int AutoRigAll(ProgressCallback cb) { return Answer("AutoRigAll", cb); }
int Characterize(ProgressCallback cb) { return Answer("Characterize", cb); }
int ExportKZAvatar(const char* path) { return path ? Answer("ExportKZAvatar", NULL) : -1; }
int ReadMotionOffsetSourceKZAvatar(const char* path, ProgressCallback cb) {
  return path ? Answer("ReadMotionOffsetSourceKZAvatar", cb) : -1;
}
int SetMotionOffset(const char* joint, double x, double y, double z, bool yUp) {
  const char* log = getenv("FAKE_SDK_LOG");
  if (log && joint) {
    FILE* f = fopen(log, "a");
    if (f) {
      fprintf(f, "offset %s %g %g %g %d\n", joint, x, y, z, yUp ? 1 : 0);
      fclose(f);
    }
  }
  return joint ? Answer("SetMotionOffset", NULL) : -1;
}
int ExportMotionOffsetResultKZAvatar(const char* path, ProgressCallback cb) {
  return path ? Answer("ExportMotionOffsetResultKZAvatar", cb) : -1;
}
