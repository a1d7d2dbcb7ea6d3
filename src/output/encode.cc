#include "vyr/output/encode.h"

namespace vyr::output {

void Fail(Encoder& e, base::Error err) {
  if (auto* f = dynamic_cast<FailingEncoder*>(&e)) f->Fail(std::move(err));
}

void EncodeTime(Encoder& e, const base::Time& t) {
  int64_t year = t.Year();
  if (year < 0 || year > 9999) {
    Fail(e, base::NewError("time: year outside of range [0,9999]"));
    e.Null();
    return;
  }
  e.String(t.Format());
}

}  // namespace vyr::output
