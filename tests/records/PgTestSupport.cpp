#include "tests/records/PgTestSupport.h"

#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

// A value of the fixture's state file (shell assignments, NAME=value).
std::string StateValue(const std::string& Name) {
  std::ifstream In(ORVO_PG_STATE);
  for (std::string Line; std::getline(In, Line);) {
    if (Line.starts_with(Name + "=")) {
      return Line.substr(Name.size() + 1);
    }
  }
  throw std::runtime_error("no " + Name +
                           " in " ORVO_PG_STATE " (is the postgres fixture set up?)");
}

// Runs the server script's Action for instance Name; what it printed.
std::string RunScript(const std::string& Action, const std::string& Name) {
  const std::string Command =
      std::string(ORVO_PG_SCRIPT) + " " + Action + " " + ORVO_PG_STATE + " " + Name;
  FILE* Pipe = popen(Command.c_str(), "r");
  if (Pipe == nullptr) {
    throw std::runtime_error("cannot run " + Command);
  }
  std::string Output;
  char Chunk[256];
  for (std::size_t Count; (Count = fread(Chunk, 1, sizeof Chunk, Pipe)) > 0;) {
    Output.append(Chunk, Count);
  }
  if (pclose(Pipe) != 0) {
    throw std::runtime_error(Command + " failed");
  }
  return Output;
}

std::string AdminUri(int Port, const std::string& Database) {
  return "postgresql://orvo_admin:admin@127.0.0.1:" + std::to_string(Port) + "/" + Database;
}

}  // namespace

int SharedServerPort() {
  return std::stoi(StateValue("PG_PORT"));
}

std::string DatabaseUri(int Port, const std::string& Database, const std::string& Password) {
  return "postgresql://orvo_desk:" + Password + "@127.0.0.1:" + std::to_string(Port) + "/" +
         Database;
}

std::string NewDatabase(int Port) {
  static std::atomic<int> Count = 0;
  Port = Port != 0 ? Port : SharedServerPort();
  const std::string Name = "t_" + std::to_string(getpid()) + "_" + std::to_string(Count++);
  TPgConnection Admin;
  Admin.Open(AdminUri(Port, "postgres"), 10);
  Admin.Exec("set client_min_messages=warning");
  Admin.Exec("drop database if exists " + Name);
  Admin.Exec("create database " + Name + " owner orvo_desk", {}, std::chrono::seconds(60));
  return DatabaseUri(Port, Name);
}

TRows Select(const std::string& Uri, const std::string& Sql) {
  TPgConnection Connection;
  Connection.Open(Uri, 10);
  TRows Rows;
  for (const auto& Row : Connection.Exec(Sql, {}, std::chrono::seconds(30)).Rows) {
    auto& Out = Rows.emplace_back();
    for (const auto& Value : Row) {
      Out.push_back(Value.value_or("NULL"));
    }
  }
  return Rows;
}

bool WaitForRows(const std::string& Uri, const std::string& Sql, const TRows& Expected) {
  for (int I = 0; I < 300; ++I) {
    try {
      if (Select(Uri, Sql) == Expected) {
        return true;
      }
    } catch (const std::exception&) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TPgInstance::TPgInstance(std::string Name) : FName(std::move(Name)) {
  Start();
}

TPgInstance::~TPgInstance() {
  try {
    Stop();
  } catch (const std::exception&) {
  }
}

void TPgInstance::Start() {
  FPort = std::stoi(RunScript("start", FName));
}

void TPgInstance::Stop() {
  RunScript("stop", FName);
}

bool ShowsPassword(const std::string& Text) {
  return Text.find(DeskPassword) != std::string::npos;
}

const TBadSettingCase BadSettingCases[4] = {
    {"NotAUri", [](int) { return std::string("host=db password=") + DeskPassword; },
     "RecordDatabase is neither empty nor a PostgreSQL URI"},
    {"DoesNotParse",
     [](int) { return DatabaseUri(SharedServerPort(), "doorlock") + "?colour=blue"; },
     "does not parse: invalid URI query parameter"},
    {"LoginRefused",
     [](int) { return DatabaseUri(SharedServerPort(), "postgres", "wrong-" + DeskPassword); },
     "password authentication failed"},
    {"HostUnreachable", [](int Port) { return DatabaseUri(Port, "doorlock"); }, "timeout expired"},
};
