// Whether a JSON reply gives a member at all, which its decoded record cannot tell.
#pragma once

#include <initializer_list>
#include <string_view>

namespace vyr::api {

// Whether text, a JSON object, gives a value other than null to the member at path (a key at
// each depth), each key matched as records are decoded: exactly, else without regard to
// letter case. A required member that a reply leaves out or sends as null decodes as its zero
// value; this tells such a reply from one that gives the value. False for text that does not
// parse.
bool MemberGiven(std::string_view text, std::initializer_list<std::string_view> path);

}  // namespace vyr::api
