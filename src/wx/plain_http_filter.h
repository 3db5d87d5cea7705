#pragma once

#include <webkit2/webkit2.h>

// Blocks every request of the view's pages to a plain http (or ws) address before a byte of
// it leaves, subresources included (images, media, style sheets, fonts, scripts, frames): a
// content filter of the engine's, compiled once into the cache folder. Returns once the
// filter is in place; false (and a line on stderr) when it could not be made.
bool BlockPlainHttp(WebKitWebView* view);
