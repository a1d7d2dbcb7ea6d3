/*
 * Defines typed command-line flags that parse value text and store it through pointers into
 * variables the caller owns, with FlagSet registering flags and recording each default as text for
 * help. FlagScope searches several sets in order. Parse and FlagGiven both go through readFlags,
 * the one scanner of an argument list: Parse sets each flag as it meets it and gathers positional
 * words, while FlagGiven only notes the last text given to one flag and sets nothing. A flag's
 * changed mark lets list flags replace their default on the first value and append after it. Flags
 * must be registered before parsing, since Set writes through the stored pointers.
 */
#include "vyr/cmd/flags.h"

#include <functional>
#include <limits>
#include <optional>

#include "vyr/base/duration.h"
#include "vyr/base/strings.h"
#include "vyr/cmd/flag_given.h"

namespace vyr::cmd {

using base::Error;
using base::Result;

// The word that help prints after a flag's name for its value; Bool gets none, since a bare bool
// flag takes no value.
std::string_view ValueWord(FlagKind k) {
  switch (k) {
    case FlagKind::String:
      return "string";
    case FlagKind::Int:
      return "int";
    case FlagKind::Bool:
      return "";
    case FlagKind::Duration:
      return "duration";
    case FlagKind::StringArray:
      return "stringArray";
    case FlagKind::StringSlice:
      return "strings";
  }
  // Reached only when k holds a value outside the enumerators.
  return "";
}

namespace {

// Letters count from 10, so 'z' is 35; any other character gives 99, which is above every base
// ParseInt uses, so its digit check refuses it.
int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

}  // namespace

// Accepts an optional sign, a 0x, 0o or 0b prefix in either case, and a bare leading 0 as octal:
// "0x1F" is 31, "017" is 15, "08" fails because 8 is no octal digit, and "0" alone stays decimal.
Result<int64_t> ParseInt(std::string_view s) {
  const Error invalid = base::NewError("not an integer");
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // A lone sign or empty text is no number.
  if (s.empty()) return invalid;
  int base = 10;
  bool prefixed = false;
  if (s.size() >= 2 && s[0] == '0') {
    // Setting bit 0x20 lowers an ASCII letter, so 'X' and 'x' both match.
    char p = static_cast<char>(s[1] | 0x20);
    if (p == 'x') base = 16, prefixed = true;
    if (p == 'o') base = 8, prefixed = true;
    if (p == 'b') base = 2, prefixed = true;
    if (prefixed) {
      s.remove_prefix(2);
    } else {
      // Without a prefix the leading 0 stays in s and simply adds a zero digit in base 8.
      base = 8;
    }
  }
  // Underscores may stand between digits or right after a base prefix, one at a time.
  bool lastUnderscore = false, sawDigit = false;
  uint64_t v = 0;
  // A negative number may reach a magnitude one larger than a positive one, so
  // -9223372036854775808 parses.
  const uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  bool overflow = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_') {
      // An underscore fails after another one, or before any digit when no prefix was given:
      // "1_000" and "0x_ff" pass, while "_1" and "1__0" fail.
      if (lastUnderscore || (!sawDigit && !prefixed && base != 8)) return invalid;
      lastUnderscore = true;
      continue;
    }
    int d = digitValue(c);
    if (d >= base) return invalid;
    lastUnderscore = false;
    sawDigit = true;
    // Tests v*base+d > limit without overflowing. For base 10 and limit 9223372036854775807,
    // v=922337203685477580 with d=7 gives (limit-7)/10 equal to v and passes, while d=8 gives one
    // less than v and overflows.
    if (v > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
      // Scanning goes on after an overflow, so a bad character later in the text still reports
      // "not an integer" first.
      overflow = true;
    } else {
      v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
  }
  // A trailing underscore, or a prefix with no digits after it such as "0x", is refused.
  if (lastUnderscore || (!sawDigit && prefixed)) return invalid;
  if (overflow) return base::NewError("integer out of range");
  // 2^63 has no positive int64 form to negate, so the minimum is returned directly.
  if (neg)
    return v == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min()
                                    : -static_cast<int64_t>(v);
  return static_cast<int64_t>(v);
}

// Only these exact spellings count; "yes" or "tRUE" fail.
Result<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False")
    return false;
  return base::NewError("not a boolean");
}

// Splits on commas with CSV-style quoting. Empty text gives no fields, "a,,b" gives three with an
// empty middle one, "a," ends with an empty field, and "x""y",z in quotes as written gives x"y and
// z.
Result<std::vector<std::string>> ParseCommaList(std::string_view s) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  std::size_t i = 0;
  for (;;) {
    std::string field;
    if (i < s.size() && s[i] == '"') {
      // A quoted value: "" stands for one quote; the value ends at the closing quote.
      ++i;
      for (;;) {
        if (i >= s.size()) return base::NewError("unterminated quote in list");
        if (s[i] == '"') {
          if (i + 1 < s.size() && s[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += s[i++];
      }
      // After a closing quote, only a comma or the end may follow.
      if (i < s.size() && s[i] != ',') return base::NewError("unexpected text after quote in list");
    } else {
      while (i < s.size() && s[i] != ',') {
        // A quote inside an unquoted field is refused, as in a"b.
        if (s[i] == '"') return base::NewError("unexpected quote in list");
        field += s[i++];
      }
    }
    out.push_back(std::move(field));
    if (i >= s.size()) break;
    ++i;  // the comma
  }
  return out;
}

// Parses text by the flag's kind and stores it through the pointer its registration set; a parse
// error leaves both the variable and changed as they were.
Error Flag::Set(std::string_view text) {
  switch (kind) {
    case FlagKind::String:
      *str_ = std::string(text);
      break;
    case FlagKind::Int: {
      auto v = ParseInt(text);
      if (!v.ok()) return v.error();
      *int_ = *v;
      break;
    }
    case FlagKind::Bool: {
      auto v = ParseBool(text);
      if (!v.ok()) return v.error();
      *bool_ = *v;
      break;
    }
    case FlagKind::Duration: {
      auto v = base::ParseDuration(text);
      if (!v.ok()) return v.error();
      *dur_ = *v;
      break;
    }
    case FlagKind::StringArray:
      // The first value replaces the default and later ones append: default [x] with --tag a --tag
      // b ends as [a,b].
      if (!changed) list_->clear();
      list_->emplace_back(text);
      break;
    case FlagKind::StringSlice: {
      auto v = ParseCommaList(text);
      if (!v.ok()) return v.error();
      // Each value may add several fields: --s a,b --s c gives [a,b,c].
      if (!changed) list_->clear();
      list_->insert(list_->end(), v->begin(), v->end());
      break;
    }
  }
  // Reached only after a successful store; the list kinds read this mark on the next call.
  changed = true;
  return {};
}

// String defaults are quoted so that spaces or an empty part stay visible; other kinds show their
// recorded text.
std::string Flag::HelpUsage() const {
  if (!ShowDefault()) return usage;
  return usage + (kind == FlagKind::String ? " (default " + base::Quote(defValue) + ")"
                                           : " (default " + defValue + ")");
}

// A default equal to the kind's zero text, as registration records it, is left out of help.
bool Flag::ShowDefault() const {
  switch (kind) {
    case FlagKind::String:
      return !defValue.empty();
    case FlagKind::Int:
      return defValue != "0";
    case FlagKind::Bool:
      return defValue != "false";
    case FlagKind::Duration:
      return defValue != "0s";
    case FlagKind::StringArray:
    case FlagKind::StringSlice:
      return defValue != "[]";
  }
  return false;
}

// Flags live behind unique_ptr, so the returned reference and pointers from Lookup stay valid as
// flags_ grows. Names are not checked for repeats; lookups find the first one registered.
Flag& FlagSet::add(std::string name, char shorthand, FlagKind kind, std::string usage) {
  auto f = std::make_unique<Flag>();
  f->name = std::move(name);
  f->shorthand = shorthand;
  f->kind = kind;
  f->usage = std::move(usage);
  flags_.push_back(std::move(f));
  return *flags_.back();
}

Flag& FlagSet::String(std::string* p, std::string name, char sh, std::string def,
                      std::string usage) {
  Flag& f = add(std::move(name), sh, FlagKind::String, std::move(usage));
  f.str_ = p;
  // The text is taken before def is moved into the variable below, and the variable holds the
  // default until a parse sets it.
  f.defValue = def;
  *p = std::move(def);
  return f;
}

Flag& FlagSet::Int(int64_t* p, std::string name, char sh, int64_t def, std::string usage) {
  Flag& f = add(std::move(name), sh, FlagKind::Int, std::move(usage));
  f.int_ = p;
  f.defValue = std::to_string(def);
  *p = def;
  return f;
}

Flag& FlagSet::Bool(bool* p, std::string name, char sh, bool def, std::string usage) {
  Flag& f = add(std::move(name), sh, FlagKind::Bool, std::move(usage));
  f.bool_ = p;
  f.defValue = def ? "true" : "false";
  *p = def;
  return f;
}

Flag& FlagSet::Duration(base::Duration* p, std::string name, char sh, base::Duration def,
                        std::string usage) {
  Flag& f = add(std::move(name), sh, FlagKind::Duration, std::move(usage));
  f.dur_ = p;
  f.defValue = base::FormatDuration(def);
  *p = def;
  return f;
}

namespace {

std::string listText(const std::vector<std::string>& v) { return "[" + base::Join(v, ",") + "]"; }

}  // namespace

Flag& FlagSet::StringArray(std::vector<std::string>* p, std::string name, char sh,
                           std::vector<std::string> def, std::string usage) {
  Flag& f = add(std::move(name), sh, FlagKind::StringArray, std::move(usage));
  f.list_ = p;
  f.defValue = listText(def);
  *p = std::move(def);
  return f;
}

// The same list as StringArray; only the parsing of its values differs.
Flag& FlagSet::StringSlice(std::vector<std::string>* p, std::string name, char sh,
                           std::vector<std::string> def, std::string usage) {
  Flag& f = StringArray(p, std::move(name), sh, std::move(def), std::move(usage));
  f.kind = FlagKind::StringSlice;
  return f;
}

Flag* FlagSet::Lookup(std::string_view name) const {
  for (const auto& f : flags_)
    if (f->name == name) return f.get();
  return nullptr;
}

Flag* FlagSet::LookupShort(char c) const {
  // A shorthand of 0 marks a flag that has none, so it must never match.
  if (c == 0) return nullptr;
  for (const auto& f : flags_)
    if (f->shorthand == c) return f.get();
  return nullptr;
}

// Sets are searched in order, so a name in an earlier set hides the same name in a later one.
Flag* FlagScope::Lookup(std::string_view name) const {
  for (const FlagSet* s : sets_)
    if (Flag* f = s->Lookup(name)) return f;
  return nullptr;
}

Flag* FlagScope::LookupShort(char c) const {
  for (const FlagSet* s : sets_)
    if (Flag* f = s->LookupShort(c)) return f;
  return nullptr;
}

namespace {

// Names a flag in errors as help shows it, e.g. "-n, --num" or "--num".
std::string flagTitle(const Flag& f) {
  if (f.shorthand) return std::string("-") + f.shorthand + ", --" + f.name;
  return "--" + f.name;
}

// Wraps a parse error with the value and the flag, e.g. invalid argument "x" for "-n, --num" flag:
// not an integer.
Error setFlag(Flag& f, std::string_view value) {
  if (Error e = f.Set(value)) {
    return base::Errorf("invalid argument {} for {} flag: {}", base::Quote(value),
                        base::Quote(flagTitle(f)), e.Message());
  }
  return {};
}

std::string charQuote(char c) { return std::string("'") + c + "'"; }

// Reads args as Parse does: each flag with its value text goes to onFlag, whose error ends the
// reading, and each positional argument to positional when that is given. A word that Parse
// refuses ends the reading with its error, or is passed over when lenient.
Error readFlags(const FlagScope& scope, const std::vector<std::string>& args, bool lenient,
                const std::function<Error(Flag&, std::string_view)>& onFlag,
                std::vector<std::string>* positional) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" and any word not starting with '-' are positional.
    if (a.size() < 2 || a[0] != '-') {
      if (positional) positional->push_back(a);
      continue;
    }
    // Everything after "--" is positional, even words that start with '-'.
    if (a == "--") {
      if (positional) {
        positional->insert(positional->end(), args.begin() + static_cast<long>(i) + 1, args.end());
      }
      break;
    }
    if (a[1] == '-') {
      std::string_view body = std::string_view(a).substr(2);
      // "---x" and "--=x" are malformed.
      if (body.empty() || body[0] == '-' || body[0] == '=') {
        if (lenient) continue;
        return base::Errorf("bad flag syntax: {}", a);
      }
      auto eq = body.find('=');
      std::string_view name = body.substr(0, eq);
      Flag* f = scope.Lookup(name);
      if (f == nullptr) {
        if (lenient) continue;
        return base::Errorf("unknown flag: --{}", name);
      }
      Error e;
      // --name=value takes the text after the first '=', which may be empty.
      if (eq != std::string_view::npos) {
        e = onFlag(*f, body.substr(eq + 1));
      } else if (f->kind == FlagKind::Bool) {
        e = onFlag(*f, "true");
      } else if (i + 1 < args.size()) {
        // Any other kind takes the next word, even when that word starts with '-'.
        e = onFlag(*f, args[++i]);
      } else {
        // Lenient reading stops here, since no word is left.
        if (lenient) break;
        return base::Errorf("flag needs an argument: {}", a);
      }
      if (e) return e;
      continue;
    }
    // One or more short flags in one word.
    std::string_view shorts = std::string_view(a).substr(1);
    // Each letter is a flag. With -v a bool and -n an int, "-vn5" sets v true and n to "5", and
    // "-n 5" takes the next word.
    while (!shorts.empty()) {
      char c = shorts[0];
      Flag* f = scope.LookupShort(c);
      if (f == nullptr) {
        // Lenient reading skips the rest of this word.
        if (lenient) break;
        return base::Errorf("unknown shorthand flag: {} in -{}", charQuote(c), shorts);
      }
      Error e;
      // The '=' test comes before the bool test so that "-v=false" can turn a bool off.
      if (shorts.size() > 1 && shorts[1] == '=') {
        e = onFlag(*f, shorts.substr(2));
        shorts = {};
      } else if (f->kind == FlagKind::Bool) {
        e = onFlag(*f, "true");
        shorts.remove_prefix(1);
      } else if (shorts.size() > 1) {
        e = onFlag(*f, shorts.substr(1));
        shorts = {};
      } else if (i + 1 < args.size()) {
        e = onFlag(*f, args[++i]);
        shorts = {};
      } else {
        if (lenient) break;
        return base::Errorf("flag needs an argument: {} in -{}", charQuote(c), shorts);
      }
      if (e) return e;
    }
  }
  return {};
}

}  // namespace

// Returns the first error it meets; flags met before that point in args keep their new values.
Result<std::vector<std::string>> FlagScope::Parse(const std::vector<std::string>& args) const {
  std::vector<std::string> positional;
  if (Error e = readFlags(*this, args, false, setFlag, &positional)) return e;
  return positional;
}

// Gives the text of the last occurrence of the named flag, by long name or shorthand, without
// setting it; nullopt when no flag has that name or args never give it. A bool given bare yields
// "true".
std::optional<std::string> FlagGiven(const FlagScope& scope, const std::vector<std::string>& args,
                                     std::string_view name) {
  const Flag* wanted = scope.Lookup(name);
  if (wanted == nullptr) return std::nullopt;
  std::optional<std::string> last;
  // With lenient reading and a callback that never fails, readFlags has no error to return here.
  readFlags(
      scope, args, true,
      [&](Flag& f, std::string_view value) {
        // Compared by address, so the long and the short form of the flag both count.
        if (&f == wanted) last = std::string(value);
        return Error();
      },
      nullptr)
      .Ignore();
  return last;
}

}  // namespace vyr::cmd
