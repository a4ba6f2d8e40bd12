/*
 * QVPallomerSDK: the flat C interface of libQVPallomerSDK.so.
 *
 * Text arguments are NUL-terminated UTF-8; an argument that is not valid UTF-8
 * (or a null pointer) makes the call answer -1, or an empty text for
 * GetJointInfo, without doing any of its work.
 * Text answers point into buffers owned by the library: a pointer stays valid
 * until the next call of the same export (the two rotation conversions share
 * one buffer).
 *
 * Answers of the int exports:
 *    1  success
 *    2  cancelled through the progress callback
 *    0  an internal result the library has no answer for
 *   -1  general failure (also invalid argument, missing object, I/O failure)
 *   -2  out of memory
 *   -3  index out of range
 *   -4  file not found
 *
 * The progress callback receives the overall fraction (0..1), the id of the
 * step that was running and 0 while a call runs, and (0.0, 0, 1) once at the
 * end of a successful call. Answering true asks to cancel. The callback may be
 * null. The exports are not reentrant: call them one at a time.
 */
#ifndef QVPALLOMERSDK_H
#define QVPALLOMERSDK_H

#ifdef __cplusplus
extern "C" {
#else
#include <stdbool.h>
#endif

#if defined(__GNUC__)
#define QVPALLOMER_API __attribute__((visibility("default")))
#else
#define QVPALLOMER_API
#endif

typedef bool (*ProgressCallback)(double fraction, long stepId, long finished);

/* State and folders. */
QVPALLOMER_API int Initialize(void);
QVPALLOMER_API int SetDataFolder(const char* folder);
QVPALLOMER_API int SetTempFolder(const char* folder);

/* Model import, conversion and placement. */
QVPALLOMER_API int ImportModel(const char* modelPath, ProgressCallback callback);
QVPALLOMER_API int ExportFbxToObj(const char* fbxPath, const char* objPath, ProgressCallback callback);
QVPALLOMER_API int MoveAndRotateModel(double tx, double ty, double tz, double qx, double qy, double qz, double qw,
                                      bool yUp, ProgressCallback callback);

/* Hand-over to the auto-rig module and joint evaluation. */
QVPALLOMER_API int SetCheckedModelToAutoRigModule(ProgressCallback callback);
QVPALLOMER_API double GetModelHeightOffset(void);
QVPALLOMER_API int RemoveRemainJoint(ProgressCallback callback);
QVPALLOMER_API int EvaluateBodyJoint(ProgressCallback callback);
QVPALLOMER_API int EvaluateFingerJoint(ProgressCallback callback);
/* hand: 0 left, 1 right; 2 or more answers -1 at once. */
QVPALLOMER_API int EvaluateOneHandFingerJoint(int hand, ProgressCallback callback);

/* Joint texts and edits. */
QVPALLOMER_API int SetJointPosition(const char* jointName, double x, double y, double z, bool yUp,
                                    ProgressCallback callback);
QVPALLOMER_API int SetJointRotation(const char* jointName, double x, double y, double z, double w, bool yUp,
                                    ProgressCallback callback);
QVPALLOMER_API const char* GetAllJointsInfo(bool yUp);
QVPALLOMER_API const char* GetSavedJointsInfo(bool yUp);
QVPALLOMER_API const char* GetJointInfo(const char* jointName, bool yUp);
QVPALLOMER_API const char* ConvertRotationPallomerToAutoRig(double x, double y, double z, double w);
QVPALLOMER_API const char* ConvertRotationAutoRigToPallomer(double x, double y, double z, double w);
QVPALLOMER_API int SetJointMask(const char* jointName, bool mask);
/* 1 or 0; -1 when the name is not valid UTF-8. */
QVPALLOMER_API int IsJointMasked(const char* jointName);
QVPALLOMER_API int CanSetJointMask(const char* jointName);
/* 2 to 5 fingers per hand; any other count selects one finger. */
QVPALLOMER_API int SetFingerNum(int fingerCount);
QVPALLOMER_API int GetFingerNum(void);

/* Rigging, characterization and the character file. */
QVPALLOMER_API int AutoRigBody(ProgressCallback callback);
QVPALLOMER_API int AutoRigFinger(ProgressCallback callback);
QVPALLOMER_API int AutoRigAll(ProgressCallback callback);
QVPALLOMER_API int Characterize(ProgressCallback callback);
QVPALLOMER_API int ExportKZAvatar(const char* filePath);

/* The progress steps as text: one line `<id> : "<name>",` per step. */
QVPALLOMER_API const char* GetProgressIdInfo(void);

/* Pose and motion offsets of a saved character. */
QVPALLOMER_API int ReadMotionOffsetSourceKZAvatar(const char* filePath, ProgressCallback callback);
QVPALLOMER_API int SetMotionOffset(const char* jointName, double x, double y, double z, bool yUp);
QVPALLOMER_API int ExportMotionOffsetResultKZAvatar(const char* filePath, ProgressCallback callback);

#ifdef __cplusplus
}
#endif

#endif /* QVPALLOMERSDK_H */
