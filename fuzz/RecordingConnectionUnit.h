// A connection that keeps every write, for the targets that run the request handler.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ConnectionUnit.h"

class TRecordingConnection : public TConnection {
 public:
  void Write(std::string_view Bytes) override { Writes.emplace_back(Bytes); }
  std::vector<std::string> Writes;
};
