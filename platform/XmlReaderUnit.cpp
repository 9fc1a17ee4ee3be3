/*
 * Parses text with pugixml and exposes the tree through three handles that only wrap pugixml
 * nodes. LoadFromText fills the document with ParseOptions, and Root wraps the document element in
 * a TXmlElement. That constructor picks the children that take a position into FNodes once, so
 * NodeCount and NodeByIndex are plain vector lookups. Every text that leaves the reader (element
 * values, text nodes and attributes) passes through DecodeXmlEntities, because the parser leaves
 * references untouched.
 */
#include "platform/XmlReaderUnit.h"

#include "platform/TextUnit.h"

#include <cstdint>

namespace {

// Shared by LoadFromText and Root, so a text without an element and an unloaded document report
// the same message.
constexpr const char* NoRootElement = "No root element found in xml";

// Comments, CDATA and processing instructions are kept because they take positions;
// white-space-only text is kept because a value may consist of blanks. No escaping, no
// line-end or attribute white-space normalisation: values stay exactly as written.
constexpr unsigned ParseOptions = pugi::parse_comments | pugi::parse_cdata | pugi::parse_pi |
                                  pugi::parse_declaration | pugi::parse_ws_pcdata;

bool IsBlank(std::string_view Text) {
  return Text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

bool IsTextNode(pugi::xml_node Node) {
  return Node.type() == pugi::node_pcdata;
}

std::string_view StripControlAndBlank(std::string_view Text) {
  // The byte is read unsigned, so UTF-8 and GBK bytes above 0x7F are never stripped.
  auto Low = [](char C) { return static_cast<unsigned char>(C) <= 32; };
  while (!Text.empty() && Low(Text.front())) {
    Text.remove_prefix(1);
  }
  while (!Text.empty() && Low(Text.back())) {
    Text.remove_suffix(1);
  }
  return Text;
}

void AppendUtf8(std::string& Out, uint32_t Code) {
  // For example 0xE9 gives C3 A9 and 0x20AC gives E2 82 AC; callers pass only codes up to
  // 0x10FFFF, which four bytes cover.
  if (Code < 0x80) {
    Out += static_cast<char>(Code);
  } else if (Code < 0x800) {
    Out += static_cast<char>(0xC0 | (Code >> 6));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  } else if (Code < 0x10000) {
    Out += static_cast<char>(0xE0 | (Code >> 12));
    Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (Code >> 18));
    Out += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  }
}

// The character named by a numeric reference's body (what stands between "&#" and ";"),
// or nothing when the body is not a number or names no character.
std::optional<uint32_t> NumericReference(std::string_view Body) {
  int Base = 10;
  if (!Body.empty() && (Body.front() == 'x' || Body.front() == 'X')) {
    Base = 16;
    Body.remove_prefix(1);
  }
  if (Body.empty()) {
    return std::nullopt;
  }
  uint32_t Code = 0;
  for (char C : Body) {
    int Digit;
    if (C >= '0' && C <= '9') {
      Digit = C - '0';
    } else if (Base == 16 && C >= 'a' && C <= 'f') {
      Digit = C - 'a' + 10;
    } else if (Base == 16 && C >= 'A' && C <= 'F') {
      Digit = C - 'A' + 10;
    } else {
      return std::nullopt;
    }
    Code = Code * Base + Digit;
    // Checked after each digit, so a long digit run stops before uint32_t can overflow: a value up
    // to 0x10FFFF, times 16, plus 15 still fits.
    if (Code > 0x10FFFF) {
      return std::nullopt;
    }
  }
  // Zero and the surrogate range are refused; "x41" gives 65, while "x" alone already gave nothing
  // above.
  if (Code == 0 || (Code >= 0xD800 && Code <= 0xDFFF)) {
    return std::nullopt;
  }
  return Code;
}

std::string ElementValue(pugi::xml_node Element) {
  pugi::xml_node First = Element.first_child();
  // An element whose first child is not text, like <a><b/>x</a>, has no value of its own.
  if (!First || !IsTextNode(First)) {
    return {};
  }
  if (!First.next_sibling()) {
    return DecodeXmlEntities(First.value());  // only text: exactly as written
  }
  // Mixed content: the element's own text is its leading text, when that is not blank.
  return IsBlank(First.value()) ? std::string() : DecodeXmlEntities(First.value());
}

}  // namespace

std::string DecodeXmlEntities(std::string_view Text) {
  std::string Out;
  Out.reserve(Text.size());
  std::size_t Pos = 0;
  while (Pos < Text.size()) {
    std::size_t Amp = Text.find('&', Pos);
    if (Amp == std::string_view::npos) {
      Out.append(Text.substr(Pos));
      break;
    }
    Out.append(Text.substr(Pos, Amp - Pos));
    std::size_t Semi = Text.find(';', Amp + 1);
    // With no semicolon anywhere after the ampersand, the rest is copied as it stands.
    if (Semi == std::string_view::npos) {
      Out.append(Text.substr(Amp));
      break;
    }
    std::string_view Name = Text.substr(Amp + 1, Semi - Amp - 1);
    std::optional<uint32_t> Code;
    if (Name == "amp") {
      Code = '&';
    } else if (Name == "lt") {
      Code = '<';
    } else if (Name == "gt") {
      Code = '>';
    } else if (Name == "apos") {
      Code = '\'';
    } else if (Name == "quot") {
      Code = '"';
    } else if (!Name.empty() && Name.front() == '#') {
      Code = NumericReference(Name.substr(1));
    }
    if (Code) {
      AppendUtf8(Out, *Code);
      Pos = Semi + 1;
    } else {
      // Not a reference we know: keep the ampersand and look again right after it, so a
      // later reference in the same run ("&x &amp;") is still decoded.
      Out += '&';
      Pos = Amp + 1;
    }
  }
  return Out;
}

TXmlNodeKind TXmlNode::Kind() const {
  switch (FNode.type()) {
    case pugi::node_element:
      return TXmlNodeKind::Element;
    case pugi::node_cdata:
      return TXmlNodeKind::CData;
    case pugi::node_comment:
      return TXmlNodeKind::Comment;
    case pugi::node_pi:
      return TXmlNodeKind::ProcessingInstruction;
    default:
      return TXmlNodeKind::Text;
  }
}

std::string TXmlNode::Name() const {
  return FNode.type() == pugi::node_element ? std::string(FNode.name()) : std::string();
}

std::string TXmlNode::Value() const {
  switch (FNode.type()) {
    case pugi::node_element:
      return ElementValue(FNode);
    case pugi::node_pcdata:
      return DecodeXmlEntities(FNode.value());
    default:
      // CDATA sections, comments and processing instructions give their raw content, with no
      // decoding.
      return FNode.value();
  }
}

std::optional<TXmlElement> TXmlNode::AsElement() const {
  if (FNode.type() != pugi::node_element) {
    return std::nullopt;
  }
  return TXmlElement(FNode);
}

TXmlElement::TXmlElement(pugi::xml_node Node) : FNode(Node) {
  bool SeenChild = false;
  // For <a> x <b/> <c/>y</a> the leading " x " is skipped, the blank between b and c is skipped,
  // and b, c and "y" take positions 0 to 2.
  for (pugi::xml_node Child : FNode.children()) {
    if (IsTextNode(Child)) {
      // White space between children is never a child; leading text is the element's own.
      if (IsBlank(Child.value()) || !SeenChild) {
        continue;
      }
    }
    SeenChild = true;
    FNodes.push_back(Child);
  }
}

std::string TXmlElement::Name() const {
  return FNode.name();
}

std::string TXmlElement::Value() const {
  return ElementValue(FNode);
}

std::string TXmlElement::AttributeByName(std::string_view Name) const {
  for (pugi::xml_attribute Attribute : FNode.attributes()) {
    // With names that differ only in case, the first in document order wins. Decoding comes before
    // stripping, so "&#32;x" yields "x".
    if (SameText(Attribute.name(), Name)) {
      const std::string Decoded = DecodeXmlEntities(Attribute.value());
      return std::string(StripControlAndBlank(Decoded));
    }
  }
  return {};
}

std::optional<TXmlNode> TXmlElement::NodeByIndex(std::size_t Index) const {
  if (Index >= FNodes.size()) {
    return std::nullopt;
  }
  return TXmlNode(FNodes[Index]);
}

void TXmlDocument::LoadFromText(std::string_view Text) {
  // Reset first, so nothing of an earlier load survives, whatever this load does.
  FDocument.reset();
  pugi::xml_parse_result Result =
      FDocument.load_buffer(Text.data(), Text.size(), ParseOptions, pugi::encoding_utf8);
  // Checked before !Result because this status also makes Result false; Root then finds no element
  // and throws the same message.
  if (Result.status == pugi::status_no_document_element) {
    throw EXmlError(NoRootElement);
  }
  if (!Result) {
    // Cleared so that Root after a failed load finds no element and throws.
    FDocument.reset();
    throw EXmlError(std::string(Result.description()) + " at offset " +
                    std::to_string(Result.offset));
  }
}

TXmlElement TXmlDocument::Root() const {
  // document_element is the first element at the top level, so later top-level elements are never
  // reached.
  pugi::xml_node Root = FDocument.document_element();
  if (!Root) {
    throw EXmlError(NoRootElement);
  }
  return TXmlElement(Root);
}
