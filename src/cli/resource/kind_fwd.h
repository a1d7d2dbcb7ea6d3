// The names of a kind's record, for the headers of groups that only pass records on: the
// type-free half (kind.h), its view over an item type, and the typed record (record.h).
#pragma once

namespace vyr::cli {

class Kind;
template <class T>
struct KindOf;
template <class T>
struct resource;

}  // namespace vyr::cli
