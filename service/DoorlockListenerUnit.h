// The door-lock port: the TCP listener with the request service behind it.
//
// StartServer and StopServer are called on the main thread by the window and by the
// headless service. Each connection carries one NUL-terminated request. The listener's I/O
// thread reads it within RequestTimeout, logs its receipt and parses it; a card operation
// then waits for its turn in the encoder's queue, where it is performed and answered unless
// its client has gone or RequestTimeout has run out since its connection was accepted (then
// it gets its failure answer, and nothing reaches the encoder). Anything else is done at
// once, without waiting for the encoder.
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
  // Waits, without limit, for the card operation at the encoder: nothing uses the driver,
  // the database or the log after the listener is gone.
  ~TDoorlockListener();

  // Writes "门锁接口监听服务器已经启动..." through Info, then listens on 0.0.0.0 at
  // SysOption.DoorlockPortNo, serving only the clients SysOption.AllowedClients lets in
  // (the others are closed unread and named on standard error, rate-limited). Throws
  // std::runtime_error: "Could not bind socket. Address and port are already in use.",
  // another socket error's own text, or a configuration error naming DoorlockPortNo and
  // its value when it is 0 or outside 1-65535, or naming AllowedClients when that list does
  // not parse.
  void StartServer(const TInfoSink& Info);
  // Accepts no more connections and closes those still being read; no card operation
  // starts from here on (the queued ones are answered with their failure answer); the one
  // at the encoder finishes and is answered. Writes "接口监听服务器已经停止。" through Info
  // once it has. When it takes longer than 20 x 250 ms, throws
  // std::runtime_error("Terminate Thread Timeout") instead; FinishStop or the destructor
  // then wait for it.
  void StopServer(const TInfoSink& Info);
  // After a stop that timed out: waits, without limit, for the card operation at the
  // encoder, then writes the stop line through Info.
  void FinishStop(const TInfoSink& Info);

  bool Active() const;
  // The port bound (useful when tests ask for port 0 through a test hook).
  int Port() const;

 private:
  TSystemContext& FContext;
  std::unique_ptr<TTcpServer> FServer;
};
