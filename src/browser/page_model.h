#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

// The page model: late-bound objects of the loaded page. A member is looked up by its name
// at each call, without regard to case ("document" and "Document" are one member). Every
// operation may fail, with EOleError.

namespace ole {

class IDispatch;
using DispatchPtr = std::shared_ptr<IDispatch>;

struct EOleError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A value of the page model: nothing, a Boolean, a 32-bit integer, a wide text (held as
// UTF-8) or an object.
class OleVariant {
 public:
  OleVariant() = default;
  OleVariant(bool value) : value_(value) {}                      // NOLINT: implicit by design
  OleVariant(std::int32_t value) : value_(value) {}              // NOLINT
  OleVariant(std::string utf8) : value_(std::move(utf8)) {}      // NOLINT
  OleVariant(const char* utf8) : value_(std::string(utf8)) {}    // NOLINT
  OleVariant(DispatchPtr object) : value_(std::move(object)) {}  // NOLINT

  bool IsNull() const { return std::holds_alternative<std::monostate>(value_); }
  bool IsBool() const { return std::holds_alternative<bool>(value_); }
  bool IsInt() const { return std::holds_alternative<std::int32_t>(value_); }
  bool IsText() const { return std::holds_alternative<std::string>(value_); }
  bool IsObject() const { return std::holds_alternative<DispatchPtr>(value_); }

  // Each fails with EOleError when the value is of another kind ("Variant is not an
  // object", ...), as a late-bound call on a wrong value does.
  bool AsBool() const;
  std::int32_t AsInt() const;
  const std::string& AsText() const;
  const DispatchPtr& AsObject() const;

  // A late-bound chain: member reads and calls on an object value.
  OleVariant Get(const std::string& member) const;
  OleVariant Call(const std::string& member, const std::vector<OleVariant>& args = {}) const;
  void Put(const std::string& member, const OleVariant& value) const;

 private:
  std::variant<std::monostate, bool, std::int32_t, std::string, DispatchPtr> value_;
};

// One step of a late-bound chain: a member read, call or put.
struct ChainStep {
  enum class Kind { Get, Call, Put };
  Kind kind;
  std::string member;
  std::vector<OleVariant> args;  // Put: the value
};

// What IDispatch::ResolveBatch gives: the last value of each chain that ran to its end, in
// order, up to the first chain that failed; that chain's failure, if one failed (it is then
// chain number values.size(), and the chains after it did not run).
struct BatchValues {
  std::vector<OleVariant> values;
  std::exception_ptr failure;
};

// Where the form-field search of FillFormField (browser/compose_form.h) stands after a page
// ran it by itself (see IDispatch::SearchFields).
struct FieldSearch {
  bool filled = false;  // a control received the text
  // A failure outside a control's iteration (the guard, the forms' count, a form's fetch or
  // count): the caller's to raise. Null when there was none.
  std::exception_ptr failure;
  // False: the page stopped at a control whose name it leaves to the caller to compare (a
  // name beyond ASCII, which the code page may turn into the field's name), having read that
  // control's name and nothing after it; the search goes on there.
  bool ended = true;
  std::int32_t formCount = 0;  // the forms, as counted at the start
  std::int32_t form = 0;       // where it stopped: the form, its count of controls, the control
  std::int32_t controls = 0;
  std::int32_t control = 0;
};

class IDispatch {
 public:
  virtual ~IDispatch() = default;
  virtual OleVariant Get(const std::string& member) = 0;
  virtual OleVariant Call(const std::string& member, const std::vector<OleVariant>& args) = 0;
  virtual void Put(const std::string& member, const OleVariant& value) = 0;
  // Runs the steps in turn, the first on this object and each later one on the value the
  // one before it gave, as the same Get, Call and Put on OleVariant would; gives the value
  // after each step (null after a put). A failing step ends the chain: its failure is
  // raised. This runs them one by one; a page in another process overrides it to run a
  // whole chain in one exchange.
  virtual std::vector<OleVariant> Resolve(const std::vector<ChainStep>& steps);
  // Several chains, each run on this object as Resolve runs one, one chain after the other,
  // up to the first that fails (see BatchValues). This resolves them one by one; a page in
  // another process overrides it to run them all in one exchange.
  virtual BatchValues ResolveBatch(const std::vector<std::vector<ChainStep>>& chains);
  // The whole form-field search of FillFormField on this object as the pane's automation
  // object: the same member reads, calls and writes in the same order, with the same
  // failures, made inside a page in another process in one exchange. The page compares only
  // names made of ASCII with fieldName (which must be ASCII, text as the page takes it); at
  // the first other name it stops and hands the search back (FieldSearch::ended false).
  // Null when the object cannot (the caller then searches step by step), as here.
  virtual std::optional<FieldSearch> SearchFields(const std::string& fieldName,
                                                  const std::string& text);
  // The object's browser interface when it is a browser object (the pane's own, or a
  // frame's), else nullptr: the top-level test compares it with the pane's own object.
  virtual IDispatch* QueryWebBrowser() { return nullptr; }
};

// A late-bound chain of member reads and calls that runs when it is needed: when its value
// is asked for, or a member of its object is put, or a method of it performed. Its steps
// then run together (see IDispatch::Resolve), each exactly once and in the order written,
// as the same chain of OleVariant calls would run them, failures included; only the moment
// differs. A chain keeps the value it has reached, so chains built on it go on from there.
class LateChain {
 public:
  explicit LateChain(OleVariant start);

  LateChain Get(const std::string& member) const;
  LateChain Call(const std::string& member, std::vector<OleVariant> args = {}) const;
  void Put(const std::string& member, const OleVariant& value) const;
  // Calls a method for its effect; no result is asked for.
  void Perform(const std::string& member, std::vector<OleVariant> args = {}) const;

  // A copy: the chain that holds the value may be a temporary.
  OleVariant Value() const;

 private:
  struct Node {
    std::shared_ptr<Node> parent;
    ChainStep step;
    std::optional<OleVariant> value;
  };
  explicit LateChain(std::shared_ptr<Node> node) : node_(std::move(node)) {}
  LateChain Then(ChainStep step) const;

  std::shared_ptr<Node> node_;
};

// Member names are ASCII; this compares them without regard to case.
bool SameMember(const std::string& a, const std::string& b);

}  // namespace ole
