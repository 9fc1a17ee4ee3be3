// The client program as a script runs it: a copy of orvo-doorlock-client in a directory of
// its own, run with arguments and standard input, its exit status and both outputs kept.
// And a fake service on a free loopback port that answers as a test tells it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/DaemonUnit.h"
#include "tests/support/ProgramRunUnit.h"
#include "tests/support/TempDirUnit.h"
#include "tests/support/TestFileUnit.h"

using TClientRun = TProgramRun;

class TClientProgram {
 public:
  // Copies the client into Dir (a daemon's directory), or into a temporary one of its own.
  explicit TClientProgram(std::filesystem::path Dir = {}) {
    if (Dir.empty()) {
      FOwnDir.emplace();
      Dir = FOwnDir->Dir();
    }
    FDir = Dir;
    std::filesystem::copy_file(std::filesystem::path(ORVO_BIN_DIR) / "orvo-doorlock-client",
                               FDir / "orvo-doorlock-client",
                               std::filesystem::copy_options::overwrite_existing);
  }
  TClientProgram(const TClientProgram&) = delete;
  TClientProgram& operator=(const TClientProgram&) = delete;

  std::filesystem::path Dir() const { return FDir; }

  // Runs the client to its end with Arguments and Stdin as standard input; standard output
  // goes to a file read back afterwards, or to StdoutPath (e.g. /dev/full) when given.
  TClientRun Run(const std::vector<std::string>& Arguments, const std::string& Stdin = "",
                 const std::filesystem::path& StdoutPath = {}) const {
    return RunProgram(FDir / "orvo-doorlock-client", Arguments, FDir, Stdin, StdoutPath);
  }

 private:
  std::optional<TTempDir> FOwnDir;  // the folder of its own, when it has one
  std::filesystem::path FDir;
};

// A service on 127.0.0.1 that reads each connection's request up to its NUL (or the
// client's close), then sends Reply and closes, or with HoldOpen keeps the connection open
// without a word until the fake is destroyed.
class TFakeService {
 public:
  TFakeService(std::string Reply, bool HoldOpen) : FReply(std::move(Reply)), FHold(HoldOpen) {
    FListener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Length = sizeof Address;
    if (FListener < 0 || bind(FListener, reinterpret_cast<sockaddr*>(&Address), Length) != 0 ||
        listen(FListener, 16) != 0 ||
        getsockname(FListener, reinterpret_cast<sockaddr*>(&Address), &Length) != 0) {
      throw std::runtime_error("fake service: cannot listen");
    }
    FPort = ntohs(Address.sin_port);
    FThread = std::thread([this] { Serve(); });
  }
  ~TFakeService() {
    {
      std::lock_guard Guard(FLock);
      FStopping = true;
    }
    FWake.notify_all();
    shutdown(FListener, SHUT_RDWR);  // wakes the blocked accept
    FThread.join();
    close(FListener);
  }
  TFakeService(const TFakeService&) = delete;
  TFakeService& operator=(const TFakeService&) = delete;

  int Port() const { return FPort; }

  // What each connection sent (up to and including its NUL). A client that waits for the
  // reply has been recorded by the time it ends; for one that does not (ping), wait for
  // Count connections (at most 20 s).
  std::vector<std::string> Requests(std::size_t Count = 0) {
    std::unique_lock Guard(FLock);
    FWake.wait_for(Guard, std::chrono::seconds(20), [&] { return FRequests.size() >= Count; });
    return FRequests;
  }

 private:
  void Serve() {
    for (;;) {
      const int Connection = accept(FListener, nullptr, nullptr);
      if (Connection < 0) {
        return;
      }
      std::string Request;
      char Buffer[4096];
      while (Request.find('\0') == std::string::npos) {
        const ssize_t Count = recv(Connection, Buffer, sizeof Buffer, 0);
        if (Count <= 0) {
          break;
        }
        Request.append(Buffer, static_cast<std::size_t>(Count));
      }
      {
        std::lock_guard Guard(FLock);
        FRequests.push_back(Request);
      }
      FWake.notify_all();
      for (std::string_view Left = FReply; !Left.empty();) {
        const ssize_t Sent = send(Connection, Left.data(), Left.size(), MSG_NOSIGNAL);
        if (Sent <= 0) {
          break;
        }
        Left.remove_prefix(static_cast<std::size_t>(Sent));
      }
      if (FHold) {
        std::unique_lock Guard(FLock);
        FWake.wait(Guard, [this] { return FStopping; });
      }
      close(Connection);
    }
  }

  const std::string FReply;
  const bool FHold;
  int FListener = -1;
  int FPort = 0;
  std::thread FThread;
  std::mutex FLock;  // guards FRequests and FStopping
  std::condition_variable FWake;
  bool FStopping = false;
  std::vector<std::string> FRequests;
};
