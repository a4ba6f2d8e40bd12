/* A host in C, in its own process: loads the library by name at run time,
 * resolves every export of the public header and drives a few of them. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "QVPallomerSDK.h"

/* Failed checks add to one counter that main turns into exit code 1, so one failure does not hide
   the later ones. main opens the library from the folder given as argument, looks up the names in
   kNames, calls a few functions through hand-written pointer types and then the rest through
   pointers typed by the header. The calls run without an imported model and in a set order, since
   the library keeps values between them. A wrong command line ends with 2, a library that cannot
   be opened with 1. */
static int failures = 0;

/* The do/while (0) makes the macro a single statement that takes a semicolon. A failed check is
   counted and execution goes on, so it does not protect the lines after it. */
#define CHECK(cond)                                               \
  do {                                                            \
    if (!(cond)) {                                                \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                 \
    }                                                             \
  } while (0)

/* A new export needs its name here and a higher count in main. dlsym looks for exactly these
   spellings, so a name mangled as C++ would not be found. */
static const char* const kNames[] = {
    "Initialize", "SetDataFolder", "SetTempFolder", "ImportModel", "ExportFbxToObj", "MoveAndRotateModel",
    "SetCheckedModelToAutoRigModule", "GetModelHeightOffset", "RemoveRemainJoint", "EvaluateBodyJoint",
    "EvaluateFingerJoint", "EvaluateOneHandFingerJoint", "SetJointPosition", "SetJointRotation",
    "GetAllJointsInfo", "GetSavedJointsInfo", "GetJointInfo", "ConvertRotationPallomerToAutoRig",
    "ConvertRotationAutoRigToPallomer", "SetJointMask", "IsJointMasked", "CanSetJointMask", "SetFingerNum",
    "GetFingerNum", "AutoRigBody", "AutoRigFinger", "AutoRigAll", "Characterize", "ExportKZAvatar",
    "GetProgressIdInfo", "ReadMotionOffsetSourceKZAvatar", "SetMotionOffset", "ExportMotionOffsetResultKZAvatar",
};

/* The adjacent literals join into one string that strcmp compares byte for byte, so the comma and
   newline after the last entry count too. */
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
/* Returning false lets the work go on; true would ask the library to cancel. */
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
  /* The path contains a slash, so dlopen opens that very file instead of searching. RTLD_NOW
     resolves the library's undefined symbols here, so a missing one fails at loading and not in a
     later call. */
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
  /* A missing export leaves a null pointer that must not be called. Skipping the block hides
     nothing, as the loop above has already counted the missing name. */
  if (initialize && setDataFolder && progressIdInfo && importModel) {
    CHECK(initialize() == 1);
    CHECK(setDataFolder("data-folder") == 1);
    /* In UTF-8, C3 opens a two-byte sequence and must be followed by a byte from 80 to BF; 28 is
       not one, so the text is malformed and answers -1. */
    CHECK(setDataFolder("bad \xC3\x28 folder") == -1);
    const char* text = progressIdInfo();
    CHECK(text != NULL && strcmp(text, kStepText) == 0);
    /* A model file that does not exist is a failure, never a success. */
    callbackCalls = 0;
    /* The ending .obj is a known one, so the answer is -4 for the file and not -1 for the kind of
       path. */
    CHECK(importModel("/nonexistent/model.obj", CountingCallback) == -4);
    CHECK(callbackCalls == 0);
  }
  /* Every export once, through the public signatures: the steps whose work
   * cannot run (no model has been imported) answer a failure, never success. */
  {
/* Pointers of the header's own types: a signature mismatch fails to compile. */
#define BIND(name) __typeof__(&name) name##Fn = (__typeof__(&name))dlsym(library, #name)
    /* Declares ExportFbxToObjFn, and so on for the others. The operand of __typeof__ is not
       evaluated, so naming the function here does not make the host link against the library. */
    BIND(ExportFbxToObj);
    BIND(MoveAndRotateModel);
    BIND(SetCheckedModelToAutoRigModule);
    BIND(GetModelHeightOffset);
    BIND(RemoveRemainJoint);
    BIND(EvaluateBodyJoint);
    BIND(EvaluateFingerJoint);
    BIND(EvaluateOneHandFingerJoint);
    BIND(SetJointPosition);
    BIND(SetJointRotation);
    BIND(GetAllJointsInfo);
    BIND(GetSavedJointsInfo);
    BIND(GetJointInfo);
    BIND(ConvertRotationPallomerToAutoRig);
    BIND(ConvertRotationAutoRigToPallomer);
    BIND(SetJointMask);
    BIND(IsJointMasked);
    BIND(CanSetJointMask);
    BIND(SetFingerNum);
    BIND(GetFingerNum);
    BIND(AutoRigBody);
    BIND(AutoRigFinger);
    BIND(AutoRigAll);
    BIND(Characterize);
    BIND(ExportKZAvatar);
    BIND(ReadMotionOffsetSourceKZAvatar);
    BIND(SetMotionOffset);
    BIND(ExportMotionOffsetResultKZAvatar);
    BIND(SetTempFolder);
#undef BIND
    /* A pointer from BIND may be null when its export is missing; the loop over kNames has then
       raised the counter, and this test keeps the calls from running. */
    if (failures == 0) {
      CHECK(SetTempFolderFn("temp-folder") == 1);
      CHECK(ExportFbxToObjFn("/nonexistent/a.fbx", "/nonexistent/b.obj", CountingCallback) == -4);
      CHECK(MoveAndRotateModelFn(1, 2, 3, 0, 0, 0, 1, true, CountingCallback) == -1);
      CHECK(SetCheckedModelToAutoRigModuleFn(CountingCallback) == -1);
      CHECK(GetModelHeightOffsetFn() == 0.0);
      CHECK(RemoveRemainJointFn(CountingCallback) == -1);
      CHECK(EvaluateBodyJointFn(CountingCallback) == -1);
      CHECK(EvaluateFingerJointFn(CountingCallback) == -1);
      CHECK(EvaluateOneHandFingerJointFn(0, CountingCallback) == -1);
      CHECK(EvaluateOneHandFingerJointFn(2, CountingCallback) == -1);
      CHECK(SetJointPositionFn("HX_Base_Hip", 1, 2, 3, false, CountingCallback) == -1);
      CHECK(SetJointRotationFn("HX_Base_Hip", 0, 0, 0, 1, false, CountingCallback) == -1);
      CHECK(strcmp(GetAllJointsInfoFn(false), "{\n}\n") == 0);  /* no joints */
      CHECK(strcmp(GetSavedJointsInfoFn(true), "{\n}\n") == 0);
      /* An unknown joint gives an empty text and not a null pointer. */
      CHECK(strcmp(GetJointInfoFn("HX_Base_Hip", false), "") == 0);
      /* The conversions need no model; the identity rotation stays the identity, printed with six
         decimals. */
      CHECK(strcmp(ConvertRotationPallomerToAutoRigFn(0, 0, 0, 1),
                   "{\n    \"Rotation\": [ 0.000000, 0.000000, 0.000000, 1.000000 ],\n}\n") == 0);
      CHECK(strcmp(ConvertRotationAutoRigToPallomerFn(0, 0, 0, 1),
                   "{\n    \"Rotation\": [ 0.000000, 0.000000, 0.000000, 1.000000 ],\n}\n") == 0);
      CHECK(SetJointMaskFn("HX_Base_Hip", true) == -1);
      CHECK(IsJointMaskedFn("HX_Base_Hip") == 0);
      CHECK(CanSetJointMaskFn("HX_Base_Hip") == 0);
      /* The finger number is kept without a model, so it can be read back at once. */
      CHECK(SetFingerNumFn(3) == 1);
      CHECK(GetFingerNumFn() == 3);
      CHECK(AutoRigBodyFn(CountingCallback) == -1);
      CHECK(AutoRigFingerFn(CountingCallback) == -1);
      CHECK(AutoRigAllFn(CountingCallback) == -1);
      CHECK(CharacterizeFn(CountingCallback) == -1);
      CHECK(ExportKZAvatarFn("/nonexistent/out.kzAvatar") == -1);
      CHECK(ReadMotionOffsetSourceKZAvatarFn("/nonexistent/in.kzAvatar", CountingCallback) == -4);
      CHECK(SetMotionOffsetFn("HX_Base_Hip", 90, 0, 0, false) == -1);
      CHECK(ExportMotionOffsetResultKZAvatarFn("/nonexistent/out.kzAvatar", CountingCallback) == -1);
      /* Counts since the reset before ImportModel: none of the failing calls reported progress. */
      CHECK(callbackCalls == 0);
    }
  }
  /* Must stay last, because the function pointers and the texts they returned belong to the loaded
     library. */
  CHECK(dlclose(library) == 0);
  if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
  return failures ? 1 : 0;
}
