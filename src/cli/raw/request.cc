// vyr api: one raw request to the endpoint of the run, for the operations and members that
// no command models. It goes through the run's own sender: token, identification, rate-limit
// retries and the debug trace with its masking.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/expect.h"
#include "cli/groups.h"
#include "cli/raw/raw.h"
#include "vyr/api/client_core.h"
#include "vyr/api/error.h"
#include "vyr/api/json_free.h"
#include "vyr/api/list_read.h"
#include "vyr/api/typed_client.h"
#include "vyr/base/errors.h"
#include "vyr/base/strings.h"
#include "vyr/base/utf8.h"
#include "vyr/base/visible.h"
#include "vyr/cli/helpers.h"
#include "vyr/http/http_doer.h"

namespace vyr::cli {

using base::Error;

namespace {

struct RawOptions {
  std::string method, input;
  std::vector<std::string> fields, headers;
  bool paginate = false, include = false;
};

// The body of the request: --input as it is, or the -F fields as one JSON object; none
// without either.
base::Result<std::optional<std::string>> requestBody(CLI& c, cmd::Command& self,
                                                     const RawOptions& o) {
  if (self.Changed("input")) {
    base::Result<std::string> text = c.readFileArg(o.input);
    if (!text.ok()) return text.error();
    return std::optional<std::string>(std::move(*text));
  }
  if (o.fields.empty()) return std::optional<std::string>();
  OrderedJSON body = OrderedJSON::object();
  for (const std::string& field : o.fields) {
    auto kv = splitField(field);
    if (!kv.ok()) return kv.error();
    auto& [key, value] = *kv;
    if (!base::ValidUTF8(key)) {
      return base::usageErrorf("field {} is not valid UTF-8 text", base::Quote(key));
    }
    if (base::HasPrefix(value, "@")) {
      std::string path = value.substr(1);
      base::Result<std::string> text = c.readFileArg(path);
      if (!text.ok()) return text.error();
      if (!base::ValidUTF8(*text)) {
        return base::usageErrorf("field {} in {} is not valid UTF-8 text", base::Quote(key), path);
      }
      body[key] = std::move(*text);
      continue;
    }
    base::Result<OrderedJSON> v = fieldValue(key, value);
    if (!v.ok()) return v.error();
    body[key] = std::move(*v);
  }
  output::JsonEncoder e(output::JsonOptions::Compact());
  encodeOrdered(e, body);
  if (e.Err()) return e.Err();
  return std::optional<std::string>(e.Take());
}

// The server's words are shown so that they cannot steer the terminal: a header line stays
// one line, its tabs and every other control shown as escapes.
Error writeHead(CLI& c, const api::HttpResponse& resp) {
  std::string head =
      fmt::format("{} {} {}\n", base::Visible(resp.protocol.empty() ? "HTTP" : resp.protocol),
                  resp.status, api::ReasonPhrase(resp.status));
  for (const api::Header& h : resp.headers) {
    base::AppendVisible(head, h.name);
    head += ": ";
    base::AppendVisible(head, h.value);
    head += '\n';
  }
  return c.Out->Write(head + "\n");
}

Error writeJSON(CLI& c, const OrderedJSON& doc) {
  output::JsonEncoder e(output::JsonOptions::Indented());
  encodeOrdered(e, doc);
  if (e.Err()) return e.Err();
  return e.WriteTo(*c.Out, "\n");
}

// The body of a reply: JSON re-indented, anything else as it came.
Error writeBody(CLI& c, const std::string& body) {
  OrderedJSON doc = parseReply(body);
  api::FreesTree<OrderedJSON> freed(doc);
  if (doc.is_discarded()) return c.Out->Write(body);
  return writeJSON(c, doc);
}

class RawRequest {
 public:
  RawRequest(CLI& c, const base::Context& ctx, http::httpDoer& doer, const RawOptions& o)
      : c_(c), ctx_(ctx), doer_(doer), o_(o) {}

  // The reply of one exchange, its head printed with -i; an error status is an error. An
  // error reply's body is printed as a success's is, since its details (a 422's fields) are
  // what a script reads; the error stays the run's result.
  base::Result<api::HttpResponse> send(const api::HttpRequest& req) {
    base::Result<api::HttpResponse> resp = doer_.DoRaw(ctx_, req);
    if (!resp.ok()) return resp.error();
    if (o_.include) {
      if (Error e = writeHead(c_, *resp)) return e;
    }
    if (resp->status >= 400) {
      writeBody(c_, resp->body).Ignore();
      return rawReplyError(*resp);
    }
    return resp;
  }

  // Every page of a list, from page 1 on with the paging of every list, printed as the
  // first reply with all the items in its list and the last reply's meta. A reply that
  // holds no list is printed as it came, alone.
  Error paginate(api::HttpRequest req, std::string_view label) {
    std::string url = req.url;
    PagedReply merged{std::string(label)};
    Error err = api::EachPage([&](int64_t page) -> base::Result<api::PageEnd> {
      req.url = withPage(url, page, api::kPerPage);
      base::Result<api::HttpResponse> resp = send(req);
      if (!resp.ok()) return resp.error();
      base::Result<api::PageEnd> end = merged.Add(page, *resp);
      if (end.ok() && merged.AsCame()) {
        if (Error e = writeBody(c_, resp->body)) return e;
      }
      // The next page is read into this one's memory.
      doer_.Reuse(std::move(resp->body));
      return end;
    });
    if (err) return err;
    if (merged.AsCame()) return {};
    return merged.WriteTo(*c_.Out);
  }

 private:
  CLI& c_;
  const base::Context& ctx_;
  http::httpDoer& doer_;
  const RawOptions& o_;
};

Error runRaw(CLI& c, cmd::Command& self, const RawOptions& o, const std::string& path) {
  std::vector<api::Header> headers;
  bool contentType = false;
  for (const std::string& text : o.headers) {
    base::Result<api::Header> h = parseHeaderFlag(text);
    if (!h.ok()) return h.error();
    if (base::EqualFold(h->name, "Content-Type")) contentType = true;
    headers.push_back(std::move(*h));
  }
  base::Result<std::optional<std::string>> body = requestBody(c, self, o);
  if (!body.ok()) return body.error();
  base::Result<std::string> method = rawMethod(o.method, body->has_value());
  if (!method.ok()) return method.error();
  if (o.paginate && *method != "GET") {
    return base::usageError("--paginate works only with GET requests");
  }
  base::Result<api::ClientWithResponses*> client = c.API();
  if (!client.ok()) return client.error();
  auto* core = dynamic_cast<api::ClientCore*>((*client)->ClientInterface.get());
  auto* doer = core ? dynamic_cast<http::httpDoer*>(core->Doer.get()) : nullptr;
  if (doer == nullptr) return base::NewError("the API client has no sender of its own");
  base::Result<std::string> url = rawURL(core->Server, path);
  if (!url.ok()) return url.error();

  api::HttpRequest req;
  req.method = *method;
  req.url = std::move(*url);
  req.headers = std::move(headers);
  if (body->has_value() && !contentType)
    req.headers.push_back({"Content-Type", "application/json"});
  req.body = std::move(*body);
  RawRequest raw(c, self.Context(), *doer, o);
  // Named as the typed operations are: "GET /servers".
  std::string_view bare = std::string_view(path).substr(0, path.find_first_of("?#"));
  bare.remove_prefix(std::min(bare.size(), bare.find_first_not_of('/')));
  std::string label = *method + " /" + std::string(bare);
  if (o.paginate) return raw.paginate(std::move(req), label);
  base::Result<api::HttpResponse> resp = raw.send(req);
  if (!resp.ok()) return resp.error();
  return writeBody(c, resp->body);
}

}  // namespace

void apiCmd(CLI& c, cmd::Command& command) {
  command.longDesc =
      "Send one request to the API with the context's token and print the reply's body:\n"
      "JSON re-indented, any other body as it came. The path is relative to the\n"
      "endpoint (/servers, servers?name=web); a URL of its own is refused.\n"
      "\n"
      "Fields given with -F make a JSON object body: true, false, null and numbers keep\n"
      "their type, key=@file reads the value from a file (- for stdin). With --paginate\n"
      "a list is read to its last page and printed as one object holding every item.";
  command.example =
      "  vyr api /servers\n"
      "  vyr api --paginate '/actions?status=running'\n"
      "  vyr api -X PUT /servers/42 -F name=web-2\n"
      "  vyr api -X POST /servers/42/actions/poweron";
  command.args = exactArgs(1);
  auto o = std::make_shared<RawOptions>();
  cmd::FlagSet& f = command.Flags();
  f.String(&o->method, "method", 'X', "",
           "HTTP method: GET, POST, PUT, PATCH or DELETE (default GET, or POST with a body)");
  f.String(&o->input, "input", 0, "", "request body from a file (use - for stdin)");
  f.StringArray(&o->fields, "field", 'F', {},
                "body member key=value: true, false, null and numbers typed, key=@file read "
                "from a file (repeatable)");
  f.StringArray(&o->headers, "header", 'H', {}, "extra header \"Name: value\" (repeatable)");
  f.Bool(&o->paginate, "paginate", 0, false,
         "read a list to its last page and print every item in one object (GET only)");
  f.Bool(&o->include, "include", 'i', false, "print the reply's status line and headers first");
  command.MarkFlagsMutuallyExclusive({"field", "input"});
  command.run = [cli = &c, o](cmd::Command& self, const cmd::Args& args) {
    return runRaw(*cli, self, *o, args[0]);
  };
}

}  // namespace vyr::cli
