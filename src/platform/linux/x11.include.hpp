#pragma once
// Xlib and GDK's X11 header, for source files only. Xlib defines `Status` as a macro,
// which would turn every later mention of charvex::Status into `int`.
#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#undef Status
