/*
 * Gives tests text to compare and to print: a message box as readable UTF-8, and the lines of
 * stderr output that carry the program's own name.
 */
#include <cerrno>
#include <ostream>

#include "protocol/Cp1251.h"
#include "testing/inprocess/Testing.h"

namespace platform::testing {

void PrintTo(const MessageBoxCall& box, std::ostream* out) {
    *out << "{\"" << cp1251::ToUtf8(box.text) << "\", \"" << cp1251::ToUtf8(box.caption) << "\", " << box.flags
         << (box.fromApplication ? ", application}" : "}");
}

std::string OwnLines(const std::string& written) {
    // The same prefix opens ReportLine's result, so the two strings can be compared directly.
    const std::string prefix = std::string(program_invocation_short_name) + ": ";
    std::string own;
    for (std::size_t at = 0, end; at < written.size(); at = end + 1) {
        end = written.find('\n', at);
        // A last line without a newline still counts and gains one: "app: a\nnote\napp: b" yields
        // "app: a\napp: b\n" for a program named app.
        if (end == std::string::npos) end = written.size();
        std::string_view line(written.data() + at, end - at);
        // The announcement on the network reports from its own thread, at its own time.
        if (line.starts_with(prefix) && line.find(": not announced on the network: ") == std::string_view::npos)
            own += std::string(line) + "\n";
    }
    return own;
}

std::string ReportLine(std::string_view stepAndReason) {
    return std::string(program_invocation_short_name) + ": " + std::string(stepAndReason) + "\n";
}

}  // namespace platform::testing
