/*
 * Builds the client's requests as XML text and frames them with the NUL that ends each one.
 * Free-text fields pass CheckFieldText and dates pass the service's own parser before any XML is
 * assembled. AppendChild escapes each value as it is appended. The finished IssueCard text is
 * measured against MaxRequestLength only after escaping, because escaping can only lengthen it.
 */
#include "client/DoorRequestUnit.h"

#include <cstdio>

#include "platform/DateTimeUnit.h"
#include "platform/EncodingUnit.h"

namespace {

// The code point of the UTF-8 sequence at Pos (which must be valid), and its length.
char32_t DecodeAt(std::string_view Text, std::size_t Pos, std::size_t& Length) {
  const auto Byte = [&](std::size_t I) { return static_cast<unsigned char>(Text[Pos + I]); };
  const unsigned char Lead = Byte(0);
  if (Lead < 0x80) {
    Length = 1;
    return Lead;
  }
  // Example: é is C3 A9; 0xC3 < 0xE0 gives Length 2, and (0x03 << 6) | 0x29 gives 0xE9.
  if (Lead < 0xE0) {
    Length = 2;
    return (char32_t{Lead} & 0x1F) << 6 | (Byte(1) & 0x3F);
  }
  if (Lead < 0xF0) {
    Length = 3;
    return (char32_t{Lead} & 0x0F) << 12 | (char32_t{Byte(1)} & 0x3F) << 6 | (Byte(2) & 0x3F);
  }
  // Any lead byte from 0xF0 up is taken as the start of a four-byte sequence.
  Length = 4;
  return (char32_t{Lead} & 0x07) << 18 | (char32_t{Byte(1)} & 0x3F) << 12 |
         (char32_t{Byte(2)} & 0x3F) << 6 | (Byte(3) & 0x3F);
}

bool IsControl(char32_t Code) {
  // Covers the C0 controls, DEL and the C1 controls, so a tab (0x09) or a line break is refused
  // like any other control.
  return Code < 0x20 || (Code >= 0x7F && Code <= 0x9F);
}

std::string CodePointName(char32_t Code) {
  char Name[16];
  // %04X pads to at least four hex digits, so a tab reads U+0009; even U+10FFFF, at eight
  // characters, fits the buffer.
  std::snprintf(Name, sizeof Name, "U+%04X", static_cast<unsigned>(Code));
  return Name;
}

void AppendChild(std::string& Xml, std::string_view Name, std::string_view Value) {
  Xml += '<';
  Xml += Name;
  Xml += '>';
  // Only the value is escaped; the element name goes in exactly as given.
  Xml += EscapeXmlText(Value);
  Xml += "</";
  Xml += Name;
  Xml += '>';
}

}  // namespace

std::string EscapeXmlText(std::string_view Text) {
  std::string Out;
  Out.reserve(Text.size());
  // The text is escaped byte by byte: every byte of a multi-byte UTF-8 sequence is 0x80 or more,
  // so none of them matches a case and all pass through unchanged.
  for (char C : Text) {
    switch (C) {
      case '&':
        Out += "&amp;";
        break;
      case '<':
        Out += "&lt;";
        break;
      case '>':
        Out += "&gt;";
        break;
      case '"':
        Out += "&quot;";
        break;
      case '\'':
        Out += "&apos;";
        break;
      default:
        Out += C;
    }
  }
  return Out;
}

void CheckFieldText(std::string_view Option, std::string_view Value) {
  // The UTF-8 check must come first, because DecodeAt trusts every sequence to be complete.
  if (!IsValidUtf8(Value)) {
    throw ERequestError(std::string(Option) +
                        " is not UTF-8 text; the service takes UTF-8 only (is the terminal "
                        "set to UTF-8?)");
  }
  for (std::size_t Pos = 0; Pos < Value.size();) {
    std::size_t Length = 0;
    const char32_t Code = DecodeAt(Value, Pos, Length);
    if (IsControl(Code)) {
      throw ERequestError(std::string(Option) + " holds the control character " +
                          CodePointName(Code) + "; a card takes printable text only");
    }
    // Advancing by the sequence length checks each code point once: for "aé" the checks fall at
    // offsets 0 and 1, and the loop ends at 3.
    Pos += Length;
  }
}

TRequestDateTime ParseRequestDateTime(std::string_view Option, const std::string& Text) {
  TDateTime Moment;
  try {
    // The parser the service runs on the request's date and time, so the client refuses
    // exactly what the service would.
    Moment = StrToDateTime(Text);
  } catch (const EConvertError&) {
    throw ERequestError(std::string(Option) + " '" + Text +
                        "' is not a date and time: write YYYY-MM-DD hh:mm or YYYY-MM-DD "
                        "hh:mm:ss, for example 2026-12-12 14:00");
  }
  // The moment is formatted again rather than passed through, so that "2026-12-12 14:00" goes out
  // as "2026-12-12" and "14:00:00".
  return {FormatDateTime("yyyy-mm-dd", Moment), FormatDateTime("hh:nn:ss", Moment)};
}

std::string BuildIssueCardRequest(const TIssueCardFields& Fields) {
  const std::pair<const char*, const std::string&> Texts[] = {
      {"--register", Fields.RegisterId}, {"--building", Fields.BuildingCode},
      {"--floor", Fields.FloorCode},     {"--room", Fields.RoomNo},
      {"--guest", Fields.GuestName},
  };
  // The text fields are checked in the listed order, and only the first failure is reported;
  // check-in and check-out go through the date parser instead.
  for (const auto& [Option, Value] : Texts) {
    CheckFieldText(Option, Value);
  }
  const TRequestDateTime CheckIn = ParseRequestDateTime("--check-in", Fields.CheckIn);
  const TRequestDateTime CheckOut = ParseRequestDateTime("--check-out", Fields.CheckOut);

  // The service reads the children by position; the names are for the people who read the
  // request in the log.
  std::string Xml = "<DoorRequest type=\"IssueCard\">";
  // The order of these calls is what the service reads, so reordering them changes the meaning of
  // the request. RequestID is always sent empty.
  AppendChild(Xml, "RequestID", "");
  AppendChild(Xml, "RegisterId", Fields.RegisterId);
  AppendChild(Xml, "BuildingCode", Fields.BuildingCode);
  AppendChild(Xml, "FloorCode", Fields.FloorCode);
  AppendChild(Xml, "RoomNo", Fields.RoomNo);
  AppendChild(Xml, "GuestName", Fields.GuestName);
  AppendChild(Xml, "CheckInDate", CheckIn.Date);
  AppendChild(Xml, "CheckInTime", CheckIn.Time);
  AppendChild(Xml, "CheckOutDate", CheckOut.Date);
  AppendChild(Xml, "CheckOutTime", CheckOut.Time);
  AppendChild(Xml, "IsCopy", Fields.IsCopy ? "1" : "0");
  Xml += "</DoorRequest>";

  // The size is measured after escaping and without the NUL. A guest name of 3000 apostrophes
  // becomes 18000 bytes and is refused, although the raw text is well under 16384.
  if (Xml.size() > MaxRequestLength) {
    throw ERequestError("the request would be " + std::to_string(Xml.size()) +
                        " bytes; the service reads at most " + std::to_string(MaxRequestLength) +
                        " (shorten --guest or the other texts)");
  }
  return Xml;
}

std::string BuildSimpleRequest(std::string_view Type) {
  // Type is placed in the attribute as given, without escaping.
  return "<DoorRequest type=\"" + std::string(Type) + "\"/>";
}

std::string FrameRequest(std::string_view Text) {
  std::string Bytes(Text);
  Bytes += '\0';
  return Bytes;
}

std::string FrameFileRequest(std::string Bytes) {
  // Three cases: "ab" becomes "ab\0"; "ab\0" is returned unchanged; "a\0b" throws, reporting
  // offset 1. Empty bytes become a single NUL.
  const std::size_t Nul = Bytes.find('\0');
  if (Nul == std::string::npos) {
    Bytes += '\0';
  } else if (Nul + 1 != Bytes.size()) {
    throw ERequestError("the request holds a NUL byte at offset " + std::to_string(Nul) +
                        " before its end; the service would take only the bytes before it");
  }
  return Bytes;
}
