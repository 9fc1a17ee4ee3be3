#include "service/DoorlockListenerUnit.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "platform/ClientFilterUnit.h"
#include "platform/TcpServerUnit.h"
#include "service/ClientRefusalLogUnit.h"
#include "service/DoorlockMessageHandlerUnit.h"
#include "service/RequestTextUnit.h"
#include "settings/SysOptionUnit.h"

namespace {

const char* const StartLine = "门锁接口监听服务器已经启动...";
const char* const StopLine = "接口监听服务器已经停止。";

// One connection's request on a worker thread: a fresh handler serves it and is destroyed
// before the server closes the connection. Place is the request's place in the
// card-operation line, taken when it had been read in full.
void ServeRequest(TSystemContext& Context, std::string_view Bytes, TTicketLock::TTicket Place,
                  TConnection& Connection) {
  TDoorlockMessageHandler Handler(Context, std::move(Place));
  try {
    Handler.HandleRequest(Connection, DecodeRequestText(Bytes));
  } catch (...) {
    // A malformed request: the connection is closed unanswered, nothing shown or logged.
  }
}

// AllowedClients as the listener enforces it. A list that does not parse stops the start: a
// typing error must never leave the card port open to everyone.
TClientFilter AllowedClientsFilter(const std::string& List) {
  try {
    return TClientFilter::Parse(List);
  } catch (const EClientFilterError& Error) {
    throw std::runtime_error(
        "AllowedClients=" + List +
        " in Option.ini is not a list of IPv4 addresses and networks: " + Error.what());
  }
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

// FServer's destructor waits for requests still in flight.
TDoorlockListener::~TDoorlockListener() = default;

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
  Settings.AllowedClients = AllowedClientsFilter(FContext.SysOption.AllowedClients);
  Settings.Refused = RefusedClientsOnStderr();
  // Card operations go in arrival order: each request takes its place in the card-operation
  // line the moment it has been read in full, before its handler runs.
  Settings.Line = &FContext.CardLock;
  // Card operations go one at a time, so more workers than two only wait in that line and
  // contend for it and the log: one at the encoder, one getting the next request ready.
  Settings.Workers = 2;
  auto Server = std::make_unique<TTcpServer>(
      Settings, [&Context = FContext](std::string_view Bytes, TTicketLock::TTicket& Place,
                                      TConnection& Connection) {
        ServeRequest(Context, Bytes, std::move(Place), Connection);
      });
  Server->Start();
  FServer = std::move(Server);
}

void TDoorlockListener::StopServer(const TInfoSink& Info) {
  if (FServer) {
    FServer->Stop();  // "Terminate Thread Timeout": the stop line is not written
  }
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
