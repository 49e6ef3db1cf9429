#pragma once
// An attachment's data written to a file: saved over a chosen file so that a failing save leaves
// the old file as it was, or copied to a new temporary file for opening.

#include <string>

class TMdoAttach;

// Writes the data to a new file beside target and renames it over target. EMdoError when the data
// cannot be read (nothing is left behind then, never an empty file); EFOpenError "EFOpenError:
// Error Opening File." when the file cannot be made or written.
void SaveAttachmentFile(TMdoAttach& attach, const std::string& target);
// A new file in the private temporary folder, named after the attachment (name_1.ext when taken),
// holding its data; the path. EMdoError when the file cannot be made or the data cannot be read.
std::string MakeAttachmentTempFile(TMdoAttach& attach);
