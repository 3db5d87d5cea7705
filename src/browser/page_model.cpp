#include "browser/page_model.h"

#include "text/ascii.h"

namespace ole {

bool OleVariant::AsBool() const {
  if (!IsBool()) throw EOleError("Variant is not a Boolean");
  return std::get<bool>(value_);
}

// Nothing is converted: a text "5" or a Boolean fails here too.
std::int32_t OleVariant::AsInt() const {
  if (!IsInt()) throw EOleError("Variant is not an integer");
  return std::get<std::int32_t>(value_);
}

const std::string& OleVariant::AsText() const {
  if (!IsText()) throw EOleError("Variant is not a string");
  return std::get<std::string>(value_);
}

const DispatchPtr& OleVariant::AsObject() const {
  // An empty pointer still counts as an object for IsObject, so it is refused here and callers can
  // dereference the result.
  if (!IsObject() || !std::get<DispatchPtr>(value_)) {
    throw EOleError("Variant does not reference an automation object");
  }
  return std::get<DispatchPtr>(value_);
}

OleVariant OleVariant::Get(const std::string& member) const { return AsObject()->Get(member); }

OleVariant OleVariant::Call(const std::string& member, const std::vector<OleVariant>& args) const {
  return AsObject()->Call(member, args);
}

void OleVariant::Put(const std::string& member, const OleVariant& value) const {
  AsObject()->Put(member, value);
}

std::vector<OleVariant> IDispatch::Resolve(const std::vector<ChainStep>& steps) {
  std::vector<OleVariant> values;
  values.reserve(steps.size());
  for (const ChainStep& step : steps) {
    // The values gathered so far keep each intermediate object alive while the next step uses it.
    IDispatch& target = values.empty() ? *this : *values.back().AsObject();
    switch (step.kind) {
      case ChainStep::Kind::Get:
        values.push_back(target.Get(step.member));
        break;
      case ChainStep::Kind::Call:
        values.push_back(target.Call(step.member, step.args));
        break;
      case ChainStep::Kind::Put:
        target.Put(step.member, step.args.at(0));
        // The null keeps one value per step, which LateChain::Value relies on; a step placed after
        // a put fails in AsObject.
        values.emplace_back();
        break;
    }
  }
  return values;
}

std::optional<FieldSearch> IDispatch::SearchFields(const std::string& /*fieldName*/,
                                                   const std::string& /*text*/) {
  return std::nullopt;
}

BatchValues IDispatch::ResolveBatch(const std::vector<std::vector<ChainStep>>& chains) {
  BatchValues batch;
  batch.values.reserve(chains.size());
  for (const std::vector<ChainStep>& chain : chains) {
    try {
      std::vector<OleVariant> values = Resolve(chain);
      // Thrown inside the try, so an empty chain ends the batch like a failed one.
      if (values.empty()) throw EOleError("An empty chain has no value");
      batch.values.push_back(std::move(values.back()));
    } catch (...) {
      // If the third of five chains fails, values holds two entries and the last two chains never
      // run.
      batch.failure = std::current_exception();
      break;
    }
  }
  return batch;
}

LateChain::LateChain(OleVariant start)
    : node_(std::make_shared<Node>(Node{nullptr, {}, std::move(start)})) {}

LateChain LateChain::Then(ChainStep step) const {
  return LateChain(std::make_shared<Node>(Node{node_, std::move(step), std::nullopt}));
}

LateChain LateChain::Get(const std::string& member) const {
  return Then({ChainStep::Kind::Get, member, {}});
}

LateChain LateChain::Call(const std::string& member, std::vector<OleVariant> args) const {
  return Then({ChainStep::Kind::Call, member, std::move(args)});
}

void LateChain::Put(const std::string& member, const OleVariant& value) const {
  // Asking for the value is what makes the put run now.
  Then({ChainStep::Kind::Put, member, {value}}).Value();
}

void LateChain::Perform(const std::string& member, std::vector<OleVariant> args) const {
  Then({ChainStep::Kind::Call, member, std::move(args)}).Value();
}

OleVariant LateChain::Value() const {
  // The steps from the last value reached down to this one.
  std::vector<Node*> pending;
  Node* reached = node_.get();
  // This ends at the latest at the first node, which is built with a value.
  while (!reached->value) {
    pending.push_back(reached);
    reached = reached->parent.get();
  }
  if (pending.empty()) return *reached->value;
  std::vector<ChainStep> steps;
  steps.reserve(pending.size());
  // Pending runs from last to first: for document, forms, length it holds length, forms, document,
  // so it is reversed here and values[0] belongs to pending[2].
  for (auto node = pending.rbegin(); node != pending.rend(); ++node) steps.push_back((*node)->step);
  std::vector<OleVariant> values = reached->value->AsObject()->Resolve(steps);
  if (values.size() != steps.size()) throw EOleError("The page gave an unexpected answer");
  for (std::size_t i = 0; i < values.size(); ++i)
    pending[pending.size() - 1 - i]->value = values[i];
  return *node_->value;
}

bool SameMember(const std::string& a, const std::string& b) {
  return ascii::EqualIgnoringCase(a, b);
}

}  // namespace ole
