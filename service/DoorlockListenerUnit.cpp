#include "service/DoorlockListenerUnit.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/ClientFilterUnit.h"
#include "platform/TcpServerUnit.h"
#include "service/ClientRefusalLogUnit.h"
#include "service/DoorlockMessageHandlerUnit.h"
#include "service/EncoderQueueUnit.h"
#include "service/RequestTextUnit.h"
#include "settings/SysOptionUnit.h"

namespace {

const char* const StartLine = "门锁接口监听服务器已经启动...";
const char* const StopLine = "接口监听服务器已经停止。";

// How long a stop waits for the card operation at the encoder before it says so (the
// operation still finishes and is answered).
constexpr std::chrono::milliseconds StopWait{20 * 250};

// One request read in full, on the I/O thread: received there, and a card operation queued
// with its connection for its turn at the encoder. What is not queued is done: the
// connection closes when the request goes.
void ServeRequest(TSystemContext& Context, TTcpRequest Request,
                  std::chrono::milliseconds RequestTimeout) {
  TDoorlockMessageHandler Handler(Context);
  std::optional<TCardRequest> Card;
  try {
    Card = Handler.ReceiveRequest(DecodeRequestText(Request.Bytes));
  } catch (...) {
    // A malformed request: the connection is closed unanswered, nothing shown.
    return;
  }
  if (!Card) {
    return;
  }
  // Shared by the job's two halves; the connection closes when the job is done with.
  auto Connection = std::shared_ptr<TConnection>(std::move(Request.Connection));
  auto Operation = std::make_shared<const TCardRequest>(std::move(*Card));
  TEncoderQueue::TJob Job;
  Job.Perform = [&Context, Operation, Connection] {
    TDoorlockMessageHandler(Context).PerformRequest(*Operation, *Connection);
  };
  Job.Abandon = [&Context, Operation, Connection] {
    TDoorlockMessageHandler(Context).AbandonRequest(*Operation, *Connection);
  };
  // A client that reset its connection waits for nothing: no card for it.
  Job.Wanted = [Connection] { return !Connection->Gone(); };
  if (RequestTimeout.count() > 0) {
    Job.Deadline = Request.Accepted + RequestTimeout;
  }
  Context.EncoderQueue.Submit(std::move(Job));
}

// RequestTimeout (seconds) as the server takes it; 0 is no limit.
std::chrono::milliseconds RequestTimeoutOf(const TSysOption& Options) {
  return std::chrono::seconds(std::max(0, Options.RequestTimeout));
}

// AllowedClients as the listener enforces it. A list that does not parse, or that was too
// long to be read whole, stops the start: a typing error must never leave the card port open
// to everyone, nor a list cut short let the wrong clients in.
TClientFilter AllowedClientsFilter(const TSysOption& Options) {
  const std::vector<std::string>& TooLong = Options.TooLong;
  if (std::find(TooLong.begin(), TooLong.end(), "AllowedClients") != TooLong.end()) {
    throw std::runtime_error("AllowedClients in " + Options.FileName +
                             " is longer than the 2047 bytes a value may have: it is not used");
  }
  const std::string& List = Options.AllowedClients;
  try {
    return TClientFilter::Parse(List);
  } catch (const EClientFilterError& Error) {
    throw std::runtime_error(
        "AllowedClients=" + List +
        " in Option.ini is not a list of IPv4 addresses and networks: " + Error.what());
  }
}

// One line on standard error (the journal under systemd) when every host may ask for cards.
void WarnWhenOpenToEveryone(const TClientFilter& Filter, const TSysOption& Options) {
  if (!Filter.AllowsEveryone()) {
    return;
  }
  const std::string Why =
      Filter.AllowsAll() ? "AllowedClients is empty" : "AllowedClients holds 0.0.0.0/0";
  std::fprintf(stderr,
               "%s: Warning: the door-lock port %d is open to every host (%s): put the hotel "
               "management system's address into AllowedClients in %s\n",
               program_invocation_short_name, Options.DoorlockPortNo, Why.c_str(),
               Options.FileName.c_str());
  std::fflush(stderr);
}

// Refused clients go to standard error (the journal under systemd), rate-limited per address,
// under the program's name as its other errors are.
TTcpServerSettings::TRefusedSink RefusedClientsOnStderr() {
  auto Log = std::make_shared<TClientRefusalLog>();
  return [Log](const std::string& Address) {
    if (const auto Line = Log->Refused(Address, TClientRefusalLog::TClock::now())) {
      std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, Line->c_str());
      std::fflush(stderr);
    }
  };
}

}  // namespace

TDoorlockListener::TDoorlockListener(TSystemContext& Context) : FContext(Context) {}

TDoorlockListener::~TDoorlockListener() {
  if (FServer) {
    FServer->Stop();
    FContext.EncoderQueue.Close(std::chrono::milliseconds(0));
    FContext.EncoderQueue.WaitIdle();
  }
}

void TDoorlockListener::StartServer(const TInfoSink& Info) {
  if (FServer) {
    throw std::logic_error("the door-lock listener is started once per run");
  }
  const int PortNo = FContext.SysOption.DoorlockPortNo;
  // The start line stands also when the listener then fails to start.
  if (Info) {
    Info(StartLine);
  }
  // 0 would make the system pick a port nobody is told of; the hotel system could never
  // connect.
  if (PortNo < 1 || PortNo > 65535) {
    throw std::runtime_error("DoorlockPortNo=" + std::to_string(PortNo) +
                             " in Option.ini is not a port number (1-65535)");
  }
  TTcpServerSettings Settings;
  Settings.Address = "0.0.0.0";
  Settings.Port = PortNo;
  Settings.AllowedClients = AllowedClientsFilter(FContext.SysOption);
  Settings.Refused = RefusedClientsOnStderr();
  Settings.RequestTimeout = RequestTimeoutOf(FContext.SysOption);
  auto Server = std::make_unique<TTcpServer>(
      Settings, [&Context = FContext, Timeout = Settings.RequestTimeout](TTcpRequest Request) {
        ServeRequest(Context, std::move(Request), Timeout);
      });
  Server->Start();
  WarnWhenOpenToEveryone(Settings.AllowedClients, FContext.SysOption);
  FServer = std::move(Server);
}

void TDoorlockListener::StopServer(const TInfoSink& Info) {
  if (FServer) {
    FServer->Stop();
    // Nothing new starts: the queued card operations are answered as failed; the one at the
    // encoder finishes and is answered.
    if (!FContext.EncoderQueue.Close(StopWait)) {
      throw std::runtime_error("Terminate Thread Timeout");  // the stop line is not written
    }
  }
  if (Info) {
    Info(StopLine);
  }
}

void TDoorlockListener::FinishStop(const TInfoSink& Info) {
  FContext.EncoderQueue.WaitIdle();
  if (Info) {
    Info(StopLine);
  }
}

bool TDoorlockListener::Active() const {
  return FServer && FServer->Active();
}

int TDoorlockListener::Port() const {
  return FServer ? FServer->Port() : 0;
}
