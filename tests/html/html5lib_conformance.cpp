// Runs the html5lib tree-construction (.dat) and tokenizer (.test) cases under a folder
// against the parser and prints passed and failed cases per file. With --known-failures FILE,
// exits non-zero when a case fails that the file does not list (one "file.dat#N" a line,
// N counting the file's cases from 1, optionally followed by a reason); --verbose prints the
// input, the expected and the actual result of each failing case; --unmarked-scripting runs
// the cases marked neither #script-on nor #script-off with scripting on instead of off.
#include <rapidjson/document.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "html/html.h"
#include "html/tokenizer.h"
#include "html/tree_builder.h"
#include "text/text.h"

namespace fs = std::filesystem;
using namespace quenby::html;

namespace {

// Binary mode keeps carriage returns and other bytes exactly as the cases give them. A path that
// cannot be opened yields an empty string, not an error.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Both arrays are indexed by Flavour, so their size must follow the number of its enumerators.
// Tokenizer cases carry no marking and count as unmarked.
struct Tally {
  int passed[3] = {};
  int failed[3] = {};
};

// The values serve as indexes into Tally, so they must stay 0, 1 and 2.
enum Flavour { unmarked = 0, scriptOn = 1, scriptOff = 2 };

// ---- Tree dumps in the html5lib format.

std::string attributeDisplayName(const Attribute& a) {
  // The expected dumps separate a namespace prefix from the name by a space, not a colon: an xlink
  // href reads "xlink href".
  switch (a.ns) {
    case AttributeNamespace::none:
      return std::string(a.name);
    case AttributeNamespace::xlink:
      return "xlink " + std::string(a.name);
    case AttributeNamespace::xml:
      return "xml " + std::string(a.name);
    case AttributeNamespace::xmlns:
      return "xmlns " + std::string(a.name);
  }
  return {};
}

// Writes the nodes below root in tree order, root itself left out. An explicit stack replaces
// recursion, so a deeply nested case cannot exhaust the call stack. Each level indents by two
// spaces after "| ": html is at depth 0, body at depth 1 and a p inside it at depth 2, which gives
// "|     <p>".
void dumpTree(const Node* root, std::string& out) {
  struct Item {
    const Node* node;
    int depth;
  };
  std::vector<Item> stack;
  // Children are pushed last to first, so the first child is popped next and its whole subtree is
  // written before its sibling.
  auto pushChildren = [&](const Node* parent, int depth) {
    std::vector<const Node*> children;
    for (const Node* c = firstChildOf(parent); c; c = nextSiblingOf(c)) children.push_back(c);
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, depth});
  };
  pushChildren(root, 0);
  while (!stack.empty()) {
    Item item = stack.back();
    stack.pop_back();
    const Node* n = item.node;
    std::string indent = "| " + std::string(static_cast<size_t>(item.depth) * 2, ' ');
    switch (n->kind) {
      case NodeKind::element: {
        out += indent + "<";
        if (n->ns == Namespace::svg) out += "svg ";
        if (n->ns == Namespace::mathml) out += "math ";
        out += std::string(nameOf(n)) + ">\n";
        // Sorted by the displayed name, prefix included, because the expected dumps list
        // attributes in that order and not in source order.
        std::vector<std::pair<std::string, std::string>> attributes;
        for (const Attribute& a : attributesOf(n))
          attributes.push_back({attributeDisplayName(a), std::string(a.value)});
        std::sort(attributes.begin(), attributes.end());
        for (auto& [name, value] : attributes) out += indent + "  " + name + "=\"" + value + "\"\n";
        if (templateContentOf(n)) {
          out += indent + "  content\n";
          // Template contents come after the attributes, before any children.
          std::vector<const Node*> children;
          for (const Node* c = firstChildOf(templateContentOf(n)); c; c = nextSiblingOf(c))
            children.push_back(c);
          // The template's own children go on the stack first so that they come off last, after
          // the contents pushed below. The contents sit two levels deeper, since the "content"
          // line itself takes the level between.
          pushChildren(n, item.depth + 1);
          for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back({*it, item.depth + 2});
        } else {
          pushChildren(n, item.depth + 1);
        }
        break;
      }
      case NodeKind::text:
        // Line breaks in the data are written raw, so one text node can span several lines of the
        // dump, and the later ones lack the "| " prefix.
        out += indent + "\"" + std::string(dataOf(n)) + "\"\n";
        break;
      case NodeKind::comment:
        out += indent + "<!-- " + std::string(dataOf(n)) + " -->\n";
        break;
      case NodeKind::doctype:
        out += indent + "<!DOCTYPE " + std::string(nameOf(n));
        // Either both identifiers are written or neither. A doctype with only a system identifier
        // therefore shows an empty public one: <!DOCTYPE html "" "about:legacy-compat">.
        if (!doctypePublicId(n).empty() || !doctypeSystemId(n).empty())
          out += " \"" + std::string(doctypePublicId(n)) + "\" \"" +
                 std::string(doctypeSystemId(n)) + "\"";
        out += ">\n";
        break;
      case NodeKind::document:
        break;
    }
  }
}

struct TreeCase {
  std::string data;
  // Ends in exactly one line break, as the output of dumpTree does, so that the two compare as
  // plain strings.
  std::string document;
  // The context element as the case writes it, with a possible namespace word in front, such as
  // "svg path"; runTreeCase takes it apart.
  std::string fragment;
  bool hasFragment = false;
  Flavour flavour = unmarked;
};

// Splits the text into lines, gathers the lines below each header in body, and lets flush store
// them in the newest case when the next header or the end of the text arrives. Text without a
// #data header gives no cases.
std::vector<TreeCase> readDat(const std::string& text) {
  std::vector<TreeCase> cases;
  std::vector<std::string> lines;
  {
    size_t start = 0;
    // The "<=" yields a final empty line when the text ends in a line break: "a\n" gives "a" and
    // "". It ends the loop too, as start then becomes one more than the size.
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
  }
  std::string section;
  std::vector<std::string> body;
  // Stores body under the header it was read for. Lines are joined without a final line break, so
  // input that really ends in one needs an extra empty line in the file: the lines "a" and "" give
  // "a\n". The bodies of #errors and #new-errors are dropped, so parse errors are not compared.
  auto flush = [&] {
    if (cases.empty() || section.empty()) return;
    TreeCase& c = cases.back();
    std::string joined;
    for (size_t i = 0; i < body.size(); ++i) {
      if (i) joined += '\n';
      joined += body[i];
    }
    if (section == "#data") c.data = joined;
    // The blank line that separates two cases lands in this section, so trailing line breaks are
    // cut and a single one is put back.
    if (section == "#document") {
      while (!joined.empty() && joined.back() == '\n') joined.pop_back();
      c.document = joined + "\n";
    }
    if (section == "#document-fragment") {
      c.fragment = joined;
      c.hasFragment = true;
    }
    body.clear();
  };
  static const std::set<std::string> headers = {
      "#data",      "#errors",    "#new-errors", "#document", "#document-fragment",
      "#script-on", "#script-off"};
  for (const std::string& line : lines) {
    // Input or error text may itself hold a line reading "#data". It starts a new case only at the
    // beginning or after a #document section, the last one of a case; anywhere else it is content.
    if (headers.count(line) && (line != "#data" || section.empty() || section == "#document")) {
      // Must run before a new case is added and before section changes, because flush writes to
      // the last case under the old header.
      flush();
      if (line == "#data") cases.emplace_back();
      // The script headers have no body, so the flavour is set at once. This relies on a #data
      // header having started a case before.
      if (line == "#script-on") cases.back().flavour = scriptOn;
      if (line == "#script-off") cases.back().flavour = scriptOff;
      section = line;
      continue;
    }
    body.push_back(line);
  }
  flush();
  return cases;
}

// Unmarked cases run with scripting off, as the suite's own harness does, unless asked.
bool unmarkedScripting = false;

std::string runTreeCase(const TreeCase& c) {
  bool scripting = c.flavour == scriptOn || (c.flavour == unmarked && unmarkedScripting);
  std::string out;
  if (c.hasFragment) {
    Namespace ns = Namespace::html;
    std::string name = c.fragment;
    // rfind with position 0 tests for a prefix only. "svg path" becomes the name "path" in the SVG
    // namespace, "math mi" becomes "mi" in MathML, and a bare "td" stays an HTML element.
    if (name.rfind("svg ", 0) == 0) {
      ns = Namespace::svg;
      name = name.substr(4);
    } else if (name.rfind("math ", 0) == 0) {
      ns = Namespace::mathml;
      name = name.substr(5);
    }
    Document d = detail::parseFragmentIn(c.data, ns, name, scripting);
    dumpTree(d.root, out);
  } else {
    Document d = parseDocument(c.data, scripting);
    dumpTree(d.root, out);
  }
  return out;
}

// The node after n in tree order, template contents included (they come before the
// template's children); nullptr after the last.
const Node* nextInTreeOrder(const Node* n) {
  // Goes straight to the first node inside the contents, so the node that holds them is not itself
  // a step of the walk. Empty contents fall through to the ordinary children.
  if (const Node* content = templateContentOf(n); content && firstChildOf(content))
    return firstChildOf(content);
  if (firstChildOf(n)) return firstChildOf(n);
  while (n && !nextSiblingOf(n)) {
    n = parentOf(n);  // from a template's content, the template
    if (n && n->kind == NodeKind::element && templateContentOf(n) && firstChildOf(n))
      return firstChildOf(n);
  }
  return n ? nextSiblingOf(n) : nullptr;
}

// The elements of a case's document (by index) whose outer HTML, parsed by parseOuterHtml, gives
// another tree than parsing the text serializeOuter writes: once from an element of a document
// that stays, once taking over the element's document as the snippet view does.
std::vector<uint32_t> outerHtmlMismatches(const TreeCase& c) {
  // Must follow the same scripting rule as runTreeCase, because the setting changes how elements
  // such as noscript are parsed.
  const bool scripting = c.flavour == scriptOn || (c.flavour == unmarked && unmarkedScripting);
  std::vector<uint32_t> mismatches;
  const Document page = parseDocument(c.data, scripting);
  for (const Node* n = page.root; n;) {
    if (n->kind == NodeKind::element) {
      std::string expected, kept, taken;
      // The reference result: write the element out as text and parse that. The temporary Document
      // lives until the end of the statement, long enough for dumpTree to copy what it needs into
      // the string.
      dumpTree(parseDocument(serializeOuter(n), scripting).root, expected);
      dumpTree(parseOuterHtml(n, scripting).root, kept);
      // The second variant gives its document away, while page must survive for the elements still
      // to come. So each element gets a fresh parse of the same input. Parsing the same bytes with
      // the same setting numbers the nodes alike, which lets the index find the counterpart of n.
      Document copy = parseDocument(c.data, scripting);
      const Node* same = copy.root;
      while (indexOf(same) != indexOf(n)) same = nextInTreeOrder(same);
      dumpTree(parseOuterHtml(same, scripting, std::move(copy)).root, taken);
      if (kept != expected || taken != expected) mismatches.push_back(indexOf(n));
    }
    n = nextInTreeOrder(n);
  }
  return mismatches;
}

// ---- Tokenizer cases.

std::string unescapeDouble(const std::string& s, bool& loneSurrogate) {
  // "\uXXXX" sequences in doubly escaped cases, as UTF-16 code units.
  std::string out;
  std::u32string units;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\\' && i + 5 < s.size() + 0 && s[i + 1] == 'u') {
      char32_t u = static_cast<char32_t>(std::stoul(s.substr(i + 2, 4), nullptr, 16));
      i += 6;
      // When the second escape is no low surrogate, i has not moved past it, so the next round
      // reads it as a unit of its own.
      if (u >= 0xD800 && u <= 0xDBFF && i + 5 < s.size() && s[i] == '\\' && s[i + 1] == 'u') {
        char32_t low = static_cast<char32_t>(std::stoul(s.substr(i + 2, 4), nullptr, 16));
        if (low >= 0xDC00 && low <= 0xDFFF) {
          i += 6;
          quenby::text::appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
          continue;
        }
      }
      // The flag is set but never cleared here, so a caller can pass the same variable through
      // many strings and learn whether one of them held a lone half.
      if (u >= 0xD800 && u <= 0xDFFF) loneSurrogate = true;
      quenby::text::appendUtf8(out, u);
      continue;
    }
    out += s[i++];
  }
  return out;
}

std::string tokenString(const rapidjson::Value& v, bool doubleEscaped, bool& lone) {
  // The explicit length matters: cases contain U+0000, and a plain C string would stop there.
  std::string s(v.GetString(), v.GetStringLength());
  return doubleEscaped ? unescapeDouble(s, lone) : s;
}

// Flattens the JSON tokens into strings that actualTokens builds in the same form, so the lists
// can be compared directly. ["StartTag","a",{"b":"c"},true] becomes "S|a|b=c|/". Both sides must
// change together.
std::vector<std::string> expectedTokens(const rapidjson::Value& output, bool doubleEscaped,
                                        bool& lone) {
  std::vector<std::string> tokens;
  std::string chars;
  // Neighbouring character tokens are merged into one entry on both sides, since how a tokenizer
  // cuts a run of text into tokens is not under test.
  auto flushChars = [&] {
    if (!chars.empty()) tokens.push_back("C|" + chars);
    chars.clear();
  };
  for (const auto& t : output.GetArray()) {
    std::string kind = t[0].GetString();
    if (kind == "Character") {
      chars += tokenString(t[1], doubleEscaped, lone);
      continue;
    }
    flushChars();
    if (kind == "StartTag") {
      std::vector<std::pair<std::string, std::string>> attributes;
      for (const auto& m : t[2].GetObject())
        attributes.push_back(
            {tokenString(m.name, doubleEscaped, lone), tokenString(m.value, doubleEscaped, lone)});
      // The order of attributes is not compared; actualTokens sorts its list in the same way.
      std::sort(attributes.begin(), attributes.end());
      std::string s = "S|" + tokenString(t[1], doubleEscaped, lone);
      for (auto& [n, v] : attributes) s += "|" + n + "=" + v;
      if (t.Size() > 3 && t[3].GetBool()) s += "|/";
      tokens.push_back(s);
    } else if (kind == "EndTag") {
      tokens.push_back("E|" + tokenString(t[1], doubleEscaped, lone));
    } else if (kind == "Comment") {
      tokens.push_back("M|" + tokenString(t[1], doubleEscaped, lone));
    } else if (kind == "DOCTYPE") {
      // A missing name or identifier gives "|-" and an empty one "|+", so the two stay distinct.
      // ["DOCTYPE","html",null,null,true] becomes "D|+html|-|-|ok".
      std::string s = "D";
      for (int i = 1; i <= 3; ++i)
        s += t[i].IsNull() ? std::string("|-") : "|+" + tokenString(t[i], doubleEscaped, lone);
      s += t[4].GetBool() ? "|ok" : "|quirks";
      tokens.push_back(s);
    }
  }
  flushChars();
  return tokens;
}

std::vector<std::string> actualTokens(const std::string& input, const std::string& state,
                                      const std::string& lastStartTag) {
  // This document is never filled; it lends its arena to the normalized input and the tokenizer,
  // and so has to stay alive until the last token has been copied out.
  Document holder;
  Arena& arena = *holder.arena;
  std::string_view source = detail::normalizeInput(input, arena);
  detail::Tokenizer tokenizer(source, arena);
  // A state name that matches none of these, "Data state" among them, leaves the tokenizer in the
  // state it was constructed in.
  if (state == "PLAINTEXT state") tokenizer.setState(detail::TokenizerState::plaintext);
  if (state == "RCDATA state") tokenizer.setState(detail::TokenizerState::rcdata);
  if (state == "RAWTEXT state") tokenizer.setState(detail::TokenizerState::rawtext);
  if (state == "Script data state") tokenizer.setState(detail::TokenizerState::scriptData);
  if (state == "CDATA section state") tokenizer.setState(detail::TokenizerState::cdataSection);
  std::string last = arena.copy(lastStartTag).empty() ? std::string() : lastStartTag;
  std::string_view lastView = arena.copy(lastStartTag);
  // In the RCDATA, RAWTEXT and script data states an end tag counts only if its name equals that
  // of the last start tag. A case that begins inside such a state has produced no start tag, so
  // the name is supplied by hand.
  if (!lastStartTag.empty()) tokenizer.setLastStartTag(lastView);
  std::vector<std::string> tokens;
  std::string chars;
  auto flushChars = [&] {
    if (!chars.empty()) tokens.push_back("C|" + chars);
    chars.clear();
  };
  // The bound stops a tokenizer that never reports the end of its input; the tokens gathered so
  // far then go to the comparison.
  for (int guard = 0; guard < 1000000; ++guard) {
    const detail::Token& t = tokenizer.next();
    using detail::TokenKind;
    // The tokenizer reports U+0000 as a kind of its own, while the cases count it as ordinary
    // character data.
    if (t.kind == TokenKind::characters || t.kind == TokenKind::nullCharacter) {
      chars += t.data;
      continue;
    }
    // Comes before the end-of-file check, otherwise text at the very end of the input would be
    // lost.
    flushChars();
    if (t.kind == TokenKind::endOfFile) break;
    if (t.kind == TokenKind::startTag) {
      std::vector<std::pair<std::string, std::string>> attributes;
      for (size_t i = 0; i < t.attributeCount; ++i)
        attributes.push_back(
            {std::string(t.attributes[i].name), std::string(t.attributes[i].value)});
      std::sort(attributes.begin(), attributes.end());
      std::string s = "S|" + std::string(t.name);
      for (auto& [n, v] : attributes) s += "|" + n + "=" + v;
      if (t.selfClosing) s += "|/";
      tokens.push_back(s);
    } else if (t.kind == TokenKind::endTag) {
      tokens.push_back("E|" + std::string(t.name));
    } else if (t.kind == TokenKind::comment) {
      tokens.push_back("M|" + std::string(t.data));
    } else if (t.kind == TokenKind::doctype) {
      std::string s = "D";
      s += t.hasName ? "|+" + std::string(t.name) : std::string("|-");
      s += t.hasPublicId ? "|+" + std::string(t.publicId) : std::string("|-");
      s += t.hasSystemId ? "|+" + std::string(t.systemId) : std::string("|-");
      // The JSON flag states correctness and forceQuirks the opposite, hence the reversed choice
      // compared with expectedTokens.
      s += t.forceQuirks ? "|quirks" : "|ok";
      tokens.push_back(s);
    }
  }
  return tokens;
}

std::string joinTokens(const std::vector<std::string>& tokens) {
  std::string s;
  for (const std::string& t : tokens) s += "  " + t + "\n";
  return s;
}

}  // namespace

// Exit status 2 means wrong usage. Status 1 means that the folder or its cases were not found,
// that an outer HTML comparison differed, or that a case failed that the given list does not name.
int main(int argc, char** argv) {
  // Line buffering also applies when the output goes to a pipe or a file, so the results of
  // finished files are there even if a later case crashes.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string dir;
  std::string knownFile;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--known-failures" && i + 1 < argc)
      knownFile = argv[++i];
    else if (arg == "--verbose")
      verbose = true;
    else if (arg == "--unmarked-scripting")
      unmarkedScripting = true;
    else
      dir = arg;
  }
  if (dir.empty()) {
    std::fprintf(stderr,
                 "usage: html5lib-conformance [--verbose] [--unmarked-scripting] "
                 "[--known-failures FILE] DIR\n");
    return 2;
  }
  if (!fs::is_directory(dir)) {
    std::printf("html5lib tests not found at %s\n", dir.c_str());
    return 1;
  }
  std::set<std::string> known;
  if (!knownFile.empty()) {
    std::istringstream in(readFile(knownFile));
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      // Cuts the reason off at the first space: "a.dat#5 some reason" is kept as "a.dat#5".
      // Without a space, find returns npos and the whole line is kept.
      known.insert(line.substr(0, line.find(' ')));
    }
  }

  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const fs::path& p = entry.path();
    if (p.parent_path().filename() == "scripted") continue;  // these need a script engine
    if (p.extension() == ".dat" && p.parent_path().filename() == "tree-construction")
      files.push_back(p);
    if (p.extension() == ".test" && p.parent_path().filename() == "tokenizer") files.push_back(p);
  }
  // Directory iteration has no fixed order; sorting keeps the reports of two runs comparable.
  std::sort(files.begin(), files.end());
  // Finding no cases is a failure, so that a wrong folder does not pass as a run without errors.
  if (files.empty()) {
    std::printf("no tree-construction or tokenizer cases under %s\n", dir.c_str());
    return 1;
  }

  int total = 0, passedTotal = 0, skipped = 0, outerCases = 0;
  std::vector<std::string> outerMismatches;
  std::vector<std::string> unexpected;
  std::vector<std::string> failures;
  for (const fs::path& path : files) {
    std::string name = path.filename().string();
    Tally tally;
    int number = 0;
    // Must be called exactly once per case run, since it advances the number that the
    // known-failure ids depend on. In a tokenizer file each initial state counts as a case: a
    // first test with two states takes #1 and #2. Skipped cases take no number. The id holds the
    // file name without its folder.
    auto record = [&](Flavour f, bool ok, const std::string& detail) {
      ++number;
      std::string id = name + "#" + std::to_string(number);
      if (ok) {
        ++tally.passed[f];
        return;
      }
      ++tally.failed[f];
      failures.push_back(id);
      if (!known.count(id)) unexpected.push_back(id);
      if (verbose) std::printf("FAIL %s\n%s\n", id.c_str(), detail.c_str());
    };
    std::string text = readFile(path);
    if (path.extension() == ".dat") {
      for (const TreeCase& c : readDat(text)) {
        // Printed before the case runs, so after a crash or a hang the last line names the
        // culprit. record has not advanced the number yet, hence the + 1.
        if (std::getenv("QUENBY_TRACE")) std::fprintf(stderr, "%s#%d\n", name.c_str(), number + 1);
        std::string actual = runTreeCase(c);
        // Fragment cases are left out because outerHtmlMismatches parses the input as a whole
        // document.
        if (!c.hasFragment) {
          ++outerCases;
          for (uint32_t index : outerHtmlMismatches(c))
            outerMismatches.push_back(name + "#" + std::to_string(number + 1) + " element " +
                                      std::to_string(index));
        }
        record(c.flavour, actual == c.document,
               "input:\n" + c.data + "\n" +
                   (c.hasFragment ? "fragment: " + c.fragment + "\n" : "") + "expected:\n" +
                   c.document + "actual:\n" + actual);
      }
    } else {
      rapidjson::Document json;
      json.Parse(text.c_str(), text.size());
      if (json.HasParseError() || !json.HasMember("tests")) continue;  // xmlViolationTests only
      for (const auto& test : json["tests"].GetArray()) {
        bool doubleEscaped = test.HasMember("doubleEscaped") && test["doubleEscaped"].GetBool();
        // Shared by the input and the expected output, so a lone surrogate in either one skips the
        // test in all its states.
        bool lone = false;
        std::string input = tokenString(test["input"], doubleEscaped, lone);
        std::vector<std::string> expected = expectedTokens(test["output"], doubleEscaped, lone);
        std::vector<std::string> states;
        if (test.HasMember("initialStates"))
          for (const auto& s : test["initialStates"].GetArray()) states.push_back(s.GetString());
        else
          states.push_back("Data state");
        std::string lastStartTag =
            test.HasMember("lastStartTag") ? test["lastStartTag"].GetString() : "";
        for (const std::string& state : states) {
          if (lone) {
            // A lone surrogate cannot be written in UTF-8, and the parser takes bytes.
            ++skipped;
            continue;
          }
          std::vector<std::string> actual = actualTokens(input, state, lastStartTag);
          record(unmarked, actual == expected,
                 "input: " + input + "\nstate: " + state + "\nexpected:\n" + joinTokens(expected) +
                     "actual:\n" + joinTokens(actual));
        }
      }
    }
    int passed = tally.passed[0] + tally.passed[1] + tally.passed[2];
    int failed = tally.failed[0] + tally.failed[1] + tally.failed[2];
    total += passed + failed;
    passedTotal += passed;
    std::printf("%s: %d passed, %d failed (script-on %d/%d, script-off %d/%d, unmarked %d/%d)\n",
                name.c_str(), passed, failed, tally.passed[scriptOn],
                tally.passed[scriptOn] + tally.failed[scriptOn], tally.passed[scriptOff],
                tally.passed[scriptOff] + tally.failed[scriptOff], tally.passed[unmarked],
                tally.passed[unmarked] + tally.failed[unmarked]);
  }
  if (skipped)
    std::printf("skipped %d tokenizer cases whose input holds a lone surrogate\n", skipped);
  if (!failures.empty()) {
    std::printf("failing cases:");
    for (const std::string& f : failures) std::printf(" %s", f.c_str());
    std::printf("\n");
  }
  if (!knownFile.empty() && !unexpected.empty()) {
    std::printf("failing cases not in the known-failure list:");
    for (const std::string& f : unexpected) std::printf(" %s", f.c_str());
    std::printf("\n");
  }
  std::printf("conformance total: %d of %d cases pass\n", passedTotal, total);
  for (const std::string& m : outerMismatches)
    std::printf("outer HTML parsed from the nodes differs: %s\n", m.c_str());
  std::printf("outer HTML of every element of %d documents: %zu differ\n", outerCases,
              outerMismatches.size());
  // These differences have no case id, so the known-failure list cannot excuse them.
  if (!outerMismatches.empty()) return 1;
  // Only unlisted failures count against the run; a listed case that passes goes unreported.
  // Without a list, failing cases are printed but the status is still 0.
  if (!knownFile.empty()) return unexpected.empty() ? 0 : 1;
  return 0;
}
