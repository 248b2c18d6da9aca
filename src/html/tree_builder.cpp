#include "html/tree_builder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "html/arena.h"
#include "html/tags.h"
#include "html/tokenizer.h"
#include "text/ascii.h"

namespace quenby::html {

namespace detail {

namespace {

constexpr size_t tagCount = static_cast<size_t>(Tag::count);

constexpr size_t idx(Tag t) {
  return static_cast<size_t>(t);
}

// Properties of HTML-namespace elements by tag, one bit each.
enum : uint8_t {
  special = 1,          // the "special" category of the tree builder
  formatting = 2,       // the formatting elements
  impliedEnd = 4,       // closed by "generate implied end tags"
  impliedThorough = 8,  // closed by "generate all implied end tags thoroughly"
  scopeBoundary = 16,   // ends "has an element in scope"
};

constexpr std::array<uint8_t, tagCount> buildProperties() {
  std::array<uint8_t, tagCount> p{};
  for (Tag t :
       {Tag::address,    Tag::applet,   Tag::area,       Tag::article,  Tag::aside,   Tag::base,
        Tag::basefont,   Tag::bgsound,  Tag::blockquote, Tag::body,     Tag::br,      Tag::button,
        Tag::caption,    Tag::center,   Tag::col,        Tag::colgroup, Tag::dd,      Tag::details,
        Tag::dir,        Tag::div,      Tag::dl,         Tag::dt,       Tag::embed,   Tag::fieldset,
        Tag::figcaption, Tag::figure,   Tag::footer,     Tag::form,     Tag::frame,   Tag::frameset,
        Tag::h1,         Tag::h2,       Tag::h3,         Tag::h4,       Tag::h5,      Tag::h6,
        Tag::head,       Tag::header,   Tag::hgroup,     Tag::hr,       Tag::html,    Tag::iframe,
        Tag::img,        Tag::input,    Tag::keygen,     Tag::li,       Tag::link,    Tag::listing,
        Tag::main,       Tag::marquee,  Tag::menu,       Tag::meta,     Tag::nav,     Tag::noembed,
        Tag::noframes,   Tag::noscript, Tag::object,     Tag::ol,       Tag::p,       Tag::param,
        Tag::plaintext,  Tag::pre,      Tag::script,     Tag::search,   Tag::section, Tag::select,
        Tag::source,     Tag::style,    Tag::summary,    Tag::table,    Tag::tbody,   Tag::td,
        Tag::template_,  Tag::textarea, Tag::tfoot,      Tag::th,       Tag::thead,   Tag::title,
        Tag::tr,         Tag::track,    Tag::ul,         Tag::wbr,      Tag::xmp})
    p[idx(t)] |= special;
  for (Tag t : {Tag::a, Tag::b, Tag::big, Tag::code, Tag::em, Tag::font, Tag::i, Tag::nobr, Tag::s,
                Tag::small, Tag::strike, Tag::strong, Tag::tt, Tag::u})
    p[idx(t)] |= formatting;
  for (Tag t : {Tag::dd, Tag::dt, Tag::li, Tag::optgroup, Tag::option, Tag::p, Tag::rb, Tag::rp,
                Tag::rt, Tag::rtc})
    p[idx(t)] |= impliedEnd | impliedThorough;
  for (Tag t :
       {Tag::caption, Tag::colgroup, Tag::tbody, Tag::td, Tag::tfoot, Tag::th, Tag::thead, Tag::tr})
    p[idx(t)] |= impliedThorough;
  for (Tag t : {Tag::applet, Tag::caption, Tag::html, Tag::table, Tag::td, Tag::th, Tag::marquee,
                Tag::object, Tag::template_, Tag::select})
    p[idx(t)] |= scopeBoundary;
  return p;
}

constexpr std::array<uint8_t, tagCount> properties = buildProperties();

enum class Mode : uint8_t {
  initial,
  beforeHtml,
  beforeHead,
  inHead,
  inHeadNoscript,
  afterHead,
  inBody,
  text,
  inTable,
  inTableText,
  inCaption,
  inColumnGroup,
  inTableBody,
  inRow,
  inCell,
  inTemplate,
  afterBody,
  inFrameset,
  afterFrameset,
  afterAfterBody,
  afterAfterFrameset
};

enum class Scope : uint8_t { normal, listItem, button, table };

struct NamePair {
  std::string_view from;
  std::string_view to;
};

// SVG tag names whose case the tree builder restores (the token names are lower-case).
constexpr NamePair svgTagNames[] = {
    {"altglyph", "altGlyph"},
    {"altglyphdef", "altGlyphDef"},
    {"altglyphitem", "altGlyphItem"},
    {"animatecolor", "animateColor"},
    {"animatemotion", "animateMotion"},
    {"animatetransform", "animateTransform"},
    {"clippath", "clipPath"},
    {"feblend", "feBlend"},
    {"fecolormatrix", "feColorMatrix"},
    {"fecomponenttransfer", "feComponentTransfer"},
    {"fecomposite", "feComposite"},
    {"feconvolvematrix", "feConvolveMatrix"},
    {"fediffuselighting", "feDiffuseLighting"},
    {"fedisplacementmap", "feDisplacementMap"},
    {"fedistantlight", "feDistantLight"},
    {"fedropshadow", "feDropShadow"},
    {"feflood", "feFlood"},
    {"fefunca", "feFuncA"},
    {"fefuncb", "feFuncB"},
    {"fefuncg", "feFuncG"},
    {"fefuncr", "feFuncR"},
    {"fegaussianblur", "feGaussianBlur"},
    {"feimage", "feImage"},
    {"femerge", "feMerge"},
    {"femergenode", "feMergeNode"},
    {"femorphology", "feMorphology"},
    {"feoffset", "feOffset"},
    {"fepointlight", "fePointLight"},
    {"fespecularlighting", "feSpecularLighting"},
    {"fespotlight", "feSpotLight"},
    {"fetile", "feTile"},
    {"feturbulence", "feTurbulence"},
    {"foreignobject", "foreignObject"},
    {"glyphref", "glyphRef"},
    {"lineargradient", "linearGradient"},
    {"radialgradient", "radialGradient"},
    {"textpath", "textPath"},
};

// SVG attribute names whose case the tree builder restores.
constexpr NamePair svgAttributeNames[] = {
    {"attributename", "attributeName"},
    {"attributetype", "attributeType"},
    {"basefrequency", "baseFrequency"},
    {"baseprofile", "baseProfile"},
    {"calcmode", "calcMode"},
    {"clippathunits", "clipPathUnits"},
    {"diffuseconstant", "diffuseConstant"},
    {"edgemode", "edgeMode"},
    {"filterunits", "filterUnits"},
    {"glyphref", "glyphRef"},
    {"gradienttransform", "gradientTransform"},
    {"gradientunits", "gradientUnits"},
    {"kernelmatrix", "kernelMatrix"},
    {"kernelunitlength", "kernelUnitLength"},
    {"keypoints", "keyPoints"},
    {"keysplines", "keySplines"},
    {"keytimes", "keyTimes"},
    {"lengthadjust", "lengthAdjust"},
    {"limitingconeangle", "limitingConeAngle"},
    {"markerheight", "markerHeight"},
    {"markerunits", "markerUnits"},
    {"markerwidth", "markerWidth"},
    {"maskcontentunits", "maskContentUnits"},
    {"maskunits", "maskUnits"},
    {"numoctaves", "numOctaves"},
    {"pathlength", "pathLength"},
    {"patterncontentunits", "patternContentUnits"},
    {"patterntransform", "patternTransform"},
    {"patternunits", "patternUnits"},
    {"pointsatx", "pointsAtX"},
    {"pointsaty", "pointsAtY"},
    {"pointsatz", "pointsAtZ"},
    {"preservealpha", "preserveAlpha"},
    {"preserveaspectratio", "preserveAspectRatio"},
    {"primitiveunits", "primitiveUnits"},
    {"refx", "refX"},
    {"refy", "refY"},
    {"repeatcount", "repeatCount"},
    {"repeatdur", "repeatDur"},
    {"requiredextensions", "requiredExtensions"},
    {"requiredfeatures", "requiredFeatures"},
    {"specularconstant", "specularConstant"},
    {"specularexponent", "specularExponent"},
    {"spreadmethod", "spreadMethod"},
    {"startoffset", "startOffset"},
    {"stddeviation", "stdDeviation"},
    {"stitchtiles", "stitchTiles"},
    {"surfacescale", "surfaceScale"},
    {"systemlanguage", "systemLanguage"},
    {"tablevalues", "tableValues"},
    {"targetx", "targetX"},
    {"targety", "targetY"},
    {"textlength", "textLength"},
    {"viewbox", "viewBox"},
    {"viewtarget", "viewTarget"},
    {"xchannelselector", "xChannelSelector"},
    {"ychannelselector", "yChannelSelector"},
    {"zoomandpan", "zoomAndPan"},
};

struct ForeignAttribute {
  std::string_view qualified;
  AttributeNamespace ns;
  std::string_view local;
};

// Attributes of SVG and MathML elements that go into the xlink, xml and xmlns namespaces.
constexpr ForeignAttribute foreignAttributes[] = {
    {"xlink:actuate", AttributeNamespace::xlink, "actuate"},
    {"xlink:arcrole", AttributeNamespace::xlink, "arcrole"},
    {"xlink:href", AttributeNamespace::xlink, "href"},
    {"xlink:role", AttributeNamespace::xlink, "role"},
    {"xlink:show", AttributeNamespace::xlink, "show"},
    {"xlink:title", AttributeNamespace::xlink, "title"},
    {"xlink:type", AttributeNamespace::xlink, "type"},
    {"xml:lang", AttributeNamespace::xml, "lang"},
    {"xml:space", AttributeNamespace::xml, "space"},
    {"xmlns", AttributeNamespace::xmlns, "xmlns"},
    {"xmlns:xlink", AttributeNamespace::xmlns, "xlink"},
};

std::string_view lookupPair(const NamePair* begin, const NamePair* end, std::string_view name) {
  for (const NamePair* p = begin; p != end; ++p)
    if (p->from == name) return p->to;
  return {};
}

size_t leadingSpace(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && text::isHtmlSpace(s[i])) ++i;
  return i;
}

// Public identifiers of doctypes that put a document in quirks mode, by prefix.
constexpr std::string_view quirksPublicPrefixes[] = {
    "+//silmaril//dtd html pro v0r11 19970101//",
    "-//as//dtd html 3.0 aswedit + extensions//",
    "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
    "-//ietf//dtd html 2.0 level 1//",
    "-//ietf//dtd html 2.0 level 2//",
    "-//ietf//dtd html 2.0 strict level 1//",
    "-//ietf//dtd html 2.0 strict level 2//",
    "-//ietf//dtd html 2.0 strict//",
    "-//ietf//dtd html 2.0//",
    "-//ietf//dtd html 2.1e//",
    "-//ietf//dtd html 3.0//",
    "-//ietf//dtd html 3.2 final//",
    "-//ietf//dtd html 3.2//",
    "-//ietf//dtd html 3//",
    "-//ietf//dtd html level 0//",
    "-//ietf//dtd html level 1//",
    "-//ietf//dtd html level 2//",
    "-//ietf//dtd html level 3//",
    "-//ietf//dtd html strict level 0//",
    "-//ietf//dtd html strict level 1//",
    "-//ietf//dtd html strict level 2//",
    "-//ietf//dtd html strict level 3//",
    "-//ietf//dtd html strict//",
    "-//ietf//dtd html//",
    "-//metrius//dtd metrius presentational//",
    "-//microsoft//dtd internet explorer 2.0 html strict//",
    "-//microsoft//dtd internet explorer 2.0 html//",
    "-//microsoft//dtd internet explorer 2.0 tables//",
    "-//microsoft//dtd internet explorer 3.0 html strict//",
    "-//microsoft//dtd internet explorer 3.0 html//",
    "-//microsoft//dtd internet explorer 3.0 tables//",
    "-//netscape comm. corp.//dtd html//",
    "-//netscape comm. corp.//dtd strict html//",
    "-//o'reilly and associates//dtd html 2.0//",
    "-//o'reilly and associates//dtd html extended 1.0//",
    "-//o'reilly and associates//dtd html extended relaxed 1.0//",
    "-//sq//dtd html 2.0 hotmetal + extensions//",
    "-//softquad software//dtd hotmetal pro 6.0::19990601::extensions to html 4.0//",
    "-//softquad//dtd hotmetal pro 4.0::19971010::extensions to html 4.0//",
    "-//spyglass//dtd html 2.0 extended//",
    "-//sun microsystems corp.//dtd hotjava html//",
    "-//sun microsystems corp.//dtd hotjava strict html//",
    "-//w3c//dtd html 3 1995-03-24//",
    "-//w3c//dtd html 3.2 draft//",
    "-//w3c//dtd html 3.2 final//",
    "-//w3c//dtd html 3.2//",
    "-//w3c//dtd html 3.2s draft//",
    "-//w3c//dtd html 4.0 frameset//",
    "-//w3c//dtd html 4.0 transitional//",
    "-//w3c//dtd html experimental 19960712//",
    "-//w3c//dtd html experimental 970421//",
    "-//w3c//dtd w3 html//",
    "-//w3o//dtd w3 html 3.0//",
    "-//webtechs//dtd mozilla html 2.0//",
    "-//webtechs//dtd mozilla html//",
};

QuirksMode doctypeQuirks(const Token& t) {
  if (t.forceQuirks || t.name != "html") return QuirksMode::quirks;
  std::string_view pub = t.publicId, sys = t.systemId;
  if (t.hasPublicId) {
    if (text::equalsIgnoringAsciiCase(pub, "-//W3O//DTD W3 HTML Strict 3.0//EN//") ||
        text::equalsIgnoringAsciiCase(pub, "-/W3C/DTD HTML 4.0 Transitional/EN") ||
        text::equalsIgnoringAsciiCase(pub, "HTML"))
      return QuirksMode::quirks;
    for (std::string_view prefix : quirksPublicPrefixes)
      if (text::startsWithIgnoringAsciiCase(pub, prefix)) return QuirksMode::quirks;
    bool html401 = text::startsWithIgnoringAsciiCase(pub, "-//W3C//DTD HTML 4.01 Frameset//") ||
                   text::startsWithIgnoringAsciiCase(pub, "-//W3C//DTD HTML 4.01 Transitional//");
    if (!t.hasSystemId && html401) return QuirksMode::quirks;
    if (text::startsWithIgnoringAsciiCase(pub, "-//W3C//DTD XHTML 1.0 Frameset//") ||
        text::startsWithIgnoringAsciiCase(pub, "-//W3C//DTD XHTML 1.0 Transitional//"))
      return QuirksMode::limitedQuirks;
    if (t.hasSystemId && html401) return QuirksMode::limitedQuirks;
  }
  if (t.hasSystemId && text::equalsIgnoringAsciiCase(
                           sys, "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd"))
    return QuirksMode::quirks;
  return QuirksMode::noQuirks;
}

struct Location {
  Node* parent = nullptr;
  Node* before = nullptr;  // insert before this child; nullptr appends
};

using L = NodeAccess;

// A text node holds at most this many bytes; longer text continues in the next one. (A size of
// NodeAccess::building marks a text whose characters are collected in TreeBuilder::builders_.)
constexpr size_t maxTextLength = 0xFFFFFFFE;

// An element's record: its attributes, behind its own name when its tag is unknown.
struct ElementRecord {
  const void* record = nullptr;
  Attribute* attributes = nullptr;
};

class TreeBuilder {
 public:
  TreeBuilder(Document& document, std::string_view source, bool scripting)
      : doc_(document),
        arena_(*document.arena),
        tokenizer_(source, *document.arena),
        scripting_(scripting) {
    doc_.root = newNode(NodeKind::document);
  }
  TreeBuilder(Document& document, OuterHtmlTokens& tokens, bool scripting)
      : doc_(document),
        arena_(*document.arena),
        tokenizer_(tokens, *document.arena),
        scripting_(scripting) {
    doc_.root = newNode(NodeKind::document);
  }

  void setFragmentContext(Namespace ns, std::string_view name);
  void run();
  void finish();

 private:
  // Nodes and the tree.
  Node* newNode(NodeKind kind) {
    if (doc_.nodeCount > L::indexMask) throw std::bad_alloc();
    Node* node = arena_.node(doc_.nodeCount);
    L::setIndex(node, doc_.nodeCount++);
    node->kind = kind;
    return node;
  }
  // Storage for an element's attributes; name is kept only for a tag that is not known.
  ElementRecord newRecord(Tag tag, std::string_view name, size_t count) {
    if (tag != Tag::unknown) {
      Attribute* a = arena_.makeArray<Attribute>(count);
      return {a, a};
    }
    void* p =
        arena_.allocate(sizeof(std::string_view) + count * sizeof(Attribute), alignof(Attribute));
    std::string_view* stored = new (p) std::string_view(name);
    Attribute* a = reinterpret_cast<Attribute*>(stored + 1);
    for (size_t i = 0; i < count; ++i) new (a + i) Attribute();
    return {stored, a};
  }
  // The template content fragment is always the node after its template.
  Node* createElement(Tag tag, Namespace ns, ElementRecord record, size_t count) {
    Node* node = newNode(NodeKind::element);
    node->tag = static_cast<uint16_t>(tag);
    node->ns = ns;
    L::setData(node, arena_.offsetOf(record.record), static_cast<uint32_t>(count));
    if (ns == Namespace::html && tag == Tag::template_) {
      Node* content = newNode(NodeKind::document);
      L::setParent(content, node);  // not a child: only the way back to the template
    }
    return node;
  }
  Node* createElement(Tag tag, Namespace ns) { return createElement(tag, ns, {}, 0); }
  static Node* templateContent(Node* n) { return const_cast<Node*>(templateContentOf(n)); }
  Node* createElementForToken(const Token& t, Namespace ns);
  static void insertAt(Location loc, Node* node);
  static void appendChild(Node* parent, Node* node) { insertAt({parent, nullptr}, node); }

  // The stack of open elements.
  Node* current() const { return open_.empty() ? nullptr : open_.back(); }
  Node* adjustedCurrent() const { return context_ && open_.size() == 1 ? context_ : current(); }
  void push(Node* node) {
    open_.push_back(node);
    enteredStack(node);
  }
  void pop() {
    Node* node = open_.back();
    open_.pop_back();
    leftStack(node);
  }
  void removeFromStack(Node* node) {
    for (size_t i = open_.size(); i-- > 0;)
      if (open_[i] == node) {
        open_.erase(open_.begin() + static_cast<ptrdiff_t>(i));
        leftStack(node);
        return;
      }
  }
  // What the builder keeps about the stack beside it, for a node that came onto it or left it.
  void enteredStack(Node* node) {
    L::mark(node, L::onStack);
    if (node->ns == Namespace::html) ++htmlOpen_[node->tag];
    if (is(node, Tag::select)) openSelects_.push_back(node);
  }
  void leftStack(Node* node) {
    L::unmark(node, L::onStack);
    if (node->ns == Namespace::html) --htmlOpen_[node->tag];
    if (is(node, Tag::select))
      openSelects_.erase(std::find(openSelects_.rbegin(), openSelects_.rend(), node).base() - 1);
    if (!selects_.empty() && is(node, Tag::option)) cloneIntoSelectedContent(node);
  }
  static bool isOnStack(const Node* node) { return L::marked(node, L::onStack); }
  static bool isInList(const Node* node) { return L::marked(node, L::inList); }
  bool hasOpen(Tag t) const { return htmlOpen_[idx(t)] != 0; }
  void popUntil(Tag t) {
    while (!open_.empty()) {
      Node* node = open_.back();
      pop();
      if (is(node, t)) return;
    }
  }
  void popUntilHeading() {
    while (!open_.empty()) {
      Node* node = open_.back();
      pop();
      if (isHeading(node)) return;
    }
  }
  void popUntilNode(Node* target) {
    while (!open_.empty()) {
      Node* node = open_.back();
      pop();
      if (node == target) return;
    }
  }

  static bool is(const Node* n, Tag t) {
    return n && n->ns == Namespace::html && n->tag == static_cast<uint16_t>(t);
  }
  static Tag tagOf(const Node* n) { return static_cast<Tag>(n->tag); }
  static bool isHeading(const Node* n) {
    return n->ns == Namespace::html && n->tag >= idx(Tag::h1) && n->tag <= idx(Tag::h6);
  }
  static bool isSpecial(const Node* n) {
    if (n->ns == Namespace::html) return properties[n->tag] & special;
    if (n->ns == Namespace::mathml)
      return n->tag == idx(Tag::mi) || n->tag == idx(Tag::mo) || n->tag == idx(Tag::mn) ||
             n->tag == idx(Tag::ms) || n->tag == idx(Tag::mtext) ||
             n->tag == idx(Tag::annotationXml);
    return n->tag == idx(Tag::foreignObject) || n->tag == idx(Tag::desc) ||
           n->tag == idx(Tag::title);
  }
  static bool isBoundary(const Node* n, Scope scope) {
    if (scope == Scope::table)
      return n->ns == Namespace::html && (n->tag == idx(Tag::html) || n->tag == idx(Tag::table) ||
                                          n->tag == idx(Tag::template_));
    if (n->ns == Namespace::html) {
      if (properties[n->tag] & scopeBoundary) return true;
      if (scope == Scope::listItem) return n->tag == idx(Tag::ol) || n->tag == idx(Tag::ul);
      if (scope == Scope::button) return n->tag == idx(Tag::button);
      return false;
    }
    return isSpecial(n);  // the MathML and SVG members of "special" are all scope boundaries
  }
  static bool isMathmlTextIntegrationPoint(const Node* n) {
    return n->ns == Namespace::mathml &&
           (n->tag == idx(Tag::mi) || n->tag == idx(Tag::mo) || n->tag == idx(Tag::mn) ||
            n->tag == idx(Tag::ms) || n->tag == idx(Tag::mtext));
  }
  static bool isHtmlIntegrationPoint(const Node* n) {
    if (n->ns == Namespace::svg)
      return n->tag == idx(Tag::foreignObject) || n->tag == idx(Tag::desc) ||
             n->tag == idx(Tag::title);
    if (n->ns == Namespace::mathml && n->tag == idx(Tag::annotationXml)) {
      for (const Attribute& a : attributesOf(n))
        if (a.ns == AttributeNamespace::none && a.name == "encoding")
          return text::equalsIgnoringAsciiCase(a.value, "text/html") ||
                 text::equalsIgnoringAsciiCase(a.value, "application/xhtml+xml");
    }
    return false;
  }

  bool inScope(Tag t, Scope scope = Scope::normal) const {
    if (!hasOpen(t)) return false;
    for (size_t i = open_.size(); i-- > 0;) {
      const Node* n = open_[i];
      if (is(n, t)) return true;
      if (isBoundary(n, scope)) return false;
    }
    return false;
  }
  // Where target is on the stack when it is in scope, open_.size() when not.
  size_t positionInScope(const Node* target) const {
    for (size_t i = open_.size(); i-- > 0;) {
      const Node* n = open_[i];
      if (n == target) return i;
      if (isBoundary(n, Scope::normal)) break;
    }
    return open_.size();
  }
  bool nodeInScope(const Node* target) const { return positionInScope(target) < open_.size(); }
  bool headingInScope() const {
    for (size_t i = open_.size(); i-- > 0;) {
      const Node* n = open_[i];
      if (isHeading(n)) return true;
      if (isBoundary(n, Scope::normal)) return false;
    }
    return false;
  }

  void generateImpliedEndTags(Tag except = Tag::unknown) {
    while (!open_.empty()) {
      Node* n = open_.back();
      if (n->ns != Namespace::html || !(properties[n->tag] & impliedEnd) || n->tag == idx(except))
        return;
      pop();
    }
  }
  void generateImpliedEndTagsThoroughly() {
    while (!open_.empty()) {
      Node* n = open_.back();
      if (n->ns != Namespace::html || !(properties[n->tag] & impliedThorough)) return;
      pop();
    }
  }
  void closePElement() {
    generateImpliedEndTags(Tag::p);
    popUntil(Tag::p);
  }
  void closePIfInButtonScope() {
    if (inScope(Tag::p, Scope::button)) closePElement();
  }
  void clearStackBackTo(std::initializer_list<Tag> tags) {
    while (!open_.empty()) {
      Node* n = open_.back();
      if (n->ns == Namespace::html)
        for (Tag t : tags)
          if (n->tag == idx(t)) return;
      pop();
    }
  }
  void clearBackToTable() { clearStackBackTo({Tag::table, Tag::template_, Tag::html}); }
  void clearBackToTableBody() {
    clearStackBackTo({Tag::tbody, Tag::tfoot, Tag::thead, Tag::template_, Tag::html});
  }
  void clearBackToRow() { clearStackBackTo({Tag::tr, Tag::template_, Tag::html}); }

  // Active formatting elements (nullptr is a marker).
  void pushFormatting(Node* element);
  void reconstructFormatting();
  void clearFormattingToMarker() {
    while (!formatting_.empty()) {
      Node* n = formatting_.back();
      formatting_.pop_back();
      if (!n) {
        if (sectionCounts_.size() > 1) sectionCounts_.pop_back();
        return;
      }
      L::unmark(n, L::inList);
    }
    sectionCounts_.resize(1);
    sectionCounts_[0] = Section{};
  }
  void pushMarker() {
    formatting_.emplace_back(nullptr);
    sectionCounts_.emplace_back();
  }
  // Small sections are searched; a large one keeps counts of its equal elements by signature.
  static constexpr uint32_t indexThreshold = 32;
  // Counts by signature in an open-addressing table, kept at most half full; a signature of 0
  // is counted as 1, so that 0 marks an empty slot.
  struct SignatureCounts {
    std::vector<std::pair<uint64_t, uint32_t>> slots;
    size_t used = 0;
    uint32_t& operator[](uint64_t signature) {
      if (2 * (used + 1) > slots.size()) grow();
      const size_t at = find(signature | (signature == 0));
      if (slots[at].first == 0) {
        slots[at].first = signature | (signature == 0);
        ++used;
      }
      return slots[at].second;
    }
    uint32_t count(uint64_t signature) const {
      return slots.empty() ? 0 : slots[find(signature | (signature == 0))].second;
    }
    size_t find(uint64_t key) const {
      size_t at = (key * 0x9E3779B97F4A7C15ull >> 20) & (slots.size() - 1);
      while (slots[at].first != 0 && slots[at].first != key) at = (at + 1) & (slots.size() - 1);
      return at;
    }
    void grow() {
      std::vector<std::pair<uint64_t, uint32_t>> old(std::max<size_t>(64, 2 * slots.size()));
      old.swap(slots);
      for (const auto& entry : old)
        if (entry.first != 0) slots[find(entry.first)] = entry;
    }
  };
  struct Section {
    std::array<uint32_t, 16> tags{};  // by formattingSlot
    uint32_t size = 0;
    bool indexed = false;
    SignatureCounts signatures;
  };
  // The formatting tags as 0-13; the list holds nothing else.
  static size_t formattingSlot(uint16_t tag) {
    switch (static_cast<Tag>(tag)) {
      case Tag::a:
        return 0;
      case Tag::b:
        return 1;
      case Tag::big:
        return 2;
      case Tag::code:
        return 3;
      case Tag::em:
        return 4;
      case Tag::font:
        return 5;
      case Tag::i:
        return 6;
      case Tag::nobr:
        return 7;
      case Tag::s:
        return 8;
      case Tag::small:
        return 9;
      case Tag::strike:
        return 10;
      case Tag::strong:
        return 11;
      case Tag::tt:
        return 12;
      case Tag::u:
        return 13;
      default:
        return 14;
    }
  }
  void indexSection() {
    Section& section = sectionCounts_.back();
    section.indexed = true;
    section.signatures = {};
    for (size_t i = formatting_.size(); i-- > 0 && formatting_[i];)
      ++section.signatures[signatureOf(formatting_[i])];
  }
  // Every change to the list goes through these, which keep the in-list flags and the counts
  // of equal elements after the last marker (every change happens after it).
  void listInsert(size_t i, Node* element) {
    formatting_.insert(formatting_.begin() + static_cast<ptrdiff_t>(i), element);
    L::mark(element, L::inList);
    Section& section = sectionCounts_.back();
    ++section.tags[formattingSlot(element->tag)];
    ++section.size;
    if (section.indexed) ++section.signatures[signatureOf(element)];
    // Counts of elements long gone from the list are dropped now and then.
    if (section.indexed ? section.signatures.used > 2 * section.size + 64
                        : section.size > indexThreshold)
      indexSection();
  }
  bool sectionHasTag(Tag tag) const {
    return sectionCounts_.back().tags[formattingSlot(static_cast<uint16_t>(idx(tag)))] > 0;
  }
  void listErase(size_t i) {
    Node* element = formatting_[i];
    formatting_.erase(formatting_.begin() + static_cast<ptrdiff_t>(i));
    L::unmark(element, L::inList);
    Section& section = sectionCounts_.back();
    --section.tags[formattingSlot(element->tag)];
    --section.size;
    if (section.indexed) --section.signatures[signatureOf(element)];
  }
  void listReplace(size_t i, Node* element) {  // element equals the one it replaces
    L::unmark(formatting_[i], L::inList);
    formatting_[i] = element;
    L::mark(element, L::inList);
  }
  size_t listIndex(const Node* element) const {
    for (size_t i = formatting_.size(); i-- > 0;)
      if (formatting_[i] == element) return i;
    return formatting_.size();
  }
  void removeFormatting(Node* element) {
    if (!isInList(element)) return;
    listErase(listIndex(element));
  }
  static uint64_t signatureOf(const Node* element) {
    uint64_t sig = element->tag * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(element->ns);
    std::hash<std::string_view> h;
    for (const Attribute& a : attributesOf(element))
      sig += (h(a.name) * 31 + h(a.value) + static_cast<uint64_t>(a.ns)) * 0xC2B2AE3D27D4EB4Full;
    return sig;
  }
  static bool equalElements(const Node* a, const Node* b) {
    if (a->tag != b->tag || a->ns != b->ns || nameOf(a) != nameOf(b) ||
        attributesOf(a).size() != attributesOf(b).size())
      return false;
    for (const Attribute& x : attributesOf(a)) {
      bool found = false;
      for (const Attribute& y : attributesOf(b))
        if (x.ns == y.ns && x.name == y.name && x.value == y.value) found = true;
      if (!found) return false;
    }
    return true;
  }
  bool adoptionAgency(const Token& t);
  // A copy of the element without children. Its attributes get storage of their own, since
  // consumers may change an attribute's value in place.
  Node* cloneElement(const Node* element) {
    const std::span<const Attribute> attributes = attributesOf(element);
    ElementRecord record = newRecord(tagOf(element), nameOf(element), attributes.size());
    std::copy(attributes.begin(), attributes.end(), record.attributes);
    return createElement(tagOf(element), element->ns, record, attributes.size());
  }

  // Insertion.
  Location appropriatePlace(Node* overrideTarget = nullptr);
  // Keeps the stack of open elements, and with it the tree, from growing past maxOpenElements:
  // a start tag that comes when the stack is full is preceded by the end tag of the current
  // node, as if the page had closed it, so the element it opens becomes that node's next
  // sibling. The end tag is read like any other, so the insertion mode stays what the stack
  // says (a cell closes, then a table, ...).
  // A void element needs no room, since it is closed as soon as it is inserted; but in
  // foreign content the same name opens an element that stays open unless the tag closes it.
  void closeForRoom(const Token& t) {
    if (t.kind != TokenKind::startTag || open_.size() < maxOpenElements) return;
    // An image start tag is read as img.
    if ((isVoidElement(t.tag) || t.tag == Tag::image) &&
        (t.selfClosing || !isForForeignContent(t) || breaksOutOfForeignContent(t)))
      return;
    while (open_.size() >= maxOpenElements) {
      const size_t before = open_.size();
      Token end;
      end.kind = TokenKind::endTag;
      end.tag = tagOf(current());
      end.name = nameOf(current());
      process(end);
      if (open_.size() >= before) break;  // not closed that way: the stack grows past it
    }
  }
  Node* insertHtmlElement(const Token& t) {
    Node* element = createElementForToken(t, Namespace::html);
    insertAt(appropriatePlace(), element);
    push(element);
    if ((t.tag == Tag::selectedcontent || (t.tag == Tag::option && !selects_.empty())))
      trackSelectedContent(element);
    return element;
  }
  void trackSelectedContent(Node* element);
  void cloneIntoSelectedContent(Node* option);
  Node* insertFakeElement(Tag tag) {
    Token t;
    t.kind = TokenKind::startTag;
    t.tag = tag;
    t.name = tagName(tag);
    return insertHtmlElement(t);
  }
  Node* insertForeignElement(const Token& t, Namespace ns);
  void insertCharacters(std::string_view s);
  void insertComment(const Token& t, Location loc);
  void insertComment(const Token& t) { insertComment(t, appropriatePlace()); }
  bool appendText(Node* textNode, std::string_view s);
  void setText(Node* node, std::string_view s);
  void genericText(const Token& t, TokenizerState state) {
    insertHtmlElement(t);
    tokenizer_.setState(state);
    originalMode_ = mode_;
    mode_ = Mode::text;
  }
  void mergeAttributes(Node* element, const Token& t);

  void resetInsertionMode();

  // Token processing.
  void process(Token& t);
  // Whether the token is read by the rules for foreign content rather than the insertion mode's.
  bool isForForeignContent(const Token& t) const {
    const Node* acn = adjustedCurrent();
    return acn && acn->ns != Namespace::html && isForForeignContent(acn, t);
  }
  bool isForForeignContent(const Node* acn, const Token& t) const;
  static bool breaksOutOfForeignContent(const Token& t);
  void processIn(Mode mode, Token& t);
  void foreignContent(Token& t);
  void initial(Token& t);
  void beforeHtml(Token& t);
  void beforeHead(Token& t);
  void inHead(Token& t);
  void inHeadNoscript(Token& t);
  void afterHead(Token& t);
  void inBody(Token& t);
  void inBodyStartTag(Token& t);
  void inBodyEndTag(Token& t);
  void anyOtherEndTag(const Token& t);
  void text(Token& t);
  void inTable(Token& t);
  void inTableText(Token& t);
  void inCaption(Token& t);
  void inColumnGroup(Token& t);
  void inTableBody(Token& t);
  void inRow(Token& t);
  void inCell(Token& t);
  void inTemplate(Token& t);
  void afterBody(Token& t);
  void inFrameset(Token& t);
  void afterFrameset(Token& t);
  void afterAfterBody(Token& t);
  void afterAfterFrameset(Token& t);
  void closeCell() {
    generateImpliedEndTags();
    while (!open_.empty()) {
      Node* n = open_.back();
      pop();
      if (is(n, Tag::td) || is(n, Tag::th)) break;
    }
    clearFormattingToMarker();
    mode_ = Mode::inRow;
  }
  // Processes only the white space of a character token (the rest is dropped).
  void onlySpace(Token& t, Mode mode);
  // Splits a character token: its leading white space goes to `space`, and t keeps the rest.
  bool splitSpace(Token& t, Mode spaceMode);

  Document& doc_;
  Arena& arena_;
  Tokenizer tokenizer_;
  bool scripting_;
  Mode mode_ = Mode::initial;
  Mode originalMode_ = Mode::initial;
  std::vector<Node*> open_;
  std::vector<Node*> formatting_;
  size_t reopened_ = 0;            // elements made by reconstructFormatting so far
  bool reopeningStopped_ = false;  // the document has had all the reopened elements it gets
  // Per section of the list (the part after each marker): its entries counted by tag and, when
  // it is large, by signature.
  std::vector<Section> sectionCounts_ = std::vector<Section>(1);
  std::vector<Mode> templateModes_;
  std::array<uint32_t, tagCount> htmlOpen_{};
  Node* head_ = nullptr;
  Node* form_ = nullptr;
  Node* context_ = nullptr;
  bool framesetOk_ = true;
  bool fosterParenting_ = false;
  bool skipNewline_ = false;
  bool done_ = false;
  std::string pendingTableText_;
  bool pendingTableTextNonSpace_ = false;
  std::vector<std::pair<Node*, std::string>> builders_;  // text nodes built from pieces
  // Select elements that hold a selectedcontent element, and the options that belong to them.
  struct SelectState {
    Node* select;
    Node* first = nullptr;     // the first option
    Node* selected = nullptr;  // the last option with a selected attribute
    Node* target = nullptr;    // the first selectedcontent element
  };
  std::vector<SelectState> selects_;
  std::unordered_map<const Node*, size_t> optionSelect_;  // option -> index in selects_
  std::unordered_map<const Node*, size_t> selectIndex_;   // select -> index in selects_
  std::vector<Node*> openSelects_;                        // the select elements on the stack
};

// A select that shows its selected option in a selectedcontent element gets a copy of that
// option's content whenever the parser closes the option. The select's options are followed
// as they are inserted, so closing an option costs no walk over the select.
void TreeBuilder::trackSelectedContent(Node* element) {
  if (openSelects_.empty()) return;
  Node* select = openSelects_.back();
  auto [tracked, added] = selectIndex_.try_emplace(select, selects_.size());
  const size_t index = tracked->second;
  if (added) {
    if (!is(element, Tag::selectedcontent)) {
      selectIndex_.erase(tracked);
      return;
    }
    selects_.push_back({select});
    // Options that came before the selectedcontent element, in tree order; a select nested in
    // this one keeps its own.
    for (Node* n = nextInSubtree(select, select); n;) {
      if (is(n, Tag::option) && n != element) trackSelectedContent(n);
      n = is(n, Tag::select) ? nextOutsideSubtree(n, select) : nextInSubtree(n, select);
    }
  }
  SelectState& state = selects_[index];
  if (is(element, Tag::selectedcontent)) {
    if (!state.target) state.target = element;
    return;
  }
  optionSelect_[element] = index;
  if (!state.first) state.first = element;
  if (findAttribute(element, "selected")) state.selected = element;
}

void TreeBuilder::cloneIntoSelectedContent(Node* option) {
  auto found = optionSelect_.find(option);
  if (found == optionSelect_.end()) return;
  const SelectState& state = selects_[found->second];
  for (const Attribute& a : attributesOf(state.select))
    if (a.name == "multiple") return;
  Node* target = state.target;
  if ((state.selected ? state.selected : state.first) != option || !target) return;
  // A selectedcontent inside the option itself would have to hold a copy of itself.
  for (const Node* n = target; n; n = parentOf(n))
    if (n == option) return;
  while (Node* child = firstChildOf(target)) L::detach(child);
  // Copy the option's subtree under target.
  Node* copyParent = target;
  walkTree(
      option,
      [&](Node* n) {
        if (n == option) return true;
        Node* copy = n->kind == NodeKind::element ? cloneElement(n) : newNode(n->kind);
        if (n->kind == NodeKind::text || n->kind == NodeKind::comment) {
          setText(copy, L::size(n) == L::building ? std::string_view(builders_[L::offset(n)].second)
                                                  : dataOf(n));
        }
        appendChild(copyParent, copy);
        copyParent = copy;
        return true;
      },
      [&](Node* n) {
        if (n != option) copyParent = parentOf(copyParent);
      });
}

Node* TreeBuilder::createElementForToken(const Token& t, Namespace ns) {
  ElementRecord record =
      newRecord(t.tag, t.tag == Tag::unknown ? arena_.copy(t.name) : "", t.attributeCount);
  for (size_t i = 0; i < t.attributeCount; ++i) {
    record.attributes[i].name = t.attributes[i].name;
    record.attributes[i].value = t.attributes[i].value;
  }
  return createElement(t.tag, ns, record, t.attributeCount);
}

void TreeBuilder::insertAt(Location loc, Node* node) {
  L::detach(node);
  L::insertBefore(loc.parent, node, loc.before);
}

Location TreeBuilder::appropriatePlace(Node* overrideTarget) {
  Node* target = overrideTarget ? overrideTarget : current();
  Location loc{target, nullptr};
  if (fosterParenting_ &&
      (is(target, Tag::table) || is(target, Tag::tbody) || is(target, Tag::tfoot) ||
       is(target, Tag::thead) || is(target, Tag::tr))) {
    // Only the nearer of the last template and the last table matters: stop at the first.
    ptrdiff_t lastTemplate = -1, lastTable = -1;
    for (size_t i = open_.size(); i-- > 0 && lastTemplate < 0 && lastTable < 0;) {
      if (is(open_[i], Tag::template_)) lastTemplate = static_cast<ptrdiff_t>(i);
      if (is(open_[i], Tag::table)) lastTable = static_cast<ptrdiff_t>(i);
    }
    if (lastTemplate >= 0 && (lastTable < 0 || lastTemplate > lastTable)) {
      return {templateContent(open_[static_cast<size_t>(lastTemplate)]), nullptr};
    }
    if (lastTable < 0) {
      loc = {open_[0], nullptr};
    } else {
      Node* table = open_[static_cast<size_t>(lastTable)];
      if (Node* parent = parentOf(table))
        loc = {parent, table};
      else
        loc = {open_[static_cast<size_t>(lastTable) - 1], nullptr};
    }
  }
  if (is(loc.parent, Tag::template_)) loc = {templateContent(loc.parent), nullptr};
  return loc;
}

Node* TreeBuilder::insertForeignElement(const Token& t, Namespace ns) {
  std::string_view name = t.tag != Tag::unknown ? "" : arena_.copy(t.name);
  if (ns == Namespace::svg && t.tag == Tag::unknown) {
    std::string_view adjusted = lookupPair(std::begin(svgTagNames), std::end(svgTagNames), t.name);
    if (!adjusted.empty()) name = adjusted;
  }
  ElementRecord record = newRecord(t.tag, name, t.attributeCount);
  {
    Attribute* a = record.attributes;
    for (size_t i = 0; i < t.attributeCount; ++i) {
      std::string_view name = t.attributes[i].name;
      a[i].name = name;
      a[i].value = t.attributes[i].value;
      if (ns == Namespace::mathml && name == "definitionurl") {
        a[i].name = "definitionURL";
      } else if (ns == Namespace::svg) {
        std::string_view adjusted =
            lookupPair(std::begin(svgAttributeNames), std::end(svgAttributeNames), name);
        if (!adjusted.empty()) a[i].name = adjusted;
      }
      for (const ForeignAttribute& f : foreignAttributes)
        if (f.qualified == name) {
          a[i].ns = f.ns;
          a[i].name = f.local;
        }
    }
  }
  Node* element = createElement(t.tag, ns, record, t.attributeCount);
  insertAt(appropriatePlace(), element);
  push(element);
  return element;
}

// Appends to a text node, false when the node would grow past maxTextLength.
bool TreeBuilder::appendText(Node* node, std::string_view s) {
  if (L::size(node) == L::building) {
    std::string& text = builders_[L::offset(node)].second;
    if (text.size() + s.size() > maxTextLength) return false;
    text.append(s);
    return true;
  }
  const std::string_view data = dataOf(node);
  if (data.size() + s.size() > maxTextLength) return false;
  if (data.data() + data.size() == s.data() && !data.empty()) {
    L::setData(node, L::offset(node), static_cast<uint32_t>(data.size() + s.size()));
    return true;
  }
  builders_.emplace_back(node, std::string(data));
  builders_.back().second.append(s);
  L::setData(node, static_cast<uint32_t>(builders_.size() - 1), L::building);
  return true;
}

// The node's text: a view of the document's own bytes, or a copy of them when s lies elsewhere.
void TreeBuilder::setText(Node* node, std::string_view s) {
  std::optional<uint32_t> offset = arena_.find(s.data());
  if (!offset && !s.empty()) offset = arena_.offsetOf(arena_.copy(s).data());
  L::setData(node, offset.value_or(0), static_cast<uint32_t>(s.size()));
}

void TreeBuilder::insertCharacters(std::string_view s) {
  if (s.empty()) return;
  Location loc = appropriatePlace();
  if (loc.parent == doc_.root) return;
  Node* previous = loc.before ? previousSiblingOf(loc.before) : lastChildOf(loc.parent);
  if (previous && previous->kind == NodeKind::text && appendText(previous, s)) return;
  while (!s.empty()) {
    Node* node = newNode(NodeKind::text);
    const std::string_view piece = s.substr(0, maxTextLength);
    setText(node, piece);
    s.remove_prefix(piece.size());
    insertAt(loc, node);
  }
}

void TreeBuilder::insertComment(const Token& t, Location loc) {
  Node* node = newNode(NodeKind::comment);
  setText(node, t.data.substr(0, maxTextLength));  // longer comments are cut there
  insertAt(loc, node);
}

void TreeBuilder::mergeAttributes(Node* element, const Token& t) {
  const std::span<const Attribute> attributes = attributesOf(element);
  std::unordered_set<std::string_view> present;
  for (const Attribute& a : attributes) present.insert(a.name);
  std::vector<Attribute> merged(attributes.begin(), attributes.end());
  for (size_t i = 0; i < t.attributeCount; ++i)
    if (present.insert(t.attributes[i].name).second)
      merged.push_back({AttributeNamespace::none, t.attributes[i].name, t.attributes[i].value});
  if (merged.size() == attributes.size()) return;
  ElementRecord record = newRecord(tagOf(element), nameOf(element), merged.size());
  std::copy(merged.begin(), merged.end(), record.attributes);
  L::setData(element, arena_.offsetOf(record.record), static_cast<uint32_t>(merged.size()));
}

// The most entries the list of active formatting elements holds after its last marker. Real
// pages have a few; a page of many distinct ones would make every search and every reopening
// of the list cost their number. Entries past it are forgotten from the earliest, as the list
// forgets the earliest of four equal ones.
constexpr uint32_t maxFormattingEntries = 512;

void TreeBuilder::pushFormatting(Node* element) {
  // At most three equal elements (same name, namespace and attributes) after the last marker.
  // The counts say when a fourth comes, so only then is the list searched for the earliest.
  const Section& section = sectionCounts_.back();
  bool search = section.tags[formattingSlot(element->tag)] >= 3;
  if (search && section.indexed) search = section.signatures.count(signatureOf(element)) >= 3;
  if (search) {
    int equal = 0;
    size_t earliest = 0;
    for (size_t i = formatting_.size(); i-- > 0 && equal < 3;) {
      const Node* n = formatting_[i];
      if (!n) break;
      if (equalElements(n, element)) {
        ++equal;
        earliest = i;
      }
    }
    if (equal >= 3) listErase(earliest);
  }
  listInsert(formatting_.size(), element);
  // Past maxFormattingEntries after the last marker, the earliest one leaves the list.
  if (sectionCounts_.back().size > maxFormattingEntries)
    listErase(formatting_.size() - sectionCounts_.back().size);
}

// Reopening is the one step that makes elements the page does not spell out: n formatting
// elements left open across m paragraphs come back n x m times, so some fifty kilobytes of
// markup could ask for gigabytes of tree. Past a million reopened elements a document gets no
// more of them; its text then lands where it stands, without that formatting around it.
constexpr size_t maxReopenedElements = 1'000'000;

void TreeBuilder::reconstructFormatting() {
  if (formatting_.empty() || reopeningStopped_) return;
  Node* last = formatting_.back();
  if (!last || isOnStack(last)) return;
  size_t i = formatting_.size() - 1;
  while (i > 0) {
    Node* entry = formatting_[i - 1];
    if (!entry || isOnStack(entry)) break;
    --i;
  }
  if (formatting_.size() - i > maxReopenedElements - reopened_) {
    reopeningStopped_ = true;
    return;
  }
  reopened_ += formatting_.size() - i;
  for (; i < formatting_.size(); ++i) {
    Node* element = cloneElement(formatting_[i]);
    insertAt(appropriatePlace(), element);
    push(element);
    listReplace(i, element);
  }
}

// Returns false when the token must be handled as "any other end tag".
bool TreeBuilder::adoptionAgency(const Token& t) {
  Node* cur = current();
  if (cur && cur->ns == Namespace::html && cur->tag == idx(t.tag) && !isInList(cur)) {
    pop();
    return true;
  }
  for (int outer = 0; outer < 8; ++outer) {
    if (!sectionHasTag(t.tag)) return false;
    ptrdiff_t fi = -1;
    for (size_t i = formatting_.size(); i-- > 0;) {
      if (!formatting_[i]) break;
      if (is(formatting_[i], t.tag)) {
        fi = static_cast<ptrdiff_t>(i);
        break;
      }
    }
    if (fi < 0) return false;
    Node* formattingElement = formatting_[static_cast<size_t>(fi)];
    if (!isOnStack(formattingElement)) {
      listErase(static_cast<size_t>(fi));
      return true;
    }
    const size_t fsi = positionInScope(formattingElement);
    if (fsi == open_.size()) return true;
    Node* furthestBlock = nullptr;
    size_t fbi = 0;
    for (size_t i = fsi + 1; i < open_.size(); ++i)
      if (isSpecial(open_[i])) {
        furthestBlock = open_[i];
        fbi = i;
        break;
      }
    if (!furthestBlock) {
      while (open_.size() > fsi) pop();
      listErase(static_cast<size_t>(fi));
      return true;
    }
    Node* commonAncestor = open_[fsi - 1];
    size_t bookmark = static_cast<size_t>(fi);
    Node* node = furthestBlock;
    Node* lastNode = furthestBlock;
    size_t ni = fbi;
    for (int inner = 1;; ++inner) {
      --ni;
      node = open_[ni];
      if (node == formattingElement) break;
      size_t entry = isInList(node) ? listIndex(node) : formatting_.size();
      if (inner > 3 && entry != formatting_.size()) {
        if (entry < bookmark) --bookmark;
        listErase(entry);
        entry = formatting_.size();
      }
      if (entry == formatting_.size()) {
        removeFromStack(node);
        continue;
      }
      Node* replacement = cloneElement(node);
      listReplace(entry, replacement);
      leftStack(node);
      open_[ni] = replacement;
      enteredStack(replacement);
      node = replacement;
      if (lastNode == furthestBlock) bookmark = entry + 1;
      appendChild(node, lastNode);
      lastNode = node;
    }
    insertAt(appropriatePlace(commonAncestor), lastNode);
    Node* element = cloneElement(formattingElement);
    while (Node* child = firstChildOf(furthestBlock)) appendChild(element, child);
    appendChild(furthestBlock, element);
    // Replace the formatting element in the list by the new one, at the bookmark.
    size_t oldIndex = listIndex(formattingElement);
    listInsert(bookmark, element);
    if (oldIndex >= bookmark) ++oldIndex;
    listErase(oldIndex);
    removeFromStack(formattingElement);
    size_t fb = open_.size();
    while (open_[fb - 1] != furthestBlock) --fb;
    open_.insert(open_.begin() + static_cast<ptrdiff_t>(fb), element);
    enteredStack(element);
  }
  return true;
}

void TreeBuilder::resetInsertionMode() {
  for (size_t i = open_.size(); i-- > 0;) {
    Node* node = open_[i];
    bool last = i == 0;
    if (last && context_) node = context_;
    if (node->ns != Namespace::html) {
      if (last) break;
      continue;
    }
    switch (tagOf(node)) {
      case Tag::td:
      case Tag::th:
        if (!last) {
          mode_ = Mode::inCell;
          return;
        }
        break;
      case Tag::tr:
        mode_ = Mode::inRow;
        return;
      case Tag::tbody:
      case Tag::thead:
      case Tag::tfoot:
        mode_ = Mode::inTableBody;
        return;
      case Tag::caption:
        mode_ = Mode::inCaption;
        return;
      case Tag::colgroup:
        mode_ = Mode::inColumnGroup;
        return;
      case Tag::table:
        mode_ = Mode::inTable;
        return;
      case Tag::template_:
        mode_ = templateModes_.back();
        return;
      case Tag::head:
        if (!last) {
          mode_ = Mode::inHead;
          return;
        }
        break;
      case Tag::body:
        mode_ = Mode::inBody;
        return;
      case Tag::frameset:
        mode_ = Mode::inFrameset;
        return;
      case Tag::html:
        mode_ = head_ ? Mode::afterHead : Mode::beforeHead;
        return;
      default:
        break;
    }
    if (last) break;
  }
  mode_ = Mode::inBody;
}

void TreeBuilder::setFragmentContext(Namespace ns, std::string_view name) {
  Token t;
  t.name = name;
  std::string lower(name);
  for (char& c : lower) c = text::toAsciiLower(c);
  Tag tag = lookupTag(lower);
  context_ = createElement(tag, ns, newRecord(tag, arena_.copy(name), 0), 0);
  if (ns == Namespace::html) {
    switch (tag) {
      case Tag::title:
      case Tag::textarea:
        tokenizer_.setState(TokenizerState::rcdata);
        break;
      case Tag::style:
      case Tag::xmp:
      case Tag::iframe:
      case Tag::noembed:
      case Tag::noframes:
        tokenizer_.setState(TokenizerState::rawtext);
        break;
      case Tag::script:
        tokenizer_.setState(TokenizerState::scriptData);
        break;
      case Tag::noscript:
        if (scripting_) tokenizer_.setState(TokenizerState::rawtext);
        break;
      case Tag::plaintext:
        tokenizer_.setState(TokenizerState::plaintext);
        break;
      default:
        break;
    }
  }
  Node* html = createElement(Tag::html, Namespace::html);
  appendChild(doc_.root, html);
  push(html);
  if (is(context_, Tag::template_)) templateModes_.push_back(Mode::inTemplate);
  resetInsertionMode();
}

void TreeBuilder::run() {
  while (!done_) {
    Node* acn = adjustedCurrent();
    tokenizer_.cdataAllowed = acn && acn->ns != Namespace::html;
    Token& t = tokenizer_.next();
    if (skipNewline_) {
      skipNewline_ = false;
      if (t.kind == TokenKind::characters && !t.data.empty() && t.data[0] == '\n') {
        t.data.remove_prefix(1);
        if (t.data.empty()) continue;
      }
    }
    closeForRoom(t);
    process(t);
    if (t.kind == TokenKind::endOfFile) break;
  }
  // Stopping parsing pops every element still open.
  while (!open_.empty()) pop();
}

void TreeBuilder::finish() {
  // Text collected in pieces gets its final storage now that no more characters can come.
  for (auto& [node, text] : builders_) setText(node, text);
}

// The same, for an adjusted current node that is not an HTML element.
bool TreeBuilder::isForForeignContent(const Node* acn, const Token& t) const {
  const bool chars = t.kind == TokenKind::characters || t.kind == TokenKind::nullCharacter;
  const bool start = t.kind == TokenKind::startTag;
  if (isMathmlTextIntegrationPoint(acn) &&
      ((start && t.tag != Tag::mglyph && t.tag != Tag::malignmark) || chars))
    return false;
  if (acn->ns == Namespace::mathml && acn->tag == idx(Tag::annotationXml) && start &&
      t.tag == Tag::svg)
    return false;
  if (isHtmlIntegrationPoint(acn) && (start || chars)) return false;
  return t.kind != TokenKind::endOfFile;
}

void TreeBuilder::process(Token& t) {
  if (isForForeignContent(t))
    foreignContent(t);
  else
    processIn(mode_, t);
}

void TreeBuilder::processIn(Mode mode, Token& t) {
  switch (mode) {
    case Mode::initial:
      return initial(t);
    case Mode::beforeHtml:
      return beforeHtml(t);
    case Mode::beforeHead:
      return beforeHead(t);
    case Mode::inHead:
      return inHead(t);
    case Mode::inHeadNoscript:
      return inHeadNoscript(t);
    case Mode::afterHead:
      return afterHead(t);
    case Mode::inBody:
      return inBody(t);
    case Mode::text:
      return text(t);
    case Mode::inTable:
      return inTable(t);
    case Mode::inTableText:
      return inTableText(t);
    case Mode::inCaption:
      return inCaption(t);
    case Mode::inColumnGroup:
      return inColumnGroup(t);
    case Mode::inTableBody:
      return inTableBody(t);
    case Mode::inRow:
      return inRow(t);
    case Mode::inCell:
      return inCell(t);
    case Mode::inTemplate:
      return inTemplate(t);
    case Mode::afterBody:
      return afterBody(t);
    case Mode::inFrameset:
      return inFrameset(t);
    case Mode::afterFrameset:
      return afterFrameset(t);
    case Mode::afterAfterBody:
      return afterAfterBody(t);
    case Mode::afterAfterFrameset:
      return afterAfterFrameset(t);
  }
}

bool TreeBuilder::splitSpace(Token& t, Mode spaceMode) {
  if (t.kind != TokenKind::characters) return false;
  size_t n = leadingSpace(t.data);
  if (n == 0) return false;
  Token space = t;
  space.data = t.data.substr(0, n);
  processIn(spaceMode, space);
  t.data.remove_prefix(n);
  return t.data.empty();
}

void TreeBuilder::onlySpace(Token& t, Mode mode) {
  if (t.kind != TokenKind::characters) return;
  size_t i = 0;
  while (i < t.data.size()) {
    size_t start = i;
    while (i < t.data.size() && text::isHtmlSpace(t.data[i])) ++i;
    if (i > start) {
      Token space = t;
      space.data = t.data.substr(start, i - start);
      processIn(mode, space);
    }
    while (i < t.data.size() && !text::isHtmlSpace(t.data[i])) ++i;
  }
}

void TreeBuilder::initial(Token& t) {
  if (t.kind == TokenKind::characters) {
    t.data.remove_prefix(leadingSpace(t.data));
    if (t.data.empty()) return;
  } else if (t.kind == TokenKind::comment) {
    return insertComment(t, {doc_.root, nullptr});
  } else if (t.kind == TokenKind::doctype) {
    Node* node = newNode(NodeKind::doctype);
    DoctypeRecord* record = arena_.make<DoctypeRecord>();
    *record = {t.name, t.publicId, t.systemId};
    L::setData(node, arena_.offsetOf(record), 0);
    appendChild(doc_.root, node);
    doc_.quirks = doctypeQuirks(t);
    mode_ = Mode::beforeHtml;
    return;
  }
  doc_.quirks = QuirksMode::quirks;
  mode_ = Mode::beforeHtml;
  process(t);
}

void TreeBuilder::beforeHtml(Token& t) {
  switch (t.kind) {
    case TokenKind::doctype:
      return;
    case TokenKind::comment:
      return insertComment(t, {doc_.root, nullptr});
    case TokenKind::characters:
      t.data.remove_prefix(leadingSpace(t.data));
      if (t.data.empty()) return;
      break;
    case TokenKind::startTag:
      if (t.tag == Tag::html) {
        Node* element = createElementForToken(t, Namespace::html);
        appendChild(doc_.root, element);
        push(element);
        mode_ = Mode::beforeHead;
        return;
      }
      break;
    case TokenKind::endTag:
      if (t.tag != Tag::head && t.tag != Tag::body && t.tag != Tag::html && t.tag != Tag::br)
        return;
      break;
    default:
      break;
  }
  Node* element = createElement(Tag::html, Namespace::html);
  appendChild(doc_.root, element);
  push(element);
  mode_ = Mode::beforeHead;
  process(t);
}

void TreeBuilder::beforeHead(Token& t) {
  switch (t.kind) {
    case TokenKind::characters:
      t.data.remove_prefix(leadingSpace(t.data));
      if (t.data.empty()) return;
      break;
    case TokenKind::comment:
      return insertComment(t);
    case TokenKind::doctype:
      return;
    case TokenKind::startTag:
      if (t.tag == Tag::html) return inBody(t);
      if (t.tag == Tag::head) {
        head_ = insertHtmlElement(t);
        mode_ = Mode::inHead;
        return;
      }
      break;
    case TokenKind::endTag:
      if (t.tag != Tag::head && t.tag != Tag::body && t.tag != Tag::html && t.tag != Tag::br)
        return;
      break;
    default:
      break;
  }
  head_ = insertFakeElement(Tag::head);
  mode_ = Mode::inHead;
  process(t);
}

void TreeBuilder::inHead(Token& t) {
  switch (t.kind) {
    case TokenKind::characters: {
      size_t n = leadingSpace(t.data);
      insertCharacters(t.data.substr(0, n));
      t.data.remove_prefix(n);
      if (t.data.empty()) return;
      break;
    }
    case TokenKind::comment:
      return insertComment(t);
    case TokenKind::doctype:
      return;
    case TokenKind::startTag:
      switch (t.tag) {
        case Tag::html:
          return inBody(t);
        case Tag::base:
        case Tag::basefont:
        case Tag::bgsound:
        case Tag::link:
        case Tag::meta:
          insertHtmlElement(t);
          pop();
          return;
        case Tag::title:
          return genericText(t, TokenizerState::rcdata);
        case Tag::noscript:
          if (!scripting_) {
            insertHtmlElement(t);
            mode_ = Mode::inHeadNoscript;
            return;
          }
          return genericText(t, TokenizerState::rawtext);
        case Tag::noframes:
        case Tag::style:
          return genericText(t, TokenizerState::rawtext);
        case Tag::script:
          return genericText(t, TokenizerState::scriptData);
        case Tag::template_:
          insertHtmlElement(t);
          pushMarker();
          framesetOk_ = false;
          mode_ = Mode::inTemplate;
          templateModes_.push_back(Mode::inTemplate);
          return;
        case Tag::head:
          return;
        default:
          break;
      }
      break;
    case TokenKind::endTag:
      switch (t.tag) {
        case Tag::head:
          pop();
          mode_ = Mode::afterHead;
          return;
        case Tag::body:
        case Tag::html:
        case Tag::br:
          break;
        case Tag::template_:
          if (!hasOpen(Tag::template_)) return;
          generateImpliedEndTagsThoroughly();
          popUntil(Tag::template_);
          clearFormattingToMarker();
          templateModes_.pop_back();
          resetInsertionMode();
          return;
        default:
          return;
      }
      break;
    default:
      break;
  }
  pop();
  mode_ = Mode::afterHead;
  process(t);
}

void TreeBuilder::inHeadNoscript(Token& t) {
  switch (t.kind) {
    case TokenKind::doctype:
      return;
    case TokenKind::startTag:
      switch (t.tag) {
        case Tag::html:
          return inBody(t);
        case Tag::basefont:
        case Tag::bgsound:
        case Tag::link:
        case Tag::meta:
        case Tag::noframes:
        case Tag::style:
          return inHead(t);
        case Tag::head:
        case Tag::noscript:
          return;
        default:
          break;
      }
      break;
    case TokenKind::endTag:
      if (t.tag == Tag::noscript) {
        pop();
        mode_ = Mode::inHead;
        return;
      }
      if (t.tag != Tag::br) return;
      break;
    case TokenKind::comment:
      return inHead(t);
    case TokenKind::characters:
      if (splitSpace(t, Mode::inHead)) return;
      break;
    default:
      break;
  }
  pop();
  mode_ = Mode::inHead;
  process(t);
}

void TreeBuilder::afterHead(Token& t) {
  switch (t.kind) {
    case TokenKind::characters: {
      size_t n = leadingSpace(t.data);
      insertCharacters(t.data.substr(0, n));
      t.data.remove_prefix(n);
      if (t.data.empty()) return;
      break;
    }
    case TokenKind::comment:
      return insertComment(t);
    case TokenKind::doctype:
      return;
    case TokenKind::startTag:
      switch (t.tag) {
        case Tag::html:
          return inBody(t);
        case Tag::body:
          insertHtmlElement(t);
          framesetOk_ = false;
          mode_ = Mode::inBody;
          return;
        case Tag::frameset:
          insertHtmlElement(t);
          mode_ = Mode::inFrameset;
          return;
        case Tag::base:
        case Tag::basefont:
        case Tag::bgsound:
        case Tag::link:
        case Tag::meta:
        case Tag::noframes:
        case Tag::script:
        case Tag::style:
        case Tag::template_:
        case Tag::title: {
          Node* head = head_;
          push(head);
          inHead(t);
          removeFromStack(head);
          return;
        }
        case Tag::head:
          return;
        default:
          break;
      }
      break;
    case TokenKind::endTag:
      if (t.tag == Tag::template_) return inHead(t);
      if (t.tag != Tag::body && t.tag != Tag::html && t.tag != Tag::br) return;
      break;
    default:
      break;
  }
  insertFakeElement(Tag::body);
  mode_ = Mode::inBody;
  process(t);
}

void TreeBuilder::inBody(Token& t) {
  switch (t.kind) {
    case TokenKind::nullCharacter:
      return;
    case TokenKind::characters:
      reconstructFormatting();
      insertCharacters(t.data);
      if (framesetOk_ && leadingSpace(t.data) != t.data.size()) {
        for (char c : t.data)
          if (!text::isHtmlSpace(c)) {
            framesetOk_ = false;
            break;
          }
      }
      return;
    case TokenKind::comment:
      return insertComment(t);
    case TokenKind::doctype:
      return;
    case TokenKind::startTag:
      return inBodyStartTag(t);
    case TokenKind::endTag:
      return inBodyEndTag(t);
    case TokenKind::endOfFile:
      if (!templateModes_.empty()) return inTemplate(t);
      done_ = true;
      return;
  }
}

void TreeBuilder::inBodyStartTag(Token& t) {
  switch (t.tag) {
    case Tag::html:
      if (hasOpen(Tag::template_)) return;
      mergeAttributes(open_[0], t);
      return;
    case Tag::base:
    case Tag::basefont:
    case Tag::bgsound:
    case Tag::link:
    case Tag::meta:
    case Tag::noframes:
    case Tag::script:
    case Tag::style:
    case Tag::template_:
    case Tag::title:
      return inHead(t);
    case Tag::body:
      if (open_.size() < 2 || !is(open_[1], Tag::body) || hasOpen(Tag::template_)) return;
      framesetOk_ = false;
      mergeAttributes(open_[1], t);
      return;
    case Tag::frameset:
      if (open_.size() < 2 || !is(open_[1], Tag::body) || !framesetOk_) return;
      L::detach(open_[1]);
      while (open_.size() > 1) pop();
      insertHtmlElement(t);
      mode_ = Mode::inFrameset;
      return;
    case Tag::address:
    case Tag::article:
    case Tag::aside:
    case Tag::blockquote:
    case Tag::center:
    case Tag::details:
    case Tag::dialog:
    case Tag::dir:
    case Tag::div:
    case Tag::dl:
    case Tag::fieldset:
    case Tag::figcaption:
    case Tag::figure:
    case Tag::footer:
    case Tag::header:
    case Tag::hgroup:
    case Tag::main:
    case Tag::menu:
    case Tag::nav:
    case Tag::ol:
    case Tag::p:
    case Tag::search:
    case Tag::section:
    case Tag::summary:
    case Tag::ul:
      closePIfInButtonScope();
      insertHtmlElement(t);
      return;
    case Tag::h1:
    case Tag::h2:
    case Tag::h3:
    case Tag::h4:
    case Tag::h5:
    case Tag::h6:
      closePIfInButtonScope();
      if (isHeading(current())) pop();
      insertHtmlElement(t);
      return;
    case Tag::pre:
    case Tag::listing:
      closePIfInButtonScope();
      insertHtmlElement(t);
      skipNewline_ = true;
      framesetOk_ = false;
      return;
    case Tag::form:
      if (form_ && !hasOpen(Tag::template_)) return;
      closePIfInButtonScope();
      {
        Node* element = insertHtmlElement(t);
        if (!hasOpen(Tag::template_)) form_ = element;
      }
      return;
    case Tag::li:
    case Tag::dd:
    case Tag::dt: {
      framesetOk_ = false;
      for (size_t i = open_.size(); i-- > 0;) {
        Node* node = open_[i];
        if (t.tag == Tag::li ? is(node, Tag::li) : (is(node, Tag::dd) || is(node, Tag::dt))) {
          Tag tag = tagOf(node);
          generateImpliedEndTags(tag);
          popUntil(tag);
          break;
        }
        if (isSpecial(node) && !is(node, Tag::address) && !is(node, Tag::div) && !is(node, Tag::p))
          break;
      }
      closePIfInButtonScope();
      insertHtmlElement(t);
      return;
    }
    case Tag::plaintext:
      closePIfInButtonScope();
      insertHtmlElement(t);
      tokenizer_.setState(TokenizerState::plaintext);
      return;
    case Tag::button:
      if (inScope(Tag::button)) {
        generateImpliedEndTags();
        popUntil(Tag::button);
      }
      reconstructFormatting();
      insertHtmlElement(t);
      framesetOk_ = false;
      return;
    case Tag::a:
      for (size_t i = sectionHasTag(Tag::a) ? formatting_.size() : 0; i-- > 0;) {
        Node* n = formatting_[i];
        if (!n) break;
        if (is(n, Tag::a)) {
          Token end = t;
          end.kind = TokenKind::endTag;
          if (!adoptionAgency(end)) anyOtherEndTag(end);
          removeFormatting(n);
          removeFromStack(n);
          break;
        }
      }
      reconstructFormatting();
      pushFormatting(insertHtmlElement(t));
      return;
    case Tag::b:
    case Tag::big:
    case Tag::code:
    case Tag::em:
    case Tag::font:
    case Tag::i:
    case Tag::s:
    case Tag::small:
    case Tag::strike:
    case Tag::strong:
    case Tag::tt:
    case Tag::u:
      reconstructFormatting();
      pushFormatting(insertHtmlElement(t));
      return;
    case Tag::nobr:
      reconstructFormatting();
      if (inScope(Tag::nobr)) {
        Token end = t;
        end.kind = TokenKind::endTag;
        if (!adoptionAgency(end)) anyOtherEndTag(end);
        reconstructFormatting();
      }
      pushFormatting(insertHtmlElement(t));
      return;
    case Tag::applet:
    case Tag::marquee:
    case Tag::object:
      reconstructFormatting();
      insertHtmlElement(t);
      pushMarker();
      framesetOk_ = false;
      return;
    case Tag::table:
      if (doc_.quirks != QuirksMode::quirks) closePIfInButtonScope();
      insertHtmlElement(t);
      framesetOk_ = false;
      mode_ = Mode::inTable;
      return;
    case Tag::area:
    case Tag::br:
    case Tag::embed:
    case Tag::img:
    case Tag::keygen:
    case Tag::wbr:
      reconstructFormatting();
      insertHtmlElement(t);
      pop();
      framesetOk_ = false;
      return;
    case Tag::input: {
      if (context_ && is(context_, Tag::select)) return;
      if (inScope(Tag::select)) {
        popUntil(Tag::select);
      }
      reconstructFormatting();
      insertHtmlElement(t);
      pop();
      bool hidden = false;
      for (size_t i = 0; i < t.attributeCount; ++i)
        if (t.attributes[i].name == "type")
          hidden = text::equalsIgnoringAsciiCase(t.attributes[i].value, "hidden");
      if (!hidden) framesetOk_ = false;
      return;
    }
    case Tag::param:
    case Tag::source:
    case Tag::track:
      insertHtmlElement(t);
      pop();
      return;
    case Tag::hr:
      closePIfInButtonScope();
      if (inScope(Tag::select)) {
        generateImpliedEndTags();
      }
      insertHtmlElement(t);
      pop();
      framesetOk_ = false;
      return;
    case Tag::image:
      t.tag = Tag::img;
      t.name = "img";
      return process(t);
    case Tag::textarea:
      insertHtmlElement(t);
      skipNewline_ = true;
      tokenizer_.setState(TokenizerState::rcdata);
      originalMode_ = mode_;
      framesetOk_ = false;
      mode_ = Mode::text;
      return;
    case Tag::xmp:
      closePIfInButtonScope();
      reconstructFormatting();
      framesetOk_ = false;
      return genericText(t, TokenizerState::rawtext);
    case Tag::iframe:
      framesetOk_ = false;
      return genericText(t, TokenizerState::rawtext);
    case Tag::noembed:
      return genericText(t, TokenizerState::rawtext);
    case Tag::noscript:
      if (scripting_) return genericText(t, TokenizerState::rawtext);
      break;
    case Tag::select:
      if (context_ && is(context_, Tag::select)) return;
      if (inScope(Tag::select)) {
        popUntil(Tag::select);
        return;
      }
      reconstructFormatting();
      insertHtmlElement(t);
      framesetOk_ = false;
      return;
    case Tag::option:
      if (inScope(Tag::select)) {
        generateImpliedEndTags(Tag::optgroup);
      } else if (is(current(), Tag::option)) {
        pop();
      }
      reconstructFormatting();
      insertHtmlElement(t);
      return;
    case Tag::optgroup:
      if (inScope(Tag::select)) {
        generateImpliedEndTags();
      } else if (is(current(), Tag::option)) {
        pop();
      }
      reconstructFormatting();
      insertHtmlElement(t);
      return;
    case Tag::rb:
    case Tag::rtc:
      if (inScope(Tag::ruby)) generateImpliedEndTags();
      insertHtmlElement(t);
      return;
    case Tag::rp:
    case Tag::rt:
      if (inScope(Tag::ruby)) generateImpliedEndTags(Tag::rtc);
      insertHtmlElement(t);
      return;
    case Tag::math:
    case Tag::svg:
      reconstructFormatting();
      insertForeignElement(t, t.tag == Tag::math ? Namespace::mathml : Namespace::svg);
      if (t.selfClosing) pop();
      return;
    case Tag::caption:
    case Tag::col:
    case Tag::colgroup:
    case Tag::frame:
    case Tag::head:
    case Tag::tbody:
    case Tag::td:
    case Tag::tfoot:
    case Tag::th:
    case Tag::thead:
    case Tag::tr:
      return;
    default:
      break;
  }
  reconstructFormatting();
  insertHtmlElement(t);
}

void TreeBuilder::inBodyEndTag(Token& t) {
  switch (t.tag) {
    case Tag::template_:
      return inHead(t);
    case Tag::body:
      if (!inScope(Tag::body)) return;
      mode_ = Mode::afterBody;
      return;
    case Tag::html:
      if (!inScope(Tag::body)) return;
      mode_ = Mode::afterBody;
      return process(t);
    case Tag::address:
    case Tag::article:
    case Tag::aside:
    case Tag::blockquote:
    case Tag::button:
    case Tag::center:
    case Tag::details:
    case Tag::dialog:
    case Tag::dir:
    case Tag::div:
    case Tag::dl:
    case Tag::fieldset:
    case Tag::figcaption:
    case Tag::figure:
    case Tag::footer:
    case Tag::header:
    case Tag::hgroup:
    case Tag::listing:
    case Tag::main:
    case Tag::menu:
    case Tag::nav:
    case Tag::ol:
    case Tag::pre:
    case Tag::search:
    case Tag::section:
    case Tag::select:
    case Tag::summary:
    case Tag::ul:
      if (!inScope(t.tag)) return;
      generateImpliedEndTags();
      popUntil(t.tag);
      return;
    case Tag::form:
      if (!hasOpen(Tag::template_)) {
        Node* node = form_;
        form_ = nullptr;
        if (!node || !nodeInScope(node)) return;
        generateImpliedEndTags();
        removeFromStack(node);
      } else {
        if (!inScope(Tag::form)) return;
        generateImpliedEndTags();
        popUntil(Tag::form);
      }
      return;
    case Tag::p:
      if (!inScope(Tag::p, Scope::button)) insertFakeElement(Tag::p);
      closePElement();
      return;
    case Tag::li:
      if (!inScope(Tag::li, Scope::listItem)) return;
      generateImpliedEndTags(Tag::li);
      popUntil(Tag::li);
      return;
    case Tag::dd:
    case Tag::dt:
      if (!inScope(t.tag)) return;
      generateImpliedEndTags(t.tag);
      popUntil(t.tag);
      return;
    case Tag::h1:
    case Tag::h2:
    case Tag::h3:
    case Tag::h4:
    case Tag::h5:
    case Tag::h6:
      if (!headingInScope()) return;
      generateImpliedEndTags();
      popUntilHeading();
      return;
    case Tag::a:
    case Tag::b:
    case Tag::big:
    case Tag::code:
    case Tag::em:
    case Tag::font:
    case Tag::i:
    case Tag::nobr:
    case Tag::s:
    case Tag::small:
    case Tag::strike:
    case Tag::strong:
    case Tag::tt:
    case Tag::u:
      if (!adoptionAgency(t)) anyOtherEndTag(t);
      return;
    case Tag::applet:
    case Tag::marquee:
    case Tag::object:
      if (!inScope(t.tag)) return;
      generateImpliedEndTags();
      popUntil(t.tag);
      clearFormattingToMarker();
      return;
    case Tag::br: {
      Token start;
      start.kind = TokenKind::startTag;
      start.tag = Tag::br;
      start.name = "br";
      return inBodyStartTag(start);
    }
    default:
      return anyOtherEndTag(t);
  }
}

void TreeBuilder::anyOtherEndTag(const Token& t) {
  for (size_t i = open_.size(); i-- > 0;) {
    Node* node = open_[i];
    bool same = node->ns == Namespace::html &&
                (t.tag != Tag::unknown ? node->tag == idx(t.tag)
                                       : node->tag == 0 && nameOf(node) == t.name);
    if (same) {
      generateImpliedEndTags(t.tag == Tag::unknown ? Tag::count : t.tag);
      // generateImpliedEndTags stops at the node itself, which has the token's name.
      popUntilNode(node);
      return;
    }
    if (isSpecial(node)) return;
  }
}

void TreeBuilder::text(Token& t) {
  switch (t.kind) {
    case TokenKind::characters:
      return insertCharacters(t.data);
    case TokenKind::endOfFile:
      pop();
      mode_ = originalMode_;
      return process(t);
    case TokenKind::endTag:
      pop();
      mode_ = originalMode_;
      return;
    default:
      return;
  }
}

void TreeBuilder::inTable(Token& t) {
  switch (t.kind) {
    case TokenKind::characters:
    case TokenKind::nullCharacter:
      if (is(current(), Tag::table) || is(current(), Tag::tbody) || is(current(), Tag::template_) ||
          is(current(), Tag::tfoot) || is(current(), Tag::thead) || is(current(), Tag::tr)) {
        pendingTableText_.clear();
        pendingTableTextNonSpace_ = false;
        originalMode_ = mode_;
        mode_ = Mode::inTableText;
        return process(t);
      }
      break;
    case TokenKind::comment:
      return insertComment(t);
    case TokenKind::doctype:
      return;
    case TokenKind::startTag:
      switch (t.tag) {
        case Tag::caption:
          clearBackToTable();
          pushMarker();
          insertHtmlElement(t);
          mode_ = Mode::inCaption;
          return;
        case Tag::colgroup:
          clearBackToTable();
          insertHtmlElement(t);
          mode_ = Mode::inColumnGroup;
          return;
        case Tag::col:
          clearBackToTable();
          insertFakeElement(Tag::colgroup);
          mode_ = Mode::inColumnGroup;
          return process(t);
        case Tag::tbody:
        case Tag::tfoot:
        case Tag::thead:
          clearBackToTable();
          insertHtmlElement(t);
          mode_ = Mode::inTableBody;
          return;
        case Tag::td:
        case Tag::th:
        case Tag::tr:
          clearBackToTable();
          insertFakeElement(Tag::tbody);
          mode_ = Mode::inTableBody;
          return process(t);
        case Tag::table:
          if (!inScope(Tag::table, Scope::table)) return;
          popUntil(Tag::table);
          resetInsertionMode();
          return process(t);
        case Tag::style:
        case Tag::script:
        case Tag::template_:
          return inHead(t);
        case Tag::input: {
          bool hidden = false;
          for (size_t i = 0; i < t.attributeCount; ++i)
            if (t.attributes[i].name == "type")
              hidden = text::equalsIgnoringAsciiCase(t.attributes[i].value, "hidden");
          if (!hidden) break;
          insertHtmlElement(t);
          pop();
          return;
        }
        case Tag::form:
          if (hasOpen(Tag::template_) || form_) return;
          form_ = insertHtmlElement(t);
          pop();
          return;
        default:
          break;
      }
      break;
    case TokenKind::endTag:
      switch (t.tag) {
        case Tag::table:
          if (!inScope(Tag::table, Scope::table)) return;
          popUntil(Tag::table);
          resetInsertionMode();
          return;
        case Tag::body:
        case Tag::caption:
        case Tag::col:
        case Tag::colgroup:
        case Tag::html:
        case Tag::tbody:
        case Tag::td:
        case Tag::tfoot:
        case Tag::th:
        case Tag::thead:
        case Tag::tr:
          return;
        case Tag::template_:
          return inHead(t);
        default:
          break;
      }
      break;
    case TokenKind::endOfFile:
      return inBody(t);
  }
  fosterParenting_ = true;
  inBody(t);
  fosterParenting_ = false;
}

void TreeBuilder::inTableText(Token& t) {
  if (t.kind == TokenKind::nullCharacter) return;
  if (t.kind == TokenKind::characters) {
    pendingTableText_.append(t.data);
    if (!pendingTableTextNonSpace_ && leadingSpace(t.data) != t.data.size())
      pendingTableTextNonSpace_ = true;
    return;
  }
  if (!pendingTableText_.empty()) {
    std::string_view chars = arena_.copy(pendingTableText_);
    pendingTableText_.clear();
    if (pendingTableTextNonSpace_) {
      Token c;
      c.kind = TokenKind::characters;
      c.data = chars;
      fosterParenting_ = true;
      inBody(c);
      fosterParenting_ = false;
    } else {
      insertCharacters(chars);
    }
  }
  mode_ = originalMode_;
  process(t);
}

void TreeBuilder::inCaption(Token& t) {
  if (t.kind == TokenKind::endTag && t.tag == Tag::caption) {
    if (!inScope(Tag::caption, Scope::table)) return;
    generateImpliedEndTags();
    popUntil(Tag::caption);
    clearFormattingToMarker();
    mode_ = Mode::inTable;
    return;
  }
  bool closes = false;
  if (t.kind == TokenKind::startTag) switch (t.tag) {
      case Tag::caption:
      case Tag::col:
      case Tag::colgroup:
      case Tag::tbody:
      case Tag::td:
      case Tag::tfoot:
      case Tag::th:
      case Tag::thead:
      case Tag::tr:
        closes = true;
        break;
      default:
        break;
    }
  if (t.kind == TokenKind::endTag) switch (t.tag) {
      case Tag::table:
        closes = true;
        break;
      case Tag::body:
      case Tag::col:
      case Tag::colgroup:
      case Tag::html:
      case Tag::tbody:
      case Tag::td:
      case Tag::tfoot:
      case Tag::th:
      case Tag::thead:
      case Tag::tr:
        return;
      default:
        break;
    }
  if (closes) {
    if (!inScope(Tag::caption, Scope::table)) return;
    generateImpliedEndTags();
    popUntil(Tag::caption);
    clearFormattingToMarker();
    mode_ = Mode::inTable;
    return process(t);
  }
  inBody(t);
}

void TreeBuilder::inColumnGroup(Token& t) {
  switch (t.kind) {
    case TokenKind::characters: {
      size_t n = leadingSpace(t.data);
      insertCharacters(t.data.substr(0, n));
      t.data.remove_prefix(n);
      if (t.data.empty()) return;
      break;
    }
    case TokenKind::comment:
      return insertComment(t);
    case TokenKind::doctype:
      return;
    case TokenKind::startTag:
      if (t.tag == Tag::html) return inBody(t);
      if (t.tag == Tag::col) {
        insertHtmlElement(t);
        pop();
        return;
      }
      if (t.tag == Tag::template_) return inHead(t);
      break;
    case TokenKind::endTag:
      if (t.tag == Tag::colgroup) {
        if (!is(current(), Tag::colgroup)) return;
        pop();
        mode_ = Mode::inTable;
        return;
      }
      if (t.tag == Tag::col) return;
      if (t.tag == Tag::template_) return inHead(t);
      break;
    case TokenKind::endOfFile:
      return inBody(t);
    default:
      break;
  }
  if (!is(current(), Tag::colgroup)) return;
  pop();
  mode_ = Mode::inTable;
  process(t);
}

void TreeBuilder::inTableBody(Token& t) {
  if (t.kind == TokenKind::startTag) {
    switch (t.tag) {
      case Tag::tr:
        clearBackToTableBody();
        insertHtmlElement(t);
        mode_ = Mode::inRow;
        return;
      case Tag::th:
      case Tag::td:
        clearBackToTableBody();
        insertFakeElement(Tag::tr);
        mode_ = Mode::inRow;
        return process(t);
      case Tag::caption:
      case Tag::col:
      case Tag::colgroup:
      case Tag::tbody:
      case Tag::tfoot:
      case Tag::thead:
        if (!inScope(Tag::tbody, Scope::table) && !inScope(Tag::thead, Scope::table) &&
            !inScope(Tag::tfoot, Scope::table))
          return;
        clearBackToTableBody();
        pop();
        mode_ = Mode::inTable;
        return process(t);
      default:
        break;
    }
  } else if (t.kind == TokenKind::endTag) {
    switch (t.tag) {
      case Tag::tbody:
      case Tag::tfoot:
      case Tag::thead:
        if (!inScope(t.tag, Scope::table)) return;
        clearBackToTableBody();
        pop();
        mode_ = Mode::inTable;
        return;
      case Tag::table:
        if (!inScope(Tag::tbody, Scope::table) && !inScope(Tag::thead, Scope::table) &&
            !inScope(Tag::tfoot, Scope::table))
          return;
        clearBackToTableBody();
        pop();
        mode_ = Mode::inTable;
        return process(t);
      case Tag::body:
      case Tag::caption:
      case Tag::col:
      case Tag::colgroup:
      case Tag::html:
      case Tag::td:
      case Tag::th:
      case Tag::tr:
        return;
      default:
        break;
    }
  }
  inTable(t);
}

void TreeBuilder::inRow(Token& t) {
  if (t.kind == TokenKind::startTag) {
    switch (t.tag) {
      case Tag::th:
      case Tag::td:
        clearBackToRow();
        insertHtmlElement(t);
        mode_ = Mode::inCell;
        pushMarker();
        return;
      case Tag::caption:
      case Tag::col:
      case Tag::colgroup:
      case Tag::tbody:
      case Tag::tfoot:
      case Tag::thead:
      case Tag::tr:
        if (!inScope(Tag::tr, Scope::table)) return;
        clearBackToRow();
        pop();
        mode_ = Mode::inTableBody;
        return process(t);
      default:
        break;
    }
  } else if (t.kind == TokenKind::endTag) {
    switch (t.tag) {
      case Tag::tr:
        if (!inScope(Tag::tr, Scope::table)) return;
        clearBackToRow();
        pop();
        mode_ = Mode::inTableBody;
        return;
      case Tag::table:
        if (!inScope(Tag::tr, Scope::table)) return;
        clearBackToRow();
        pop();
        mode_ = Mode::inTableBody;
        return process(t);
      case Tag::tbody:
      case Tag::tfoot:
      case Tag::thead:
        if (!inScope(t.tag, Scope::table)) return;
        if (!inScope(Tag::tr, Scope::table)) return;
        clearBackToRow();
        pop();
        mode_ = Mode::inTableBody;
        return process(t);
      case Tag::body:
      case Tag::caption:
      case Tag::col:
      case Tag::colgroup:
      case Tag::html:
      case Tag::td:
      case Tag::th:
        return;
      default:
        break;
    }
  }
  inTable(t);
}

void TreeBuilder::inCell(Token& t) {
  if (t.kind == TokenKind::endTag) {
    switch (t.tag) {
      case Tag::td:
      case Tag::th:
        if (!inScope(t.tag, Scope::table)) return;
        generateImpliedEndTags();
        popUntil(t.tag);
        clearFormattingToMarker();
        mode_ = Mode::inRow;
        return;
      case Tag::body:
      case Tag::caption:
      case Tag::col:
      case Tag::colgroup:
      case Tag::html:
        return;
      case Tag::table:
      case Tag::tbody:
      case Tag::tfoot:
      case Tag::thead:
      case Tag::tr:
        if (!inScope(t.tag, Scope::table)) return;
        closeCell();
        return process(t);
      default:
        break;
    }
  } else if (t.kind == TokenKind::startTag) {
    switch (t.tag) {
      case Tag::caption:
      case Tag::col:
      case Tag::colgroup:
      case Tag::tbody:
      case Tag::td:
      case Tag::tfoot:
      case Tag::th:
      case Tag::thead:
      case Tag::tr:
        if (!inScope(Tag::td, Scope::table) && !inScope(Tag::th, Scope::table)) return;
        closeCell();
        return process(t);
      default:
        break;
    }
  }
  inBody(t);
}

void TreeBuilder::inTemplate(Token& t) {
  switch (t.kind) {
    case TokenKind::characters:
    case TokenKind::nullCharacter:
    case TokenKind::comment:
    case TokenKind::doctype:
      return inBody(t);
    case TokenKind::startTag: {
      Mode next = Mode::inBody;
      switch (t.tag) {
        case Tag::base:
        case Tag::basefont:
        case Tag::bgsound:
        case Tag::link:
        case Tag::meta:
        case Tag::noframes:
        case Tag::script:
        case Tag::style:
        case Tag::template_:
        case Tag::title:
          return inHead(t);
        case Tag::caption:
        case Tag::colgroup:
        case Tag::tbody:
        case Tag::tfoot:
        case Tag::thead:
          next = Mode::inTable;
          break;
        case Tag::col:
          next = Mode::inColumnGroup;
          break;
        case Tag::tr:
          next = Mode::inTableBody;
          break;
        case Tag::td:
        case Tag::th:
          next = Mode::inRow;
          break;
        default:
          break;
      }
      templateModes_.back() = next;
      mode_ = next;
      return process(t);
    }
    case TokenKind::endTag:
      if (t.tag == Tag::template_) return inHead(t);
      return;
    case TokenKind::endOfFile:
      if (!hasOpen(Tag::template_)) {
        done_ = true;
        return;
      }
      popUntil(Tag::template_);
      clearFormattingToMarker();
      templateModes_.pop_back();
      resetInsertionMode();
      return process(t);
  }
}

void TreeBuilder::afterBody(Token& t) {
  switch (t.kind) {
    case TokenKind::characters:
      if (splitSpace(t, Mode::inBody)) return;
      break;
    case TokenKind::comment:
      return insertComment(t, {open_[0], nullptr});
    case TokenKind::doctype:
      return;
    case TokenKind::startTag:
      if (t.tag == Tag::html) return inBody(t);
      break;
    case TokenKind::endTag:
      if (t.tag == Tag::html) {
        if (context_) return;
        mode_ = Mode::afterAfterBody;
        return;
      }
      break;
    case TokenKind::endOfFile:
      done_ = true;
      return;
    default:
      break;
  }
  mode_ = Mode::inBody;
  process(t);
}

void TreeBuilder::inFrameset(Token& t) {
  switch (t.kind) {
    case TokenKind::characters: {
      std::string_view s = t.data;
      for (size_t i = 0; i < s.size();) {
        size_t start = i;
        while (i < s.size() && text::isHtmlSpace(s[i])) ++i;
        insertCharacters(s.substr(start, i - start));
        while (i < s.size() && !text::isHtmlSpace(s[i])) ++i;
      }
      return;
    }
    case TokenKind::comment:
      return insertComment(t);
    case TokenKind::startTag:
      switch (t.tag) {
        case Tag::html:
          return inBody(t);
        case Tag::frameset:
          insertHtmlElement(t);
          return;
        case Tag::frame:
          insertHtmlElement(t);
          pop();
          return;
        case Tag::noframes:
          return inHead(t);
        default:
          return;
      }
    case TokenKind::endTag:
      if (t.tag == Tag::frameset) {
        if (open_.size() == 1) return;
        pop();
        if (!context_ && !is(current(), Tag::frameset)) mode_ = Mode::afterFrameset;
      }
      return;
    case TokenKind::endOfFile:
      done_ = true;
      return;
    default:
      return;
  }
}

void TreeBuilder::afterFrameset(Token& t) {
  switch (t.kind) {
    case TokenKind::characters: {
      std::string_view s = t.data;
      for (size_t i = 0; i < s.size();) {
        size_t start = i;
        while (i < s.size() && text::isHtmlSpace(s[i])) ++i;
        insertCharacters(s.substr(start, i - start));
        while (i < s.size() && !text::isHtmlSpace(s[i])) ++i;
      }
      return;
    }
    case TokenKind::comment:
      return insertComment(t);
    case TokenKind::startTag:
      if (t.tag == Tag::html) return inBody(t);
      if (t.tag == Tag::noframes) return inHead(t);
      return;
    case TokenKind::endTag:
      if (t.tag == Tag::html) mode_ = Mode::afterAfterFrameset;
      return;
    case TokenKind::endOfFile:
      done_ = true;
      return;
    default:
      return;
  }
}

void TreeBuilder::afterAfterBody(Token& t) {
  switch (t.kind) {
    case TokenKind::comment:
      return insertComment(t, {doc_.root, nullptr});
    case TokenKind::doctype:
      return inBody(t);
    case TokenKind::characters:
      if (splitSpace(t, Mode::inBody)) return;
      break;
    case TokenKind::startTag:
      if (t.tag == Tag::html) return inBody(t);
      break;
    case TokenKind::endOfFile:
      done_ = true;
      return;
    default:
      break;
  }
  mode_ = Mode::inBody;
  process(t);
}

void TreeBuilder::afterAfterFrameset(Token& t) {
  switch (t.kind) {
    case TokenKind::comment:
      return insertComment(t, {doc_.root, nullptr});
    case TokenKind::doctype:
      return inBody(t);
    case TokenKind::characters:
      onlySpace(t, Mode::inBody);
      return;
    case TokenKind::startTag:
      if (t.tag == Tag::html) return inBody(t);
      if (t.tag == Tag::noframes) return inHead(t);
      return;
    case TokenKind::endOfFile:
      done_ = true;
      return;
    default:
      return;
  }
}

// A start tag that closes the foreign elements around it and is read as HTML.
bool TreeBuilder::breaksOutOfForeignContent(const Token& t) {
  switch (t.tag) {
    case Tag::b:
    case Tag::big:
    case Tag::blockquote:
    case Tag::body:
    case Tag::br:
    case Tag::center:
    case Tag::code:
    case Tag::dd:
    case Tag::div:
    case Tag::dl:
    case Tag::dt:
    case Tag::em:
    case Tag::embed:
    case Tag::h1:
    case Tag::h2:
    case Tag::h3:
    case Tag::h4:
    case Tag::h5:
    case Tag::h6:
    case Tag::head:
    case Tag::hr:
    case Tag::i:
    case Tag::img:
    case Tag::li:
    case Tag::listing:
    case Tag::menu:
    case Tag::meta:
    case Tag::nobr:
    case Tag::ol:
    case Tag::p:
    case Tag::pre:
    case Tag::ruby:
    case Tag::s:
    case Tag::small:
    case Tag::span:
    case Tag::strong:
    case Tag::strike:
    case Tag::sub:
    case Tag::sup:
    case Tag::table:
    case Tag::tt:
    case Tag::u:
    case Tag::ul:
    case Tag::var:
      return true;
    case Tag::font:
      for (size_t i = 0; i < t.attributeCount; ++i)
        if (t.attributes[i].name == "color" || t.attributes[i].name == "face" ||
            t.attributes[i].name == "size")
          return true;
      return false;
    default:
      return false;
  }
}

void TreeBuilder::foreignContent(Token& t) {
  switch (t.kind) {
    case TokenKind::nullCharacter:
      return insertCharacters("\xEF\xBF\xBD");
    case TokenKind::characters:
      insertCharacters(t.data);
      if (framesetOk_ && leadingSpace(t.data) != t.data.size())
        for (char c : t.data)
          if (!text::isHtmlSpace(c)) {
            framesetOk_ = false;
            break;
          }
      return;
    case TokenKind::comment:
      return insertComment(t);
    case TokenKind::doctype:
      return;
    case TokenKind::startTag: {
      if (breaksOutOfForeignContent(t)) {
        while (!open_.empty()) {
          Node* n = current();
          if (n->ns == Namespace::html || isMathmlTextIntegrationPoint(n) ||
              isHtmlIntegrationPoint(n))
            break;
          pop();
        }
        return processIn(mode_, t);
      }
      Node* acn = adjustedCurrent();
      insertForeignElement(t, acn->ns);
      if (t.selfClosing) pop();
      return;
    }
    case TokenKind::endTag: {
      if (t.tag == Tag::br || t.tag == Tag::p) {
        while (!open_.empty()) {
          Node* n = current();
          if (n->ns == Namespace::html || isMathmlTextIntegrationPoint(n) ||
              isHtmlIntegrationPoint(n))
            break;
          pop();
        }
        return processIn(mode_, t);
      }
      Node* cur = current();
      if (t.tag == Tag::script && cur->ns == Namespace::svg && cur->tag == idx(Tag::script)) {
        pop();
        return;
      }
      for (size_t i = open_.size(); i-- > 0;) {
        Node* node = open_[i];
        if (i == 0) return;
        bool same = t.tag != Tag::unknown ? node->tag == idx(t.tag)
                                          : text::equalsIgnoringAsciiCase(nameOf(node), t.name);
        if (same && node->ns != Namespace::html) {
          popUntilNode(node);
          return;
        }
        if (i > 0 && open_[i - 1]->ns == Namespace::html) {
          processIn(mode_, t);
          return;
        }
      }
      return;
    }
    case TokenKind::endOfFile:
      return processIn(mode_, t);
  }
}

}  // namespace

Document parseFragmentIn(std::string_view input, Namespace contextNamespace,
                         std::string_view contextName, bool scripting) {
  Document document;
  std::string_view source = normalizeInput(input, *document.arena);
  TreeBuilder builder(document, source, scripting);
  builder.setFragmentContext(contextNamespace, contextName);
  builder.run();
  builder.finish();
  // The fragment's nodes are the children of the html element; hand them to the root.
  Node* root = document.root;
  Node* html = firstChildOf(root);
  while (Node* child = firstChildOf(html)) {
    NodeAccess::detach(child);
    NodeAccess::insertBefore(root, child, nullptr);
  }
  NodeAccess::detach(html);
  return document;
}

}  // namespace detail

Document parseDocument(std::string_view input, bool scripting) {
  Document document;
  std::string_view source = detail::normalizeInput(input, *document.arena);
  detail::TreeBuilder builder(document, source, scripting);
  builder.run();
  builder.finish();
  return document;
}

Document parseOwnedDocument(std::string input, bool scripting) {
  return parseOwnedDocument(std::move(input), scripting, Document());
}

Document parseOwnedDocument(std::string input, bool scripting, Document&& recycled) {
  Document document = std::move(recycled);
  if (document.arena)
    document.arena->reset();
  else
    document.arena = std::make_unique<Arena>();
  document.root = nullptr;
  document.nodeCount = 0;
  document.quirks = QuirksMode::noQuirks;
  std::string_view source = detail::normalizeOwnedInput(std::move(input), *document.arena);
  detail::TreeBuilder builder(document, source, scripting);
  builder.run();
  builder.finish();
  return document;
}

Document parseOuterHtml(const Node* element, bool scripting, Document&& page) {
  Document recycled = std::move(page);
  Arena& pageArena = *recycled.arena;
  const detail::SegmentTable* table = detail::NodeAccess::table(element);
  // The new document keeps the page's input, where most of the element's text and attributes
  // lie, so that they need no copy; a short input would move out of its string's own storage.
  const bool keepsInput = table->source == pageArena.ownedInput.data() &&
                          pageArena.ownedInput.size() >= sizeof(std::string);
  Document document;
  if (keepsInput) document.arena->setSource(pageArena.ownedInput);
  detail::OuterHtmlTokens tokens(element, *document.arena);
  detail::TreeBuilder builder(document, tokens, scripting);
  builder.run();
  builder.finish();
  if (tokens.faithful()) {
    if (keepsInput) document.arena->ownedInput = std::move(pageArena.ownedInput);
    return document;
  }
  return parseOwnedDocument(serializeOuter(element), scripting, std::move(recycled));
}

Document parseFragment(std::string_view input, std::string_view contextTag, bool scripting) {
  return detail::parseFragmentIn(input, Namespace::html, contextTag, scripting);
}

}  // namespace quenby::html
