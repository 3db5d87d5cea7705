/* The engine's floor for load -> POST: one WebKitGTK 4.1 view in a GTK window and
 * nothing else. Each time the compose page has loaded, one evaluate_javascript fills
 * the tweet and clicks the form's submit; the service's redirect brings the home page,
 * and the compose page is opened again, once for each tweet of the list.
 *
 * usage: engine_floor URL TWEETS_FILE
 *   URL          the compose page
 *   TWEETS_FILE  UTF-8, one tweet a line, posted in order
 * Prints "posted N" on stdout as each compose page is filled; exits 0 once the last
 * tweet's home page has loaded, 1 on a failed load or when nothing happens for 30 s. */

#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

typedef struct {
  GtkWidget* window;
  WebKitWebView* view;
  const char* url;
  gchar** tweets;
  guint count;
  guint next;  /* the tweet the next compose page gets */
  guint ticks; /* seconds with nothing loaded */
  int exit_code;
} Floor;

/* text as a JavaScript string literal: UTF-8 passes through, quotes, backslashes and
 * control characters are escaped. */
static gchar* js_string(const char* text) {
  GString* out = g_string_new("\"");
  for (const unsigned char* p = (const unsigned char*)text; *p; ++p) {
    if (*p == '"' || *p == '\\')
      g_string_append_printf(out, "\\%c", *p);
    else if (*p < 0x20)
      g_string_append_printf(out, "\\u%04x", *p);
    else
      g_string_append_c(out, (char)*p);
  }
  g_string_append_c(out, '"');
  return g_string_free(out, FALSE);
}

static void quit(Floor* floor, int code) {
  floor->exit_code = code;
  gtk_main_quit();
}

static void evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  Floor* floor = data;
  GError* error = NULL;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value == NULL) {
    fprintf(stderr, "engine_floor: the fill failed: %s\n", error->message);
    g_error_free(error);
    quit(floor, 1);
    return;
  }
  g_object_unref(value);
}

static gboolean is_compose(const char* uri, const char* compose) {
  /* The compose page's own address, not the home page the POST redirects to. */
  return uri != NULL && g_str_has_prefix(uri, compose);
}

static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  Floor* floor = data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  floor->ticks = 0;
  const char* uri = webkit_web_view_get_uri(view);
  if (!is_compose(uri, floor->url)) {
    if (floor->next >= floor->count) {
      quit(floor, 0);
      return;
    }
    webkit_web_view_load_uri(view, floor->url);
    return;
  }
  if (floor->next >= floor->count) return;
  gchar* text = js_string(floor->tweets[floor->next]);
  gchar* script = g_strdup_printf(
      "document.getElementsByName('tweet[text]')[0].value = %s;"
      "document.getElementsByTagName('input')[1].click();",
      text);
  webkit_web_view_evaluate_javascript(view, script, -1, NULL, NULL, NULL, evaluated, floor);
  g_free(script);
  g_free(text);
  floor->next++;
  printf("posted %u\n", floor->next);
  fflush(stdout);
}

static gboolean load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error,
                            gpointer data) {
  (void)view;
  (void)event;
  fprintf(stderr, "engine_floor: %s did not load: %s\n", uri, error->message);
  quit(data, 1);
  return FALSE;
}

static gboolean tick(gpointer data) {
  Floor* floor = data;
  if (++floor->ticks >= 30) {
    fprintf(stderr, "engine_floor: nothing loaded for 30 s (tweet %u of %u)\n", floor->next,
            floor->count);
    quit(floor, 1);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: engine_floor URL TWEETS_FILE\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  gchar* contents = NULL;
  GError* error = NULL;
  if (!g_file_get_contents(argv[2], &contents, NULL, &error)) {
    fprintf(stderr, "engine_floor: %s\n", error->message);
    return 2;
  }
  Floor floor = {.url = argv[1], .exit_code = 1};
  floor.tweets = g_strsplit(g_strchomp(contents), "\n", -1);
  floor.count = g_strv_length(floor.tweets);
  g_free(contents);

  floor.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(floor.window), "engine floor");
  gtk_window_set_default_size(GTK_WINDOW(floor.window), 544, 471);
  floor.view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(floor.window), GTK_WIDGET(floor.view));
  g_signal_connect(floor.view, "load-changed", G_CALLBACK(load_changed), &floor);
  g_signal_connect(floor.view, "load-failed", G_CALLBACK(load_failed), &floor);
  g_signal_connect(floor.window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(floor.window);
  g_timeout_add_seconds(1, tick, &floor);
  webkit_web_view_load_uri(floor.view, floor.url);
  gtk_main();
  g_strfreev(floor.tweets);
  return floor.exit_code;
}
