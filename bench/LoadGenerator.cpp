// orvo-loadgen: the load generator of bench/run. Loopback only; every run is bounded in
// time and count and ends by itself.
//
//   orvo-loadgen load  PORT CLIENTS SECONDS TYPE   a new connection per request, as the
//                                                  protocol has; TYPE is ReadCard, EraseCard
//                                                  or IssueCard
//   orvo-loadgen idle  PORT COUNT PID              holds COUNT idle connections and reports
//                                                  PID's resident memory growth and a
//                                                  request's latency meanwhile
//   orvo-loadgen first PORT START_NS               waits for the first answered request;
//                                                  START_NS is the start as `date +%s%N`
//
// Results are printed as key=value pairs on one line for bench/run to read.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

// A connect that waited for a SYN retry: the listen queue overflowed.
constexpr double StallMs = 900;

// Builds the request body without its terminating NUL, which callers append. ReadCard and
// EraseCard get one fixed text. IssueCard gets a RegisterId of "B<Client>-<Number>" and a RoomNo
// of 1000 + Client, so every issue from a client differs: client 3, request 7 gives "B3-7" and
// room 1003.
std::string Request(const std::string& Type, int Client, long Number) {
  if (Type != "IssueCard") {
    return "<DoorRequest type=\"" + Type + "\"><RequestID>1</RequestID></DoorRequest>";
  }
  return "<DoorRequest type=\"IssueCard\"><RequestID>1</RequestID>"
         "<RegisterId>B" +
         std::to_string(Client) + "-" + std::to_string(Number) +
         "</RegisterId><BuildingCode>01</BuildingCode><FloorCode>02</FloorCode>"
         "<RoomNo>" +
         std::to_string(1000 + Client) +
         "</RoomNo><GuestName>Bench</GuestName><CheckInDate>2024-05-01</CheckInDate>"
         "<CheckInTime>14:00:00</CheckInTime><CheckOutDate>2024-05-03</CheckOutDate>"
         "<CheckOutTime>12:00:00</CheckOutTime><IsCopy>0</IsCopy></DoorRequest>";
}

int Connect(int Port) {
  const int Socket = socket(AF_INET, SOCK_STREAM, 0);
  if (Socket < 0) {
    return -1;
  }
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(static_cast<uint16_t>(Port));
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0) {
    close(Socket);
    return -1;
  }
  return Socket;
}

// One request on a new connection: true when a whole answer (ending in NUL) came back.
bool Exchange(int Port, const std::string& Bytes) {
  const int Socket = Connect(Port);
  if (Socket < 0) {
    return false;
  }
  const int One = 1;
  // Sends the small request at once instead of holding it back to coalesce with later writes.
  setsockopt(Socket, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
  // MSG_NOSIGNAL turns a peer that has already closed into an error instead of a SIGPIPE that
  // would end the generator. A short send counts as failure and is not retried.
  bool Ok =
      send(Socket, Bytes.data(), Bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(Bytes.size());
  std::string Answer;
  char Buffer[4096];
  // Reads until the server closes its side (recv returns 0) or an error occurs (-1). An answer is
  // only judged after that close, so the server must shut down sending once it has answered.
  for (ssize_t Count; Ok && (Count = recv(Socket, Buffer, sizeof Buffer, 0)) > 0;) {
    Answer.append(Buffer, static_cast<std::size_t>(Count));
  }
  close(Socket);
  return Ok && Answer.starts_with("<DoorResponse>") && Answer.ends_with(std::string(1, '\0'));
}

double Ms(TClock::duration Duration) {
  return std::chrono::duration<double, std::milli>(Duration).count();
}

// Expects ascending input. Takes index Fraction × (n − 1), truncated: with 200 samples, 0.99 × 199
// = 197.01 gives index 197. Returns 0 for no samples.
double Percentile(std::vector<double>& Sorted, double Fraction) {
  if (Sorted.empty()) {
    return 0;
  }
  const auto Index = static_cast<std::size_t>(Fraction * static_cast<double>(Sorted.size() - 1));
  return Sorted[Index];
}

// Each of the Clients threads runs new-connection exchanges until Deadline. A thread writes only
// its own entry of Latencies, so only the shared error count needs to be atomic.
int Load(int Port, int Clients, double Seconds, const std::string& Type) {
  const auto Deadline = TClock::now() + std::chrono::duration_cast<TClock::duration>(
                                            std::chrono::duration<double>(Seconds));
  std::vector<std::vector<double>> Latencies(static_cast<std::size_t>(Clients));
  std::atomic<long> Errors = 0;
  const auto Start = TClock::now();
  std::vector<std::thread> Threads;
  for (int C = 0; C < Clients; ++C) {
    Threads.emplace_back([&, C] {
      std::vector<double>& Mine = Latencies[static_cast<std::size_t>(C)];
      const std::string Fixed = Request(Type, C, 0);
      // The deadline is checked only before a request, so a request already in flight finishes and
      // the run can overrun by one exchange per client.
      for (long N = 0; TClock::now() < Deadline; ++N) {
        // IssueCard is rebuilt for every request so that each RegisterId is new; the other types
        // reuse Fixed.
        const std::string Bytes = (Type == "IssueCard" ? Request(Type, C, N) : Fixed) + '\0';
        const auto Begin = TClock::now();
        if (Exchange(Port, Bytes)) {
          Mine.push_back(Ms(TClock::now() - Begin));
        } else {
          ++Errors;
          // Once more than 1000 failures have been counted across all threads, each thread stops
          // at its next failure, so a missing server ends the run before its deadline.
          if (Errors > 1000) {
            return;
          }
        }
      }
    });
  }
  for (std::thread& Thread : Threads) {
    Thread.join();
  }
  // Wall seconds from the first thread's start through the joins; this is the divisor for rps.
  const double Elapsed = Ms(TClock::now() - Start) / 1000;
  std::vector<double> All;
  for (const auto& Mine : Latencies) {
    All.insert(All.end(), Mine.begin(), Mine.end());
  }
  std::sort(All.begin(), All.end());
  // Only answered requests are counted: an answer taking 900 ms or more is taken as a connect that
  // waited for a SYN retry.
  const auto Stalls = std::count_if(All.begin(), All.end(), [](double L) { return L >= StallMs; });
  std::printf("requests=%zu rps=%.0f p50_ms=%.2f p99_ms=%.2f max_ms=%.1f stalls=%ld errors=%ld\n",
              All.size(), static_cast<double>(All.size()) / Elapsed, Percentile(All, 0.50),
              Percentile(All, 0.99), All.empty() ? 0.0 : All.back(), static_cast<long>(Stalls),
              Errors.load());
  // Any error at all makes the exit status 1, even if nearly every request was answered.
  return Errors > 0 ? 1 : 0;
}

// Parses the VmRSS line of /proc/<Pid>/status; atol skips the spaces after the label and stops at
// " kB". Returns -1 when no such line can be read.
long RssKb(int Pid) {
  std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
  std::string Line;
  while (std::getline(Status, Line)) {
    if (Line.starts_with("VmRSS:")) {
      return std::atol(Line.c_str() + 6);
    }
  }
  return -1;
}

int Idle(int Port, int Count, int Pid) {
  const std::string Probe = Request("ReadCard", 0, 0) + '\0';
  Exchange(Port, Probe);  // warm: the first request's one-off allocations are not idle cost
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The baseline is taken after the warm-up request and a 200 ms pause.
  const long Before = RssKb(Pid);
  std::vector<int> Sockets;
  Sockets.reserve(static_cast<std::size_t>(Count));
  const auto Start = TClock::now();
  // Connections are opened and nothing is sent on them. The first failed connect stops the loop,
  // and the connections held so far are still measured and reported.
  for (int I = 0; I < Count; ++I) {
    const int Socket = Connect(Port);
    if (Socket < 0) {
      std::printf("error=connect failed after %d connections (%s)\n", I, std::strerror(errno));
      break;
    }
    Sockets.push_back(Socket);
  }
  const double OpenMs = Ms(TClock::now() - Start);
  // Requests meanwhile; they also wait behind every accept still queued.
  std::vector<double> Latencies;
  // Twenty probes, each on its own new connection, while the idle ones stay open.
  for (int I = 0; I < 20; ++I) {
    const auto Begin = TClock::now();
    if (Exchange(Port, Probe)) {
      Latencies.push_back(Ms(TClock::now() - Begin));
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long After = RssKb(Pid);
  std::sort(Latencies.begin(), Latencies.end());
  // growth_mb is (After − Before) / 1024: 51200 kB of growth prints 50.0.
  std::printf(
      "held=%zu open_ms=%.0f rss_before_kb=%ld rss_after_kb=%ld growth_mb=%.1f "
      "request_p50_ms=%.2f request_max_ms=%.2f answered=%zu\n",
      Sockets.size(), OpenMs, Before, After, static_cast<double>(After - Before) / 1024,
      Percentile(Latencies, 0.5), Latencies.empty() ? 0.0 : Latencies.back(), Latencies.size());
  for (const int Socket : Sockets) {
    close(Socket);
  }
  // Succeeds only when all 20 probes were answered.
  return Latencies.size() == 20 ? 0 : 1;
}

// START_NS comes from `date +%s%N`, which is time since the epoch, so the comparison uses
// system_clock rather than the steady clock. Up to 20000 attempts, each followed by a 500 µs
// sleep, give up after at least 10 s.
int First(int Port, long long StartNs) {
  const std::string Probe = Request("ReadCard", 0, 0) + '\0';
  for (int I = 0; I < 20000; ++I) {
    if (Exchange(Port, Probe)) {
      const auto Now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
      std::printf("first_answer_ms=%.1f\n", static_cast<double>(Now - StartNs) / 1e6);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  std::printf("first_answer_ms=none\n");
  return 1;
}

int Usage() {
  std::fputs(
      "Usage: orvo-loadgen load PORT CLIENTS SECONDS TYPE\n"
      "       orvo-loadgen idle PORT COUNT PID\n"
      "       orvo-loadgen first PORT START_NS\n",
      stderr);
  return 2;
}

}  // namespace

// Dispatches on the first word together with the exact argument count; anything else prints the
// usage and exits with 2. atoi and atof yield 0 for text that is not a number.
int main(int argc, char** argv) {
  const std::vector<std::string> Args(argv + 1, argv + argc);
  if (Args.size() == 5 && Args[0] == "load") {
    const double Seconds = std::min(std::atof(Args[3].c_str()), 60.0);
    return Load(std::atoi(Args[1].c_str()), std::clamp(std::atoi(Args[2].c_str()), 1, 512), Seconds,
                Args[4]);
  }
  if (Args.size() == 4 && Args[0] == "idle") {
    return Idle(std::atoi(Args[1].c_str()), std::clamp(std::atoi(Args[2].c_str()), 0, 20000),
                std::atoi(Args[3].c_str()));
  }
  if (Args.size() == 3 && Args[0] == "first") {
    return First(std::atoi(Args[1].c_str()), std::atoll(Args[2].c_str()));
  }
  return Usage();
}
