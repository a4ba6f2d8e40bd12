/* A host in C, in its own process: loads the library by name at run time,
 * resolves every export of the public header and drives a few of them. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "QVPallomerSDK.h"

static int failures = 0;

#define CHECK(cond)                                               \
  do {                                                            \
    if (!(cond)) {                                                \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                 \
    }                                                             \
  } while (0)

static const char* const kNames[] = {
    "Initialize", "SetDataFolder", "SetTempFolder", "ImportModel", "ExportFbxToObj", "MoveAndRotateModel",
    "SetCheckedModelToAutoRigModule", "GetModelHeightOffset", "RemoveRemainJoint", "EvaluateBodyJoint",
    "EvaluateFingerJoint", "EvaluateOneHandFingerJoint", "SetJointPosition", "SetJointRotation",
    "GetAllJointsInfo", "GetSavedJointsInfo", "GetJointInfo", "ConvertRotationPallomerToAutoRig",
    "ConvertRotationAutoRigToPallomer", "SetJointMask", "IsJointMasked", "CanSetJointMask", "SetFingerNum",
    "GetFingerNum", "AutoRigBody", "AutoRigFinger", "AutoRigAll", "Characterize", "ExportKZAvatar",
    "GetProgressIdInfo", "ReadMotionOffsetSourceKZAvatar", "SetMotionOffset", "ExportMotionOffsetResultKZAvatar",
};

static const char kStepText[] =
    "1 : \"Import Model\",\n"
    "2 : \"Create Skeleton\",\n"
    "3 : \"Create Joint\",\n"
    "4 : \"Evaluate Body Joint\",\n"
    "5 : \"Apply Body Joint\",\n"
    "6 : \"Evaluate Finger Joint\",\n"
    "7 : \"Apply Finger Joint\",\n"
    "8 : \"Auto Rig\",\n"
    "9 : \"Characterize\",\n"
    "10 : \"ExportFbxToObj\",\n"
    "11 : \"ReadMotionOffsetSourceKZAvatar\",\n"
    "12 : \"ExportMotionOffsetResultKZAvatar\",\n";

static int callbackCalls = 0;
static bool CountingCallback(double fraction, long stepId, long finished) {
  (void)fraction;
  (void)stepId;
  (void)finished;
  ++callbackCalls;
  return false;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <folder of libQVPallomerSDK.so>\n", argv[0]);
    return 2;
  }
  char path[4096];
  snprintf(path, sizeof path, "%s/libQVPallomerSDK.so", argv[1]);
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  size_t count = sizeof kNames / sizeof kNames[0];
  CHECK(count == 33);
  for (size_t i = 0; i < count; ++i) {
    if (!dlsym(library, kNames[i])) {
      fprintf(stderr, "missing export %s\n", kNames[i]);
      ++failures;
    }
  }

  typedef int (*IntFn)(void);
  typedef int (*TextArgFn)(const char*);
  typedef const char* (*TextFn)(void);
  typedef int (*ImportFn)(const char*, ProgressCallback);
  IntFn initialize = (IntFn)dlsym(library, "Initialize");
  TextArgFn setDataFolder = (TextArgFn)dlsym(library, "SetDataFolder");
  TextFn progressIdInfo = (TextFn)dlsym(library, "GetProgressIdInfo");
  ImportFn importModel = (ImportFn)dlsym(library, "ImportModel");
  if (initialize && setDataFolder && progressIdInfo && importModel) {
    CHECK(initialize() == 1);
    CHECK(setDataFolder("data-folder") == 1);
    CHECK(setDataFolder("bad \xC3\x28 folder") == -1);
    const char* text = progressIdInfo();
    CHECK(text != NULL && strcmp(text, kStepText) == 0);
    /* A model file that does not exist is a failure, never a success. */
    callbackCalls = 0;
    CHECK(importModel("/nonexistent/model.obj", CountingCallback) == -4);
    CHECK(callbackCalls == 0);
  }
  CHECK(dlclose(library) == 0);
  if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
  return failures ? 1 : 0;
}
