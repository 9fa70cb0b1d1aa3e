// Archives on a PostgreSQL server are named by libpq's connection URI; this says which
// locations are such URIs and how one is shown without its secrets.
//
// Plain C++: no Qt here, and no libpq either (the window shows locations with it).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

/// Whether `location` names an archive on a PostgreSQL server: it begins with
/// "postgresql://" or "postgres://" (libpq's connection URI). Anything else is a file path.
bool IsServerLocation(std::string_view location);

/// The location as it may be shown (messages, status lines, window titles, recent lists): a
/// server URI without its password (the one in "user:password@" and the query parameters
/// "password" and "sslpassword"); a file path as it is.
std::string ShownLocation(std::string_view location);

/// The database a server URI names, percent-decoded (the path after the host, or the query
/// parameter dbname); empty when it names none.
std::string ServerDatabaseName(std::string_view location);

/// The secrets a server URI holds, as written and percent-decoded: no message may carry them.
std::vector<std::string> LocationSecrets(std::string_view location);

/// `text` with every occurrence of each of `secrets` taken out.
std::string WithoutSecrets(std::string text, const std::vector<std::string>& secrets);

}  // namespace tarvik
