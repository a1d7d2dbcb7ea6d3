#include "cli/catalog/price.h"

namespace vyr::cli {

std::string trimPrice(std::string_view price) {
  std::size_t dot = price.find('.');
  if (dot == std::string_view::npos) return std::string(price);
  std::string s(price);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (s.back() == '.') return s + "00";
  while (s.size() - dot - 1 < 2) s += '0';
  return s;
}

}  // namespace vyr::cli
