// The door-lock port: the TCP listener with the request service behind it.
//
// StartServer and StopServer are called on the main thread by the window and by the
// headless service. Each connection carries one NUL-terminated request; the decoded text is
// handed to a fresh TDoorlockMessageHandler on a worker thread, so a slow encoder never
// stalls accepting and reading; then the connection is closed. Requests reach the encoder in the
// order they were read in full, also against the test dialog's buttons.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "service/SystemContextUnit.h"

class TTcpServer;

class TDoorlockListener {
 public:
  using TInfoSink = std::function<void(const std::string&)>;

  // Context must outlive the listener.
  explicit TDoorlockListener(TSystemContext& Context);
  // Waits for every request still in flight: nothing uses the driver, the database or
  // the log after the listener is gone.
  ~TDoorlockListener();

  // Writes "门锁接口监听服务器已经启动..." through Info, then listens on 0.0.0.0 at
  // SysOption.DoorlockPortNo, serving only the clients SysOption.AllowedClients lets in
  // (the others are closed unread and named on standard error, rate-limited). Throws
  // std::runtime_error: "Could not bind socket. Address and port are already in use.",
  // another socket error's own text, or a configuration error naming DoorlockPortNo and
  // its value when it is 0 or outside 1-65535, or naming AllowedClients when that list does
  // not parse.
  void StartServer(const TInfoSink& Info);
  // Stops accepting, closes every open connection, waits up to 20 x 250 ms for requests in
  // flight; throws std::runtime_error("Terminate Thread Timeout") when some remain,
  // otherwise writes "接口监听服务器已经停止。" through Info.
  void StopServer(const TInfoSink& Info);

  bool Active() const;
  // The port bound (useful when tests ask for port 0 through a test hook).
  int Port() const;

 private:
  TSystemContext& FContext;
  std::unique_ptr<TTcpServer> FServer;
};
