// The bridge's messages: every function's call and reply through encoding and decoding,
// with the values that are easy to get wrong, and damaged bodies refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/protocol/BridgeProtocolUnit.h"
#include "platform/EncodingUnit.h"

namespace {

TReadCardBuffer BufferOf(const std::string& Text) {
  TReadCardBuffer Buffer{};
  Text.copy(Buffer.data(), Buffer.size());
  return Buffer;
}

TBridgeCall InitCall(std::string Server) {
  TBridgeCall Call;
  Call.Function = BridgeFunction<&::Init>;
  Call.Init = {22, std::move(Server), "Sys", 0, 2, 1};
  return Call;
}

TBridgeCall KeyCall(TBridgeFunction Function, std::optional<int64_t> CardNo, TBridgeText Guest) {
  TBridgeCall Call;
  Call.Function = Function;
  Call.Key = {"0203", "00", "200803051407200803071200", std::move(Guest), 0, 1, CardNo, 0, 0};
  return Call;
}

TBridgeCall ReadCall(bool AllOut) {
  TBridgeCall Call;
  Call.Function = BridgeFunction<&::ReadCard>;
  for (auto& Buffer : Call.Read.Buffers) {
    Buffer = TReadCardBuffer{};
  }
  if (!AllOut) {
    Call.Read.Buffers[2].reset();
  }
  Call.Read.Text6 = "";
  Call.Read.Text7 = "";
  Call.Read.CardNo = 0;
  Call.Read.Other = AllOut ? std::optional<int32_t>(0) : std::nullopt;
  return Call;
}

TBridgeCall SimpleCall(TBridgeFunction Function) {
  TBridgeCall Call;
  Call.Function = Function;
  if (Function == BridgeFunction<&::EraseCard>) {
    Call.Erase = {0, -1, 0x7FFFFFFF};
  } else if (Function == BridgeFunction<&::Reader_Beep>) {
    Call.BeepArg = 11;
  }
  return Call;
}

struct TCase {
  const char* Name;
  TBridgeCall Call;
  int32_t Result;
  TBridgeCall Done;  // the call as the library left it (its out-values written)
};

std::vector<TCase> Cases() {
  std::vector<TCase> Cases;
  auto Add = [&](const char* Name, TBridgeCall Call, int32_t Result, auto Write) {
    TBridgeCall Done = Call;
    Write(Done);
    Cases.push_back({Name, std::move(Call), Result, std::move(Done)});
  };
  auto Nothing = [](TBridgeCall&) {};
  Add("Init with a GBK server name", InitCall(Utf8ToGbk("前台")), 0, Nothing);
  Add("Init with an empty server name, failing with upper bits only", InitCall(""), 0x10000,
      Nothing);
  Add(
      "Init with null texts",
      [] {
        TBridgeCall Call = InitCall("");
        Call.Init.Server.reset();
        Call.Init.SysText.reset();
        return Call;
      }(),
      -1, Nothing);
  Add("NewKey with a GBK guest, 8 bytes written",
      KeyCall(BridgeFunction<&::NewKey>, 0, Utf8ToGbk("张三")), 0,
      [](TBridgeCall& C) { C.Key.CardNo = 0x123456789ABCDEF0; });
  Add("NewKey with the low 4 bytes written over the caller's -1",
      KeyCall(BridgeFunction<&::NewKey>, -1, ""), 0,
      [](TBridgeCall& C) { C.Key.CardNo = static_cast<int64_t>(0xFFFFFFFF000F4241); });
  Add("DupKey failing with 0xFFFF, the variable untouched",
      KeyCall(BridgeFunction<&::DupKey>, 42, Utf8ToGbk("李四")), 0xFFFF, Nothing);
  Add("DupKey with a negative number and 0x10000", KeyCall(BridgeFunction<&::DupKey>, 0, ""),
      0x10000, [](TBridgeCall& C) { C.Key.CardNo = -5; });
  Add("NewKey without a card-number variable", KeyCall(BridgeFunction<&::NewKey>, std::nullopt, ""),
      4, Nothing);
  Add("ReadCard filling every out-value, a negative number", ReadCall(true), 0, [](TBridgeCall& C) {
    C.Read.Buffers[0] = BufferOf("0203");
    C.Read.Buffers[3] = BufferOf(Utf8ToGbk("张三"));
    C.Read.Buffers[4] = BufferOf(std::string(ReadCardBufferSize, 'x'));  // no NUL
    C.Read.CardNo = INT32_MIN;
    C.Read.Other = -1;
  });
  Add("ReadCard with a buffer and the second integer missing", ReadCall(false), 3, Nothing);
  Add("EraseCard", SimpleCall(BridgeFunction<&::EraseCard>), static_cast<int32_t>(0xFFFFFFFF),
      Nothing);
  Add("Reader_Beep", SimpleCall(BridgeFunction<&::Reader_Beep>), 1, Nothing);
  Add("EndSession", SimpleCall(BridgeFunction<&::EndSession>), 0, Nothing);
  return Cases;
}

TEST(BridgeProtocolTest, CallsAndRepliesCarryEveryValue) {
  for (const TCase& Case : Cases()) {
    SCOPED_TRACE(Case.Name);
    // Library to host: the call, with the values the caller's variables held.
    const std::optional<TBridgeCall> Received = DecodeCall(EncodeCall(Case.Call));
    ASSERT_TRUE(Received);
    EXPECT_EQ(*Received, Case.Call);
    // Host to library: the result and the out-values as the library left them.
    TBridgeCall Caller = Case.Call;
    EXPECT_EQ(DecodeReply(EncodeReply(Case.Done, Case.Result), Caller), Case.Result);
    EXPECT_EQ(Caller, Case.Done);
  }
}

// The wire format is shared by two programs built separately; these bytes pin it.
TEST(BridgeProtocolTest, FramesHaveTheFixedLayout) {
  EXPECT_EQ(BridgeFrame(EncodeCall(SimpleCall(BridgeFunction<&::Reader_Beep>))),
            std::string("\x05\x00\x00\x00\x06\x0B\x00\x00\x00", 9));
  TBridgeCall Key = KeyCall(BridgeFunction<&::NewKey>, 0, "");
  EXPECT_EQ(EncodeReply(Key, 0xFFFF),
            std::string("\x02\xFF\xFF\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00", 14));
  EXPECT_EQ(EncodeHello({THostState::FunctionMissing, 0, "ReadCard"}),
            std::string("\x02\x00\x00\x00\x00\x01\x08\x00\x00\x00ReadCard", 18));
  EXPECT_EQ(BridgeBodyLength(std::string("\x00\x00\x10\x00", 4)), BridgeMaxBodyBytes);
  EXPECT_EQ(BridgeBodyLength(std::string("\x01\x00\x10\x00", 4)), std::nullopt);
  EXPECT_EQ(BridgeBodyLength(std::string("\x01\x00\x00", 3)), std::nullopt);
}

TEST(BridgeProtocolTest, HelloRoundTrips) {
  for (const THostHello& Hello :
       {THostHello{}, THostHello{THostState::LibraryNotLoaded, 126, "Z:\\tmp\\MainDll.dll"},
        THostHello{THostState::FunctionMissing, 0, "EndSession"}}) {
    EXPECT_EQ(DecodeHello(EncodeHello(Hello)), Hello) << Hello.Detail;
  }
  // An unknown state, and a hello whose detail text is missing or cut short.
  for (const std::string& Damaged :
       {std::string("\x03\x00\x00\x00\x00\x00", 6), std::string("\x00\x06\x00\x00\x00\x00", 6),
        std::string("\x00\x00\x00\x00\x00", 5),
        std::string("\x00\x00\x00\x00\x00\x01\x02\x00\x00\x00A", 11)}) {
    EXPECT_EQ(DecodeHello(Damaged), std::nullopt) << Damaged.size();
  }
}

TEST(BridgeProtocolTest, DamagedCallsAreRefused) {
  for (const TCase& Case : Cases()) {
    SCOPED_TRACE(Case.Name);
    const std::string Body = EncodeCall(Case.Call);
    for (std::size_t Size = 0; Size < Body.size(); ++Size) {
      EXPECT_EQ(DecodeCall(Body.substr(0, Size)), std::nullopt) << "cut to " << Size;
    }
    EXPECT_EQ(DecodeCall(Body + '\0'), std::nullopt) << "a byte left over";
  }
  struct TDamage {
    const char* Name;
    std::string Body;
  };
  const TDamage Damages[] = {
      {"function 0", std::string("\x00", 1)},
      {"function 8", std::string("\x08", 1)},
      {"presence byte 2", std::string("\x01\x01\x00\x00\x00\x02", 6)},
      {"text longer than the body", std::string("\x01\x01\x00\x00\x00\x01\xFF\xFF\xFF\xFF", 10)},
  };
  for (const TDamage& Damage : Damages) {
    EXPECT_EQ(DecodeCall(Damage.Body), std::nullopt) << Damage.Name;
  }
}

TEST(BridgeProtocolTest, RepliesThatDoNotFitTheCallLeaveItUntouched) {
  const TBridgeCall Read = ReadCall(true);
  const TBridgeCall Key = KeyCall(BridgeFunction<&::NewKey>, 7, "");
  TBridgeCall NoCardNo = Key;
  NoCardNo.Key.CardNo.reset();
  const std::string KeyReply = EncodeReply(Key, 0);
  struct TMismatch {
    const char* Name;
    TBridgeCall Call;
    std::string Body;
  };
  const TMismatch Mismatches[] = {
      {"reply to another function", Key, EncodeReply(SimpleCall(BridgeFunction<&::EraseCard>), 0)},
      {"DupKey's reply to NewKey", Key, EncodeReply(KeyCall(BridgeFunction<&::DupKey>, 7, ""), 0)},
      {"a card number the call had no variable for", NoCardNo, KeyReply},
      {"no card number for the call's variable", Key, EncodeReply(NoCardNo, 0)},
      {"ReadCard's reply lacking a buffer", Read, EncodeReply(ReadCall(false), 0)},
      {"cut short", Key, KeyReply.substr(0, KeyReply.size() - 1)},
      {"a byte left over", Key, KeyReply + '\0'},
      {"empty", Key, ""},
  };
  for (const TMismatch& Mismatch : Mismatches) {
    TBridgeCall Call = Mismatch.Call;
    EXPECT_EQ(DecodeReply(Mismatch.Body, Call), std::nullopt) << Mismatch.Name;
    EXPECT_EQ(Call, Mismatch.Call) << Mismatch.Name;
  }
}

}  // namespace
