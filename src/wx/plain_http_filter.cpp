#include "wx/plain_http_filter.h"

#include "wx/glib_ptr.h"
#include "wx/web_context.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Content-blocker rules: every load whose address begins with a plain scheme.
constexpr const char* kRules = R"([{"trigger":{"url-filter":"^http:"},"action":{"type":"block"}},)"
                               R"({"trigger":{"url-filter":"^ws:"},"action":{"type":"block"}}])";
// Named after its rules: a changed rule set compiles anew instead of loading the old one.
constexpr const char* kIdentifier = "plain-http-2";

struct FilterUnref {
  void operator()(WebKitUserContentFilter* filter) const {
    webkit_user_content_filter_unref(filter);
  }
};
// A boxed type of its own, not a GObject.
using FilterPtr = std::unique_ptr<WebKitUserContentFilter, FilterUnref>;

struct Compiling {
  GMainLoop* loop = nullptr;
  bool done = false;
  FilterPtr filter;
  GErrorPtr error;
};

template <WebKitUserContentFilter* (*finish)(WebKitUserContentFilterStore*, GAsyncResult*,
                                             GError**)>
void Finished(GObject* store, GAsyncResult* result, gpointer data) {
  auto& compiling = *static_cast<Compiling*>(data);
  GError* error = nullptr;
  compiling.filter.reset(finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error));
  compiling.error.reset(error);
  compiling.done = true;
  g_main_loop_quit(compiling.loop);
}

// The filter from the store: the compiled one when the store has it, else compiled now.
FilterPtr FilterFrom(const char* folder, GErrorPtr& error) {
  const GObjectPtr<WebKitUserContentFilterStore> store(
      webkit_user_content_filter_store_new(folder));
  const GMainLoopPtr loop(g_main_loop_new(nullptr, FALSE));
  Compiling loaded;
  loaded.loop = loop.get();
  webkit_user_content_filter_store_load(store.get(), kIdentifier, nullptr,
                                        &Finished<webkit_user_content_filter_store_load_finish>,
                                        &loaded);
  if (!loaded.done) g_main_loop_run(loop.get());
  if (loaded.filter) return std::move(loaded.filter);

  const GBytesPtr rules(g_bytes_new_static(kRules, std::strlen(kRules)));
  Compiling saved;
  saved.loop = loop.get();
  webkit_user_content_filter_store_save(store.get(), kIdentifier, rules.get(), nullptr,
                                        &Finished<webkit_user_content_filter_store_save_finish>,
                                        &saved);
  if (!saved.done) g_main_loop_run(loop.get());
  error = std::move(saved.error);
  return std::move(saved.filter);
}

}  // namespace

bool BlockPlainHttp(WebKitWebView* view) {
  const GCharPtr folder(
      g_build_filename(g_get_user_cache_dir(), kProgramFolder, "content-filters", nullptr));
  GErrorPtr error;
  FilterPtr filter = FilterFrom(folder.get(), error);
  if (!filter) {
    // A cache folder that cannot be written: a folder of this run's own.
    const GCharPtr temporary(g_dir_make_tmp("twitter-autoposter-XXXXXX", nullptr));
    if (temporary) filter = FilterFrom(temporary.get(), error);
  }
  if (!filter) {
    std::fprintf(stderr, "%s: cannot make the filter against plain http: %s\n", g_get_prgname(),
                 error ? error->message : "unknown reason");
    return false;
  }
  webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(view),
                                         filter.get());
  return true;
}
