#pragma once

// The text answers of the view's accessibility objects (MSAA's and UI Automation's) as COM
// strings.

#include <windows.h>

#include <oleauto.h>

#include <string_view>

namespace kc {

// A BSTR holding `text`: S_OK, or E_OUTOFMEMORY with `*out` null.
inline HRESULT BstrOf(std::u16string_view text, BSTR* out) {
  *out = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                           static_cast<UINT>(text.size()));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace kc
