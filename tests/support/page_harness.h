#pragma once

#include <string>
#include <vector>

class TWebBrowser;

// One page implementation under the page-model contract suite: the in-memory page, or
// WebKitGTK on the same small HTML fixtures.
//
// Fixtures are plain HTML of a few kinds of element (form, input, textarea, select, div),
// each element of interest with an id. The harness records, without the page model:
// every click on an element with an id (a submit does not navigate), and reads an
// element's value by id.
class PageHarness {
 public:
  virtual ~PageHarness() = default;
  // The html becomes the pane's top-level document; returns once it has loaded.
  virtual void Load(const std::string& html) = 0;
  virtual TWebBrowser& Browser() = 0;
  // The value of the element with that id, UTF-8.
  virtual std::string ValueOf(const std::string& id) = 0;
  // The ids of the elements clicked since Load, in order.
  virtual std::vector<std::string> Clicked() = 0;
};
