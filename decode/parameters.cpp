/*
 * Checks at compile time that the frame-kind table and the parameter table agree, and maps a
 * parameter index to its frame type and values slot, or to the X/Y/Z group it is charted with.
 */
#include "decode/parameters.h"

namespace tarvik {

namespace {
constexpr bool TableIsConsistent() {
  // Every frame kind's parameters lie inside its frame and the runs follow one another.
  int next = 0;
  for (const FrameKind& k : kFrameKinds) {
    if (k.firstParameter != next) return false;
    for (int i = k.firstParameter; i < k.firstParameter + k.valueCount; ++i) {
      const ParamDef& p = kParameters[static_cast<std::size_t>(i)];
      const int width = FieldWidth(p.reader);
      // A field covers bytes position through position + width - 1; for example, Clock, a U32 at
      // 125, ends at 128, inside the 137 bytes of EPS Type 1.
      if (p.position < 7 || p.position + width - 1 > k.frameLength) return false;
    }
    next += k.valueCount;
  }
  return next == kParameterCount;
}
static_assert(TableIsConsistent());
}  // namespace

bool IsParameterIndex(int i) { return i >= 0 && i < kParameterCount; }

ParameterLocation LocateParameter(int i) {
  // Scanning from the last kind down, the first kind whose firstParameter is not above i holds it;
  // for example, 100 gives Camera (first 87), slot 13.
  for (int t = kFrameTypeCount - 1; t >= 0; --t) {
    const FrameKind& k = kFrameKinds[static_cast<std::size_t>(t)];
    if (i >= k.firstParameter) return {k.type, i - k.firstParameter};
  }
  // Reached only for a negative index, which keeps its value as the slot.
  return {FrameType::EpsType0, i};
}

const std::array<int, 3>* XyzGroupOf(int i) {
  if (!IsParameterIndex(i)) return nullptr;
  const int g = Parameter(i).xyzGroup;
  // Group g sits at g - 1; a 0 column gives nullptr.
  return g >= 1 && g <= kXyzGroupCount ? &kXyzGroups[static_cast<std::size_t>(g - 1)] : nullptr;
}

}  // namespace tarvik
