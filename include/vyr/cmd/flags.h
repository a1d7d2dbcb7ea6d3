// Flags of a command: kinds, value syntax and parsing of an argument list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vyr/base/context.h"
#include "vyr/base/error.h"

namespace vyr::cmd {

enum class FlagKind { String, Int, Bool, Duration, StringArray, StringSlice };

// The word that stands for a flag's value in help ("string", "int", ...); empty for booleans.
std::string_view ValueWord(FlagKind k);

// The value readers; their messages go inside "invalid argument %q for %q flag: %v".
base::Result<int64_t> ParseInt(std::string_view s);
base::Result<bool> ParseBool(std::string_view s);
base::Result<std::vector<std::string>> ParseCommaList(std::string_view s);

class Flag {
 public:
  std::string name;
  char shorthand = 0;
  FlagKind kind = FlagKind::String;
  std::string usage;
  // The default in its text form, as shown in help.
  std::string defValue;
  bool changed = false;
  bool hidden = false;
  bool required = false;

  // Parses text as a value of the flag's kind and stores it in the bound variable.
  base::Error Set(std::string_view text);
  // Whether the help shows a default suffix (the default is not the kind's empty value).
  bool ShowDefault() const;
  // The description the help shows: the usage, then the default where ShowDefault.
  std::string HelpUsage() const;
  bool IsList() const { return kind == FlagKind::StringArray || kind == FlagKind::StringSlice; }

 private:
  friend class FlagSet;
  std::string* str_ = nullptr;
  int64_t* int_ = nullptr;
  bool* bool_ = nullptr;
  base::Duration* dur_ = nullptr;
  std::vector<std::string>* list_ = nullptr;
};

// An ordered set of flags (order of definition; help sorts by name).
class FlagSet {
 public:
  Flag& String(std::string* p, std::string name, char shorthand, std::string def,
               std::string usage);
  Flag& Int(int64_t* p, std::string name, char shorthand, int64_t def, std::string usage);
  Flag& Bool(bool* p, std::string name, char shorthand, bool def, std::string usage);
  Flag& Duration(base::Duration* p, std::string name, char shorthand, base::Duration def,
                 std::string usage);
  Flag& StringArray(std::vector<std::string>* p, std::string name, char shorthand,
                    std::vector<std::string> def, std::string usage);
  Flag& StringSlice(std::vector<std::string>* p, std::string name, char shorthand,
                    std::vector<std::string> def, std::string usage);

  Flag* Lookup(std::string_view name) const;
  Flag* LookupShort(char c) const;
  const std::vector<std::unique_ptr<Flag>>& All() const { return flags_; }
  bool Empty() const { return flags_.empty(); }

 private:
  Flag& add(std::string name, char shorthand, FlagKind kind, std::string usage);
  std::vector<std::unique_ptr<Flag>> flags_;
};

// The flags visible to one parse: a command's own flags and its ancestors' persistent ones.
class FlagScope {
 public:
  void Add(const FlagSet* set) { sets_.push_back(set); }
  Flag* Lookup(std::string_view name) const;
  Flag* LookupShort(char c) const;

  // Parses args, setting flags; returns the positional arguments. Flags and positional
  // arguments mix freely; "--" ends the flags.
  base::Result<std::vector<std::string>> Parse(const std::vector<std::string>& args) const;

 private:
  std::vector<const FlagSet*> sets_;
};

}  // namespace vyr::cmd
