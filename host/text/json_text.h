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
  // A byte that does not belong to a well-formed UTF-8 sequence: written as
  // the escape \ufffd, as the character U+FFFD, or kept as it is.
  enum class Invalid { Escape, Replace, Keep } invalid = Invalid::Escape;
};

// text as a quoted JSON string. The default form escapes U+2028 and U+2029
// too (so the text is also safe inside a script) and writes every byte that
// is not UTF-8 as \ufffd, so that the result is always valid; every other
// character stays as its UTF-8.
std::string jsonString(std::string_view text, const JsonStringForm& form = {});

}  // namespace plughost::text
