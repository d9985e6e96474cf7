// What the interface library's results mean to qdv: its result text made
// fit for one line, the code written as the window program writes it, and
// the exit status of a failure.
#ifndef QDV_CLI_LIBRARY_RESULT_H_
#define QDV_CLI_LIBRARY_RESULT_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace qdv {

// The record's text without the blanks and line breaks the library puts
// around its messages (" 302 bytes sent", "Upload Error.\n"), as UTF-8
// (library_text.h); empty when nothing is left.
std::string ResultText(std::string_view record_text);

// ResultText, or "no message" when it is empty: a text fit for a line.
std::string ResultMessage(std::string_view record_text);

// The failure of get_qdv_header or qdv_snd_cmd with its code. Those leave
// no result text in the record: on a negative (interface set-up) code it
// holds the upper-cased interface text, so the message names the interface
// instead ("Unknown interface!" for -10); otherwise it is the record's text,
// such as "Err(0x01) at Pos. 0!".
std::string CallFailure(int32_t code, std::string_view record_text);
// The same message without the code.
std::string CallFailureText(int32_t code, std::string_view record_text);
// The text of such a call for a program to read: empty on success and when
// the record holds nothing; else CallFailureText.
std::string CallResultText(int32_t code, std::string_view record_text);

// The code as the window program's status bar shows it: "(-07h)" for -7,
// "(12h)" for 18.
std::string CodeText(int32_t code);

// The exit status of a failed call: the command could not run (kExitUsage)
// when the library found no file to read or did not know the interface
// text, else kExitErrors.
int FailureExitStatus(int32_t code);

// Writes "qdv: error: MESSAGE" to `err`. When a COM port could not be
// opened during the call, a second line says why ("qdv: COM1: /dev/ttyUSB0:
// permission denied: add the user to the group dialout"): the library's
// own text says only "Can't open COM1.".
void ReportFailure(std::FILE* err, const std::string& message);
// The same for a call that returned `code`. When the USB transport could
// not be opened (-47), the lines that follow say what to configure, once
// per run.
void ReportFailure(std::FILE* err, const std::string& message, int32_t code);

// Writes each line of `text` to `err` with "qdv: " in front.
void ReportLines(std::FILE* err, const std::string& text);

// The warning for an upload that stored fewer bytes than the shortest
// keytable: the file is there, but no download will take it.
std::string ShortUploadWarning(int32_t length);

}  // namespace qdv

#endif  // QDV_CLI_LIBRARY_RESULT_H_
