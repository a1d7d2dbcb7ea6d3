// How much JSON text is read at all: limits that the tree reader and the straight reader share,
// so that a text refused by one is never taken by the other.
#pragma once

#include <cstddef>

namespace vyr::api {

// Arrays and objects nested deeper than this are refused before parsing: the value tree's
// copies and writers recurse, a stack frame or more per level, and the limit keeps that well
// inside a small stack (also in the sanitizer build, whose frames are larger).
inline constexpr int kMaxJSONDepth = 1000;

// A few bytes of text can stand for a great deal of memory: "{}" is three bytes of a reply and a
// server record of more than a kilobyte once decoded, and every value of the tree costs tens of
// bytes. A text is refused before it is decoded when it holds more values than this (its own
// value, then every element and member) or more objects; either is far beyond any reply of the
// API, and at the limit the decoded values stay within a few hundred megabytes. The stack
// documents that replies echo are not counted (see CheckShape): a reply holds as many of them
// as the account has, each as large as vyr lets a document be, and they decode into plain JSON
// values, whose memory the reply's length bounds (some 60 times it for a text of empty
// objects only).
inline constexpr std::size_t kMaxJSONValues = 1'000'000;
inline constexpr std::size_t kMaxJSONObjects = 100'000;

}  // namespace vyr::api
