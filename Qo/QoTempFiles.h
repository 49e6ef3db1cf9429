#pragma once
// Temporary files of the mail access layer and the views: names in the user's private temporary
// folder, files made there with exclusive create (mode 0600) and recorded in the settings so that
// a later run deletes what this one left behind.

#include <string>
#include <vector>

class TQoConfiguration;

// The file part of a name from outside input as a file of this system holds it: the part after
// the last "/" or "\", control characters as "_", trailing dots and blanks dropped (as the desktop
// of the mail's sender would), "." and ".." as "", and cut at a character boundary to the file
// system's 255 bytes, keeping the extension.
std::string SafeFilePart(const std::string& fileName);

// A full path in the private temporary folder for the file part of fileName ("Attach.tmp" when
// it is empty), made safe as above. With keepName false an existing file gives name_1.ext,
// name_2.ext, ... (the first that does not exist), still within 255 bytes.
std::string MakeTempFileName(const std::string& fileName, bool keepName);

// Opens an existing file for reading; -1 on failure. The caller closes it.
int OpenFileForRead(const std::string& path);

// Makes empty temporary files and deletes them again when it is freed.
class TMdoFileToucher {
public:
    // Records made files in this configuration (the global one when null).
    explicit TMdoFileToucher(TQoConfiguration* configuration = nullptr);
    ~TMdoFileToucher();
    TMdoFileToucher(const TMdoFileToucher&) = delete;
    TMdoFileToucher& operator=(const TMdoFileToucher&) = delete;

    // The temporary path of fileName (names kept); the file is made and recorded when it does not
    // exist yet. Never raises: the path is returned in every case.
    std::string CreateTempFile(const std::string& fileName);
    const std::vector<std::string>& Files() const { return FFiles; }

private:
    TQoConfiguration* FConfiguration;
    std::vector<std::string> FFiles;
};
