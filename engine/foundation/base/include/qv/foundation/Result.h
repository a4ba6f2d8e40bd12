// Result codes of the engine: zero or more is success, the top bit marks a failure.
#pragma once

#include <cstdint>

namespace QV {

using Result = std::int32_t;

inline constexpr Result QV_OK = 0;                 // done
inline constexpr Result QV_NOTHING = 1;            // nothing to do
inline constexpr Result QV_CANCELLED = 2;          // cancelled through the progress object

inline constexpr Result QV_E_FAIL = static_cast<Result>(0x80000000u);            // general failure
inline constexpr Result QV_E_NOT_SUPPORTED = static_cast<Result>(0x80000001u);   // not supported by this stream
inline constexpr Result QV_E_OUT_OF_MEMORY = static_cast<Result>(0x80000002u);
inline constexpr Result QV_E_INVALID_ARG = static_cast<Result>(0x80000003u);     // invalid argument or missing input
inline constexpr Result QV_E_RANGE = static_cast<Result>(0x80000004u);           // index out of range, buffer too small
inline constexpr Result QV_E_BAD_DATA = static_cast<Result>(0x80000005u);        // missing object or bad data
inline constexpr Result QV_E_IO = static_cast<Result>(0x80000006u);              // input or output failure
inline constexpr Result QV_E_FILE_NOT_FOUND = static_cast<Result>(0x80000007u);
inline constexpr Result QV_E_UNKNOWN_CLASS = static_cast<Result>(0x80000009u);   // a class the reader cannot create
inline constexpr Result QV_E_TOO_NEW = static_cast<Result>(0x8000000Au);         // data newer than the reader supports
inline constexpr Result QV_E_UNSUPPORTED_EVAL = static_cast<Result>(0x8000000Bu);
inline constexpr Result QV_E_ID_TAKEN = static_cast<Result>(0x8000000Cu);        // object id taken; short read or write
inline constexpr Result QV_E_DIGEST = static_cast<Result>(0x8000000Du);          // digest mismatch
inline constexpr Result QV_E_ACCESS_DENIED = static_cast<Result>(0x80000011u);
inline constexpr Result QV_E_LOD_ORDER = static_cast<Result>(0x80030002u);
inline constexpr Result QV_E_NULL_CONTROL_OBJECT = static_cast<Result>(0x80050000u);
inline constexpr Result QV_E_CONTROL_MISSING = static_cast<Result>(0x80050003u);

constexpr bool Failed(Result r) { return r < 0; }
constexpr bool Succeeded(Result r) { return r >= 0; }
// A result at which a caller stops: any failure, or a cancellation.
constexpr bool StopsCaller(Result r) { return r < 0 || r == QV_CANCELLED; }

}  // namespace QV

// Passes a failure on to the caller at once.
#define QV_TRY(expr)                                   \
  do {                                                 \
    const ::QV::Result qv_try_result_ = (expr);        \
    if (::QV::Failed(qv_try_result_)) return qv_try_result_; \
  } while (0)

// Passes a failure or a cancellation on to the caller at once.
#define QV_TRY_STOP(expr)                              \
  do {                                                 \
    const ::QV::Result qv_try_result_ = (expr);        \
    if (::QV::StopsCaller(qv_try_result_)) return qv_try_result_; \
  } while (0)
