#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ServiceTestSupport.h"
#include "service/DoorlockMessageHandlerUnit.h"

namespace {

std::string Duplicate(const std::string& Room) {
  return "<DoorRequest type=\"IssueCard\"><RequestID>1</RequestID><RegisterId>R1</RegisterId>"
         "<BuildingCode>01</BuildingCode><FloorCode>02</FloorCode><RoomNo>" +
         Room +
         "</RoomNo>"
         "<GuestName>G</GuestName><CheckInDate>2024-05-01</CheckInDate>"
         "<CheckInTime>14:00:00</CheckInTime><CheckOutDate>2024-05-03</CheckOutDate>"
         "<CheckOutTime>12:00:00</CheckOutTime><IsCopy>1</IsCopy></DoorRequest>";
}

// Duplicates for one room that has no row yet, served at once from many threads, with
// reads and erases mixed in: the room gets exactly one row, every attempt its record, and
// the encoder never sees two operations at a time.
TEST(HandlerConcurrencyTest, DuplicatesForOneUnknownRoomAddOneRow) {
  TTestSystem System(Now, "20240501.LOG");
  TLogFile& Log = System.LogFile;
  TSysOption& Options = System.SysOption;
  Options.UseNativeDoorlockDb = true;
  Options.SaveDoorlockRecord = true;
  Options.DelayMinutes = 5;
  TFakeDoorlock Driver(Log);
  Driver.WriteCardNo = 1;
  Driver.Busy = std::chrono::milliseconds(1);
  TDoorlockRecordManager& Records = System.DoorlockRecordManager;
  System.OpenRecords();
  TSystemContext& Context = System.Context;
  Context.Doorlock = &Driver;

  constexpr int Threads = 8;
  constexpr int RequestsPerThread = 6;
  std::vector<std::thread> Workers;
  std::vector<int> Answers(Threads, 0);
  std::latch Start(Threads);  // all threads go at once, so their first duplicates meet
  for (int T = 0; T < Threads; ++T) {
    Workers.emplace_back([&, T] {
      Start.arrive_and_wait();
      for (int I = 0; I < RequestsPerThread; ++I) {
        TFakeConnection Connection;
        TDoorlockMessageHandler Handler(Context);
        const std::string Request = I % 3 == 2 ? "<R type=\"ReadCard\"/>" : Duplicate("03");
        Handler.HandleRequest(Connection, Request);
        Answers[T] += static_cast<int>(Connection.Writes.size());
      }
    });
  }
  for (std::thread& Worker : Workers) {
    Worker.join();
  }

  for (int T = 0; T < Threads; ++T) {
    EXPECT_EQ(Answers[T], RequestsPerThread);
  }
  const std::vector<TRoomRow> Rooms = ReadRooms(Records.DbFileName);
  ASSERT_EQ(Rooms.size(), 1u);
  EXPECT_EQ(Rooms[0].RoomNo, "010203");
  const int Issued = Threads * (RequestsPerThread - RequestsPerThread / 3);
  EXPECT_EQ(static_cast<int>(ReadIssueRecords(Records.DbFileName).size()), Issued);
  EXPECT_EQ(static_cast<int>(Driver.Writes().size()), Issued);
  EXPECT_EQ(Driver.MaxOverlap(), 1);
  // Every duplicate got the one stored start.
  for (const TWriteCardCall& Call : Driver.Writes()) {
    EXPECT_EQ(DateTimeToIsoText(Call.StartTime), Rooms[0].LastCheckInTime);
  }
}

}  // namespace
