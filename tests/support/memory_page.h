#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "browser/page_model.h"

// An in-memory page: elements in document order, forms with their controls, values,
// clicks recorded, and failures injected per member.
class MemoryPage : public std::enable_shared_from_this<MemoryPage> {
 public:
  struct Element {
    std::string tag;  // lower case
    std::string id;
    std::optional<std::string> name;  // UTF-8; nullopt: no name attribute
    std::string value;
    int form = -1;                  // index of the form holding it as a control, -1 when none
    std::set<std::string> failing;  // members (lower case) that fail on this element
  };

  // A page from simple fixture HTML: tags with id, name, type and value attributes;
  // textarea content is its value; forms group the controls inside them.
  static std::shared_ptr<MemoryPage> FromHtml(const std::string& html);

  std::vector<Element> elements;                 // document order; forms are elements too
  std::vector<std::string> clicked;              // ids of the elements clicked
  std::set<std::string> failingDocumentMembers;  // members of the document that fail
  int reads = 0;  // member reads and calls, for tests that count them
  // Exchanges with the page as a page in another process would have them: each operation
  // made on its own, each chain (Resolve) and each batch of chains (ResolveBatch) one.
  int exchanges = 0;
  bool inExchange = false;

  Element* ById(const std::string& id);
  // The automation object: its "document" is this page's document.
  ole::DispatchPtr AutomationObject();

  // Indexes into elements.
  std::vector<int> Forms() const;
  std::vector<int> ControlsOf(int formElement) const;
  std::vector<int> WithTag(const std::string& tag) const;
};
