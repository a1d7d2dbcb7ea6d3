#include "curl_lib.h"

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string_view>

namespace vyr::http::curl {

namespace {

template <class F>
bool resolve(void* handle, const char* name, F& fn) {
  void* sym = ::dlsym(handle, name);
  fn = reinterpret_cast<F>(sym);
  return sym != nullptr;
}

// Whether the loader's message says that memory ran out: a segment that could not be mapped,
// or memory it could not allocate (the words of the C library's loader).
bool outOfMemory(std::string_view why) {
  for (std::string_view words :
       {"failed to map segment", "cannot allocate", "Cannot allocate", "out of memory"}) {
    if (why.find(words) != std::string_view::npos) return true;
  }
  return false;
}

// GnuTLS, which libraries that libcurl brings load for protocols vyr never speaks (RTMP,
// LDAP), sets itself up as it is loaded unless its environment says not to, and when that
// fails (memory that ran out) it writes its own line to standard error. Every user of it sets
// it up itself, so it is told not to while libcurl loads; a setting of the user's stays.
class NoImplicitTLSInit {
 public:
  NoImplicitTLSInit() : set_(std::getenv(kName) == nullptr && ::setenv(kName, "1", 0) == 0) {}
  ~NoImplicitTLSInit() {
    if (set_) ::unsetenv(kName);
  }
  NoImplicitTLSInit(const NoImplicitTLSInit&) = delete;
  NoImplicitTLSInit& operator=(const NoImplicitTLSInit&) = delete;

 private:
  static constexpr const char* kName = "GNUTLS_NO_IMPLICIT_INIT";
  bool set_;
};

}  // namespace

base::Result<const Lib*> Load(const std::string& library) {
  // One program thread sends requests, so the cache needs no lock.
  static std::map<std::string, std::unique_ptr<Lib>> loaded;
  if (auto it = loaded.find(library); it != loaded.end()) return it->second.get();

  // Functions are bound when first called, as when a program links libcurl: binding every
  // function of every library libcurl brings (Kerberos, LDAP, RTMP, ...) at once took about
  // a seventh of a single request's instructions. It changes no page's protection: a library
  // built for immediate binding, as libcurl and the TLS libraries are, is bound at once and
  // its relocations made read-only all the same, and each function the client calls is looked
  // up below.
  void* h = nullptr;
  {
    NoImplicitTLSInit quiet;
    h = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
  }
  if (h == nullptr) {
    const char* why = ::dlerror();
    if (why && outOfMemory(why)) throw std::bad_alloc();
    return base::Errorf("cannot load {}: {}", library, why ? why : "unknown error");
  }
  auto lib = std::make_unique<Lib>();
  const char* missing = nullptr;
  auto need = [&](const char* name, auto& fn) {
    if (!missing && !resolve(h, name, fn)) missing = name;
  };
  need("curl_global_init", lib->global_init);
  need("curl_easy_init", lib->easy_init);
  need("curl_easy_setopt", lib->easy_setopt);
  need("curl_easy_getinfo", lib->easy_getinfo);
  need("curl_easy_reset", lib->easy_reset);
  need("curl_easy_cleanup", lib->easy_cleanup);
  need("curl_easy_strerror", lib->easy_strerror);
  need("curl_multi_init", lib->multi_init);
  need("curl_multi_add_handle", lib->multi_add_handle);
  need("curl_multi_remove_handle", lib->multi_remove_handle);
  need("curl_multi_perform", lib->multi_perform);
  need("curl_multi_poll", lib->multi_poll);
  need("curl_multi_info_read", lib->multi_info_read);
  need("curl_multi_cleanup", lib->multi_cleanup);
  need("curl_multi_strerror", lib->multi_strerror);
  need("curl_slist_append", lib->slist_append);
  need("curl_slist_free_all", lib->slist_free_all);
  if (missing) {
    ::dlclose(h);
    return base::Errorf("cannot load {}: it lacks {}", library, missing);
  }
  if (CURLcode rc = lib->global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    if (rc == CURLE_OUT_OF_MEMORY) throw std::bad_alloc();
    return base::Errorf("cannot initialise {}: {}", library, lib->easy_strerror(rc));
  }
  const Lib* out = lib.get();
  loaded.emplace(library, std::move(lib));
  return out;
}

}  // namespace vyr::http::curl
