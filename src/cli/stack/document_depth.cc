// A look at how deep a stack document nests before it is parsed. A parser may look ahead over
// a line of flow brackets (they might begin a key) before it reports the first of them, so a
// long run of "[" would be scanned and held before the reader's check, made as each
// collection begins, sees it. This pass counts the flow brackets open and the compact block
// entries ("- - -", "? ") that begin the current line, over quoted scalars, comments and
// block scalars, in one pass without building anything. Where it cannot tell, it counts less:
// the reader's own check stays the exact one, this pass only has to catch the nesting that
// would never get there.
#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "cli/stack/document.h"

namespace vyr::cli {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isBreak(char c) { return c == '\n' || c == '\r'; }
bool isFlowIndicator(char c) { return c == ',' || c == '[' || c == ']' || c == '{' || c == '}'; }

class DepthScan {
 public:
  DepthScan(std::string_view d, std::vector<std::size_t>* longFlows)
      : d_(d), longFlows_(longFlows) {}

  // False when the document nests deeper than kStackDocMaxDepth.
  bool fits() {
    bool ok = scan();
    if (longFlows_) {
      for (const Opened& o : opened_) {
        if (o.long_) longFlows_->push_back(o.at);
      }
      std::sort(longFlows_->begin(), longFlows_->end());
    }
    return ok;
  }

 private:
  bool scan() {
    while (i_ < d_.size()) {
      if (lineStart_ && flow_ == 0) {
        if (!startLine()) return true;  // the first document has ended
        if (i_ >= d_.size()) break;
      }
      lineStart_ = false;
      char c = d_[i_];
      if (isBreak(c)) {
        ++i_;
        lineStart_ = true;
        blankBefore_ = true;
        continue;
      }
      if (isBlank(c)) {
        ++i_;
        blankBefore_ = true;
        continue;
      }
      if (c == '#' && blankBefore_) {
        toLineEnd();
        continue;
      }
      blankBefore_ = false;
      if (!step(c)) return false;
    }
    return true;
  }

  // At the start of a line outside flow collections: over the lines of a block scalar, blank
  // lines, comment lines and directives. False at the end of the first document.
  bool startLine() {
    while (i_ < d_.size()) {
      std::size_t indent = 0;
      while (i_ + indent < d_.size() && d_[i_ + indent] == ' ') ++indent;
      std::size_t at = i_ + indent;
      bool empty = at >= d_.size() || isBreak(d_[at]);
      if (inBlockScalar_ && (empty || indent > blockIndent_)) {
        toLineEnd();
        skipBreak();
        continue;
      }
      inBlockScalar_ = false;
      if (empty || d_[at] == '#' || (indent == 0 && d_[at] == '%')) {
        toLineEnd();
        skipBreak();
        continue;
      }
      if (indent == 0 && (marker("---") || marker("..."))) {
        if (d_[at] == '.' || content_) return false;
        i_ += 3;
      } else {
        i_ = at;
      }
      contentStart_ = at;
      lineIndent_ = indent;
      lineLevel_ = 0;
      nodeStart_ = true;
      afterJsonLike_ = false;
      blankBefore_ = true;
      return true;
    }
    return true;
  }

  // The character c at i_, neither blank nor a line break nor a comment's start.
  bool step(char c) {
    char next = i_ + 1 < d_.size() ? d_[i_ + 1] : '\n';
    bool spaced = isBlank(next) || isBreak(next);
    const bool begun = content_;
    if (flow_ > 0 || nodeStart_) content_ = true;
    if (c == '[' || c == '{') {
      // In a flow collection it opens one wherever it stands; outside, only where a node
      // begins (elsewhere it is part of a plain text).
      if (flow_ == 0 && !nodeStart_) return ++i_, true;
      if (longFlows_) {
        // Outside flow collections, one at the start of a later line might continue a plain
        // text of the line before: it is left alone.
        bool sure = flow_ > 0 || i_ != contentStart_ || !begun;
        opened_.push_back({i_, sure && restOfLine(i_) > detail::kStackDocMaxKeyLength});
      }
      ++flow_;
      ++i_;
      nodeStart_ = true;
      afterJsonLike_ = false;
      return lineLevel_ + flow_ <= kStackDocMaxDepth;
    }
    if (flow_ > 0 && (c == ']' || c == '}')) {
      if (longFlows_ && !opened_.empty()) {
        Opened o = opened_.back();
        opened_.pop_back();
        if (o.long_ && i_ - o.at > detail::kStackDocMaxKeyLength) longFlows_->push_back(o.at);
      }
      --flow_;
      ++i_;
      nodeStart_ = false;
      afterJsonLike_ = true;
      return true;
    }
    if (flow_ > 0 && c == ',') {
      ++i_;
      nodeStart_ = true;
      afterJsonLike_ = false;
      return true;
    }
    if (c == ':' && (spaced || afterJsonLike_ || (flow_ > 0 && isFlowIndicator(next)))) {
      // A value follows.
      if (nodeStart_ && flow_ == 0) ++lineLevel_;
      ++i_;
      nodeStart_ = true;
      afterJsonLike_ = false;
      return lineLevel_ + flow_ <= kStackDocMaxDepth;
    }
    if (!nodeStart_) {
      ++i_;  // inside a plain text, or after a node
      afterJsonLike_ = false;
      return true;
    }
    switch (c) {
      case '-':
      case '?':
        if (spaced) {
          // A block entry or an explicit key: one level more on this line.
          if (flow_ == 0) ++lineLevel_;
          ++i_;
          return lineLevel_ + flow_ <= kStackDocMaxDepth;
        }
        break;
      case '\'':
      case '"':
        quoted(c);
        nodeStart_ = false;
        afterJsonLike_ = true;
        return true;
      case '!':
      case '&':
        // A tag or an anchor: the node itself follows.
        while (i_ < d_.size() && !isBlank(d_[i_]) && !isBreak(d_[i_]) &&
               !(flow_ > 0 && isFlowIndicator(d_[i_]))) {
          ++i_;
        }
        return true;
      case '|':
      case '>':
        if (flow_ == 0) {
          inBlockScalar_ = true;
          blockIndent_ = lineIndent_;
          toLineEnd();
          return true;
        }
        break;
      default:
        break;
    }
    ++i_;
    nodeStart_ = false;
    afterJsonLike_ = false;
    return true;
  }

  // Over a quoted scalar from its opening quote at i_, across lines.
  void quoted(char q) {
    for (++i_; i_ < d_.size(); ++i_) {
      char c = d_[i_];
      if (q == '"' && c == '\\') {
        ++i_;
      } else if (c == q) {
        if (q == '\'' && i_ + 1 < d_.size() && d_[i_ + 1] == '\'') {
          ++i_;  // a quote written twice
          continue;
        }
        ++i_;
        return;
      }
    }
  }

  // A document marker of three characters at i_, alone or followed by a blank.
  bool marker(std::string_view m) const {
    if (d_.substr(i_, 3) != m) return false;
    return i_ + 3 >= d_.size() || isBlank(d_[i_ + 3]) || isBreak(d_[i_ + 3]);
  }

  // The bytes from i to the end of its line.
  std::size_t restOfLine(std::size_t i) {
    if (i >= lineEnd_) {
      lineEnd_ = d_.find('\n', i);
      if (lineEnd_ == std::string_view::npos) lineEnd_ = d_.size();
    }
    return lineEnd_ - i;
  }

  void toLineEnd() {
    while (i_ < d_.size() && !isBreak(d_[i_])) ++i_;
  }
  void skipBreak() {
    if (i_ < d_.size() && d_[i_] == '\r') ++i_;
    if (i_ < d_.size() && d_[i_] == '\n') ++i_;
  }

  // A flow collection opened, and whether it may hold the rest of a line longer than a key.
  struct Opened {
    std::size_t at;
    bool long_;
  };

  std::string_view d_;
  std::vector<std::size_t>* longFlows_;
  std::vector<Opened> opened_;
  std::size_t lineEnd_ = 0;       // the end of the line of the last collection opened
  std::size_t contentStart_ = 0;  // where the content of the current line begins
  std::size_t i_ = 0;
  bool lineStart_ = true;
  bool blankBefore_ = true;     // the character before is blank or a line break
  bool nodeStart_ = true;       // the next character begins a node
  bool afterJsonLike_ = false;  // a quoted scalar or a flow collection just ended
  bool content_ = false;        // the first document has begun
  bool inBlockScalar_ = false;
  std::size_t blockIndent_ = 0;  // lines indented more than this belong to the block scalar
  std::size_t lineIndent_ = 0;
  int flow_ = 0;       // flow collections open
  int lineLevel_ = 0;  // block entries and explicit keys that begin the current line
};

}  // namespace

namespace detail {

bool stackDocNestingFits(std::string_view data, std::vector<std::size_t>* longFlows) {
  return DepthScan(data, longFlows).fits();
}

}  // namespace detail

}  // namespace vyr::cli
