// The text of a server as the API sends it, with every member, escapes, code points beyond
// ASCII and nulls: for the tests that read replies straight from their text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vyr::api::servertext {

// A raw string, so each backslash reaches the parser as a JSON escape: the accented escapes, a
// surrogate pair, the quote, backslash, slash and control escapes, nulls in an optional member and
// inside the private networks list, and a time with a fraction and an offset.
inline constexpr const char* kServer = R"({
  "backup_window": "22-02", "created": "2024-01-02T03:04:05.5+01:00", "floating_ips": [7, 8],
  "id": 42,
  "image": {"architecture": "x86", "created": "2023-01-01T00:00:00Z", "created_from": 3,
            "description": "Debian 12", "disk_size": 5, "id": 1, "image_size": 2.25,
            "labels": {"os": "debian"}, "locations": ["lok1", "brn1"], "name": null,
            "os_flavor": "debian", "os_version": "12", "protection": {"delete": false},
            "status": "available", "type": "system"},
  "labels": {"env": "prod", "t\u00e9am": "caf\u00e9 \ud83d\ude00 \"q\" \\ \/ \b\f\n\r\t"},
  "location": {"city": "Bern", "country": "CH", "description": "Bern DC 1", "id": 3,
               "name": "brn1", "network_zone": "eu-central", "status": "available"},
  "locked": false, "name": "web-\u00e9", "network_blocked": true, "placement_group": 5,
  "primary_disk_size": 40, "primary_network": null,
  "private_net": [{"ip": "10.0.0.2", "network": 4}, {"ip": null, "network": 5}, null],
  "protection": {"delete": true},
  "public_net": {"elastic_ip": {"id": 9, "ip": "198.51.100.1"},
                 "ipv4": {"blocked": false, "dns_ptr": "a.example", "id": 2, "ip": "203.0.113.1"},
                 "ipv6": null},
  "rescue_enabled": false,
  "server_type": {"cores": 2, "cpu_type": "shared", "deprecated": false, "description": "VS2",
                  "disk": 40, "id": 2, "included_traffic": 21990232555520, "memory": 0.5,
                  "name": "vs2", "prices": [{"location": "lok1",
                    "price_hourly": {"currency": "EUR", "gross": "0.0095", "net": "0.0080"},
                    "price_monthly": {"currency": "EUR", "gross": "5.9381", "net": "4.9900"}}]},
  "status": "running", "volumes": []
})";

// The text of a server reply with one piece replaced.
inline std::string serverWith(std::string_view from, std::string_view to) {
  // Copied, so every call starts from the whole shared text and the constant is never changed.
  std::string s = kServer;
  // Only the first occurrence is matched; for example "\"id\": 42" occurs once, at the server's
  // own ID, so it never reaches the image's or location's IDs.
  auto at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  // The guard matters because replace at npos would throw. A missing piece fails only through the
  // expectation above, and the text comes back unchanged.
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

}  // namespace vyr::api::servertext
