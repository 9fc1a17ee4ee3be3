#include "platform/TextUnit.h"

#include <algorithm>

namespace {

char FoldCase(char C) {
  return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}

}  // namespace

bool SameText(std::string_view A, std::string_view B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
           return FoldCase(X) == FoldCase(Y);
         });
}
