#pragma once

#include "browser/page_model.h"
#include "wx/glib_ptr.h"

#include <webkit2/webkit2.h>

#include <chrono>
#include <string>

// No answer came within the time a script call may take: the page's scripts are stuck.
struct EPageNotAnswering : ole::EOleError {
  EPageNotAnswering() : ole::EOleError("The page did not answer") {}
};

// Runs one script in a script world of the view's main frame (nullptr: the page's own
// world) and waits for its value. The GLib main loop runs meanwhile, so events arrive; the
// window layer's dispatch rule keeps handlers out. Fails with ole::EOleError when the script
// throws or the view is gone, and with EPageNotAnswering when no answer comes within the
// timeout (a page must never hang the program).
GObjectPtr<JSCValue> EvaluateScript(WebKitWebView* view, const char* world,
                                    const std::string& script,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Calls a function body in a script world of the view's main frame with its arguments as
// data, never as script text: each entry of the a{sv} dictionary (numbers, strings and
// further such dictionaries only, as WebKit takes them) is a local variable of the body.
// Takes the floating reference of the arguments, if any. Waits for its value and fails as
// EvaluateScript does.
GObjectPtr<JSCValue> CallFunction(WebKitWebView* view, const char* world, const char* body,
                                  GVariant* arguments,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The value as UTF-8 text, NUL characters included.
std::string ValueText(JSCValue* value);
