// One request of the hotel management system: log it, parse the XML, dispatch on its type,
// answer with a DoorResponse, log the outcome.
//
// A request is served in two halves. Where it arrives (the listener's I/O thread),
// ReceiveRequest logs its receipt and reads it; a request that is no card operation is done
// there. A card operation then waits for its turn at the encoder, and PerformRequest
// dispatches it on the encoder thread; one whose turn does not come (too late, its client
// gone, the service stopping) gets AbandonRequest instead: its failure answer. A malformed
// request leaves ReceiveRequest as an exception; the listener then closes the connection
// unanswered.
//
// The handler keeps nothing between calls; any thread may use one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ConnectionUnit.h"
#include "service/CardIssuingUnit.h"
#include "service/SystemContextUnit.h"

struct TResponse {
  std::string RequestID;  // never assigned: every answer carries it empty
  std::string ResultCode;
  std::string ResultMessage;
  int64_t CardNo = 0;
};

// The answer's text: the 13 pieces of a DoorResponse run together, without escaping.
std::string BuildDoorResponse(const TResponse& Response);

// A card operation as read from its request, every value converted.
struct TCardRequest {
  enum class TKind { IssueCard, ReadCard, EraseCard };
  TKind Kind = TKind::ReadCard;
  TIssueCardValues Issue;  // IssueCard only
};

class TDoorlockMessageHandler {
 public:
  // Context must outlive the handler.
  explicit TDoorlockMessageHandler(TSystemContext& Context);

  // Both halves on the calling thread, the card operation in its turn at the encoder
  // (waiting for it through Context.EncoderQueue).
  void HandleRequest(TConnection& Connection, const std::string& Message);

  // Logs "收到消息: " and the request, parses it and reads its type. Nothing for a type that
  // is no card operation (logged as dispatched and done, never answered). An IssueCard's
  // values are read and converted here: one with fewer than 11 children or a date and time
  // that does not parse leaves as an exception after the dispatch line, before anything
  // reaches the encoder or the database.
  std::optional<TCardRequest> ReceiveRequest(const std::string& Message);
  // Logs "执行操作->", performs the operation, answers and logs its outcome and "完成一次操作".
  void PerformRequest(const TCardRequest& Request, TConnection& Connection);
  // The operation's failure answer, without a log line: it was not performed.
  void AbandonRequest(const TCardRequest& Request, TConnection& Connection);

  // The card operations, on the encoder thread. Without a driver they fail.
  bool DoIssueCard(const TIssueCardValues& Values, int64_t& CardNo);
  bool DoReadCard(int64_t& CardNo);
  bool DoEraseCard();
  // Writes the answer as UTF-8 plus one NUL in one write; a failed write is dropped.
  void SendResponse(TConnection& Connection, const TResponse& Response);

 private:
  TSystemContext& FContext;
};
