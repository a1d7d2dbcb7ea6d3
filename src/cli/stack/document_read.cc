// Reading stack documents. libfyaml parses the text into events; what a scalar means (the
// YAML core schema, with dates read as points in time), the checks that keep hostile input
// harmless and the value built are ours (document_scalar.cc, document_build.cc), each applied
// as its event arrives, so that nothing is held beyond the value itself and a limit stops the
// reading where it is passed. This file holds the parser's side: its set-up, its events and
// its places and errors as the document's.
#include "cli/stack/document_read.h"

#include <libfyaml.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/stack/document.h"
#include "cli/stack/document_build.h"
#include "vyr/base/errors.h"
#include "vyr/base/strings.h"

namespace vyr::cli {

namespace detail {

DocMark markAt(std::string_view text, std::size_t at) {
  std::size_t lineStart = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
  lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
  if (lineStart == 0 && base::HasPrefix(text, "\xEF\xBB\xBF") && at >= 3) lineStart = 3;
  auto lines =
      std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(lineStart), '\n');
  return DocMark{static_cast<int>(lines),
                 static_cast<int>(base::RuneCount(text.substr(lineStart, at - lineStart)))};
}

std::string docPlace(const DocMark& m) {
  return fmt::format("line {}, column {}", m.line + 1, m.column + 1);
}

base::Error invalidDoc(std::string_view detail) {
  return base::usageErrorf("invalid stack document: {}", detail);
}

base::Error docTooDeep() {
  return invalidDoc(fmt::format("nested deeper than {} levels", kStackDocMaxDepth));
}

}  // namespace detail

using base::Error;
using base::Result;
using detail::DocMark;
using detail::docPlace;
using detail::invalidDoc;
using detail::markAt;

namespace {

// YAML allows a NUL character nowhere in a document; a document holding one is refused with
// the place of the first.
Error refuseNUL(std::string_view data) {
  std::size_t at = data.find('\0');
  if (at == std::string_view::npos) return {};
  return invalidDoc(fmt::format("{}: a NUL character is not allowed", docPlace(markAt(data, at))));
}

struct ParserFree {
  void operator()(fy_parser* p) const { fy_parser_destroy(p); }
};
struct DiagFree {
  void operator()(fy_diag* d) const { fy_diag_destroy(d); }
};

void quietDiag(fy_diag*, void*, const char*, size_t) {}

std::string_view tokenText(fy_token* t) {
  if (t == nullptr) return {};
  size_t len = 0;
  const char* s = fy_token_get_text(t, &len);
  return s ? std::string_view(s, len) : std::string_view();
}

// The text of a single-quoted scalar whose content (between its quotes) is src: two quotes
// stand for one, the blanks around a line break go and the break becomes a space, or each
// further break one line break. Read here from the document: the YAML library's own
// formatting of such a scalar misplaces its quotes where several '' follow one another and
// leaves a buffer unfreed for each. Content without quotes or breaks is its own text, and
// buf (kept from scalar to scalar) holds any other.
std::string_view singleQuotedText(std::string_view src, std::string& buf) {
  if (src.find_first_of("'\r\n") == std::string_view::npos) return src;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  auto lineBreak = [](char c) { return c == '\n' || c == '\r'; };
  buf.clear();
  const std::size_t n = src.size();
  for (std::size_t i = 0; i < n;) {
    const char c = src[i];
    if (c == '\'') {
      buf.push_back('\'');
      i += i + 1 < n && src[i + 1] == '\'' ? 2 : 1;
    } else if (blank(c)) {
      std::size_t j = i;
      while (j < n && blank(src[j])) ++j;
      if (j == n || !lineBreak(src[j])) buf.append(src.substr(i, j - i));
      i = j;
    } else if (lineBreak(c)) {
      std::size_t breaks = 0;
      while (i < n && lineBreak(src[i])) {
        i += src[i] == '\r' && i + 1 < n && src[i + 1] == '\n' ? 2 : 1;
        ++breaks;
        while (i < n && blank(src[i])) ++i;
      }
      if (breaks == 1) {
        buf.push_back(' ');
      } else {
        buf.append(breaks - 1, '\n');
      }
    } else {
      std::size_t j = src.find_first_of("' \t\r\n", i);
      if (j == std::string_view::npos) j = n;
      buf.append(src.substr(i, j - i));
      i = j;
    }
  }
  return buf;
}

// The text of a block scalar (literal "|" or folded ">") read from the document as the
// common YAML readers read it: libfyaml drops the first line break of a block that begins with
// empty lines and holds only blanks and tabs besides, and leaves a NUL after it when the block
// is stripped. header is the place of the indicator, body the start of the line after the
// header, end the end of the block as the parser found it, parent the indentation of the block
// collection that holds the scalar (-1 at the top). Line breaks are "\n", "\r\n" and "\r",
// each read as "\n". False, with buf undefined, when the parser's block holds text this
// reading leaves out, or the reverse: the parser's own reading of the document then stands.
bool blockText(std::string_view doc, std::size_t header, std::size_t body, std::size_t end,
               int parent, std::string& buf) {
  const std::size_t n = doc.size();
  const bool folded = doc[header] == '>';
  int chomp = 0;  // -1 strips the final line break, 1 keeps the trailing empty lines too
  int increment = 0;
  for (std::size_t i = header + 1; i < body; ++i) {
    if (doc[i] == '-' || doc[i] == '+') {
      chomp = doc[i] == '-' ? -1 : 1;
    } else if (doc[i] >= '1' && doc[i] <= '9') {
      increment = doc[i] - '0';
    } else {
      break;
    }
  }
  auto breakLength = [&](std::size_t j) -> std::size_t {
    if (j >= n) return 0;
    if (doc[j] == '\n') return 1;
    if (doc[j] == '\r') return j + 1 < n && doc[j + 1] == '\n' ? 2 : 1;
    return 0;
  };
  std::size_t i = body;
  int column = 0;          // the blanks taken at the start of the current line
  std::size_t breaks = 0;  // the empty lines before the current one
  int indent = std::max(parent + 1, 1);
  // Takes the empty lines ahead, each up to the block's indentation.
  auto takeEmptyLines = [&] {
    breaks = 0;
    for (;;) {
      while (column < indent && i < n && doc[i] == ' ') {
        ++i;
        ++column;
      }
      std::size_t len = breakLength(i);
      if (len == 0) return;
      i += len;
      column = 0;
      ++breaks;
    }
  };
  if (increment > 0) {
    indent += increment - 1;
    takeEmptyLines();
  } else {
    // The indentation is the widest run of blanks before the first line that holds more.
    int widest = 0;
    for (;;) {
      if (i < n && doc[i] == ' ') {
        ++i;
        widest = std::max(widest, ++column);
      } else if (std::size_t len = breakLength(i)) {
        i += len;
        column = 0;
        ++breaks;
      } else {
        break;
      }
    }
    indent = std::max(indent, widest);
  }
  buf.clear();
  bool endsInBreak = false;
  std::size_t textEnd = 0;  // the end of the last character not a blank or tab taken
  while (column == indent && i < n) {
    buf.append(breaks, '\n');
    const bool leadsWithText = doc[i] != ' ' && doc[i] != '\t';
    std::size_t e = doc.find_first_of("\r\n", i);
    if (e == std::string_view::npos) e = n;
    buf.append(doc.substr(i, e - i));
    std::size_t last = doc.substr(i, e - i).find_last_not_of(" \t");
    if (last != std::string_view::npos) textEnd = i + last + 1;
    std::size_t len = breakLength(e);
    i = e + len;
    column = 0;
    endsInBreak = len > 0;
    takeEmptyLines();
    if (column != indent || i >= n) break;
    // Folding joins two lines of text with a space, or with the empty lines between them;
    // a line that begins with a blank or tab keeps its line breaks.
    if (folded && leadsWithText && doc[i] != ' ' && doc[i] != '\t') {
      if (breaks == 0) buf.push_back(' ');
    } else {
      buf.push_back('\n');
    }
  }
  if (chomp >= 0 && endsInBreak) buf.push_back('\n');
  if (chomp > 0) buf.append(breaks, '\n');
  std::size_t next = doc.find_first_not_of(" \t\r\n", i - static_cast<std::size_t>(column));
  return textEnd <= end && (next == std::string_view::npos || end <= next);
}

// Where the indicator of a block scalar whose body starts at body lies: on the line before,
// at or after from (the end of the tokens before it), alone or after a blank, and followed by
// at most an indentation digit and a chomping sign. npos when it is not there.
std::size_t blockHeader(std::string_view doc, std::size_t body, std::size_t from) {
  if (body == 0 || body > doc.size() || (doc[body - 1] != '\n' && doc[body - 1] != '\r')) {
    return std::string_view::npos;
  }
  std::size_t lineEnd = body - 1;
  if (doc[lineEnd] == '\n' && lineEnd > 0 && doc[lineEnd - 1] == '\r') --lineEnd;
  std::size_t lineStart = lineEnd == 0 ? 0 : doc.find_last_of("\r\n", lineEnd - 1);
  lineStart = lineStart == std::string_view::npos ? 0 : lineStart + (lineEnd == 0 ? 0 : 1);
  auto blank = [&](std::size_t j) { return doc[j] == ' ' || doc[j] == '\t'; };
  for (std::size_t j = std::max(lineStart, from); j < lineEnd; ++j) {
    if ((doc[j] != '|' && doc[j] != '>') || (j > lineStart && !blank(j - 1))) continue;
    std::size_t k = j + 1;
    while (k < lineEnd && k < j + 3 && !blank(k)) ++k;
    if (k < lineEnd && !blank(k)) continue;
    if (doc.substr(j + 1, k - j - 1).find_first_not_of("123456789+-") != std::string_view::npos) {
      continue;
    }
    return j;
  }
  return std::string_view::npos;
}

// The end of a token in the document's text, 0 without one.
std::size_t tokenEnd(fy_token* t) {
  const fy_mark* m = t ? fy_token_end_mark(t) : nullptr;
  return m ? m->input_pos : 0;
}

// The text of a scalar event's value: a single-quoted one's and a block's from the document's
// text. from is the end of the tokens before the scalar's own, parent the indentation of the
// block collection that holds it.
std::string_view scalarText(fy_token* t, fy_scalar_style style, std::string_view doc,
                            std::size_t from, int parent, std::string& buf) {
  if (t == nullptr) return {};
  const fy_mark* start = fy_token_start_mark(t);
  const fy_mark* end = fy_token_end_mark(t);
  if (start == nullptr || end == nullptr || start->input_pos > end->input_pos ||
      end->input_pos > doc.size()) {
    return tokenText(t);
  }
  if (style == FYSS_SINGLE_QUOTED) {
    return singleQuotedText(doc.substr(start->input_pos, end->input_pos - start->input_pos), buf);
  }
  if (style == FYSS_LITERAL || style == FYSS_FOLDED) {
    std::size_t header = blockHeader(doc, start->input_pos, from);
    if (header != std::string_view::npos) {
      if (blockText(doc, header, start->input_pos, end->input_pos, parent, buf)) return buf;
    }
  }
  return tokenText(t);
}

// Places in the parser's text as places in the document: the lines that the breaks put in
// by BreakLongFlows began come off (their columns are the document's).
struct Places {
  std::vector<int> breaks;  // ascending

  DocMark at(int line, int column) const {
    auto before = std::upper_bound(breaks.begin(), breaks.end(), line) - breaks.begin();
    return DocMark{line - static_cast<int>(before), column};
  }
  DocMark of(const fy_mark* m) const { return m ? at(m->line, m->column) : DocMark{}; }
};

// Where a node begins: at its anchor or tag when it has them, else at m.
DocMark nodeMark(const Places& places, DocMark m, fy_token* anchor, fy_token* tag) {
  for (fy_token* t : {anchor, tag}) {
    if (t == nullptr) continue;
    DocMark tm = places.of(fy_token_start_mark(t));
    if (tm.line < m.line || (tm.line == m.line && tm.column < m.column)) m = tm;
  }
  return m;
}

// The parser's first error, with its place.
Error parseError(fy_diag* diag, const Places& places, std::string_view fallback) {
  void* iter = nullptr;
  if (fy_diag_error* e = fy_diag_errors_iterate(diag, &iter); e != nullptr && e->msg) {
    std::string msg(e->msg);
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    // Its place is counted from 1.
    if (e->line > 0 && e->column > 0) {
      DocMark m = places.at(e->line - 1, e->column - 1);
      return invalidDoc(fmt::format("{}: {}", docPlace(m), msg));
    }
    return invalidDoc(msg);
  }
  return invalidDoc(fallback);
}

// Reads the first document of text event by event into b.
Error parseFirstDocument(std::string_view text, const Places& places, detail::DocBuilder& b) {
  fy_diag_cfg dc;
  fy_diag_cfg_default(&dc);
  dc.fp = nullptr;
  dc.output_fn = quietDiag;
  dc.colorize = false;
  std::unique_ptr<fy_diag, DiagFree> diag(fy_diag_create(&dc));
  if (!diag) return invalidDoc("out of memory");
  fy_diag_set_collect_errors(diag.get(), true);
  // The depth, duplicate keys and JSON's own rules are checked here, with this program's
  // messages; the parser reads YAML 1.2 unless the document says otherwise. The lines of a
  // flow collection (and of a quoted text) may sit at any indentation, down to column 0, as
  // the common YAML readers take them: YAML 1.2 wants them indented, but documents written
  // by hand close a list at column 0 and every other reader reads them as meant.
  fy_parse_cfg cfg{};
  cfg.flags =
      static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DISABLE_DEPTH_LIMIT | FYPCF_JSON_NONE |
                                      FYPCF_ALLOW_DUPLICATE_KEYS | FYPCF_SLOPPY_FLOW_INDENTATION);
  cfg.diag = diag.get();
  std::unique_ptr<fy_parser, ParserFree> p(fy_parser_create(&cfg));
  if (!p || fy_parser_set_string(p.get(), text.data(), text.size()) != 0) {
    return invalidDoc("out of memory");
  }
  auto freeEvent = [&](fy_event* e) { fy_parser_event_free(p.get(), e); };
  std::string quoted;         // the text of the latest scalar read from the document
  std::size_t tokensEnd = 0;  // the end of the latest token in the document
  std::vector<int> indents;   // the indentation of each collection open
  for (;;) {
    std::unique_ptr<fy_event, decltype(freeEvent)> ev(fy_parser_parse(p.get()), freeEvent);
    if (!ev) {
      if (fy_parser_get_stream_error(p.get()))
        return parseError(diag.get(), places, "cannot be read");
      return {};
    }
    fy_event* e = ev.get();
    Error err;
    switch (e->type) {
      case FYET_SCALAR: {
        fy_scalar_style style =
            e->scalar.value ? fy_token_scalar_style(e->scalar.value) : FYSS_PLAIN;
        // The parser places a quoted scalar at its first character; it begins at its quote.
        DocMark m = places.of(fy_event_start_mark(e));
        if ((style == FYSS_SINGLE_QUOTED || style == FYSS_DOUBLE_QUOTED) && m.column > 0) {
          --m.column;
        }
        tokensEnd = std::max({tokensEnd, tokenEnd(e->scalar.anchor), tokenEnd(e->scalar.tag)});
        err = b.scalar(scalarText(e->scalar.value, style, text, tokensEnd,
                                  indents.empty() ? -1 : indents.back(), quoted),
                       tokenText(e->scalar.tag), style == FYSS_PLAIN,
                       nodeMark(places, m, e->scalar.anchor, e->scalar.tag),
                       tokenText(e->scalar.anchor));
        tokensEnd = std::max(tokensEnd, tokenEnd(e->scalar.value));
        break;
      }
      case FYET_SEQUENCE_START:
      case FYET_MAPPING_START: {
        fy_token* anchor = fy_event_get_anchor_token(e);
        fy_token* tag = fy_event_get_tag_token(e);
        tokensEnd = std::max({tokensEnd, tokenEnd(anchor), tokenEnd(tag)});
        const fy_mark* at = fy_event_start_mark(e);
        indents.push_back(at ? at->column : 0);
        err = b.start(e->type == FYET_MAPPING_START, nodeMark(places, places.of(at), anchor, tag),
                      tokenText(anchor));
        break;
      }
      case FYET_SEQUENCE_END:
      case FYET_MAPPING_END:
        if (!indents.empty()) indents.pop_back();
        err = b.end();
        break;
      case FYET_ALIAS:
        tokensEnd = std::max(tokensEnd, tokenEnd(e->alias.anchor));
        err = b.alias(tokenText(e->alias.anchor), places.of(fy_event_start_mark(e)));
        break;
      case FYET_DOCUMENT_END:
        return {};  // the first document only
      default:
        break;
    }
    if (err) return err;
  }
}

}  // namespace

Result<StackSpec> ReadStackSpec(std::string_view data) {
  Result<std::string> text = detail::PrepareDocText(data);
  if (!text.ok()) return text.error();
  if (Error e = refuseNUL(*text)) return e;
  std::vector<std::size_t> longFlows;
  if (!detail::stackDocNestingFits(*text, &longFlows)) return detail::docTooDeep();
  const Places places{detail::BreakLongFlows(*text, longFlows)};
  detail::DocBuilder b;
  if (Error e = parseFirstDocument(*text, places, b)) return e;
  return b.finish();
}

Result<StackSpec> readStackSpecFile(CLI& c, std::string_view path) {
  Result<std::string> data = c.readFileArg(path);
  if (!data.ok()) return data.error();
  return ReadStackSpec(*data);
}

}  // namespace vyr::cli
