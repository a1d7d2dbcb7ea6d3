/*
 * Turns an API error reply into an APIError. The body is parsed as JSON and read as an error
 * record with a code, a message and details. When that gives no code, the status and a short body
 * text stand in. ReasonPhrase supplies the standard HTTP phrase wherever no message is given.
 */
#include "vyr/api/error.h"

#include <vector>

#include "vyr/api/json.h"
#include "vyr/api/record_decode.h"
#include "vyr/base/strings.h"

namespace vyr::api {

// Maps a status to its standard HTTP reason phrase; for example, 404 gives "Not Found".
std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    // Any status not listed, such as 299 or 600, yields an empty phrase.
    default:
      return "";
  }
}

namespace {

using Json = nlohmann::json;

// Whether v holds, at some depth, a number beyond the range of a double: such details cannot
// be read.
bool holdsOutOfRange(const Json& v) {
  // An explicit stack of pointers replaces recursion, so a deeply nested details tree cannot
  // exhaust the call stack; the walk stops at the first out-of-range number.
  std::vector<const Json*> todo{&v};
  while (!todo.empty()) {
    const Json* at = todo.back();
    todo.pop_back();
    if (IsOutOfRange(*at)) return true;
    if (at->is_structured()) {
      for (const Json& child : *at) todo.push_back(&child);
    }
  }
  return false;
}

// The error record's fields as read; empty strings and no details stand for members that were
// absent or null.
struct Body {
  std::string code, message;
  std::optional<nlohmann::json> details;
};

// False when the body is not the error record (not JSON, wrong member types). Members are
// found as API replies are read (detail::FindMember); what no member names is read over.
bool decode(std::string_view text, Body& out) {
  // Copying and writing the details recurse: the reader refuses a body nested without end,
  // and one that would take far more memory than an error body can need.
  KeyOrder order;
  // The parse notes the key order of objects whose keys differ only in letter case; the scope
  // below makes that order current while members are looked up.
  base::Result<Json> doc = ParseJSON(text, &order);
  if (!doc.ok()) return false;
  KeyOrder::Scope scope(order);
  // The parsed tree is freed through FreesTree whichever path decode returns by.
  FreesTree<Json> freed(*doc);
  // A null body, or one without an error member, reads as a record with no code, so parseAPIError
  // falls back to the status.
  if (doc->is_null()) return true;
  if (!doc->is_object()) return false;
  const Json* err = detail::FindMember(*doc, "error");
  if (err == nullptr || err->is_null()) return true;
  if (!err->is_object()) return false;
  // An absent or null member leaves dst empty and succeeds; any type other than a string makes the
  // whole body unreadable.
  auto text_of = [](const Json* v, std::string& dst) {
    if (v == nullptr || v->is_null()) return true;
    if (!v->is_string()) return false;
    dst = v->get<std::string>();
    return true;
  };
  if (!text_of(detail::FindMember(*err, "code"), out.code)) return false;
  if (!text_of(detail::FindMember(*err, "message"), out.message)) return false;
  if (const Json* d = detail::FindMember(*err, "details"); d != nullptr && !d->is_null()) {
    // Details must be an object whose numbers all lie within the range of a double; anything else
    // rejects the body.
    if (!d->is_object() || holdsOutOfRange(*d)) return false;
    out.details = *d;
  }
  return true;
}

}  // namespace

base::Error parseAPIError(int status, std::string_view body) {
  auto e = std::make_shared<APIError>();
  e->StatusCode = status;
  Body b;
  // Only a readable record with a non-empty code is used. A missing message takes the reason
  // phrase, so code "quota" with status 429 and no message gives "Too Many Requests".
  if (decode(body, b) && !b.code.empty()) {
    e->Code = b.code;
    e->Message_ = b.message.empty() ? std::string(ReasonPhrase(status)) : b.message;
    e->Details = std::move(b.details);
    return base::Error(std::move(e));
  }
  // Otherwise the trimmed body is the message, unless it is empty, over 200 bytes or starts with
  // '<' as HTML does: a 502 with an HTML page becomes code "http_502", message "Bad Gateway".
  std::string_view text = base::TrimSpace(body);
  if (text.empty() || text.size() > 200 || text.front() == '<') text = ReasonPhrase(status);
  e->Code = "http_" + std::to_string(status);
  e->Message_ = std::string(text);
  return base::Error(std::move(e));
}

// Builds the error for a status the caller has no case for, naming the call by label.
base::Error UnexpectedResponse(std::string_view label, int status) {
  return base::Errorf("unexpected API response for {} (HTTP {})", label, status);
}

}  // namespace vyr::api
