// orvo-refserver PORT [BACKLOG [LOGFILE]]: the yardsticks of bench/run. The least a server
// of this protocol can do: one epoll thread accepts, reads to the NUL, writes a fixed answer,
// shuts down sending and closes. No encoder, no database. Ends on SIGTERM or SIGINT.
//
// With LOGFILE it also writes the five log lines a ReadCard leaves (receipt with the
// request, dispatch, the driver's and the handler's read lines, completion), each line
// opened, appended and closed, as cheaply as that can be done: the texts are GBK bytes
// already, the time stamp is formatted once per second, nothing is locked.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

const std::string FixedAnswer =
    std::string(
        "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode>"
        "<ResultMessage>\xE8\xAF\xBB\xE5\x8D\xA1\xE6\x88\x90\xE5\x8A\x9F</ResultMessage>"
        "<CardNo>1000001</CardNo></DoorResponse>") +
    '\0';

constexpr std::size_t MaxRequest = 16384;
constexpr int AcceptBatch = 32;

// The log's messages for a successful ReadCard of card 1000001, in GBK.
const char* const DispatchGbk = "\xD6\xB4\xD0\xD0\xB2\xD9\xD7\xF7->";  // 执行操作->
const char* const DriverReadGbk =                                      // 读卡成功,卡号为:
    "\xB6\xC1\xBF\xA8\xB3\xC9\xB9\xA6,\xBF\xA8\xBA\xC5\xCE\xAA:1000001";
const char* const HandlerReadGbk =  // 读卡成功，卡号为：
    "\xB6\xC1\xBF\xA8\xB3\xC9\xB9\xA6\xA3\xAC\xBF\xA8\xBA\xC5\xCE\xAA\xA3\xBA"
    "1000001";
const char* const DoneGbk = "\xCD\xEA\xB3\xC9\xD2\xBB\xB4\xCE\xB2\xD9\xD7\xF7";  // 完成一次操作
const char* const ReceiptGbk = "\xCA\xD5\xB5\xBD\xCF\xFB\xCF\xA2: \r\n";  // 收到消息: CR LF

// "yyyy-mm-dd hh:nn:ss ", formatted again only when the second changes.
const std::string& Stamp() {
  static time_t Formatted = -1;
  static std::string Text;
  const time_t Now = std::time(nullptr);
  if (Now != Formatted) {
    tm Local{};
    localtime_r(&Now, &Local);
    char Buffer[32];
    std::strftime(Buffer, sizeof Buffer, "%Y-%m-%d %H:%M:%S ", &Local);
    Text = Buffer;
    Formatted = Now;
  }
  return Text;
}

// One line: open, append, close.
void WriteLine(const char* LogFile, std::string_view Message) {
  std::string Line = Stamp();
  Line.append(Message);
  Line += "\r\n";
  const int Fd = open(LogFile, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (Fd >= 0) {
    if (write(Fd, Line.data(), Line.size()) < 0) {
      // A lost line, as in the service.
    }
    close(Fd);
  }
}

void WriteRequestLog(const char* LogFile, std::string_view Request) {
  WriteLine(LogFile, std::string(ReceiptGbk) + std::string(Request));
  WriteLine(LogFile, DispatchGbk);
  WriteLine(LogFile, DriverReadGbk);
  WriteLine(LogFile, HandlerReadGbk);
  WriteLine(LogFile, DoneGbk);
}

void Finish(int Epoll, std::unordered_map<int, std::string>& Input, int Socket, bool Answer) {
  epoll_ctl(Epoll, EPOLL_CTL_DEL, Socket, nullptr);
  Input.erase(Socket);
  if (Answer) {
    // The answer is small: one send into an empty socket buffer takes it whole.
    send(Socket, FixedAnswer.data(), FixedAnswer.size(), MSG_NOSIGNAL);
    shutdown(Socket, SHUT_WR);
  }
  close(Socket);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fputs("Usage: orvo-refserver PORT [BACKLOG [LOGFILE]]\n", stderr);
    return 2;
  }
  const int Port = std::atoi(argv[1]);
  const int Backlog = argc > 2 ? std::atoi(argv[2]) : 4096;
  const char* const LogFile = argc > 3 ? argv[3] : nullptr;

  const int Listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  const int One = 1;
  setsockopt(Listener, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(static_cast<uint16_t>(Port));
  Address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(Listener, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 ||
      listen(Listener, Backlog) != 0) {
    std::fprintf(stderr, "orvo-refserver: %s\n", std::strerror(errno));
    return 1;
  }
  const int Epoll = epoll_create1(0);
  epoll_event Event{};
  Event.events = EPOLLIN;
  Event.data.fd = Listener;
  epoll_ctl(Epoll, EPOLL_CTL_ADD, Listener, &Event);

  std::unordered_map<int, std::string> Input;
  epoll_event Events[256];
  char Chunk[32768];
  for (;;) {
    const int Ready = epoll_wait(Epoll, Events, 256, -1);
    for (int I = 0; I < Ready; ++I) {
      const int Socket = Events[I].data.fd;
      if (Socket == Listener) {
        for (int A = 0; A < AcceptBatch; ++A) {
          const int Client = accept4(Listener, nullptr, nullptr, SOCK_NONBLOCK);
          if (Client < 0) {
            break;
          }
          epoll_event ClientEvent{};
          ClientEvent.events = EPOLLIN;
          ClientEvent.data.fd = Client;
          epoll_ctl(Epoll, EPOLL_CTL_ADD, Client, &ClientEvent);
          Input[Client];
        }
        continue;
      }
      const ssize_t Count = recv(Socket, Chunk, sizeof Chunk, 0);
      if (Count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        continue;
      }
      if (Count <= 0) {
        Finish(Epoll, Input, Socket, false);
        continue;
      }
      std::string& Buffer = Input[Socket];
      Buffer.append(Chunk, static_cast<std::size_t>(Count));
      const std::size_t Nul = Buffer.find('\0');
      if (Nul != std::string::npos) {
        if (LogFile != nullptr && Nul <= MaxRequest) {
          WriteRequestLog(LogFile, std::string_view(Buffer).substr(0, Nul));
        }
        Finish(Epoll, Input, Socket, Nul <= MaxRequest);
      } else if (Buffer.size() > MaxRequest) {
        Finish(Epoll, Input, Socket, false);
      }
    }
  }
}
