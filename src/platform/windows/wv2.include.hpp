#pragma once
// WebView2.h as the Windows backend includes it: after windows.h, with the one header of
// the Windows SDK that it needs and mingw-w64 lacks (wv2_sdk/EventToken.h).
#include "platform/windows/win32.include.hpp"

#include <objidl.h>

#include <WebView2.h>
