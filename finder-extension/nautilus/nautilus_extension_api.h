#pragma once

// libnautilus-extension-4 for C++: its header declares the module's entry points without C linkage,
// and Nautilus looks them up by their C names. GLib's headers come first, outside the C block,
// because they hold C++ code of their own.
#include <gio/gio.h>
#include <glib-object.h>

extern "C" {
#include <nautilus-extension.h>
}
