#include "vyr/output/structured.h"

#include "vyr/output/json.h"
#include "vyr/output/yaml.h"

namespace vyr::output {

base::Error WriteStructured(base::Writer& w, OutputFormat format,
                            void (*encode)(Encoder& e, const void* v), const void* v) {
  if (format == OutputFormat::kYAML) return WriteYAML(w, encode, v);
  // As JSON (json.h) writes it: nothing when the value cannot be encoded.
  JsonCheckEncoder check;
  encode(check, v);
  if (check.Err()) return check.Err();
  JsonEncoder enc(JsonOptions::Indented(), &w);
  encode(enc, v);
  return enc.Finish("\n");
}

}  // namespace vyr::output
