// The printer: a character device of lines and form feeds (12).
//
// By default every print job is appended to PRINTER.TXT in the current
// directory. KEYSTEAD_PRINTER names a print command instead ("lp -d office",
// or a pipeline such as "paps | ps2pdf - out.pdf"): it is run as
// /bin/sh -c "$KEYSTEAD_PRINTER", so pipes, quoting and variables work, and
// the report reaches it on its standard input; one command runs per print
// job. Its own output and messages are discarded, so they cannot disturb the
// screen.
//
// No report is lost: when the command cannot be started, or ends with a
// status other than 0 or by a signal (127 when the shell finds no such
// command), the whole job is appended to PRINTER.TXT instead, and end_job
// says so, so that the program can tell the user. A setting of nothing but
// blanks names no command.
//
// The program prints PC character bytes. The printer receives UTF-8 (the
// glyph of each byte; line feeds, carriage returns, tabs and form feeds stay
// the control characters they are), unless KEYSTEAD_PRINTER_CHARSET is
// "cp437", which passes the PC bytes through unchanged for a printer that
// has that character set itself.
#pragma once

#include <string>
#include <string_view>

namespace printer {

void write(std::string_view bytes);
void writeln(std::string_view line);  // the line and a line end

// How a print job ended.
enum class Outcome {
  kPrinted,   // the print command took it, or PRINTER.TXT when no command is set
  kFellBack,  // the command failed or could not start: the job is in PRINTER.TXT
  kLost,      // neither the command nor PRINTER.TXT took it
};

// Ends a print job: the file is closed, or the command's input is closed and
// the command waited for (and the job written to PRINTER.TXT when it
// failed). Printed when no job was open.
Outcome end_job();

// What the program tells the user for a job that did not reach the printer.
inline constexpr const char* kFellBackMessage =
    "The printer command failed; the report was written to PRINTER.TXT";
inline constexpr const char* kLostMessage =
    "The report could not be printed, nor written to PRINTER.TXT";

// The bytes the printer receives for PC character bytes, by the setting.
std::string device_bytes(std::string_view pc_bytes);

// Test hook: every printed byte is appended to *sink instead, as the program
// wrote it (null restores).
void set_capture(std::string* sink);

}  // namespace printer
