/*
 * Turns WebKit's asynchronous script calls into blocking ones. EvaluateScript and CallFunction
 * each give Await a starter and its matching finish function; Await runs a nested main loop until
 * Finished stores the outcome or TimedOut fires, then returns the value or throws. Waiter and
 * callback share the Evaluation by reference count, because a cancelled call still reports back
 * after Await has left.
 */
#include "wx/webkit_script.h"

#include <functional>
#include <memory>

namespace {

using Finish = JSCValue* (*)(WebKitWebView*, GAsyncResult*, GError**);

struct Evaluation {
  Finish finish = nullptr;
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
  evaluation.value.reset(evaluation.finish(WEBKIT_WEB_VIEW(source), result, &error));
  evaluation.error.reset(error);
  evaluation.done = true;
  // Null when the answer comes after the timeout: Await's loop is gone by then, and the late
  // outcome is freed with the last reference.
  if (evaluation.loop != nullptr) g_main_loop_quit(evaluation.loop);
}

gboolean TimedOut(gpointer data) {
  Evaluation& evaluation = *static_cast<Evaluation*>(data);
  evaluation.timedOut = true;
  if (evaluation.loop != nullptr) g_main_loop_quit(evaluation.loop);
  return G_SOURCE_REMOVE;
}

// Starts the script call (given the cancellable, the callback and its data) and runs a
// nested main loop until its answer or the timeout.
GObjectPtr<JSCValue> Await(
    WebKitWebView* view, Finish finish,
    const std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>& start,
    std::chrono::milliseconds timeout) {
  if (view == nullptr) throw ole::EOleError("The browser pane is gone");
  // Events handled in the nested loop may close the pane; this reference keeps the view alive
  // until the wait ends.
  const GObjectPtr<WebKitWebView> keep = GRef(view);
  const GObjectPtr<GCancellable> cancellable(g_cancellable_new());
  const GMainLoopPtr loop(g_main_loop_new(nullptr, FALSE));
  auto evaluation = std::make_shared<Evaluation>();
  evaluation->finish = finish;
  evaluation->loop = loop.get();

  auto callbackRef = std::make_unique<EvaluationRef>(evaluation);
  start(cancellable.get(), &Finished, callbackRef.release());
  GSourceGuard timer(
      g_timeout_add(static_cast<guint>(timeout.count()), &TimedOut, evaluation.get()));
  // Quitting a loop that is not running yet has no effect, so an answer given during start must
  // skip the run, which would otherwise last until the timeout.
  if (!evaluation->done && !evaluation->timedOut) g_main_loop_run(loop.get());
  evaluation->loop = nullptr;
  // A timer that fired has already removed its source, so the guard must not remove that id again.
  if (evaluation->timedOut) timer.Forget();

  // Tests done, not timedOut: an answer that came in along with the timeout still counts.
  if (!evaluation->done) {
    g_cancellable_cancel(cancellable.get());
    throw EPageNotAnswering();
  }
  if (evaluation->error) throw ole::EOleError(evaluation->error->message);
  if (!evaluation->value) throw ole::EOleError("The page gave no value");
  return std::move(evaluation->value);
}

}  // namespace

GObjectPtr<JSCValue> EvaluateScript(WebKitWebView* view, const char* world,
                                    const std::string& script, std::chrono::milliseconds timeout) {
  return Await(
      view, &webkit_web_view_evaluate_javascript_finish,
      [&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                            world, nullptr, cancellable, callback, data);
      },
      timeout);
}

GObjectPtr<JSCValue> CallFunction(WebKitWebView* view, const char* world, const char* body,
                                  GVariant* arguments, std::chrono::milliseconds timeout) {
  // Sinking makes args the owner, so the dictionary is released even when Await throws before
  // starting the call.
  const std::unique_ptr<GVariant, GVariantUnref> args(
      arguments != nullptr ? g_variant_ref_sink(arguments) : nullptr);
  return Await(
      view, &webkit_web_view_call_async_javascript_function_finish,
      [&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        webkit_web_view_call_async_javascript_function(view, body, -1, args.get(), world, nullptr,
                                                       cancellable, callback, data);
      },
      timeout);
}

std::string ValueText(JSCValue* value) {
  const GBytesPtr bytes(jsc_value_to_string_as_bytes(value));
  // No bytes gives an empty string, the same result as empty text.
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return std::string(data != nullptr ? data : "", size);
}
