#include "service/DoorlockListenerUnit.h"

#include <stdexcept>
#include <string_view>

#include "platform/TcpServerUnit.h"
#include "service/DoorlockMessageHandlerUnit.h"
#include "service/RequestTextUnit.h"
#include "settings/SysOptionUnit.h"

namespace {

const char* const StartLine = "门锁接口监听服务器已经启动...";
const char* const StopLine = "接口监听服务器已经停止。";

// One connection's request on a worker thread: a fresh handler serves it and is destroyed
// before the server closes the connection.
void ServeRequest(const TServiceContext& Context, std::string_view Bytes, TConnection& Connection) {
  TDoorlockMessageHandler Handler(Context);
  try {
    Handler.HandleRequest(Connection, DecodeRequestText(Bytes));
  } catch (...) {
    // A malformed request: the connection is closed unanswered, nothing shown or logged.
  }
}

}  // namespace

TDoorlockListener::TDoorlockListener(TServiceContext Context) : FContext(Context) {}

// FServer's destructor waits for requests still in flight.
TDoorlockListener::~TDoorlockListener() = default;

void TDoorlockListener::StartServer(const TInfoSink& Info) {
  if (FServer) {
    throw std::logic_error("the door-lock listener is started once per run");
  }
  const int PortNo = FContext.SysOption->DoorlockPortNo;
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
  auto Server = std::make_unique<TTcpServer>(
      Settings, [Context = FContext](std::string_view Bytes, TConnection& Connection) {
        ServeRequest(Context, Bytes, Connection);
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
