// Tables of cases for parameterised tests (gtest's TEST_P): a case that derives from
// TNamedCase carries its Name, which names its test (CaseName) and is all that gtest shows
// of it in the test listing, so the listing holds no raw bytes of the case.
#pragma once

#include <ostream>
#include <string>

struct TNamedCase {
  const char* Name;
};

inline std::ostream& operator<<(std::ostream& Out, const TNamedCase& Case) {
  return Out << Case.Name;
}

// The name generator for INSTANTIATE_TEST_SUITE_P: each test is named after its case.
inline constexpr auto CaseName = [](const auto& Info) { return std::string(Info.param.Name); };
