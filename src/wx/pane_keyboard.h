#pragma once

#include <webkit2/webkit2.h>

// Tab into and out of the browser pane as in a browser. Tab (Shift+Tab) into the pane puts
// the focus on the page's first (last) element that Tab reaches, or on the document when it
// has none: never on the view alone, which shows no focus. Out of the page's last (first)
// element the focus goes to the next (previous) control of the window, one step: the engine
// moves it there itself and then hands the same key back as unhandled, which the window
// would take for a second step.
void KeepTabOrderThroughPage(WebKitWebView* view);

// A screen reader names the pane by the page's title, or by its address while it has none.
void NamePaneAfterPage(WebKitWebView* view);
