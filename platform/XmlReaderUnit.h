// A small XML reader over pugixml with exactly the properties the request format relies on.
//
// A document is loaded from UTF-8 text whatever its declaration says. The root is the first
// element at the top level, whatever its name; a declaration, comments, processing
// instructions and a document type may stand before it, and further top-level elements are
// ignored (they must still be well-formed).
//
// An element's children are counted by position from 0 in document order, names never
// examined. Text that is only white space between children is not a child; text before the
// first child is the element's own text, not a child. Every other node takes a position:
// elements, comments, CDATA sections, processing instructions, and non-blank text after
// the first child.
//
// Values are decoded from the five predefined entities and from numeric character
// references naming a character (U+0001 to U+10FFFF, surrogates excluded), written as
// UTF-8; any other ampersand stays as written. pugixml's own escaping is switched off for
// that: it would reject or rewrite references that the requests rely on being kept.
//
// TXmlElement and TXmlNode are light handles into their TXmlDocument and are valid only
// while it lives and is not loaded again. A document is used by one thread at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

// Malformed markup, or a text without any element: the message says which.
class EXmlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TXmlElement;

enum class TXmlNodeKind { Element, Text, CData, Comment, ProcessingInstruction };

// One positioned child of an element.
class TXmlNode {
 public:
  TXmlNodeKind Kind() const;
  // An element's tag name; empty for other kinds.
  std::string Name() const;
  // An element's value is the text between its tags exactly as written (blanks and line
  // breaks kept), entities decoded. An empty element, or one holding only CDATA, comments or
  // sub-elements, gives the empty text; with text and other nodes mixed, the value is the
  // text before the first other node when that text is not blank (the element's own text,
  // as for the root), otherwise empty.
  // Other kinds: text with entities decoded; the raw content of a CDATA section, a comment
  // or a processing instruction.
  std::string Value() const;
  // The same node as an element; nothing for other kinds.
  std::optional<TXmlElement> AsElement() const;

 private:
  friend class TXmlElement;
  explicit TXmlNode(pugi::xml_node Node) : FNode(Node) {}
  pugi::xml_node FNode;
};

class TXmlElement {
 public:
  std::string Name() const;
  // The element's own value, as TXmlNode::Value gives it for an element.
  std::string Value() const;
  // The value of the first attribute whose name equals Name without regard to ASCII letter
  // case, entities decoded, then stripped of leading and trailing characters with codes up
  // to 32; empty when there is none.
  std::string AttributeByName(std::string_view Name) const;
  // The number of positioned children.
  std::size_t NodeCount() const { return FNodes.size(); }
  // The child at Index; nothing when Index is out of range.
  std::optional<TXmlNode> NodeByIndex(std::size_t Index) const;

 private:
  friend class TXmlNode;
  friend class TXmlDocument;
  explicit TXmlElement(pugi::xml_node Node);
  pugi::xml_node FNode;
  std::vector<pugi::xml_node> FNodes;  // the children that take a position, in order
};

class TXmlDocument {
 public:
  TXmlDocument() = default;
  TXmlDocument(const TXmlDocument&) = delete;
  TXmlDocument& operator=(const TXmlDocument&) = delete;

  // Parses Text as UTF-8. Throws EXmlError: "No root element found in xml" when the text
  // holds no element at the top level (the empty text included), otherwise the parser's
  // description of the fault and its byte offset.
  void LoadFromText(std::string_view Text);
  // The root element; throws EXmlError("No root element found in xml") before a successful
  // load.
  TXmlElement Root() const;

 private:
  pugi::xml_document FDocument;
};

// Decodes "&amp;", "&lt;", "&gt;", "&apos;", "&quot;" and numeric character references
// ("&#" decimal digits ";" or "&#x"/"&#X" hexadecimal digits ";") naming U+0001 to U+10FFFF
// outside the surrogates, as UTF-8; every other ampersand is kept as written.
std::string DecodeXmlEntities(std::string_view Text);
