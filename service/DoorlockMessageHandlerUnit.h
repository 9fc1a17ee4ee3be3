// One request of the hotel management system, end to end: log it, parse the XML, dispatch
// on its type, answer with a DoorResponse, log the outcome.
//
// One handler per connection, used by one thread at a time. A malformed request leaves
// HandleRequest as an exception; the listener then closes the connection unanswered.
//
// Card operations take turns at the encoder through the card-operation lock, first come
// first served. A request's place in that line is the one it was given on arrival, or,
// without one, the place taken when its card operation begins.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ConnectionUnit.h"
#include "platform/TicketLockUnit.h"
#include "service/SystemContextUnit.h"

class TXmlElement;

struct TResponse {
  std::string RequestID;  // never assigned: every answer carries it empty
  std::string ResultCode;
  std::string ResultMessage;
  int64_t CardNo = 0;
};

// The answer's text: the 13 pieces of a DoorResponse run together, without escaping.
std::string BuildDoorResponse(const TResponse& Response);

class TDoorlockMessageHandler {
 public:
  // Context must outlive the handler. Place: the request's place in Context.CardLock, taken
  // when it arrived; empty, a place is taken when the card operation begins. A request
  // without a card operation gives its place up once its type is known.
  explicit TDoorlockMessageHandler(TSystemContext& Context, TTicketLock::TTicket Place = {});

  void HandleRequest(TConnection& Connection, const std::string& Message);

  // The card operations. Each waits for the request's turn and holds the card-operation
  // lock while it reaches the encoder and the card records, so the caller must not hold it.
  // DoIssueCard reads and converts every value first: a request with fewer than 11 children or a
  // date and time that does not parse leaves as an exception before anything is written.
  bool DoIssueCard(const TXmlElement& Request, int64_t& CardNo);
  bool DoReadCard(int64_t& CardNo);
  bool DoEraseCard();
  // Writes the answer as UTF-8 plus one NUL in one write; a failed write is dropped.
  void SendResponse(TConnection& Connection, const TResponse& Response);

 private:
  // Waits for this request's turn at the encoder; the turn lasts as long as the result.
  TTicketLock::TTicket TakeTurn();

  TSystemContext& FContext;
  TTicketLock::TTicket FPlace;  // the place given on arrival, until a card operation uses it
};
