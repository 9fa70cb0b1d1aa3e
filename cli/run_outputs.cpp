/*
 * Implements the output and command-line helpers that tarvik-decode and tarvik-archive share.
 * ParseCommandLine runs the parser and then the caller's check, so any CLI::ParseError from either
 * goes through UsageFailure. Each output file passes through PreparedOutput::Open with the set of
 * files the run reads, and then through Complete (Commit, then Finish). Finish either announces
 * the finished file or hands its failure to Fail. Fail sets the flag that the caller reads through
 * failed() when it picks the exit status.
 */
#include "cli/run_outputs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "cli/diagnostic.h"
#include "decode/byte_text.h"
#include "outputs/output_path.h"

namespace tarvik {

// The first letter is lowered only when the second is lower case or a blank, so "Expected 1
// argument.\n" becomes "expected 1 argument" while a leading acronym such as "ADCS" keeps its
// capitals.
std::string LowerFirstWord(std::string text) {
  if (text.size() >= 2 && std::isupper(static_cast<unsigned char>(text[0])) &&
      (std::islower(static_cast<unsigned char>(text[1])) || text[1] == ' '))
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  while (!text.empty() && (text.back() == '.' || text.back() == '\n')) text.pop_back();
  return text;
}

std::vector<NamedCapture> CapturesInReadingOrder(const std::vector<std::string>& given) {
  std::vector<NamedCapture> captures;
  captures.reserve(given.size());
  for (const std::string& g : given) captures.push_back({g, FullPath(g)});
  // CapturePathLess ends with a byte comparison, so only identical full paths compare equal, and
  // those keep their command-line order.
  std::stable_sort(captures.begin(), captures.end(),
                   [](const NamedCapture& a, const NamedCapture& b) { return CapturePathLess(a.full, b.full); });
  return captures;
}

void WarnAboutTrailingBytes(std::string_view capture, const CaptureIntegrity& r) {
  if (r.trailingBytes == 0) return;
  Diagnostic("warning", std::string(capture) + ": " + std::to_string(r.trailingBytes) +
                            (r.trailingBytes == 1 ? " byte" : " bytes") +
                            " after the last FEND dropped: no FEND closes them");
}

int UsageFailure(std::string_view program, const std::string& message, std::string_view usageLines,
                 std::string_view helpTopic) {
  Diagnostic("error", LowerFirstWord(message));
  // The views are printed with a length because they need not end in a NUL.
  std::fprintf(stderr, "%.*s\nrun '%.*s --help' for %.*s\n", static_cast<int>(usageLines.size()), usageLines.data(),
               static_cast<int>(program.size()), program.data(), static_cast<int>(helpTopic.size()), helpTopic.data());
  return kExitUsage;
}

std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv, std::string_view usageLines,
                                    std::string_view helpTopic, const std::function<void()>& check) {
  try {
    app.parse(argc, argv);
    // The check runs after parsing, so the ValidationError it throws is reported like any parser
    // error.
    if (check) check();
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return UsageFailure(app.get_name(), e.what(), usageLines, helpTopic);
  }
  return std::nullopt;
}

bool WriteStdout(std::string_view bytes) {
  // No fwrite of nothing: an empty view may hold a null pointer, which fwrite must not get.
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
  // The flush on every call brings out errors from earlier buffered writes too; this is why main
  // calls WriteStdout({}) after the frame log.
  return std::fflush(stdout) == 0 && ok && !std::ferror(stdout);
}

void Outputs::Finish(const PreparedOutput& p) {
  // A failure text takes precedence; an output with neither a file nor a failure is not mentioned
  // at all.
  if (!p.failure.empty()) {
    Fail(p.failure);
  } else if (p.file) {
    Announce(p.path);
  }
}

std::optional<PreparedOutput> Outputs::Open(const std::string& path) {
  PreparedOutput p = PreparedOutput::Open(path, reading_);
  if (!p.file) {
    // A failure is reported here at once, so the caller only ever gets a file it can write.
    Finish(p);
    return std::nullopt;
  }
  return p;
}

void Outputs::Write(const std::string& path, std::string_view bytes) {
  PreparedOutput p = PreparedOutput::Open(path, reading_);
  // When the open failed, Complete still runs, and Finish then reports the failure.
  if (p.file) p.file->Write(bytes);
  Complete(p);
}

void Outputs::Announce(const std::string& path) {
  // PrintableText keeps control bytes in a path from reaching the terminal.
  std::fprintf(statusStream_, "%s has been written\n", PrintableText(path).c_str());
}

void Outputs::Fail(const std::string& text) {
  Diagnostic("error", text);
  failed_ = true;
}

bool Outputs::MakeFolder(const std::string& folder) {
  std::error_code ec;
  // The error_code overload does not throw, and a folder that already exists is not an error.
  std::filesystem::create_directories(folder, ec);
  if (ec) Fail(folder + ": the folder could not be created: " + ec.message());
  return !ec;
}

void ExportTables(const std::string& folder, Outputs& out, const TableCsvSource& write, bool adcsBeside) {
  // If the folder cannot be made, no table is attempted.
  if (!out.MakeFolder(folder)) return;
  for (const PreparedOutput& p : ExportTables(folder, out.reading(), OutputTargets::Any, write, adcsBeside))
    out.Finish(p);
}

}  // namespace tarvik
