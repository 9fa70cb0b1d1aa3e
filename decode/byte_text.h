// Byte strings (file names, texts from files) as text: where a valid UTF-8 sequence begins, and
// the form in which they are safe to show on a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvik {

/// Length of the valid UTF-8 sequence of two to four bytes at the start of `s`, or 0 when its
/// first byte begins none: the well-formed sequences of the Unicode standard, so no overlong
/// form, no surrogate (U+D800..U+DFFF) and nothing above U+10FFFF. An ASCII byte gives 0 too.
std::size_t Utf8SequenceLength(std::string_view s);

/// `bytes` as a terminal may show them: printable ASCII and valid UTF-8 sequences of printable
/// characters pass unchanged; every other byte (NUL, ESC, CR, LF, tab and the other control
/// characters, DEL, the C1 controls U+0080..U+009F, bytes of no valid sequence) becomes "\xNN"
/// with two lower-case hex digits, so that no text from a file or a file name can move the
/// cursor, clear the screen or end a line.
std::string PrintableText(std::string_view bytes);

}  // namespace tarvik
