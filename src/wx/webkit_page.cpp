#include "wx/webkit_page.h"

#include "wx/webkit_script.h"

#include <atomic>
#include <charconv>

namespace {

// The operation, run in the isolated world. It reaches the DOM only through this world's
// own prototypes (getters and methods taken from them, never a property read on a page
// object), so neither the page's scripts nor its named elements (a control named "elements"
// or "length", a form named "forms") can stand in for what it reads. The answer is one text:
// "n" null, "N" null after a click that started a form submission, "b1"/"b0", "i<int>",
// "s<text>", "o<table>:<handle>", "e<message>". A text longer than the limit the caller
// passes fails here, in the page's process, before anything is copied out of it.
// It is installed once per document (each document has fresh globals in every world), then
// called by name: compiling it anew for every call would take most of a call's time.
constexpr const char* kOperation = R"JS(globalThis.__autoposterOperate = (function () {
  'use strict';
  var S = null;  // this document's table
  function fail(message) { throw new Error(message); }
  function getter(proto, name) { return Object.getOwnPropertyDescriptor(proto, name).get; }
  function find(object, name) {
    for (var p = Object.getPrototypeOf(object); p !== null; p = Object.getPrototypeOf(p)) {
      var d = Object.getOwnPropertyDescriptor(p, name);
      if (d) return d;
    }
    return null;
  }
  function index(a) {
    if (typeof a !== 'number') fail('Type mismatch');
    return a;
  }
  function text(a) {
    if (typeof a !== 'string') fail('Type mismatch');
    return a;
  }
  var collectionLength = getter(HTMLCollection.prototype, 'length');
  var collectionItem = HTMLCollection.prototype.item;
  var formControls = getter(HTMLFormElement.prototype, 'elements');
  var documentForms = getter(Document.prototype, 'forms');
  var byTagName = Document.prototype.getElementsByTagName;
  var attribute = Element.prototype.getAttribute;
  var click = HTMLElement.prototype.click;
  var listen = EventTarget.prototype.addEventListener;
  var unlisten = EventTarget.prototype.removeEventListener;
  var eventCancelled = getter(Event.prototype, 'defaultPrevented');
  var SUBMITTED = Object.freeze({});
  function property(get, put) { return { get: get, put: put }; }
  function method(arity, run) { return { arity: arity, run: run }; }
  function members(list) {
    var table = Object.create(null);
    for (var i = 0; i < list.length; i += 2) table[list[i]] = list[i + 1];
    return table;
  }
  var element = [
    'name', property(function (o) {
      var d = find(o, 'name');
      if (d && d.get) return d.get.call(o);
      return attribute.call(o, 'name');
    }),
    'value', property(function (o) {
      var d = find(o, 'value');
      if (d && d.get) return d.get.call(o);
      fail('Object does not support this property: value');
    }, function (o, v) {
      var d = find(o, 'value');
      if (d && d.set) return d.set.call(o, v);
      fail('Object does not support this property: value');
    }),
    'click', method(0, function (o) {
      if (!(o instanceof HTMLElement)) fail('Object does not support this method: click');
      // A click that submits a form starts a navigation that must not be cut short: the
      // submit event it dispatches, unless cancelled, tells the pane so.
      var submit = null;
      function seen(e) { submit = e; }
      listen.call(document, 'submit', seen, true);
      try {
        click.call(o);
      } finally {
        unlisten.call(document, 'submit', seen, true);
      }
      return submit !== null && !eventCancelled.call(submit) ? SUBMITTED : undefined;
    })
  ];
  var kinds = {
    browser: members(['document', property(function () { return document; })]),
    document: members([
      'all', property(function () { return S.all; }),
      'forms', property(function (o) { return documentForms.call(o); })
    ]),
    all: members(['tags', method(1, function (o, t) { return byTagName.call(S.doc, text(t)); })]),
    collection: members([
      'length', property(function (o) { return collectionLength.call(o); }),
      'item', method(1, function (o, n) { return collectionItem.call(o, index(n)); })
    ]),
    form: members([
      'length', property(function (o) { return collectionLength.call(formControls.call(o)); }),
      'item', method(1, function (o, n) { return collectionItem.call(formControls.call(o), index(n)); })
    ].concat(element)),
    element: members(element),
    none: members([])
  };
  function kindOf(o) {
    if (o === null) return 'browser';
    if (o === S.all) return 'all';
    if (o instanceof Document) return 'document';
    if (o instanceof HTMLFormElement) return 'form';
    if (o instanceof HTMLCollection) return 'collection';
    if (o instanceof Element) return 'element';
    return 'none';
  }
  function operate(o, verb, member, args) {
    var m = kinds[kindOf(o)][member];
    if (!m) fail('Unknown name: ' + member);
    if (verb === 'put') {
      if (!m.put) fail('Member cannot be set: ' + member);
      m.put(o, args[0]);
      return undefined;
    }
    if (m.run) {
      if (verb === 'get' ? m.arity !== 0 : args.length !== m.arity) {
        fail('Invalid number of parameters: ' + member);
      }
      return m.run.apply(null, [o].concat(args));
    }
    if (args.length !== 0) fail('Invalid number of parameters: ' + member);
    return m.get(o);
  }
  function answer(v) {
    if (v === undefined || v === null) return 'n';
    if (v === SUBMITTED) return 'N';
    switch (typeof v) {
      case 'boolean': return v ? 'b1' : 'b0';
      case 'number': return v === (v | 0) ? 'i' + v : 's' + String(v);
      case 'string':
        if (v.length > limit) fail('The page gave too long a text');
        return 's' + v;
      case 'object': case 'function':
        var h = S.handles.get(v);
        if (h === undefined) {
          h = S.objects.length;
          S.objects.push(v);
          S.handles.set(v, h);
        }
        return 'o' + S.id + ':' + h;
    }
    return 's' + String(v);
  }
  var limit = 0;
  return function (table, handle, verb, member, args, fresh, textLimit) {
    limit = textLimit;
    if (S === null || S.doc !== document) {
      S = { id: fresh, doc: document, objects: [], handles: new Map(), all: {} };
    }
    try {
      var target = null;
      if (handle >= 0) {
        if (table !== S.id || handle >= S.objects.length) {
          fail('The object belongs to a page that is no longer shown');
        }
        target = S.objects[handle];
      }
      return answer(operate(target, verb, member, args));
    } catch (e) {
      return 'e' + String(e && e.message ? e.message : e).slice(0, 1000);
    }
  };
})();
)JS";
constexpr std::string_view kNotInstalled = "m";

// Tables are told apart across documents (and panes) by a number no other table had.
std::atomic<std::int64_t> nextTable{1};

std::string Lowered(const std::string& member) {
  std::string out = member;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string JsonValue(const ole::OleVariant& value) {
  if (value.IsNull()) return "null";
  if (value.IsBool()) return value.AsBool() ? "true" : "false";
  if (value.IsInt()) return std::to_string(value.AsInt());
  if (value.IsText()) return JsonString(value.AsText());
  throw ole::EOleError("Type mismatch: an object cannot be passed to the page");
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t size = utf8.size();
  for (std::size_t i = 0; i < size;) {
    const unsigned char c = bytes[i];
    if (c < 0x80) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c < 0x20 || c == 0x7F) {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // A well-formed sequence is copied; anything else becomes U+FFFD.
    const std::size_t extra = (c & 0xE0) == 0xC0   ? 1
                              : (c & 0xF0) == 0xE0 ? 2
                              : (c & 0xF8) == 0xF0 ? 3
                                                   : 0;
    bool valid = extra > 0 && i + extra < size;
    char32_t cp = extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; valid && k <= extra; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) {
        valid = false;
      } else {
        cp = (cp << 6) | (bytes[i + k] & 0x3F);
      }
    }
    if (valid) {
      const char32_t minimum = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
      valid = cp >= minimum && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (!valid) {
      out += "\\ufffd";
      ++i;
    } else if (cp == 0x2028 || cp == 0x2029) {
      out += cp == 0x2028 ? "\\u2028" : "\\u2029";
      i += extra + 1;
    } else {
      out.append(utf8, i, extra + 1);
      i += extra + 1;
    }
  }
  out += '"';
  return out;
}

ole::OleVariant WebKitPage::Operate(std::int64_t table, int handle, const char* verb,
                                    const std::string& member,
                                    const std::vector<ole::OleVariant>& args) {
  std::string call = "(";
  call += std::to_string(table);
  call += ',';
  call += std::to_string(handle);
  call += ",\"";
  call += verb;
  call += "\",";
  call += JsonString(Lowered(member));
  call += ",[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) call += ',';
    call += JsonValue(args[i]);
  }
  call += "],";
  call += std::to_string(nextTable.fetch_add(1));
  call += ',';
  call += std::to_string(kTextLimit);
  call += ')';
  std::string answer = Evaluate(
      "typeof globalThis.__autoposterOperate === 'function' ? "
      "globalThis.__autoposterOperate" +
      call + " : 'm'");
  if (answer == kNotInstalled)
    answer = Evaluate(kOperation + std::string("__autoposterOperate") + call);
  return Decode(answer);
}

std::string WebKitPage::Evaluate(const std::string& script) {
  GObjectPtr<JSCValue> value;
  try {
    value = EvaluateScript(view_, kWorld, script);
  } catch (const EPageNotAnswering&) {
    if (notAnswering_) notAnswering_();
    throw;
  }
  if (!jsc_value_is_string(value.get())) throw ole::EOleError("The page gave an unexpected answer");
  std::string answer = ValueText(value.get());
  // The operation keeps to the limit; anything longer did not come from it.
  if (answer.size() > 3 * kTextLimit + 64) throw ole::EOleError("The page gave too long a text");
  return answer;
}

ole::OleVariant WebKitPage::Decode(const std::string& answer) {
  const std::string_view rest = std::string_view(answer).substr(answer.empty() ? 0 : 1);
  switch (answer.empty() ? '\0' : answer[0]) {
    case 'n':
      return ole::OleVariant();
    case 'N':
      if (submissionStarted_) submissionStarted_();
      return ole::OleVariant();
    case 'b':
      return ole::OleVariant(rest == "1");
    case 'i': {
      std::int32_t number = 0;
      if (ParseNumber(rest, number)) return ole::OleVariant(number);
      break;
    }
    case 's':
      return ole::OleVariant(std::string(rest));
    case 'o': {
      const std::size_t colon = rest.find(':');
      std::int64_t table = 0;
      int handle = 0;
      if (colon != std::string_view::npos && ParseNumber(rest.substr(0, colon), table) &&
          ParseNumber(rest.substr(colon + 1), handle)) {
        return ole::OleVariant(ole::DispatchPtr(
            std::make_shared<WebKitPageObject>(shared_from_this(), table, handle)));
      }
      break;
    }
    case 'e':
      throw ole::EOleError(std::string(rest));
    default:
      break;
  }
  throw ole::EOleError("The page gave an unexpected answer");
}

ole::OleVariant WebKitBrowserObject::Get(const std::string& member) {
  return page_->Operate(0, -1, "get", member, {});
}

ole::OleVariant WebKitBrowserObject::Call(const std::string& member,
                                          const std::vector<ole::OleVariant>& args) {
  return page_->Operate(0, -1, "call", member, args);
}

void WebKitBrowserObject::Put(const std::string& member, const ole::OleVariant& value) {
  page_->Operate(0, -1, "put", member, {value});
}

ole::OleVariant WebKitPageObject::Get(const std::string& member) {
  return page_->Operate(table_, handle_, "get", member, {});
}

ole::OleVariant WebKitPageObject::Call(const std::string& member,
                                       const std::vector<ole::OleVariant>& args) {
  return page_->Operate(table_, handle_, "call", member, args);
}

void WebKitPageObject::Put(const std::string& member, const ole::OleVariant& value) {
  page_->Operate(table_, handle_, "put", member, {value});
}
