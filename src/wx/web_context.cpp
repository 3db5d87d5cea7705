#include "wx/web_context.h"

#include "files/private_folder.h"
#include "files/probe_cache.h"
#include "ui/application.h"
#include "wx/glib_ptr.h"

#include <webkit2/webkit2.h>

#include <unistd.h>

#include <array>
#include <cstdio>

namespace {

constexpr const char* kBubblewrap = "/usr/bin/bwrap";
// Above this the network process frees what it caches.
constexpr unsigned kNetworkMemoryLimitMiB = 48;

// WebKit starts its web process through bubblewrap and does not fall back when bubblewrap
// cannot make its namespaces (some containers): the pane would stay empty. So bubblewrap is
// tried first, with the namespaces and mounts the web process gets. Empty when it works, or
// else why it does not.
std::string WhyBubblewrapFails() {
  if (access(kBubblewrap, X_OK) != 0) return std::string(kBubblewrap) + " is not installed";
  const GCharPtr truePath(g_find_program_in_path("true"));
  if (!truePath) return "no program \"true\" to try it with";
  std::array<const char*, 12> argv = {kBubblewrap,
                                      "--ro-bind",
                                      "/",
                                      "/",
                                      "--dev",
                                      "/dev",
                                      "--proc",
                                      "/proc",
                                      "--unshare-all",
                                      "--die-with-parent",
                                      truePath.get(),
                                      nullptr};
  gint status = -1;
  gchar* errors = nullptr;
  GError* failure = nullptr;
  const gboolean spawned =
      g_spawn_sync(nullptr, const_cast<gchar**>(argv.data()), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL,
                   nullptr, nullptr, nullptr, &errors, &status, &failure);
  const GCharPtr errorText(errors);
  const GErrorPtr spawnFailure(failure);
  if (!spawned) return std::string(kBubblewrap) + " cannot be run: " + spawnFailure->message;
  if (g_spawn_check_wait_status(status, nullptr)) return {};
  // Its own first line says why (a namespace it may not make, a mount it may not do).
  std::string why = errorText ? errorText.get() : "";
  why = why.substr(0, why.find('\n'));
  if (why.empty()) why = std::string(kBubblewrap) + " failed without a word";
  return why;
}

// The pane saves no file: a page could otherwise drop one into the user's folders unasked.
void DownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  std::fprintf(stderr, "%s: a download was refused: %s\n", g_get_prgname(),
               uri != nullptr ? uri : "");
}

WebContextSetup Configure() {
  // The default context keeps its website data under the user's data folder and the
  // program's name, so that name is ours whatever the program file is called.
  g_set_prgname(kProgramFolder);

  WebContextSetup setup;
  const GCharPtr folder(g_build_filename(g_get_user_data_dir(), kProgramFolder, nullptr));
  setup.dataFolder = folder.get();
  const GCharPtr cookies(g_build_filename(folder.get(), "cookies.sqlite", nullptr));
  setup.cookieFile = cookies.get();
  // The login is kept only in a folder of the user's alone: in a shared one, for the run.
  if (MakePrivateFolder(setup.dataFolder)) {
    MakePrivateFile(setup.cookieFile);
  } else {
    setup.sharedFolders.push_back(setup.dataFolder);
    setup.cookieFile.clear();
  }
  // The disk cache holds the pages of the logged-in service as much as the data folder does;
  // in a shared folder there is none.
  const GCharPtr cache(g_build_filename(g_get_user_cache_dir(), kProgramFolder, nullptr));
  const bool cachePrivate = MakePrivateFolder(cache.get());
  if (!cachePrivate) setup.sharedFolders.push_back(cache.get());

  // The network process keeps its caches small: it is started by the cookie setting below,
  // and takes these settings only before it starts.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kNetworkMemoryLimitMiB);
  webkit_website_data_manager_set_memory_pressure_settings(pressure);
  webkit_memory_pressure_settings_free(pressure);

  ChooseDrawing();
  WebKitWebContext* context = webkit_web_context_get_default();
  // One page at a time, reopened every interval: the caches of a document browser are enough,
  // a web browser's keep far more in memory.
  webkit_web_context_set_cache_model(context, cachePrivate ? WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER
                                                           : WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context);
  webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_FAIL);
  if (!setup.cookieFile.empty()) {
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(data), setup.cookieFile.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  g_signal_connect(context, "download-started", G_CALLBACK(&DownloadStarted), nullptr);
  setup.unsandboxedBecause =
      CachedProbeAnswer(cache.get(), "bubblewrap-probe", kBubblewrap, &WhyBubblewrapFails);
  setup.sandboxed = setup.unsandboxedBecause.empty();
  webkit_web_context_set_sandbox_enabled(context, setup.sandboxed);
  return setup;
}

}  // namespace

void ChooseDrawing() {
  // The pane draws its pages without the GPU's compositing: a compose form needs none, and a
  // web process that sets up OpenGL (a software one where there is no GPU) holds some 80 MiB
  // more and starts later. It must be chosen before the first view exists; turning it off in
  // a view's settings afterwards leaves the first page unfinished. WebKit's own variable, so
  // one the user has set stays as it is.
  g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
  // Drawn so, neither the pane nor any other control of the window draws with OpenGL, and
  // the toolkit need not look for it as it opens the display: that look starts the display's
  // OpenGL driver (where there is no GPU, a software one that takes some 70 ms), on the way
  // to the window and the first page at every start. WebKit reads any value but "0" as
  // compositing off; with it on (the user's choice), the toolkit's OpenGL stays available
  // to the view. Also the toolkit's own variable, left as the user has set it.
  const char* compositingOff = g_getenv("WEBKIT_DISABLE_COMPOSITING_MODE");
  if (compositingOff != nullptr && g_strcmp0(compositingOff, "0") != 0) {
    g_setenv("GDK_GL", "disable", FALSE);
  }
}

const WebContextSetup& ConfigureWebContext() {
  static const WebContextSetup setup = Configure();
  return setup;
}

void ReportUnsandboxedEngine(TApplication& application) {
  static bool reported = false;
  const WebContextSetup& setup = ConfigureWebContext();
  if (setup.sandboxed || reported) return;
  reported = true;
  const std::string message =
      "Страницы открываются без песочницы: bubblewrap не может запуститься (" +
      setup.unsandboxedBecause +
      ").\n\nУстановите пакет bubblewrap или разрешите непривилегированные пространства имён "
      "пользователей (см. README).";
  application.Notify(message);
}

void ReportSharedFolders(TApplication& application) {
  static bool reported = false;
  const WebContextSetup& setup = ConfigureWebContext();
  if (setup.sharedFolders.empty() || reported) return;
  reported = true;
  std::string folders;
  for (const std::string& folder : setup.sharedFolders) folders += "\n" + folder;
  const std::string message =
      "Эти папки программы доступны и другим пользователям, поэтому их права не изменены:\n" +
      folders +
      "\n\nВход в сервис сохраняется только до закрытия программы. Чтобы он сохранялся, "
      "сделайте папку своей (владелец — вы, запись другим запрещена) или удалите ссылку "
      "(см. README).";
  application.Notify(message);
}
