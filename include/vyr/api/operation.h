// One operation described as data (the generator writes one OperationInfo for each): how its
// request is sent from arguments given without their types, and how its reply is decoded and
// checked, compiled once in the API layer. A caller names the payload's type alone, and
// keeps what it needs of the payload.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vyr/api/http.h"
#include "vyr/base/context.h"
#include "vyr/base/error.h"

namespace vyr::api {

class ClientInterface;
struct Action;

// What an operation is sent with, each where the operation takes it: the ID of its item, its
// parameter record (null: none set) and its body record. Operation<Method>::Args makes it from
// the typed method's own arguments.
struct OperationArgs {
  int64_t id = 0;
  const void* params = nullptr;
  const void* body = nullptr;
};

// The parts of a reply that its caller keeps, each where not null: the success payload (an
// object of Operation<Method>::Payload), and the payload's action where it has one (taken out
// of the payload, which is then left without it).
struct ReplyParts {
  void* payload = nullptr;
  std::optional<Action>* action = nullptr;
};

// One operation, as the generator describes it.
struct OperationInfo {
  std::string_view label;   // the operation as errors name it: "POST /ssh_keys"
  std::string_view action;  // the last segment of a path that goes on after the ID: "poweron"
  // The request client's method, given the arguments.
  base::Result<HttpResponse> (*send)(ClientInterface& client, const base::Context& ctx,
                                     const OperationArgs& args);
  // Decodes a reply as the typed method does and moves the parts wanted out of its payload:
  // the reply's error, else "unexpected API response for <label> (HTTP <status>)" when an
  // operation with a payload got none.
  base::Error (*take)(HttpResponse resp, std::string_view label, const ReplyParts& parts);
};

// Sends op with args through client and takes its reply (OperationInfo::take).
base::Error Request(ClientInterface& client, const base::Context& ctx, const OperationInfo& op,
                    const OperationArgs& args, std::string_view label, const ReplyParts& parts);

}  // namespace vyr::api
