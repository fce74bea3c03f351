/*
 * Ties GLib references to C++ scopes, so early returns and exceptions release them; wrapping a
 * pointer takes over one reference and adds none, so a borrowed pointer needs its own reference
 * first.
 */
#pragma once
// Owners of GLib/GObject handles: one unique_ptr per kind, each with its own release function.
#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>

namespace vesperly {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFreeDeleter {
  // Needs no null test, since g_free ignores null.
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GVariantUnref {
  void operator()(GVariant* v) const {
    if (v) g_variant_unref(v);
  }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

struct GBytesUnref {
  void operator()(GBytes* b) const {
    if (b) g_bytes_unref(b);
  }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

inline std::string error_text(const GError* e, const char* fallback = "unknown error") {
  // Copies the message, so the text outlives the error; a null error with "no snapshot" gives "no
  // snapshot". The fallback must not be null.
  return e && e->message ? std::string(e->message) : std::string(fallback);
}

}  // namespace vesperly
