// The request bytes as text.
#pragma once

#include <string>
#include <string_view>

// The request as UTF-8 text: the bytes themselves when they are strict UTF-8 (1 to 4 byte
// sequences), otherwise the empty text, so a handler never sees a partial request.
std::string DecodeRequestText(std::string_view Bytes);
