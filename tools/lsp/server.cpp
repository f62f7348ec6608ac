/*
 * Answers language-server requests over JSON-RPC about documents in a Windows-1251 assembler-like
 * language. The thread that calls Handle stores document texts and queues them; a second thread
 * takes them one at a time, runs the translator's passes and builds an immutable Checked result.
 * Diagnostics go out when a check ends, and requests that arrived meanwhile wait in the document
 * until then. Both threads share the document table and the queue under one mutex, which the
 * passes do not hold. When the current text fails to translate, names come from the last version
 * that did, through a map of unchanged lines.
 */
#include "server.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "instruction_guide.h"
#include "language/directives.h"
#include "language/opcodes.h"
#include "message_location.h"
#include "program_view.h"
#include "text_codec.h"

namespace quilm_lsp {
namespace {

using nlohmann::json;

// JSON-RPC and protocol error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;
constexpr int kServerNotInitialized = -32002;

// The protocol's enumerations used here, with the protocol's numbers; they
// go out as those integers.
enum DiagnosticSeverity { kSeverityError = 1, kSeverityWarning = 2, kSeverityInformation = 3 };
enum SymbolKind { kSymbolFunction = 12, kSymbolVariable = 13, kSymbolConstant = 14, kSymbolKey = 20 };
enum CompletionItemKind {
  kCompletionFunction = 3,
  kCompletionVariable = 6,
  kCompletionKeyword = 14,
  kCompletionReference = 18,
  kCompletionConstant = 21,
};

json Position(int line, int character) { return json{{"line", line}, {"character", character}}; }

// The protocol's end position is exclusive, so column 4 with length 3 goes out as 4 to 7. Columns
// are byte offsets in the converted line, which serve as UTF-16 units because a Windows-1251
// character takes one byte there and one unit in the editor.
json Range(const Span &span) {
  return json{{"start", Position(span.line, span.column)},
              {"end", Position(span.line, span.column + span.length)}};
}

// Both ends count: a name at column 4 with length 3 matches characters 4 to 7, so a cursor
// standing just after its last letter still finds it. The length test rejects spans that were
// never filled in.
bool Contains(const Span &span, int line, int character) {
  return span.line == line && character >= span.column && character <= span.column + span.length &&
         span.length > 0;
}

// The message as one line of UTF-8 text, without its line end and trailing blanks.
std::string Message_text(std::string_view cp1251) {
  // The trimming below strips line feeds and blanks in whatever order they stand at the end, since
  // the translator's texts can end in a blank followed by a line feed, as kOutOfMemory does.
  std::string text = To_utf8(cp1251);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Builds the whole list for one version, because publishing replaces what the client showed
// before. The translator's own error comes first, then the server's remarks on text that the
// translator reads differently from what the editor shows.
json Diagnostics(const SourceText &source, const Analysis &analysis) {
  json list = json::array();
  if (!analysis.translated) {
    // The library's Russian text, then its English wording where one is known.
    const ReadMessage read = Read_message(analysis.message, source.bytes);
    // An error whose place could not be read from the message is shown as an empty range at the
    // start of the document, so that it is not lost.
    Span span{0, 0, 0};
    if (read.location) span = Span{read.location->line, read.location->column, read.location->length};
    std::string text = Message_text(analysis.message);
    if (!read.english.empty()) text += "\n" + Message_text(read.english);
    json diagnostic{
        {"range", Range(span)}, {"severity", kSeverityError}, {"source", "quilm"}, {"message", text}};
    if (!read.code.empty()) diagnostic["code"] = read.code;
    list.push_back(std::move(diagnostic));
  }
  // The two vectors run in parallel, one entry per replaced character. The cap of 100 keeps a
  // document in a wholly different script from flooding the client.
  for (std::size_t i = 0; i < source.unmappable_line.size() && i < 100; ++i) {
    const Span span{source.unmappable_line[i], source.unmappable_column[i], 1};
    list.push_back(json{{"range", Range(span)},
                        {"severity", kSeverityWarning},
                        {"source", "quilm-lsp"},
                        {"message", "Знак вне кодовой страницы Windows-1251: транслятор читает '?'"}});
  }
  if (const std::size_t nul = source.bytes.find('\0'); nul != std::string::npos) {
    const std::string_view before(source.bytes.data(), nul);
    const std::vector<std::string> lines = Split_editor_lines(before);
    const Span span{static_cast<int>(lines.size()) - 1, static_cast<int>(lines.back().size()), 1};
    list.push_back(json{{"range", Range(span)},
                        {"severity", kSeverityWarning},
                        {"source", "quilm-lsp"},
                        {"message", "Нулевой байт: транслятор читает текст только до него"}});
  } else if (!source.lines.empty()) {
    const std::string &last = source.lines.back();
    // The last element holds what follows the final line end. Blank or empty, it loses nothing and
    // gets no remark; the severity is information because the text before it is still translated.
    if (last.find_first_not_of(' ') != std::string::npos) {
      const Span span{static_cast<int>(source.lines.size()) - 1, 0, static_cast<int>(last.size())};
      list.push_back(json{{"range", Range(span)},
                          {"severity", kSeverityInformation},
                          {"source", "quilm-lsp"},
                          {"message", "Строка без конца строки: транслятор её не читает"}});
    }
  }
  return list;
}

// --- Names and where they occur -------------------------------------------

struct Occurrence {
  // A name's place in the text together with the declaration it refers to. The declaration is an
  // index into the same Analysis, so it means nothing in another version's list.
  Span at;
  std::size_t declaration;
  bool is_declaration;
};

// Resolves names through a hash index over the declarations. It keeps a reference to the Analysis,
// which must outlive the table; Check_text uses a temporary table and keeps just the occurrence
// list.
class NameTable {
public:
  explicit NameTable(const Analysis &analysis) : analysis_(analysis) {
    for (std::size_t i = 0; i < analysis.declarations.size(); ++i) {
      const Declaration &d = analysis.declarations[i];
      // emplace leaves an existing entry alone, so of two declarations with the same key the first
      // one is what operands resolve to. Arguments and locals are keyed by their function; the
      // other kinds use -1 because their names are shared by the whole document.
      index_.emplace(
          Key(d.kind, d.kind == NameKind::Argument || d.kind == NameKind::Local ? d.function : -1, d.name),
          i);
    }
  }

  // The declaration that an operand of `kind` names in `function`, as the
  // translator resolves it: each kind searches exactly one list.
  std::optional<std::size_t> Resolve(quilm::OperandKind kind, int function, const std::string &name) const {
    // No operand kind leads to NameKind::Global, so a global variable occurs just at its
    // declaration and on its value line. Kinds that hold no name, such as plain numbers, fall to
    // the default and give no occurrence.
    switch (kind) {
    case quilm::OperandKind::Constant: return Find(NameKind::NamedValue, -1, name);
    case quilm::OperandKind::Argument: return Find(NameKind::Argument, function, name);
    case quilm::OperandKind::Local: return Find(NameKind::Local, function, name);
    case quilm::OperandKind::Label: return Find(NameKind::Label, -1, name);
    case quilm::OperandKind::Callee: return Find(NameKind::Function, -1, name);
    default: return std::nullopt;
    }
  }

  // Lists declarations and their value lines first, then the operands in statement order.
  // Occurrence_at returns the first match, so this order decides which one wins where two spans
  // touch.
  std::vector<Occurrence> Occurrences() const {
    std::vector<Occurrence> list;
    for (std::size_t i = 0; i < analysis_.declarations.size(); ++i) {
      const Declaration &d = analysis_.declarations[i];
      list.push_back(Occurrence{d.at, i, true});
      // A declaration without a separate value line keeps the default line of -1 and is skipped
      // here. The value line counts as a use, so References lists it even when declarations are
      // left out.
      if (d.value_at.line >= 0 && d.value_at.length > 0) list.push_back(Occurrence{d.value_at, i, false});
    }
    for (const Statement &statement : analysis_.statements) {
      if (statement.operand.empty()) continue;
      // The opcode row decides which list the operand belongs to, so op_index must be a valid row
      // of OpcodeTable. An operand that resolves to nothing is left out and not reported here.
      const auto kind = quilm::OpcodeTable[statement.op_index].operand_kind;
      if (const auto target = Resolve(kind, statement.function, statement.operand))
        list.push_back(Occurrence{statement.operand_at, *target, false});
    }
    return list;
  }

private:
  // The kind and the function are printed as numbers, so the first two colons end them without
  // doubt and the name may contain colons itself. Local "x" of function 2 and local "x" of
  // function 3 get different keys.
  static std::string Key(NameKind kind, int function, const std::string &name) {
    return std::to_string(static_cast<int>(kind)) + ":" + std::to_string(function) + ":" + name;
  }
  std::optional<std::size_t> Find(NameKind kind, int function, const std::string &name) const {
    const auto found = index_.find(Key(kind, function, name));
    if (found == index_.end()) return std::nullopt;
    return found->second;
  }

  const Analysis &analysis_;
  std::unordered_map<std::string, std::size_t> index_;
};

// One checked version of a document: its text as the translator read it,
// what the passes built, and every occurrence of a name in it.
struct Checked;

// How the lines of an earlier version map to this one: the lines before the
// first difference and after the last one are the same text.
struct LineMap {
  // Counts of equal lines at the top and at the bottom. Their sum does not exceed the shorter
  // version's line count, so the two regions do not overlap.
  int same_before = 0;
  int same_after = 0;
  int old_count = 0;
  int new_count = 0;

  int To_new(int line) const {
    if (line < same_before) return line;
    if (line >= old_count - same_after && line < old_count) return line - old_count + new_count;
    return -1;
  }
  int To_old(int line) const {
    if (line < same_before) return line;
    if (line >= new_count - same_after && line < new_count) return line - new_count + old_count;
    return -1;
  }
};

// The pointed-to parts are const and shared, so copying a Checked is cheap and a copy can be read
// without the mutex. The three pointers are set together; a default-constructed value has them
// null, which is how a document without a translated version is recognised.
struct Checked {
  std::shared_ptr<const SourceText> source;
  std::shared_ptr<const Analysis> analysis;
  std::shared_ptr<const std::vector<Occurrence>> occurrences;
  // For a version that does not translate: the last one that did, and how
  // its lines map to this one's, for names the passes did not reach.
  std::shared_ptr<const Checked> translated;
  // Has meaning only when `translated` is set. It goes from that earlier version, the old side, to
  // this one, the new side.
  LineMap map;
};

// Compares whole lines from both ends. Edits in two distant places therefore leave everything
// between them unmapped, even lines that did not change.
LineMap Map_lines(const SourceText &from, const SourceText &to) {
  LineMap map;
  map.old_count = static_cast<int>(from.lines.size());
  map.new_count = static_cast<int>(to.lines.size());
  const int shorter = std::min(map.old_count, map.new_count);
  while (map.same_before < shorter && from.lines[static_cast<std::size_t>(map.same_before)] ==
                                          to.lines[static_cast<std::size_t>(map.same_before)])
    ++map.same_before;
  // The bound on the sum stops a line from counting in both regions. Going from A A to A A A, the
  // top takes two lines and the bottom none, although the bottom lines match as well.
  while (map.same_before + map.same_after < shorter &&
         from.lines[static_cast<std::size_t>(map.old_count - 1 - map.same_after)] ==
             to.lines[static_cast<std::size_t>(map.new_count - 1 - map.same_after)])
    ++map.same_after;
  return map;
}

// One open document. `current` answers requests only while checked_version equals version;
// otherwise it describes older text, and requests go to `waiting`. The text is replaced by a new
// string on a change, not edited in place, because the checker may still be reading the old one.
struct Document {
  std::shared_ptr<const std::string> text; // UTF-8, as the client holds it
  long version = 0;
  long checked_version = -1; // the version that `current` describes
  Checked current;
  Checked last_translated;   // the last version that translated
  std::vector<json> waiting; // requests that wait for the current version's check
};

std::optional<Occurrence> Occurrence_at(const std::vector<Occurrence> &list, int line, int character) {
  for (const Occurrence &occurrence : list)
    if (Contains(occurrence.at, line, character)) return occurrence;
  return std::nullopt;
}

std::string_view Kind_text(NameKind kind) {
  switch (kind) {
  case NameKind::Function: return "function";
  case NameKind::Argument: return "argument";
  case NameKind::Local: return "local variable";
  case NameKind::NamedValue: return "named value";
  case NameKind::Label: return "label";
  case NameKind::Global: return "global variable";
  }
  return "";
}

// --- Requests -------------------------------------------------------------

json Location(const std::string &uri, const Span &span) { return json{{"uri", uri}, {"range", Range(span)}}; }

// The children array is present even when empty, since Document_symbols appends to it later. The
// range starts out as given; for functions the caller widens it afterwards so that it encloses the
// name and the body.
json Symbol(const Declaration &d, SymbolKind kind, std::string detail, const Span &range) {
  return json{{"name", To_utf8(d.name)}, {"detail", std::move(detail)},   {"kind", kind},
              {"range", Range(range)},   {"selectionRange", Range(d.at)}, {"children", json::array()}};
}

// Functions with their arguments, locals, and the named values and labels
// written inside them; the global variables at the top. A function's range
// runs from its .DEFINE to the line before the next function or global
// declaration, or to the last line.
json Document_symbols(const SourceText &source, const Analysis &analysis) {
  std::vector<int> boundaries; // lines where a function's range ends before
  for (const Declaration &d : analysis.declarations)
    if (d.kind == NameKind::Function || d.kind == NameKind::Global) boundaries.push_back(d.at.line);
  std::sort(boundaries.begin(), boundaries.end());

  json result = json::array();
  std::vector<std::pair<int, std::size_t>> starts; // each function's first line and its place in result
  std::vector<std::size_t> place_of;               // by function index
  for (const Declaration &d : analysis.declarations) {
    if (d.kind != NameKind::Function) continue;
    const auto next = std::upper_bound(boundaries.begin(), boundaries.end(), d.at.line);
    const int end = next != boundaries.end() ? std::max(*next - 1, d.at.line)
                                             : std::max(analysis.line_count - 1, d.at.line);
    // The range reaches the end of its last line. If the translator's line count goes past the
    // lines held here, column 0 is used in place of reading outside the vector.
    const int end_column = static_cast<std::size_t>(end) < source.lines.size()
                               ? static_cast<int>(source.lines[static_cast<std::size_t>(end)].size())
                               : 0;
    json symbol = Symbol(d, kSymbolFunction, "function", d.at);
    symbol["range"] = json{{"start", Position(d.at.line, 0)}, {"end", Position(end, end_column)}};
    // Function indices may come with gaps. The fill value is the place this function is about to
    // take in result, so the entries that owner reads refer to elements that exist.
    if (d.function >= 0 && static_cast<std::size_t>(d.function) >= place_of.size())
      place_of.resize(static_cast<std::size_t>(d.function) + 1, result.size());
    if (d.function >= 0) place_of[static_cast<std::size_t>(d.function)] = result.size();
    starts.emplace_back(d.at.line, result.size());
    result.push_back(std::move(symbol));
  }
  // Functions are declared in source order, so their first lines are sorted.
  const auto owner = [&](const Declaration &d) -> json * {
    // Gives the children array that a declaration belongs in, or null for the top level. Arguments
    // and locals go by their function index; named values and labels go by position, and those
    // written before the first function stay at the top.
    if (d.kind == NameKind::Global) return nullptr;
    if ((d.kind == NameKind::Argument || d.kind == NameKind::Local) && d.function >= 0 &&
        static_cast<std::size_t>(d.function) < place_of.size())
      return &result[place_of[static_cast<std::size_t>(d.function)]]["children"];
    const auto after =
        std::upper_bound(starts.begin(), starts.end(), std::make_pair(d.at.line, ~std::size_t{0}));
    if (after == starts.begin()) return nullptr;
    return &result[std::prev(after)->second]["children"];
  };
  // A second pass, because the first has already placed the functions. Globals are appended after
  // them, so the places kept in `starts` and `place_of` stay right.
  for (const Declaration &d : analysis.declarations) {
    SymbolKind kind = kSymbolVariable;
    switch (d.kind) {
    // This continue applies to the loop, not to the switch: functions are already in the result
    // and must not be added again.
    case NameKind::Function: continue;
    case NameKind::NamedValue: kind = kSymbolConstant; break;
    case NameKind::Label: kind = kSymbolKey; break;
    default: break;
    }
    std::string detail(Kind_text(d.kind));
    if (d.has_value) detail += " = " + To_utf8(d.value_text);
    json symbol = Symbol(d, kind, detail, d.at);
    // The pointer leads into result, and appending a global there may move its elements. It is
    // therefore fetched anew for each declaration and used at once; do not keep it across
    // iterations.
    json *children = owner(d);
    (children != nullptr ? *children : result).push_back(std::move(symbol));
  }
  return result;
}

// The occurrence at a position, in this version or, failing that, in the last
// version that translated (a line that the edit did not touch); `from` tells
// which version answered.
std::optional<Occurrence> Find_occurrence(const Checked &checked, int line, int character,
                                          const Checked *&from) {
  // Set before the first return, so the caller can use it whenever an occurrence comes back. The
  // declaration index in the answer must be looked up in from->analysis, not in checked.analysis.
  from = &checked;
  if (auto here = Occurrence_at(*checked.occurrences, line, character)) return here;
  if (!checked.translated) return std::nullopt;
  // Mapped lines hold identical text in both versions, so the column needs no change. A line
  // inside the edited region maps to -1 and gives no answer from the old version.
  const int old_line = checked.map.To_old(line);
  if (old_line < 0) return std::nullopt;
  from = checked.translated.get();
  return Occurrence_at(*from->occurrences, old_line, character);
}

// A span of the version `from` in the lines of `checked`, if it still stands there.
std::optional<Span> Span_in(const Checked &checked, const Checked *from, Span span) {
  // Identity of the pointer tells whether a mapping is needed. A span from the earlier version is
  // dropped when its line was edited, since its columns may no longer cover the name.
  if (from == &checked) return span;
  span.line = checked.map.To_new(span.line);
  if (span.line < 0) return std::nullopt;
  return span;
}

json Definition(const std::string &uri, const Checked &checked, int line, int character) {
  const Checked *from = nullptr;
  const std::optional<Occurrence> here = Find_occurrence(checked, line, character, from);
  // A null result is the protocol's way to say that nothing was found. The same answer is given
  // when the declaration stood on a line that has since changed.
  if (!here) return nullptr;
  const std::optional<Span> at = Span_in(checked, from, from->analysis->declarations[here->declaration].at);
  if (!at) return nullptr;
  return json::array({Location(uri, *at)});
}

json References(const std::string &uri, const Checked &checked, int line, int character,
                bool include_declaration) {
  const Checked *from = nullptr;
  const std::optional<Occurrence> here = Find_occurrence(checked, line, character, from);
  if (!here) return nullptr;
  json result = json::array();
  // Indices are compared within one version, the one that answered. When that is the earlier
  // version, occurrences on edited lines are left out, so the list may be incomplete until the
  // text translates again.
  for (const Occurrence &occurrence : *from->occurrences)
    if (occurrence.declaration == here->declaration && (include_declaration || !occurrence.is_declaration))
      if (const std::optional<Span> at = Span_in(checked, from, occurrence.at))
        result.push_back(Location(uri, *at));
  return result;
}

// Wraps text in a Markdown code span whose fence is longer than the longest run of backticks
// inside. For a text with two backticks in a row the fence grows to three. The blanks let the text
// begin or end with a backtick.
std::string Markdown_code(std::string_view utf8) {
  std::string fence = "`";
  while (utf8.find(fence) != std::string_view::npos) fence += '`';
  return fence + " " + std::string(utf8) + " " + fence;
}

// Looks for an instruction under the cursor first, then for a name. Instructions come from the
// current version alone, while a name may also be found in the last translated one.
json Hover(const Checked &checked, int line, int character) {
  const Analysis &analysis = *checked.analysis;
  for (const Statement &statement : analysis.statements) {
    if (!Contains(statement.mnemonic, line, character)) continue;
    const quilm::OpcodeEntry &row = quilm::OpcodeTable[statement.op_index];
    char opcode[8];
    // Prints at least two hexadecimal digits: opcode 10 shows as 0x0A.
    std::snprintf(opcode, sizeof opcode, "0x%02X", row.opcode);
    std::string text = "**" + std::string(row.mnemonic) + "** — opcode " + opcode +
                       ", operand: " + std::string(Operand_kind_text(row.operand_kind)) + "\n\n" +
                       std::string(Instruction_description(statement.op_index));
    return json{{"contents", {{"kind", "markdown"}, {"value", text}}}, {"range", Range(statement.mnemonic)}};
  }
  const Checked *from = nullptr;
  const std::optional<Occurrence> here = Find_occurrence(checked, line, character, from);
  if (!here) return nullptr;
  const std::optional<Span> range = Span_in(checked, from, here->at);
  const std::vector<Declaration> &declarations = from->analysis->declarations;
  const Declaration &d = declarations[here->declaration];
  // Empty when the declaration's line was edited since the version that answered; the text then
  // omits the line number and does not show an outdated one. The number printed is one higher, as
  // editors count lines from 1.
  const std::optional<Span> declared = Span_in(checked, from, d.at);
  std::string text = "**" + To_utf8(d.name) + "** — " + std::string(Kind_text(d.kind));
  if ((d.kind == NameKind::Argument || d.kind == NameKind::Local) && d.function >= 0) {
    // The owner is found by function index among the declarations of the version that answered, as
    // indices from different versions cannot be mixed.
    for (const Declaration &f : declarations)
      if (f.kind == NameKind::Function && f.function == d.function) text += " of " + To_utf8(f.name);
  }
  if (declared) text += ", declared on line " + std::to_string(declared->line + 1);
  if (d.has_value) text += "\n\nvalue: " + Markdown_code(To_utf8(d.value_text));
  json hover{{"contents", {{"kind", "markdown"}, {"value", text}}}};
  if (range) hover["range"] = Range(*range);
  return hover;
}

// --- Completion -----------------------------------------------------------

enum class Section { TopLevel, FunctionHeader, TextSection, CodeSection, GlobalBlock, Finished };

// Changes ASCII letters only and ignores the locale, so Windows-1251 bytes above 0x7F pass through
// unchanged.
std::string Folded(std::string_view word) {
  std::string folded(word);
  for (char &c : folded)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return folded;
}

// The first word of a line and, after a label, the statement word: as the
// parser reads them.
struct LineWords {
  // A view into the text given to Words_of, so that text must outlive it. statement_start is an
  // offset in the same text, which must already be without leading blanks.
  std::string_view statement;
  std::size_t statement_start = 0;
  bool has_label = false;
};

// For "abc: xyz 5" the colon at 3 marks a label, the statement starts at 5 and reads "xyz". For
// "xyz 5" the first word is the statement and starts at 0. An empty line gives an empty statement.
LineWords Words_of(std::string_view stored) {
  LineWords words;
  std::size_t end = stored.find_first_of(" :");
  if (end == std::string_view::npos) end = stored.size();
  if (end < stored.size() && stored[end] == ':') {
    words.has_label = true;
    std::size_t at = end + 1;
    // The character right after the colon is passed over whatever it is, so "abc:xyz" gives the
    // statement "yz". Further blanks are then skipped.
    if (at < stored.size()) ++at; // the separator after the colon
    while (at < stored.size() && stored[at] == ' ') ++at;
    words.statement_start = at;
    end = stored.find_first_of(" :", at);
    if (end == std::string_view::npos) end = stored.size();
    words.statement = stored.substr(at, end - at);
  } else {
    words.statement = stored.substr(0, end);
  }
  return words;
}

// Removes leading blanks only. A line of nothing but blanks gives an empty view, which Words_of
// accepts.
std::string_view Stored_text(std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : line.substr(first);
}

// The parser's state before `line`, from the directives above it.
Section Section_before(const SourceText &source, int line) {
  using quilm::Directive;
  // Replays the directives from the top of the document, so the cost grows with the line number. A
  // directive that does not fit the current section changes nothing, and Finished has no way out.
  // The line itself is excluded, so a directive being typed there does not affect its own
  // suggestions.
  Section section = Section::TopLevel;
  for (int i = 0; i < line && static_cast<std::size_t>(i) < source.lines.size(); ++i) {
    const Directive word =
        quilm::Find_directive(Words_of(Stored_text(source.lines[static_cast<std::size_t>(i)])).statement);
    if (word == Directive::Define && (section == Section::TopLevel || section == Section::CodeSection))
      section = Section::FunctionHeader;
    else if (word == Directive::Global && section == Section::TopLevel)
      section = Section::GlobalBlock;
    else if (word == Directive::Text && section == Section::FunctionHeader)
      section = Section::TextSection;
    else if (word == Directive::Code &&
             (section == Section::FunctionHeader || section == Section::TextSection))
      section = Section::CodeSection;
    else if (word == Directive::EndGlob &&
             (section == Section::TextSection || section == Section::GlobalBlock))
      section = Section::TopLevel;
    else if (word == Directive::End && section != Section::TopLevel && section != Section::FunctionHeader)
      section = Section::Finished;
  }
  return section;
}

// The directives that the parser accepts in `section` (the comment mark aside).
std::vector<quilm::Directive> Directives_in(Section section) {
  using quilm::Directive;
  // Must agree with the transitions in Section_before: a directive offered here but not handled
  // there would leave later lines in the wrong section. Var is the exception, as it stays within
  // the function header.
  switch (section) {
  case Section::TopLevel: return {Directive::Define, Directive::Global};
  case Section::FunctionHeader: return {Directive::Var, Directive::Text, Directive::Code};
  case Section::TextSection: return {Directive::Code, Directive::EndGlob, Directive::End};
  case Section::CodeSection: return {Directive::Define, Directive::End};
  case Section::GlobalBlock: return {Directive::EndGlob, Directive::End};
  case Section::Finished: return {};
  }
  return {};
}

std::string_view Directive_word(quilm::Directive directive) {
  for (const quilm::DirectiveEntry &entry : quilm::kDirectives)
    if (entry.id == directive) return entry.word;
  return {};
}

// The function whose span holds `line`: the last one declared at or before it.
std::string Function_at(const Analysis &analysis, int line) {
  // Returns the name and not the index, because Completion looks the function up in two versions
  // whose indices may differ. The name is empty when no function starts at or above the line.
  std::string name;
  int best = -1;
  for (const Declaration &d : analysis.declarations)
    if (d.kind == NameKind::Function && d.at.line <= line && d.at.line > best)
      best = d.at.line, name = d.name;
  return name;
}

// The kind of name that an operand of `kind` names, and its completion kind.
bool Named_by(quilm::OperandKind kind, NameKind &wanted, CompletionItemKind &item_kind) {
  // Sets both outputs or, for kinds that name nothing, neither. The pairs follow
  // NameTable::Resolve, so completion offers a name from the list in which the translator will
  // look for it.
  switch (kind) {
  case quilm::OperandKind::Constant:
    wanted = NameKind::NamedValue, item_kind = kCompletionConstant;
    return true;
  case quilm::OperandKind::Argument:
    wanted = NameKind::Argument, item_kind = kCompletionVariable;
    return true;
  case quilm::OperandKind::Local: wanted = NameKind::Local, item_kind = kCompletionVariable; return true;
  case quilm::OperandKind::Label: wanted = NameKind::Label, item_kind = kCompletionReference; return true;
  case quilm::OperandKind::Callee: wanted = NameKind::Function, item_kind = kCompletionFunction; return true;
  default: return false;
  }
}

// Offers every declared name of kind `wanted` (arguments and locals: of
// `function` only) that `seen` does not hold yet.
void Offer_names(const Analysis &analysis, NameKind wanted, CompletionItemKind item_kind,
                 const std::string &function, std::set<std::string> &seen, json &items, const json &range) {
  // The value -2 matches no declaration, since -1 already stands for having no owner. If the
  // function is not in this analysis, no arguments or locals are offered from it.
  int function_index = -2;
  for (const Declaration &d : analysis.declarations)
    if (d.kind == NameKind::Function && d.name == function) function_index = d.function;
  for (const Declaration &d : analysis.declarations) {
    if (d.kind != wanted) continue;
    if ((wanted == NameKind::Argument || wanted == NameKind::Local) && d.function != function_index) continue;
    // Call this for the current version first: the name seen first stays, with its value text, and
    // the same name from the earlier version is skipped.
    if (!seen.insert(d.name).second) continue;
    const std::string label = To_utf8(d.name);
    std::string detail(Kind_text(d.kind));
    if (d.has_value) detail += " = " + To_utf8(d.value_text);
    items.push_back(json{{"label", label},
                         {"kind", item_kind},
                         {"detail", detail},
                         {"textEdit", {{"range", range}, {"newText", label}}}});
  }
}

// Works on the text before the cursor only. If the cursor touches the statement word it offers
// directives, mnemonics or names for a value line; if it is in the first word after a mnemonic it
// offers names that fit the operand kind. Elsewhere the list is empty.
json Completion(const Checked &current, int line, int character) {
  json items = json::array();
  const SourceText &source = *current.source;
  if (line < 0 || static_cast<std::size_t>(line) >= source.lines.size()) return items;
  const std::string &text = source.lines[static_cast<std::size_t>(line)];
  // The client's column is forced into the line: a negative one becomes 0 and one past the end
  // becomes the line's length.
  const std::size_t cursor = std::min(static_cast<std::size_t>(std::max(character, 0)), text.size());
  const std::string_view before(text.data(), cursor);
  // The number of leading blanks, added back by word_range to turn offsets in `stored` into
  // columns. With two blanks, "ab" and the cursor at 4, the range is 2 to 4. It ends at the
  // cursor, so text to its right is kept.
  const std::size_t blanks =
      before.find_first_not_of(' ') == std::string_view::npos ? before.size() : before.find_first_not_of(' ');
  const std::string_view stored = before.substr(blanks);
  const LineWords words = Words_of(stored);
  const Section section = Section_before(source, line);
  const auto word_range = [&](std::size_t start) {
    return json{{"start", Position(line, static_cast<int>(blanks + start))},
                {"end", Position(line, static_cast<int>(cursor))}};
  };
  // Equal to the length of `stored` when nothing follows the statement word, meaning the cursor is
  // still in it. In "abc: xy" the word starts at 5 and ends at 7, the full length. On a blank line
  // both are 0, so the full choice is offered.
  const std::size_t statement_end = words.statement_start + words.statement.size();
  if (statement_end == stored.size()) {
    // The cursor is in the statement word: directives, and mnemonics in code.
    const json range = word_range(words.statement_start);
    for (const quilm::Directive id : Directives_in(section)) {
      const std::string_view directive = Directive_word(id);
      items.push_back(json{{"label", directive},
                           {"kind", kCompletionKeyword},
                           {"textEdit", {{"range", range}, {"newText", directive}}}});
    }
    if (section == Section::CodeSection) {
      for (int i = 0; i < quilm::kOpcodeCount; ++i) {
        const quilm::OpcodeEntry &row = quilm::OpcodeTable[i];
        const std::string_view mnemonic = row.mnemonic;
        items.push_back(
            json{{"label", mnemonic},
                 {"kind", kCompletionKeyword},
                 {"detail", std::string("operand: ") + std::string(Operand_kind_text(row.operand_kind))},
                 {"documentation", Instruction_description(i)},
                 {"textEdit", {{"range", range}, {"newText", mnemonic}}}});
      }
    }
    // A value line gives a value to a declared name: the function's arguments
    // and locals in its text section, the global variables in the global block.
    std::set<std::string> seen;
    const std::string function = Function_at(*current.analysis, line);
    // Offers the current version's names and then those of the last translated one, which may hold
    // names that an error in the current text kept the passes from reaching. `seen` is shared by
    // the calls, so a name offered once, say as a local, does not return as an argument.
    const auto offer = [&](NameKind kind) {
      Offer_names(*current.analysis, kind, kCompletionVariable, function, seen, items, range);
      if (current.translated)
        Offer_names(*current.translated->analysis, kind, kCompletionVariable, function, seen, items, range);
    };
    if (section == Section::TextSection) {
      offer(NameKind::Local);
      offer(NameKind::Argument);
    } else if (section == Section::GlobalBlock) {
      offer(NameKind::Global);
    }
    return items;
  }
  if (section != Section::CodeSection || statement_end >= stored.size()) return items;
  // After the mnemonic: the operand word, if the cursor is in the first word after it.
  const std::uint8_t index = quilm::Find_opcode(Folded(words.statement));
  // An instruction that takes no operand gets no suggestions, and neither does a word that is no
  // mnemonic.
  if (index == quilm::kOpcodeNotFound || quilm::OpcodeTable[index].has_operand <= 0) return items;
  const std::string_view after = stored.substr(statement_end);
  const std::size_t operand_start = after.find_first_not_of(' ');
  // For "ab cd" the rest is " cd", so start is 1 and the replaced word begins at 2 + 1 = 3. With
  // blanks alone after the mnemonic, start is the full length and the new text goes in at the
  // cursor.
  const std::size_t start = operand_start == std::string_view::npos ? after.size() : operand_start;
  // A blank after the operand's start means that the cursor has left the first word, where a name
  // no longer belongs.
  if (after.substr(start).find(' ') != std::string_view::npos) return items;
  const json range = word_range(statement_end + start);
  NameKind wanted = NameKind::Label;
  CompletionItemKind item_kind = kCompletionReference;
  if (!Named_by(quilm::OpcodeTable[index].operand_kind, wanted, item_kind)) return items;
  std::set<std::string> seen;
  const std::string function = Function_at(*current.analysis, line);
  Offer_names(*current.analysis, wanted, item_kind, function, seen, items, range);
  // Names that the passes did not reach before an error, from the last
  // version that translated.
  if (current.translated)
    Offer_names(*current.translated->analysis, wanted, item_kind, function, seen, items, range);
  return items;
}

// --- Incremental changes, should a client send them ------------------------

// The byte offset in UTF-8 `text` of a protocol position (UTF-16 columns).
std::size_t Offset_of(const std::string &text, long line, long character) {
  std::size_t at = 0;
  for (long l = 0; l < line && at < text.size(); ++at)
    if (text[at] == '\n' || (text[at] == '\r' && (at + 1 >= text.size() || text[at + 1] != '\n'))) ++l;
  // A four-byte UTF-8 sequence counts as two units, a shorter one as one, so after one Cyrillic
  // letter the column is 1 and the offset 2. The walk stops at the line end, which clamps a column
  // that is too large.
  for (long units = 0; units < character && at < text.size() && text[at] != '\n' && text[at] != '\r';) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    units += size == 4 ? 2 : 1;
    at = std::min(text.size(), at + size);
  }
  return at;
}

// No message of the protocol nests deeper; copying or writing a deeper value
// would recurse as deep as the client likes.
constexpr int kDeepestNesting = 128;

// Whether the brackets of a JSON text, outside its strings, nest deeper.
bool Nested_too_deep(std::string_view body) {
  // A scan without recursion, run before the parser builds a value. Depth 128 passes and 129 does
  // not. Kinds of bracket are not matched up here, since json::parse rejects unbalanced text
  // afterwards.
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (in_string) {
      // Steps over the escaped character, so an escaped quote does not end the string and brackets
      // after it are not counted.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kDeepestNesting) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// "Ошибка - Мало памяти \n" in Windows-1251, the translator's own words.
constexpr std::string_view kOutOfMemory =
    "\xCE\xF8\xE8\xE1\xEA\xE0 - \xCC\xE0\xEB\xEE \xEF\xE0\xEC\xFF\xF2\xE8 \n";

// Converts a document, runs the passes over it and gathers what requests need.
Checked Check_text(const std::string &utf8, json &diagnostics) {
  // Runs without the mutex, on the checker thread. The order is fixed: the passes need the
  // converted text, and the occurrences need what the passes built.
  auto source = std::make_shared<const SourceText>(Convert_document(utf8));
  auto analysis = std::make_shared<const Analysis>(Analyse_document(*source));
  auto occurrences = std::make_shared<const std::vector<Occurrence>>(NameTable(*analysis).Occurrences());
  diagnostics = Diagnostics(*source, *analysis);
  Checked checked;
  checked.source = std::move(source);
  checked.analysis = std::move(analysis);
  checked.occurrences = std::move(occurrences);
  return checked;
}

} // namespace

// --- The server's state and its two threads ---------------------------------

struct Server::State {
  // Called from both threads, sometimes with the mutex held and sometimes not. The callable must
  // therefore cope with concurrent calls, and it must not call back into the server.
  std::function<void(const std::string &)> write;
  // These flags up to exit_code are read and written without the mutex. They belong to the thread
  // that calls Handle, and the checker does not touch them, so Finished and Exit_code should be
  // asked from that same thread.
  bool initialized = false;
  bool shutdown = false;
  bool finished = false;
  int exit_code = 1;

  std::mutex mutex; // guards everything below
  std::condition_variable wake;
  std::map<std::string, Document> documents;
  // Documents whose latest version awaits a check, in the order they changed:
  // one edited without pause does not keep the others waiting.
  std::deque<std::string> pending;
  std::set<std::string> queued; // the documents in `pending`

  // The caller must hold the mutex. A document already in the queue keeps its place: changes to a,
  // b and again a leave the order a, b, and a is then checked with its newest text.
  void Queue(const std::string &uri) {
    if (queued.insert(uri).second) pending.push_back(uri);
    wake.notify_one();
  }
  bool stopping = false;
  // Must be joined before the State is destroyed, as its loop uses the State through a plain
  // pointer.
  std::thread checker;

  // Bytes that are not valid UTF-8 are replaced in the output; with the default handler dump would
  // throw instead. Text outside ASCII goes out unescaped.
  void Send(const json &message) { write(message.dump(-1, ' ', false, json::error_handler_t::replace)); }
  void Reply(const json &id, json result) {
    Send(json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
  }
  void Reply_error(const json &id, int code, std::string_view text) {
    Send(json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", text}}}});
  }
  // The version tells the client which text the list describes. It is left out when a closed
  // document's list is cleared with an empty array.
  void Publish(const std::string &uri, std::optional<long> version, json diagnostics) {
    json params{{"uri", uri}, {"diagnostics", std::move(diagnostics)}};
    if (version) params["version"] = *version;
    Send(json{
        {"jsonrpc", "2.0"}, {"method", "textDocument/publishDiagnostics"}, {"params", std::move(params)}});
  }

  void Check_loop();
  void Answer(const json &request, const Document &document);
  void Handle(const json &message);
  void Handle_notification(const std::string &method, const json &params);
};

// One check at a time: the model exists once per process.
void Server::State::Check_loop() {
  std::unique_lock lock(mutex);
  for (;;) {
    // The predicate also covers a wake-up that came before the wait began, since the state is
    // tested before sleeping. The wait gives up the mutex and holds it again on return.
    wake.wait(lock, [this] { return stopping || !pending.empty(); });
    // Stopping comes before the queue: documents still pending at shutdown are not checked.
    if (stopping) return;
    const std::string uri = pending.front();
    pending.pop_front();
    // Removed before the check starts, so a change that arrives while it runs queues the document
    // again.
    queued.erase(uri);
    const auto found = documents.find(uri);
    if (found == documents.end()) continue;
    // Text, version and earlier result are taken while the mutex is held. Copying the shared
    // pointer keeps this string alive if a change puts a new one in the document meanwhile.
    const std::shared_ptr<const std::string> text = found->second.text;
    const long version = found->second.version;
    const Checked earlier = found->second.last_translated;
    // The passes may take long, so they run unlocked and the other thread can go on accepting
    // changes and requests.
    lock.unlock();

    Checked checked;
    json diagnostics;
    try {
      checked = Check_text(*text, diagnostics);
    } catch (...) {
      // Memory ran out outside the translator's guard: say so, as it would.
      auto failed = std::make_shared<Analysis>();
      failed->message = kOutOfMemory;
      checked.source = std::make_shared<const SourceText>();
      checked.analysis = failed;
      checked.occurrences = std::make_shared<const std::vector<Occurrence>>();
      diagnostics = json::array({json{{"range", Range(Span{0, 0, 0})},
                                      {"severity", kSeverityError},
                                      {"source", "quilm"},
                                      {"message", Message_text(kOutOfMemory)}}});
    }
    // `earlier` is empty until some version has translated. Only translated versions are stored in
    // last_translated, and those have no `translated` of their own, so the link is one step deep
    // and old versions do not pile up.
    if (!checked.analysis->translated && earlier.analysis && earlier.source && checked.source) {
      checked.translated = std::make_shared<const Checked>(earlier);
      checked.map = Map_lines(*earlier.source, *checked.source);
    }

    lock.lock();
    // Looked up again, because the entry may have been erased while the mutex was free and the
    // earlier iterator may no longer be valid.
    const auto now = documents.find(uri);
    // A newer version, or a closed document, makes this result worthless.
    if (now == documents.end() || now->second.version != version) continue;
    Document &document = now->second;
    document.checked_version = version;
    // Copied before the next line moves `checked` away. The copy shares the same parts, so nothing
    // large is duplicated.
    if (checked.analysis->translated) document.last_translated = checked;
    document.current = std::move(checked);
    std::vector<json> waiting = std::move(document.waiting);
    document.waiting.clear();
    // Sent with the mutex held, so didClose cannot publish its empty list between the version test
    // and this message and then be overtaken by old diagnostics.
    Publish(uri, version, std::move(diagnostics));
    for (const json &request : waiting) Answer(request, document);
  }
}

// Answers a request about a document whose current version has been checked.
void Server::State::Answer(const json &request, const Document &document) {
  // Called with the mutex held, from either thread. The members id, method and params must exist,
  // because indexing a const json does not create them; State::Handle builds the request with the
  // three of them.
  const json &id = request["id"];
  try {
    const std::string method = request["method"];
    const json &params = request["params"];
    const std::string uri = params.at("textDocument").at("uri");
    const Analysis &analysis = *document.current.analysis;
    if (method == "textDocument/documentSymbol")
      return Reply(id, Document_symbols(*document.current.source, analysis));
    // Read after documentSymbol is handled, because that request carries no position. A missing or
    // mistyped field throws and becomes an invalid-params error below.
    const int line = params.at("position").at("line");
    const int character = params.at("position").at("character");
    if (method == "textDocument/definition")
      return Reply(id, Definition(uri, document.current, line, character));
    if (method == "textDocument/references") {
      bool include = true;
      // References include the declaration unless the client says otherwise.
      if (params.contains("context")) include = params["context"].value("includeDeclaration", true);
      return Reply(id, References(uri, document.current, line, character, include));
    }
    if (method == "textDocument/hover") return Reply(id, Hover(document.current, line, character));
    if (method == "textDocument/completion") return Reply(id, Completion(document.current, line, character));
  } catch (const json::exception &error) {
    return Reply_error(id, kInvalidParams, error.what());
  }
  // State::Handle lets through the methods in kDocumentRequests only. A new method must be added
  // both there and above, or it ends in this error.
  Reply_error(id, kMethodNotFound, "unknown method");
}

// Takes the mutex itself, so the caller must not hold it. Missing or mistyped fields throw json
// exceptions, which State::Handle catches and drops.
void Server::State::Handle_notification(const std::string &method, const json &params) {
  if (method == "textDocument/didOpen") {
    const json &item = params.at("textDocument");
    const std::string uri = item.at("uri");
    const std::lock_guard lock(mutex);
    Document &document = documents[uri];
    document.text = std::make_shared<const std::string>(item.at("text").get<std::string>());
    document.version = item.value("version", 0L);
    // Opening a document again may bring a version number that was already checked. Resetting this
    // makes requests wait for the new text's check.
    document.checked_version = -1;
    Queue(uri);
  } else if (method == "textDocument/didChange") {
    const std::string uri = params.at("textDocument").at("uri");
    const json &changes = params.at("contentChanges");
    const std::lock_guard lock(mutex);
    const auto found = documents.find(uri);
    if (found == documents.end()) return; // a change of a document never opened is ignored
    Document &document = found->second;
    // Changes are applied to a copy. If one of them is malformed, the exception leaves the stored
    // text and version as they were.
    std::string text = *document.text;
    // Each change refers to the text left by the ones before it, so the order must be kept and
    // offsets computed anew each time.
    for (const json &change : changes) {
      if (!change.contains("range")) {
        text = change.at("text").get<std::string>();
        continue;
      }
      const json &range = change["range"];
      const std::size_t start =
          Offset_of(text, range.at("start").at("line"), range.at("start").at("character"));
      // Keeps the end from lying before the start; otherwise the unsigned length end - start would
      // wrap round to a huge number.
      const std::size_t end =
          std::max(start, Offset_of(text, range.at("end").at("line"), range.at("end").at("character")));
      text.replace(start, end - start, change.at("text").get<std::string>());
    }
    document.text = std::make_shared<const std::string>(std::move(text));
    const json &versioned = params["textDocument"];
    // Without a usable version the number is raised by one, so that it differs from the one last
    // checked and requests wait for the new text.
    document.version = versioned.contains("version") && versioned["version"].is_number_integer()
                           ? versioned["version"].get<long>()
                           : document.version + 1;
    Queue(uri);
  } else if (method == "textDocument/didClose") {
    const std::string uri = params.at("textDocument").at("uri");
    std::vector<json> waiting;
    {
      const std::lock_guard lock(mutex);
      const auto found = documents.find(uri);
      if (found == documents.end()) return;
      waiting = std::move(found->second.waiting);
      documents.erase(found);
      // Still queued, it is skipped when its turn comes: the document is gone.
      for (const json &request : waiting) Reply(request["id"], nullptr);
      // An empty list clears the closed document's remarks in the client. The waiting requests
      // were answered with null first, so none of them is left open.
      Publish(uri, std::nullopt, json::array());
    }
  }
  // Every other notification ("initialized", "$/...", didSave, ...) needs nothing.
}

// Tests the message's shape first, then the server's stage (before initialize, running, after
// shutdown), and looks at documents last. Requests get an answer at each of these points;
// notifications are dropped in silence.
void Server::State::Handle(const json &message) {
  if (!message.is_object()) return Reply_error(nullptr, kInvalidRequest, "not a JSON-RPC message");
  const bool has_id = message.contains("id");
  if (!message.contains("method")) {
    // A response to a request of ours: the server sends none, so it is dropped.
    if (!has_id && !message.contains("result") && !message.contains("error"))
      Reply_error(nullptr, kInvalidRequest, "no method");
    return;
  }
  // The conditional makes a temporary, which the const reference keeps alive to the end of the
  // function. Without an id it holds null.
  const json &id_value = has_id ? message["id"] : json(nullptr);
  // A fraction, a null or an object is refused as an id. The error goes out with a null id, since
  // the given one cannot be used.
  if (has_id && !id_value.is_number_integer() && !id_value.is_string())
    return Reply_error(nullptr, kInvalidRequest, "bad id");
  if (!message["method"].is_string())
    return has_id ? Reply_error(id_value, kInvalidRequest, "bad method") : void();
  const std::string method = message["method"];
  const json params = message.contains("params") ? message["params"] : json::object();

  // Handled before the initialized test, so the client can end the server at any stage. The exit
  // code is 0 only if a shutdown request came before.
  if (method == "exit") {
    finished = true;
    exit_code = shutdown ? 0 : 1;
    return;
  }
  if (!initialized) {
    if (method != "initialize") {
      if (has_id) Reply_error(id_value, kServerNotInitialized, "the server is not initialized");
      return;
    }
    if (!has_id) return;
    initialized = true;
    // Sync kind 1 asks for the full text with each change, though didChange also takes ranges. The
    // dot triggers completion because directives such as .DEFINE begin with one.
    json capabilities{
        {"positionEncoding", "utf-16"},
        {"textDocumentSync", {{"openClose", true}, {"change", 1}}},
        {"documentSymbolProvider", true},
        {"definitionProvider", true},
        {"referencesProvider", true},
        {"hoverProvider", true},
        {"completionProvider", {{"triggerCharacters", json::array({"."})}}},
    };
    return Reply(id_value, json{{"capabilities", std::move(capabilities)},
                                {"serverInfo", {{"name", "quilm-lsp"}, {"version", "1.0.0"}}}});
  }
  if (!has_id) {
    if (shutdown) return;
    try {
      Handle_notification(method, params);
    } catch (const json::exception &) {
      // A malformed notification gets no answer, as the protocol has it.
    }
    return;
  }
  if (shutdown) return Reply_error(id_value, kInvalidRequest, "the server is shutting down");
  if (method == "initialize") return Reply_error(id_value, kInvalidRequest, "already initialized");
  if (method == "shutdown") {
    shutdown = true;
    return Reply(id_value, nullptr);
  }
  static const std::set<std::string> kDocumentRequests = {
      "textDocument/documentSymbol", "textDocument/definition", "textDocument/references",
      "textDocument/hover", "textDocument/completion"};
  if (kDocumentRequests.count(method) == 0) return Reply_error(id_value, kMethodNotFound, "unknown method");
  // A copy of its own, because the request may wait in the document long after the message is
  // gone.
  json request{{"id", id_value}, {"method", method}, {"params", params}};
  std::string uri;
  try {
    uri = params.at("textDocument").at("uri").get<std::string>();
  } catch (const json::exception &error) {
    return Reply_error(id_value, kInvalidParams, error.what());
  }
  const std::lock_guard lock(mutex);
  const auto found = documents.find(uri);
  if (found == documents.end()) return Reply(id_value, nullptr); // a document the client never opened
  Document &document = found->second;
  // Equal numbers mean that `current` describes the present text, so the answer goes out at once
  // on this thread. Otherwise the request joins `waiting`; opening and changing a document both
  // queue a check, and Check_loop answers the list when it ends.
  if (document.checked_version == document.version)
    Answer(request, document);
  else
    document.waiting.push_back(std::move(request)); // answered when its check is done
}

Server::Server(std::function<void(const std::string &)> write) : state_(std::make_unique<State>()) {
  state_->write = std::move(write);
  // Started after `write` is set, since the loop sends through it. The lambda holds the State's
  // address, which stays the same because the State lives on the heap.
  state_->checker = std::thread([state = state_.get()] { state->Check_loop(); });
}

Server::~Server() {
  {
    // Setting the flag under the mutex keeps it from slipping in between the checker's test and
    // its sleep, where the wake-up would be missed. The join then waits for a running check to
    // finish, as nothing interrupts the passes.
    const std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_one();
  state_->checker.join();
}

void Server::Handle(std::string_view body) {
  // The depth is tested on the raw text, before anything is built from it. At this point no id is
  // known, so the error carries null.
  if (Nested_too_deep(body)) return state_->Reply_error(nullptr, kParseError, "JSON nested too deep");
  // With exceptions turned off the parser returns a discarded value for malformed text, which the
  // next line tests.
  const json message = json::parse(body.begin(), body.end(), nullptr, false);
  if (message.is_discarded()) return state_->Reply_error(nullptr, kParseError, "malformed JSON");
  try {
    state_->Handle(message);
  } catch (const std::exception &error) {
    // Only a request can be answered with an error: a notification has no id, and a response has
    // no method.
    if (message.is_object() && message.contains("id") && message.contains("method"))
      state_->Reply_error(message["id"], kInternalError, error.what());
  }
}

bool Server::Finished() const { return state_->finished; }
// Stays 1 until an exit notification follows a shutdown, so a connection that simply ends counts
// as a failure.
int Server::Exit_code() const { return state_->exit_code; }

} // namespace quilm_lsp
