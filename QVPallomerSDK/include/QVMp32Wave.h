/*
 * CQVMp32Wave: the one C++ class libQVPallomerSDK.so exports. It holds no
 * data and takes part in nothing; hosts built against it can still create,
 * copy, assign, destroy and derive from it (its virtual table and type
 * information are exported with it).
 */
#ifndef QVMP32WAVE_H
#define QVMP32WAVE_H

#if defined(__GNUC__)
#define QVPALLOMER_CLASS __attribute__((visibility("default")))
#else
#define QVPALLOMER_CLASS
#endif

class QVPALLOMER_CLASS CQVMp32Wave {
 public:
  CQVMp32Wave();
  CQVMp32Wave(const CQVMp32Wave& other);
  // Answers this object; nothing is copied.
  CQVMp32Wave& operator=(const CQVMp32Wave& other);
  virtual ~CQVMp32Wave();
};

#endif
