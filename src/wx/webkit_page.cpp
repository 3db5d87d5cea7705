#include "wx/webkit_page.h"

#include "wx/webkit_script.h"

#include <algorithm>
#include <atomic>
#include <charconv>

namespace {

// page_operation.js, embedded at build time.
constexpr const char* kOperation =
#include "page_operation.js.inc"
    ;
constexpr std::string_view kNotInstalled = "m";

struct UserScriptUnref {
  void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};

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

WebKitPage::WebKitPage(WebKitWebView* view) : view_(view) {
  // Every document of the pane gets the operations as it starts, so the first chain on it
  // needs no second exchange to put them there.
  const std::unique_ptr<WebKitUserScript, UserScriptUnref> script(webkit_user_script_new_for_world(
      kOperation, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kWorld, nullptr, nullptr));
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view),
                                         script.get());
}

std::vector<ole::OleVariant> WebKitPage::Resolve(std::int64_t table, int handle,
                                                 const std::vector<ole::ChainStep>& steps) {
  static constexpr const char* kVerbs[] = {"get", "call", "put"};
  std::string call = "(";
  call += std::to_string(table);
  call += ',';
  call += std::to_string(handle);
  call += ",[";
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const ole::ChainStep& step = steps[k];
    if (k > 0) call += ',';
    call += "[\"";
    call += kVerbs[static_cast<int>(step.kind)];
    call += "\",";
    call += JsonString(Lowered(step.member));
    call += ",[";
    for (std::size_t i = 0; i < step.args.size(); ++i) {
      if (i > 0) call += ',';
      call += JsonValue(step.args[i]);
    }
    call += "]]";
  }
  call += "],";
  call += std::to_string(nextTable.fetch_add(1));
  call += ',';
  call += std::to_string(kTextLimit);
  call += ')';
  const bool clicks = std::any_of(steps.begin(), steps.end(), [](const ole::ChainStep& step) {
    return step.kind == ole::ChainStep::Kind::Call && ole::SameMember(step.member, "click");
  });
  // After the click, its answer decoded (a submission it started is known by then), whether
  // or not the chain failed.
  struct AfterClick {
    const std::function<void()>* after;
    ~AfterClick() {
      if (after != nullptr && *after) (*after)();
    }
  } afterClick{clicks ? &afterClick_ : nullptr};
  if (clicks && beforeClick_) beforeClick_();
  GObjectPtr<JSCValue> answers = Evaluate(
      "typeof globalThis.__autoposterResolve === 'function' ? "
      "globalThis.__autoposterResolve" +
      call + " : 'm'");
  if (jsc_value_is_string(answers.get()) && ValueText(answers.get()) == kNotInstalled) {
    answers = Evaluate(kOperation + std::string("__autoposterResolve") + call);
  }
  if (!jsc_value_is_array(answers.get()))
    throw ole::EOleError("The page gave an unexpected answer");
  const GObjectPtr<JSCValue> length(jsc_value_object_get_property(answers.get(), "length"));
  const std::int32_t count = jsc_value_to_int32(length.get());
  if (count < 1 || static_cast<std::size_t>(count) > steps.size()) {
    throw ole::EOleError("The page gave an unexpected answer");
  }
  std::vector<ole::OleVariant> values;
  values.reserve(steps.size());
  for (std::int32_t i = 0; i < count; ++i) {
    const GObjectPtr<JSCValue> answer(
        jsc_value_object_get_property_at_index(answers.get(), static_cast<guint>(i)));
    if (!jsc_value_is_string(answer.get()))
      throw ole::EOleError("The page gave an unexpected answer");
    const std::string text = ValueText(answer.get());
    // The operation keeps to the limit; anything longer did not come from it.
    if (text.size() > 3 * kTextLimit + 64) throw ole::EOleError("The page gave too long a text");
    values.push_back(Decode(text));
  }
  // The chain stopped at a value that is no object: the next step fails on it, as it would
  // one step at a time.
  if (values.size() < steps.size()) values.back().AsObject();
  if (values.size() < steps.size()) throw ole::EOleError("The page gave an unexpected answer");
  return values;
}

ole::OleVariant WebKitPage::Operate(std::int64_t table, int handle, ole::ChainStep step) {
  return Resolve(table, handle, {std::move(step)}).back();
}

GObjectPtr<JSCValue> WebKitPage::Evaluate(const std::string& script) {
  try {
    return EvaluateScript(view_, kWorld, script);
  } catch (const EPageNotAnswering&) {
    if (notAnswering_) notAnswering_();
    throw;
  }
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
  return page_->Operate(0, -1, {ole::ChainStep::Kind::Get, member, {}});
}

ole::OleVariant WebKitBrowserObject::Call(const std::string& member,
                                          const std::vector<ole::OleVariant>& args) {
  return page_->Operate(0, -1, {ole::ChainStep::Kind::Call, member, args});
}

void WebKitBrowserObject::Put(const std::string& member, const ole::OleVariant& value) {
  page_->Operate(0, -1, {ole::ChainStep::Kind::Put, member, {value}});
}

std::vector<ole::OleVariant> WebKitBrowserObject::Resolve(
    const std::vector<ole::ChainStep>& steps) {
  return page_->Resolve(0, -1, steps);
}

ole::OleVariant WebKitPageObject::Get(const std::string& member) {
  return page_->Operate(table_, handle_, {ole::ChainStep::Kind::Get, member, {}});
}

ole::OleVariant WebKitPageObject::Call(const std::string& member,
                                       const std::vector<ole::OleVariant>& args) {
  return page_->Operate(table_, handle_, {ole::ChainStep::Kind::Call, member, args});
}

void WebKitPageObject::Put(const std::string& member, const ole::OleVariant& value) {
  page_->Operate(table_, handle_, {ole::ChainStep::Kind::Put, member, {value}});
}

std::vector<ole::OleVariant> WebKitPageObject::Resolve(const std::vector<ole::ChainStep>& steps) {
  return page_->Resolve(table_, handle_, steps);
}
