// Owning wrappers for GLib and GObject values, so that an early return never
// leaks a reference, a GError or a g_malloc'ed string.
//
// GObjectPtr<T> holds one reference of a GObject; adopt() takes over a
// reference the caller owns, retain() adds one. Plain values, not thread-safe
// beyond what the GObject's own reference counting gives.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <string>
#include <utility>

namespace zv::platform::gtk {

template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  static GObjectPtr adopt(T* p) {
    GObjectPtr r;
    r.p_ = p;
    return r;
  }
  static GObjectPtr retain(T* p) {
    if (p) g_object_ref(p);
    return adopt(p);
  }
  GObjectPtr(const GObjectPtr& o) : p_(o.p_) {
    if (p_) g_object_ref(p_);
  }
  GObjectPtr(GObjectPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~GObjectPtr() {
    if (p_) g_object_unref(p_);
  }
  T* get() const { return p_; }
  T* release() { return std::exchange(p_, nullptr); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// A GError owned until the scope ends; pass out() where GLib wants GError**.
class GErrorHolder {
 public:
  GErrorHolder() = default;
  GErrorHolder(const GErrorHolder&) = delete;
  GErrorHolder& operator=(const GErrorHolder&) = delete;
  ~GErrorHolder() {
    if (e_) g_error_free(e_);
  }
  GError** out() { return &e_; }
  explicit operator bool() const { return e_ != nullptr; }
  std::string message() const { return e_ && e_->message ? e_->message : "unknown error"; }

 private:
  GError* e_ = nullptr;
};

// A g_malloc'ed string, freed with g_free.
class GCharHolder {
 public:
  explicit GCharHolder(gchar* s = nullptr) : s_(s) {}
  GCharHolder(const GCharHolder&) = delete;
  GCharHolder& operator=(const GCharHolder&) = delete;
  ~GCharHolder() { g_free(s_); }
  const gchar* get() const { return s_; }
  std::string str() const { return s_ ? s_ : ""; }

 private:
  gchar* s_;
};

}  // namespace zv::platform::gtk
