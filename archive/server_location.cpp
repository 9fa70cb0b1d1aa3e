/*
 * Recognizes PostgreSQL server URIs and takes them apart to get a form fit to show, the database
 * name, and the secret values in them. Split cuts a URI into scheme, credentials, rest and query.
 * ForEachParameter walks the query's items, and Decoded undoes percent escapes before keys and
 * values are compared or kept. LocationSecrets and WithoutSecrets work as a pair: the first lists
 * the passwords, and the second erases each one from a text.
 */
#include "archive/server_location.h"

#include <algorithm>

namespace tarvik {

namespace {

constexpr std::string_view kSchemes[] = {"postgresql://", "postgres://"};

std::size_t SchemeLength(std::string_view location) {
  for (std::string_view s : kSchemes)
    if (location.starts_with(s)) return s.size();
  // Zero means no known scheme, and IsServerLocation relies on that.
  return 0;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding as libpq does it; a bad escape is kept as written.
std::string Decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two characters after the "%", so a "%4" at the end stays as written.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // For example, "%2F" gives 2*16+15 = 47, which is "/".
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

bool IsSecretKey(std::string_view key) {
  // Decoding first means that a key written as "pass%77ord" still counts as a password.
  const std::string k = Decoded(key);
  return k == "password" || k == "sslpassword";
}

// The parts of a URI as libpq reads them: the credentials end at the first "@" before any "/"
// (the password after the first ":" in them); the query after the first "?".
struct UriParts {
  std::string_view scheme, user, password, rest, query;
  bool hasCredentials = false, hasPassword = false, hasQuery = false;
};

UriParts Split(std::string_view location) {
  UriParts p;
  const std::size_t scheme = SchemeLength(location);
  p.scheme = location.substr(0, scheme);
  std::string_view tail = location.substr(scheme);
  // The query is cut off first, so an "@" or "/" inside it cannot move the end of the credentials.
  const std::size_t question = tail.find('?');
  if (question != std::string_view::npos) {
    p.hasQuery = true;
    p.query = tail.substr(question + 1);
    tail = tail.substr(0, question);
  }
  const std::size_t stop = tail.find_first_of("@/");
  if (stop != std::string_view::npos && tail[stop] == '@') {
    p.hasCredentials = true;
    const std::string_view credentials = tail.substr(0, stop);
    const std::size_t colon = credentials.find(':');
    p.user = credentials.substr(0, colon);
    if (colon != std::string_view::npos) {
      p.hasPassword = true;
      p.password = credentials.substr(colon + 1);
    }
    tail = tail.substr(stop + 1);
  }
  p.rest = tail;
  return p;
}

template <typename Visit>
void ForEachParameter(std::string_view query, Visit visit) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    const std::size_t eq = item.find('=');
    // An item with no "=" has the whole item as its key and an empty value.
    visit(item, item.substr(0, eq), eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query = query.substr(amp + 1);
  }
}

}  // namespace

bool IsServerLocation(std::string_view location) { return SchemeLength(location) > 0; }

std::string ShownLocation(std::string_view location) {
  if (!IsServerLocation(location)) return std::string(location);
  const UriParts p = Split(location);
  std::string out(p.scheme);
  if (p.hasCredentials) {
    out += p.user;
    out += '@';
  }
  out += p.rest;
  if (p.hasQuery) {
    std::string query;
    ForEachParameter(p.query, [&](std::string_view item, std::string_view key, std::string_view) {
      if (IsSecretKey(key)) return;
      if (!query.empty()) query += '&';
      query += item;
    });
    // When every item was secret, the "?" goes as well.
    if (!query.empty()) out += "?" + query;
  }
  return out;
}

std::string ServerDatabaseName(std::string_view location) {
  if (!IsServerLocation(location)) return {};
  const UriParts p = Split(location);
  std::string name;
  const std::size_t slash = p.rest.find('/');
  // The name is taken after the first "/" of the rest. A dbname parameter overrides it, and the
  // last such parameter wins.
  if (slash != std::string_view::npos) name = Decoded(p.rest.substr(slash + 1));
  ForEachParameter(p.query, [&](std::string_view, std::string_view key, std::string_view value) {
    if (Decoded(key) == "dbname") name = Decoded(value);
  });
  return name;
}

std::vector<std::string> LocationSecrets(std::string_view location) {
  std::vector<std::string> secrets;
  if (!IsServerLocation(location)) return secrets;
  const auto keep = [&secrets](std::string_view s) {
    // An empty secret would make the find-and-erase loop in WithoutSecrets find it at the same
    // place forever.
    if (s.empty()) return;
    secrets.emplace_back(s);
    const std::string decoded = Decoded(s);
    // Both the raw and the decoded form are kept, since a text may show either one.
    if (decoded != s && !decoded.empty()) secrets.push_back(decoded);
  };
  const UriParts p = Split(location);
  if (p.hasPassword) keep(p.password);
  ForEachParameter(p.query, [&](std::string_view, std::string_view key, std::string_view value) {
    if (IsSecretKey(key)) keep(value);
  });
  // The longest first, so that one secret inside another goes whole.
  std::sort(secrets.begin(), secrets.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return secrets;
}

std::string WithoutSecrets(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& s : secrets) {
    // The search resumes at the same index, because the text after the erased secret has moved
    // there.
    for (std::size_t at = text.find(s); at != std::string::npos; at = text.find(s, at)) text.erase(at, s.size());
  }
  return text;
}

}  // namespace tarvik
