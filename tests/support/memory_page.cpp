#include "memory_page.h"

#include "text/ascii.h"

#include <algorithm>

namespace {

bool IsFormControl(const MemoryPage::Element& e, const std::string& type) {
  if (e.tag == "input") return ascii::Lower(type) != "image";
  return e.tag == "textarea" || e.tag == "select" || e.tag == "button" || e.tag == "fieldset" ||
         e.tag == "output" || e.tag == "object";
}

class PageObject : public ole::IDispatch {
 public:
  explicit PageObject(std::shared_ptr<MemoryPage> page) : page_(std::move(page)) {}

  ole::OleVariant Get(const std::string& member) override {
    Operation();
    return DoGet(ascii::Lower(member));
  }
  ole::OleVariant Call(const std::string& member,
                       const std::vector<ole::OleVariant>& args) override {
    Operation();
    return DoCall(ascii::Lower(member), args);
  }
  void Put(const std::string& member, const ole::OleVariant& value) override {
    Operation();
    DoPut(ascii::Lower(member), value);
  }
  std::vector<ole::OleVariant> Resolve(const std::vector<ole::ChainStep>& steps) override {
    const Exchange exchange(*page_);
    return IDispatch::Resolve(steps);
  }
  ole::BatchValues ResolveBatch(const std::vector<std::vector<ole::ChainStep>>& chains) override {
    const Exchange exchange(*page_);
    return IDispatch::ResolveBatch(chains);
  }

 protected:
  // The defaults refuse a member, so a derived class overrides just what it supports. Names arrive
  // in lower case and must be compared that way.
  virtual ole::OleVariant DoGet(const std::string& member) { throw Unknown(member); }
  virtual ole::OleVariant DoCall(const std::string& member, const std::vector<ole::OleVariant>&) {
    throw Unknown(member);
  }
  virtual void DoPut(const std::string& member, const ole::OleVariant&) { throw Unknown(member); }
  // One exchange, unless inside one already.
  class Exchange {
   public:
    // Only the outermost guard counts an exchange and clears the flag at its end. A nested guard,
    // such as a Resolve made inside ResolveBatch, changes neither. The destructor does the
    // clearing, so an exception thrown midway also closes the exchange.
    explicit Exchange(MemoryPage& page) : page_(page), outer_(!page.inExchange) {
      if (outer_) ++page_.exchanges;
      page_.inExchange = true;
    }
    ~Exchange() {
      if (outer_) page_.inExchange = false;
    }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

   private:
    MemoryPage& page_;
    bool outer_;
  };
  // Two separate Gets add 2 reads and 2 exchanges. The same two inside an open exchange add 2
  // reads, and the guard has already counted the single exchange.
  void Operation() {
    ++page_->reads;
    if (!page_->inExchange) ++page_->exchanges;
  }
  static ole::EOleError Unknown(const std::string& member) {
    return ole::EOleError("Method '" + member + "' not supported by automation object");
  }
  static std::int32_t IndexArg(const std::vector<ole::OleVariant>& args) {
    if (args.size() != 1) throw ole::EOleError("Invalid number of parameters");
    return args[0].AsInt();
  }
  std::shared_ptr<MemoryPage> page_;
};

class ElementObject : public PageObject {
 public:
  ElementObject(std::shared_ptr<MemoryPage> page, int index)
      : PageObject(std::move(page)), index_(index) {}

 protected:
  MemoryPage::Element& Self(const std::string& member) {
    // Looked up by index on each access, because a stored pointer would dangle once the elements
    // vector grew. The reference returned has the same limit.
    MemoryPage::Element& e = page_->elements.at(index_);
    // Checked before the member is known to exist, so a test can make any name fail. Entries in
    // failing must be lower case to match.
    if (e.failing.count(member)) throw ole::EOleError("Unspecified error");
    return e;
  }
  ole::OleVariant DoGet(const std::string& member) override;
  ole::OleVariant DoCall(const std::string& member,
                         const std::vector<ole::OleVariant>& args) override;
  void DoPut(const std::string& member, const ole::OleVariant& value) override {
    MemoryPage::Element& e = Self(member);
    if (member != "value") throw Unknown(member);
    e.value = value.AsText();
  }
  int index_;
};

// An index outside the list gives an empty variant and not an exception. With two items, 0 and 1
// give elements, while 2 and -1 give the empty variant.
ole::OleVariant ElementOrNull(const std::shared_ptr<MemoryPage>& page, const std::vector<int>& list,
                              std::int32_t n) {
  if (n < 0 || n >= static_cast<std::int32_t>(list.size())) return {};
  return ole::OleVariant(ole::DispatchPtr(std::make_shared<ElementObject>(page, list[n])));
}

ole::OleVariant ElementObject::DoGet(const std::string& member) {
  MemoryPage::Element& e = Self(member);
  if (member == "name") {
    if (e.name) return ole::OleVariant(*e.name);
    // Without a name attribute, a form or a control inside a form reports an empty string, while
    // another element reports an empty variant. A caller can thus tell "no name given" from "has
    // no name at all".
    return e.tag == "form" || e.form >= 0 ? ole::OleVariant(std::string()) : ole::OleVariant();
  }
  if (member == "value") return ole::OleVariant(e.value);
  if (member == "length" && e.tag == "form") {
    // Worked out on each access, so the count follows the current list of elements.
    return static_cast<std::int32_t>(page_->ControlsOf(index_).size());
  }
  throw Unknown(member);
}

ole::OleVariant ElementObject::DoCall(const std::string& member,
                                      const std::vector<ole::OleVariant>& args) {
  MemoryPage::Element& e = Self(member);
  if (member == "click") {
    // A click is just recorded by id; nothing is submitted and no page changes. An element without
    // an id records an empty string.
    page_->clicked.push_back(e.id);
    return {};
  }
  if (member == "item" && e.tag == "form") {
    return ElementOrNull(page_, page_->ControlsOf(index_), IndexArg(args));
  }
  throw Unknown(member);
}

class CollectionObject : public PageObject {
 public:
  // The indexes are fixed when the collection is made, so elements added to the page later do not
  // show up in it.
  CollectionObject(std::shared_ptr<MemoryPage> page, std::vector<int> items)
      : PageObject(std::move(page)), items_(std::move(items)) {}

 protected:
  ole::OleVariant DoGet(const std::string& member) override {
    if (member == "length") return static_cast<std::int32_t>(items_.size());
    throw Unknown(member);
  }
  ole::OleVariant DoCall(const std::string& member,
                         const std::vector<ole::OleVariant>& args) override {
    if (member == "item") return ElementOrNull(page_, items_, IndexArg(args));
    throw Unknown(member);
  }
  std::vector<int> items_;
};

class AllObject : public CollectionObject {
 public:
  explicit AllObject(const std::shared_ptr<MemoryPage>& page)
      : CollectionObject(page, std::vector<int>(page->elements.size())) {
    for (std::size_t i = 0; i < items_.size(); ++i) items_[i] = static_cast<int>(i);
  }

 protected:
  ole::OleVariant DoCall(const std::string& member,
                         const std::vector<ole::OleVariant>& args) override {
    if (member == "tags") {
      if (args.size() != 1) throw ole::EOleError("Invalid number of parameters");
      return ole::OleVariant(ole::DispatchPtr(std::make_shared<CollectionObject>(
          page_, page_->WithTag(ascii::Lower(args[0].AsText())))));
    }
    return CollectionObject::DoCall(member, args);
  }
};

class DocumentObject : public PageObject {
 public:
  using PageObject::PageObject;

 protected:
  ole::OleVariant DoGet(const std::string& member) override {
    // Lets a test make document members fail; as with elements, the entries must be lower case.
    if (page_->failingDocumentMembers.count(member)) throw ole::EOleError("Unspecified error");
    if (member == "all")
      return ole::OleVariant(ole::DispatchPtr(std::make_shared<AllObject>(page_)));
    if (member == "forms") {
      return ole::OleVariant(
          ole::DispatchPtr(std::make_shared<CollectionObject>(page_, page_->Forms())));
    }
    throw Unknown(member);
  }
};

class AutomationObject : public PageObject {
 public:
  using PageObject::PageObject;

 protected:
  ole::OleVariant DoGet(const std::string& member) override {
    if (member == "document") {
      return ole::OleVariant(ole::DispatchPtr(std::make_shared<DocumentObject>(page_)));
    }
    throw Unknown(member);
  }
};

// The value of attribute attr in a tag's text, if present.
std::optional<std::string> Attribute(const std::string& tagText, const std::string& attr) {
  std::size_t pos = 0;
  const std::string lower = ascii::Lower(tagText);
  while ((pos = lower.find(attr + "=", pos)) != std::string::npos) {
    const bool boundary = pos > 0 && std::isspace(static_cast<unsigned char>(lower[pos - 1]));
    pos += attr.size() + 1;
    if (!boundary) continue;
    const char quote = tagText[pos];
    if (quote == '"' || quote == '\'') {
      const std::size_t end = tagText.find(quote, pos + 1);
      return tagText.substr(pos + 1, end - pos - 1);
    }
    const std::size_t end = tagText.find_first_of(" \t\n/>", pos);
    return tagText.substr(pos, end - pos);
  }
  return std::nullopt;
}

}  // namespace

std::shared_ptr<MemoryPage> MemoryPage::FromHtml(const std::string& html) {
  auto page = std::make_shared<MemoryPage>();
  int openForm = -1;
  std::size_t pos = 0;
  while ((pos = html.find('<', pos)) != std::string::npos) {
    const std::size_t end = html.find('>', pos);
    if (end == std::string::npos) break;
    const std::string text = html.substr(pos + 1, end - pos - 1);
    pos = end + 1;
    if (text.empty() || text[0] == '!') continue;
    if (text[0] == '/') {
      if (ascii::Lower(text.substr(1)) == "form") openForm = -1;
      continue;
    }
    const std::size_t nameEnd = text.find_first_of(" \t\n/");
    Element e;
    e.tag = ascii::Lower(text.substr(0, nameEnd));
    e.id = Attribute(text, "id").value_or("");
    e.name = Attribute(text, "name");
    e.value = Attribute(text, "value").value_or("");
    const std::string type = Attribute(text, "type").value_or("");
    if (e.tag == "script" || e.tag == "style") {
      pos = html.find("</", pos);
      continue;
    }
    if (e.tag == "textarea") {
      const std::size_t close = html.find("</textarea>", pos);
      e.value = html.substr(pos, close - pos);
      pos = close;
    }
    if (e.tag == "form") {
      page->elements.push_back(e);
      openForm = static_cast<int>(page->elements.size()) - 1;
      continue;
    }
    if (openForm >= 0 && IsFormControl(e, type)) e.form = openForm;
    page->elements.push_back(e);
  }
  return page;
}

// The first match wins when ids repeat. The pointer is valid only until elements grows.
MemoryPage::Element* MemoryPage::ById(const std::string& id) {
  for (Element& e : elements) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

ole::DispatchPtr MemoryPage::AutomationObject() {
  // The page must already be owned by a shared_ptr, as FromHtml arranges, or shared_from_this
  // throws. The leading :: is needed because the method's own name hides the class.
  return std::make_shared<::AutomationObject>(shared_from_this());
}

std::vector<int> MemoryPage::Forms() const { return WithTag("form"); }

// Returns indexes into elements in document order, so position n here is what item(n) on the form
// returns.
std::vector<int> MemoryPage::ControlsOf(int formElement) const {
  std::vector<int> out;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (elements[i].form == formElement) out.push_back(static_cast<int>(i));
  }
  return out;
}

// Compares exactly, and parsed tags are in lower case, so tag must be too.
std::vector<int> MemoryPage::WithTag(const std::string& tag) const {
  std::vector<int> out;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (elements[i].tag == tag) out.push_back(static_cast<int>(i));
  }
  return out;
}
