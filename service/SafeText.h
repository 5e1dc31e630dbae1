// Texts from outside (file names, the service's answers, library messages)
// made safe for a terminal and the log: nothing in them can move the cursor,
// recolour the screen, reorder what is shown or start a line of its own.
#pragma once

#include <string>
#include <string_view>

namespace qdx {

// Control characters (C0, DEL, C1), the characters that change the direction
// of text and bytes that are not UTF-8 become visible escapes: ESC is "\x1B",
// U+009B is "\u009B", U+202E is "\u202E", a stray byte 0xFF is "\xFF".
// `keepLineBreaks`: CR, LF and TAB stay (for multi-line answers); otherwise
// they are escaped too (for names that belong on one line).
std::string Neutralized(std::string_view text, bool keepLineBreaks);

// A file name or path as it is shown: on one line, every control escaped.
inline std::string ShownName(std::string_view name) { return Neutralized(name, false); }

// A text of several lines (an answer, an error message) as it is shown.
inline std::string ShownText(std::string_view text) { return Neutralized(text, true); }

}  // namespace qdx
