// 32-bit result codes of the capture layer: 0 or positive is success,
// negative is failure. The values are the ones the tuner plug-in logs and
// compares against, so they keep the classic COM numbers.
#ifndef TUNEWELL_CAPTURE_STATUS_H
#define TUNEWELL_CAPTURE_STATUS_H

#include <cstdint>

namespace tunewell {

using HRESULT = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

inline bool Succeeded(HRESULT status) { return status >= 0; }
inline bool Failed(HRESULT status) { return status < 0; }

}  // namespace tunewell

#endif
