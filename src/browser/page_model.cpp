#include "browser/page_model.h"

#include <cctype>

namespace ole {

bool OleVariant::AsBool() const {
  if (!IsBool()) throw EOleError("Variant is not a Boolean");
  return std::get<bool>(value_);
}

std::int32_t OleVariant::AsInt() const {
  if (!IsInt()) throw EOleError("Variant is not an integer");
  return std::get<std::int32_t>(value_);
}

const std::string& OleVariant::AsText() const {
  if (!IsText()) throw EOleError("Variant is not a string");
  return std::get<std::string>(value_);
}

const DispatchPtr& OleVariant::AsObject() const {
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

bool SameMember(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace ole
