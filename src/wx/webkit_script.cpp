#include "wx/webkit_script.h"

#include <memory>

namespace {

struct Evaluation {
  GMainLoop* loop = nullptr;  // nullptr once the waiter has given up
  bool done = false;
  bool timedOut = false;
  GObjectPtr<JSCValue> value;
  GErrorPtr error;
};
using EvaluationRef = std::shared_ptr<Evaluation>;

void Finished(GObject* source, GAsyncResult* result, gpointer data) {
  // The callback owns its reference; it runs even after the waiter has given up.
  const std::unique_ptr<EvaluationRef> ref(static_cast<EvaluationRef*>(data));
  Evaluation& evaluation = **ref;
  GError* error = nullptr;
  evaluation.value.reset(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error));
  evaluation.error.reset(error);
  evaluation.done = true;
  if (evaluation.loop != nullptr) g_main_loop_quit(evaluation.loop);
}

gboolean TimedOut(gpointer data) {
  Evaluation& evaluation = *static_cast<Evaluation*>(data);
  evaluation.timedOut = true;
  if (evaluation.loop != nullptr) g_main_loop_quit(evaluation.loop);
  return G_SOURCE_REMOVE;
}

}  // namespace

GObjectPtr<JSCValue> EvaluateScript(WebKitWebView* view, const char* world,
                                    const std::string& script, std::chrono::milliseconds timeout) {
  if (view == nullptr) throw ole::EOleError("The browser pane is gone");
  const GObjectPtr<WebKitWebView> keep = GRef(view);
  const GObjectPtr<GCancellable> cancellable(g_cancellable_new());
  const GMainLoopPtr loop(g_main_loop_new(nullptr, FALSE));
  auto evaluation = std::make_shared<Evaluation>();
  evaluation->loop = loop.get();

  auto callbackRef = std::make_unique<EvaluationRef>(evaluation);
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                      world, nullptr, cancellable.get(), &Finished,
                                      callbackRef.release());
  GSourceGuard timer(
      g_timeout_add(static_cast<guint>(timeout.count()), &TimedOut, evaluation.get()));
  if (!evaluation->done && !evaluation->timedOut) g_main_loop_run(loop.get());
  evaluation->loop = nullptr;
  if (evaluation->timedOut) timer.Forget();

  if (!evaluation->done) {
    g_cancellable_cancel(cancellable.get());
    throw EPageNotAnswering();
  }
  if (evaluation->error) throw ole::EOleError(evaluation->error->message);
  if (!evaluation->value) throw ole::EOleError("The page gave no value");
  return std::move(evaluation->value);
}

std::string ValueText(JSCValue* value) {
  const GBytesPtr bytes(jsc_value_to_string_as_bytes(value));
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return std::string(data != nullptr ? data : "", size);
}
