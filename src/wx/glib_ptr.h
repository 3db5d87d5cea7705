#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>
#include <vector>

// Owners for the GLib resources the toolkit glue holds.

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
// A reference to a GObject; adopts the reference it is given.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes a new reference to an object someone else owns.
template <typename T>
GObjectPtr<T> GRef(T* object) {
  return GObjectPtr<T>(object != nullptr ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GMainLoopUnref {
  void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};
using GMainLoopPtr = std::unique_ptr<GMainLoop, GMainLoopUnref>;

struct GVariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};

struct GBytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

// A source attached to the default main context, removed when the owner goes.
class GSourceGuard {
 public:
  GSourceGuard() = default;
  explicit GSourceGuard(guint id) : id_(id) {}
  ~GSourceGuard() { Remove(); }
  GSourceGuard(GSourceGuard&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  GSourceGuard& operator=(GSourceGuard&& other) noexcept {
    if (this != &other) {
      Remove();
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  GSourceGuard(const GSourceGuard&) = delete;
  GSourceGuard& operator=(const GSourceGuard&) = delete;

  // The source has removed itself (its callback returned G_SOURCE_REMOVE).
  void Forget() { id_ = 0; }

 private:
  void Remove() {
    if (id_ != 0) g_source_remove(id_);
    id_ = 0;
  }
  guint id_ = 0;
};

// Signal handlers connected to an instance, disconnected when the owner goes (while the
// instance is still alive: the weak pointer notices its end).
class GSignalConnections {
 public:
  explicit GSignalConnections(gpointer instance) : instance_(instance) {
    g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
  }
  ~GSignalConnections() {
    if (instance_ == nullptr) return;
    for (gulong id : ids_) g_signal_handler_disconnect(instance_, id);
    g_object_remove_weak_pointer(G_OBJECT(instance_), &instance_);
  }
  GSignalConnections(const GSignalConnections&) = delete;
  GSignalConnections& operator=(const GSignalConnections&) = delete;

  void Connect(const char* signal, GCallback callback, gpointer data) {
    ids_.push_back(g_signal_connect(instance_, signal, callback, data));
  }
  bool Alive() const { return instance_ != nullptr; }

 private:
  gpointer instance_;
  std::vector<gulong> ids_;
};
