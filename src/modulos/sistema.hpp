#pragma once
// Power and session actions of the PC.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/json.hpp"

namespace kestrin::sistema {

// System action id → Spanish label, in order.
const std::vector<std::pair<std::string, std::string>>& NOMBRES();
// The label of an id, or "" when it is not one.
std::string nombre(std::string_view id);
// The table as a JSON object, for tablets.
Json nombres_json();

}  // namespace kestrin::sistema
