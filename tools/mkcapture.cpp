// tarvik-mkcapture: writes a synthetic KISS capture.
#include <CLI/CLI.hpp>

#include <array>
#include <cstdio>
#include <exception>
#include <iostream>

#include "outputs/file_writer.h"
#include "tools/capture_generator.h"

namespace {

// Parses the options, applies --each, generates the whole capture in memory and writes it in one
// piece. It returns 1 when the write fails.
int Run(int argc, char** argv) {
  tarvik::IgnoreFileSizeLimitSignal();
  tarvik::gen::GeneratorOptions o;
  std::string out;
  // -1 means --each was not given, since a valid count of 0 must still be able to override.
  int each = -1;
  CLI::App app{"Writes a synthetic KISS capture of the four telemetry frame kinds"};
  app.add_option("-o,--output", out, "capture file to write")->required();
  app.add_option("--each", each, "frames of every kind not given a count of its own");
  // Keeps each option handle, so that count() can tell later whether that kind was given on the
  // command line.
  const std::array<CLI::Option*, 4> counts{
      app.add_option("--eps0", o.epsType0, "EPS type 0 frames"),
      app.add_option("--eps1", o.epsType1, "EPS type 1 frames"),
      app.add_option("--camera", o.camera, "camera frames"),
      app.add_option("--adcs", o.adcs, "ADCS frames"),
  };
  app.add_option("--seed", o.seed, "random seed");
  app.add_option("--start", o.startUnixTime, "Unix time of the first burst");
  app.add_flag("--binary-timestamps", o.binaryTimestamps,
               "timestamp frames of milliseconds since 1970 (8 bytes, big-endian) instead of text");
  // On a parse error, or on --help, CLI11 returns from Run with its own exit code.
  CLI11_PARSE(app, argc, argv);
  // A count given for a kind wins over --each, wherever it stands on the command line.
  if (each >= 0) {
    // The order must match counts, so that counts[k] decides whether kinds[k] is overwritten.
    int* kinds[] = {&o.epsType0, &o.epsType1, &o.camera, &o.adcs};
    for (std::size_t k = 0; k < counts.size(); ++k)
      if (counts[k]->count() == 0) *kinds[k] = each;
  }

  const auto bytes = tarvik::gen::GenerateCapture(o);
  // An error, when one is returned, is reported with the path and gives exit code 1.
  if (auto err = tarvik::WriteWholeFile(out, {reinterpret_cast<const char*>(bytes.data()), bytes.size()})) {
    std::cerr << "error: " << tarvik::WriteFailedText(out, *err) << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {  // no memory left for the capture
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  }
}
