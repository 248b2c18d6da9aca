// Foreign content: the rules for tokens in SVG and MathML elements, and the insertion of those
// elements with the case of their names and attributes restored.
#include "html/tree_construction.h"

namespace quenby::html::detail {

namespace {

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

}  // namespace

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
  insertNew(appropriatePlace(), element);
  push(element);
  return element;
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

// Closes the foreign elements that are open, down to an HTML element or an integration point.
void TreeBuilder::popForeignElements() {
  while (!open_.empty()) {
    const Node* n = current();
    if (n->ns == Namespace::html || isMathmlTextIntegrationPoint(n) || isHtmlIntegrationPoint(n))
      return;
    pop();
  }
}

void TreeBuilder::foreignContent(Token& t) {
  switch (t.kind) {
    case TokenKind::nullCharacter:
      return insertCharacters("\xEF\xBF\xBD");
    case TokenKind::characters:
      insertCharacters(t.data);
      noteTextForFrameset(t.data);
      return;
    case TokenKind::comment:
      return insertComment(t);
    case TokenKind::doctype:
      return;
    case TokenKind::startTag: {
      if (breaksOutOfForeignContent(t)) {
        popForeignElements();
        return processIn(mode_, t);
      }
      Node* acn = adjustedCurrent();
      insertForeignElement(t, acn->ns);
      if (t.selfClosing) pop();
      return;
    }
    case TokenKind::endTag: {
      if (t.tag == Tag::br || t.tag == Tag::p) {
        popForeignElements();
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

}  // namespace quenby::html::detail
