#include "outputs/output_path.h"

namespace tarvik {

std::string OutputPath(std::string_view capturePath, std::string_view extension) {
  std::string out(capturePath.substr(0, capturePath.find('.')));
  out.append(extension);
  return out;
}

}  // namespace tarvik
