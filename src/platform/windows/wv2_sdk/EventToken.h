#pragma once
// WebView2.h includes the Windows SDK's EventToken.h, which mingw-w64 does not ship. This
// is its one declaration, with the same layout: the token that add_* event calls hand out.
typedef struct EventRegistrationToken {
  __int64 value;
} EventRegistrationToken;
