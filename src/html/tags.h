// Known tag names as small integer ids, so the tree builder and the readers of the tree compare
// numbers instead of strings, and known names need no storage of their own.
#pragma once

#include <cstdint>
#include <string_view>

namespace quenby::html {

// One row per known name: enumerator, lower-case tag name. The list holds every name the tree
// builder treats specially plus common ones; other names get Tag::unknown.
// clang-format off
#define QUENBY_HTML_TAGS(X)                                                               \
  X(a, "a") X(abbr, "abbr") X(acronym, "acronym") X(address, "address")                  \
  X(annotationXml, "annotation-xml") X(applet, "applet") X(area, "area")                  \
  X(article, "article") X(aside, "aside")                                                 \
  X(audio, "audio") X(b, "b") X(base, "base") X(basefont, "basefont") X(bdi, "bdi")       \
  X(bdo, "bdo") X(bgsound, "bgsound") X(big, "big") X(blockquote, "blockquote")           \
  X(body, "body") X(br, "br") X(button, "button") X(canvas, "canvas")                     \
  X(caption, "caption") X(center, "center") X(cite, "cite") X(code, "code")               \
  X(col, "col") X(colgroup, "colgroup") X(data, "data") X(datalist, "datalist")           \
  X(dd, "dd") X(del, "del") X(desc, "desc") X(details, "details") X(dfn, "dfn")           \
  X(dialog, "dialog") X(dir, "dir") X(div, "div") X(dl, "dl") X(dt, "dt") X(em, "em")     \
  X(embed, "embed") X(fieldset, "fieldset") X(figcaption, "figcaption")                   \
  X(figure, "figure") X(font, "font") X(footer, "footer")                                 \
  X(foreignObject, "foreignobject") X(form, "form") X(frame, "frame")                     \
  X(frameset, "frameset") X(h1, "h1") X(h2, "h2") X(h3, "h3") X(h4, "h4") X(h5, "h5")     \
  X(h6, "h6") X(head, "head") X(header, "header") X(hgroup, "hgroup") X(hr, "hr")         \
  X(html, "html") X(i, "i") X(iframe, "iframe") X(image, "image") X(img, "img")           \
  X(input, "input") X(ins, "ins") X(kbd, "kbd") X(keygen, "keygen") X(label, "label")     \
  X(legend, "legend") X(li, "li") X(link, "link") X(listing, "listing") X(main, "main")   \
  X(malignmark, "malignmark") X(map, "map") X(mark, "mark") X(marquee, "marquee")         \
  X(math, "math") X(menu, "menu") X(meta, "meta") X(meter, "meter") X(mglyph, "mglyph")   \
  X(mi, "mi") X(mn, "mn") X(mo, "mo") X(ms, "ms") X(mtext, "mtext") X(nav, "nav")         \
  X(nobr, "nobr") X(noembed, "noembed") X(noframes, "noframes") X(noscript, "noscript")   \
  X(object, "object") X(ol, "ol") X(optgroup, "optgroup") X(option, "option")             \
  X(output, "output") X(p, "p") X(param, "param") X(picture, "picture")                   \
  X(plaintext, "plaintext") X(pre, "pre") X(progress, "progress") X(q, "q") X(rb, "rb")   \
  X(rp, "rp") X(rt, "rt") X(rtc, "rtc") X(ruby, "ruby") X(s, "s") X(samp, "samp")         \
  X(script, "script") X(search, "search") X(section, "section") X(select, "select")       \
  X(selectedcontent, "selectedcontent") X(slot, "slot") X(small, "small")                 \
  X(source, "source") X(span, "span") X(strike, "strike") X(strong, "strong")             \
  X(style, "style") X(sub, "sub") X(summary, "summary") X(sup, "sup") X(svg, "svg")       \
  X(table, "table") X(tbody, "tbody") X(td, "td") X(template_, "template")                \
  X(textarea, "textarea") X(tfoot, "tfoot") X(th, "th") X(thead, "thead")                 \
  X(time, "time") X(title, "title") X(tr, "tr") X(track, "track") X(tt, "tt") X(u, "u")   \
  X(ul, "ul") X(var, "var") X(video, "video") X(wbr, "wbr") X(xmp, "xmp")
// clang-format on

enum class Tag : uint16_t {
  unknown = 0,
#define QUENBY_TAG_ENUM(id, name) id,
  QUENBY_HTML_TAGS(QUENBY_TAG_ENUM)
#undef QUENBY_TAG_ENUM
      count
};

inline constexpr std::string_view tagNames[] = {"",
#define QUENBY_TAG_NAME(id, name) name,
                                                QUENBY_HTML_TAGS(QUENBY_TAG_NAME)
#undef QUENBY_TAG_NAME
};

// The id of a lower-case tag name, Tag::unknown for names not in the list.
Tag lookupTag(std::string_view lowerName);

// The lower-case name of a tag id, "" for Tag::unknown.
inline std::string_view tagName(Tag tag) {
  return tagNames[static_cast<size_t>(tag)];
}

// True for the void elements of HTML, which have no content and no end tag: the parser closes
// them as soon as it inserts them and the serializer writes them as "<br/>". Tag ids only; an
// element of another namespace with the same name is not void.
constexpr bool isVoidElement(Tag tag) {
  switch (tag) {
    case Tag::area:
    case Tag::base:
    case Tag::basefont:
    case Tag::bgsound:
    case Tag::br:
    case Tag::col:
    case Tag::embed:
    case Tag::frame:
    case Tag::hr:
    case Tag::img:
    case Tag::input:
    case Tag::keygen:
    case Tag::link:
    case Tag::meta:
    case Tag::param:
    case Tag::source:
    case Tag::track:
    case Tag::wbr:
      return true;
    default:
      return false;
  }
}

namespace detail {
using html::isVoidElement;
using html::lookupTag;
using html::Tag;
using html::tagName;
}  // namespace detail

}  // namespace quenby::html
