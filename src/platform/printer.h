// The printer: a character device of lines and form feeds (12).
//
// By default every printed byte is appended to PRINTER.TXT in the current
// directory. KEYSTEAD_PRINTER names a print command instead ("lp -d office"):
// it is split on blanks and started directly, without a shell, and the report
// reaches it on its standard input; one command runs per print job. Its own
// output and messages are discarded, so they cannot disturb the screen. When
// the command cannot be started (not found), or the setting holds only blanks,
// the job goes to PRINTER.TXT, so no report is lost.
#pragma once

#include <string>
#include <string_view>

namespace printer {

void write(std::string_view bytes);
void writeln(std::string_view line);  // the line and a line end
// Ends a print job: the file is closed, or the command's input is closed and
// the command waited for.
void end_job();

// Test hook: every printed byte is appended to *sink instead (null restores).
void set_capture(std::string* sink);

}  // namespace printer
