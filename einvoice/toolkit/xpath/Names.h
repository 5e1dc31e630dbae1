// Interned element and attribute names. Every name a rule tests gets a small
// number when the rule is compiled; every node of a document gets the number
// of its name when the document is prepared, so that a name test is one
// integer comparison.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sx::xpath {

inline constexpr uint32_t kNoNamespace = 0;  // elements in no namespace
inline constexpr uint32_t kUnknownNamespace = 0xFFF;  // a namespace no rule names
inline constexpr uint32_t kUnknownName = 0;  // a name no rule names

uint32_t InternNamespace(std::string_view uri);  // at compile time
uint32_t InternName(uint32_t ns, std::string_view local);  // at compile time
uint32_t FindNamespace(std::string_view uri);  // kUnknownNamespace when new
uint32_t FindName(uint32_t ns, std::string_view local);  // kUnknownName when new
// Grows whenever a new name is interned (documents numbered before then
// must be numbered again).
uint64_t NamesGeneration();

}  // namespace sx::xpath
