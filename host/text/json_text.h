// JSON string literals from UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace plughost::text {

// How a string literal is written. Quote and backslash are always escaped
// with a backslash, C0 control characters always escaped. Each file the host
// writes keeps the one form it has always had, so that its bytes stay the
// same from version to version.
struct JsonStringForm {
  // The control characters written as \b, \f, \n, \r or \t; the others as \uNNNN.
  std::string_view shortEscapes = "\b\f\n\r\t";
  // Characters escaped as \uNNNN besides the control characters.
  std::u32string_view alsoEscaped = U"\u2028\u2029";
  bool upperHex = false;  // \u001F rather than \u001f
};

// text as a quoted JSON string. The default form escapes U+2028 and U+2029
// too (so the text is also safe inside a script); every other character
// stays as its UTF-8. In every form a byte that does not belong to a
// well-formed UTF-8 sequence (a POSIX file name may hold any bytes) is the
// escape of its lone surrogate, \udc80 to \udcff: JSON text must be
// Unicode, and this is the one form that gives the original bytes back (the
// reader here does, as Python's surrogateescape does), where U+FFFD would
// lose them and a \u00XX would pass for a Latin-1 letter.
std::string jsonString(std::string_view text, const JsonStringForm& form = {});

}  // namespace plughost::text
